#!/usr/bin/env python3
"""How evenly a window shows the picture's pixels.

    scripts/measure-blocks.py EXACT.png SHOT.png

EXACT is the picture as the program made it (the exact PNG an F12
screenshot writes, 320 x 200 or 320 x 400 or 720 x 400), SHOT a capture of
the window's inside (ImageMagick's `import -window ID`). The picture fills
the largest 4:3 rectangle of the capture, centred.

For every picture pixel that differs clearly from both its neighbours (along a
column for the rows, along a row for the columns) it counts the window
lines showing that pixel alone ("pure") and adds the share it has in the
blended lines next to it. Even blocks: every pixel gets the same share,
window size over picture size, with at most one blended line at an edge.
Nearest-neighbour scaling to a size that is not a whole multiple shows as
pure lines of two lengths (3 and 4 at 720 lines) and no blends.
"""
import subprocess
import sys


def read(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    parts = ppm.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    data = parts[4]
    return w, h, [[tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def shares(profile, source, n_window, n_picture):
    """Per picture pixel that differs from both neighbours: its pure lines, its
    share of the window, and the blended lines at its far edge. Only the
    window lines that pixel r can touch are looked at: those that overlap
    [r, r + 1) of the picture; the first and the last may mix it with the
    pixel before and after."""
    result = []
    for r in range(1, n_picture - 1):
        q = source[r]
        # Neighbours alike in colour hide where one ends: only clear edges count.
        if min(max(abs(a - b) for a, b in zip(q, source[r + d])) for d in (-1, 1)) < 16:
            continue
        first = r * n_window // n_picture
        last = -(-(r + 1) * n_window // n_picture) - 1
        pure, share, blended, foreign = 0, 0.0, 0, False
        for y in range(first, last + 1):
            p = profile[y]
            if max(abs(a - b) for a, b in zip(p, q)) <= 1:
                pure += 1
                continue
            other = source[r - 1] if y == first else source[r + 1] if y == last else None
            if other is None:
                foreign = True
                continue
            # p = (1 - f) other + f q, fitted over the channels
            num = sum((a - o) * (c - o) for a, o, c in zip(p, other, q))
            den = sum((c - o) ** 2 for o, c in zip(other, q))
            f = num / den if den else 0.0
            err = max(abs(a - (o + f * (c - o))) for a, o, c in zip(p, other, q))
            if err > 2 or f < -0.01 or f > 1.01:
                foreign = True
            elif f > 0.01:
                share += f
                blended += y == last
        if not foreign:
            result.append((pure, pure + share, blended))
    return result


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pw, ph, picture = read(sys.argv[1])
    sw, sh, shot = read(sys.argv[2])
    w, h = sw, round(sw * 3 / 4)
    if h > sh:
        w, h = round(sh * 4 / 3), sh
    x0, y0 = (sw - w) // 2, (sh - h) // 2
    print(f"picture {pw}x{ph} shown {w}x{h} at {x0},{y0} of a {sw}x{sh} window")
    for axis in ("rows", "columns"):
        found = []
        if axis == "rows":
            for c in range(pw):
                x = x0 + (2 * c + 1) * w // (2 * pw)
                found += shares([shot[y0 + y][x] for y in range(h)], [picture[r][c] for r in range(ph)], h, ph)
            size = h / ph
        else:
            for r in range(ph):
                y = y0 + (2 * r + 1) * h // (2 * ph)
                found += shares([shot[y][x0 + x] for x in range(w)], picture[r], w, pw)
            size = w / pw
        if not found:
            print(f"{axis}: nothing to measure")
            continue
        pure = sorted({p for p, _, _ in found})
        eff = [e for _, e, _ in found]
        most_blended = max(b for _, _, b in found)
        print(f"{axis}: {len(found)} pixels, each should cover {size:.3f}: "
              f"pure lines {pure[0]}..{pure[-1]}, covered {min(eff):.2f}..{max(eff):.2f} "
              f"(mean {sum(eff) / len(eff):.3f}), blended lines at one edge at most {most_blended}")


main()
