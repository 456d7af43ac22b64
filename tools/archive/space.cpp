/*
 * Paints space scenes into an Image pixel by pixel, in fixed point. SpaceBackdrop overwrites the
 * whole image, while stars, gas clouds and planets blend with what is already there, so the
 * backdrop has to come first and a planet hides the stars drawn before it. DrawPlanet sets up one
 * PlanetSampler per planet and averages four Sample calls per pixel. Sample turns the point into
 * the planet's untilted frame, where the light has been turned too, and there works out rings,
 * globe and the shadows they cast on each other.
 */
#include "tools/archive/space.h"

#include <algorithm>

#include "tools/archive/fixed_math.h"

namespace tools {
namespace {

using i64 = std::int64_t;

// Accepts input in any scale, since the length carries the same unit and divides out. A zero
// vector becomes +z, pointing at the viewer, instead of dividing by zero.
Vec3 Normalise(Vec3 v) {
    const i64 len = ISqrt(static_cast<std::uint64_t>(i64{v.x} * v.x + i64{v.y} * v.y + i64{v.z} * v.z));
    if (len == 0) return {0, 0, One};
    return {static_cast<int>(i64{v.x} * One / len), static_cast<int>(i64{v.y} * One / len),
            static_cast<int>(i64{v.z} * One / len)};
}

// The Q32 products are summed in 64 bits, because a single One * One already overflows an int; the
// shift returns to Q16.
int Dot(Vec3 a, Vec3 b) {
    return static_cast<int>((i64{a.x} * b.x + i64{a.y} * b.y + i64{a.z} * b.z) >> 16);
}

// Colour along a list of stops, t in Q16 0..One.
Colour Gradient(const std::vector<Colour>& stops, int t) {
    // A lone stop has no neighbour to mix with. The list must not be empty.
    if (stops.size() == 1) return stops[0];
    // Stopping at One - 1 keeps i + 1 inside the list: with seven stops the largest pos is 65535 *
    // 6 = 393210, giving i = 5. Halfway, 32768 * 6 is exactly 3 * 65536, which is stop 3 unmixed.
    t = Clamp(t, 0, One - 1);
    const i64 pos = i64{t} * static_cast<i64>(stops.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos >> 16);
    return Mix(stops[i], stops[i + 1], static_cast<int>(pos & 0xFFFF));
}

struct Layer {
    Colour c;
    int a;  // Q16 opacity
};

Colour Over(Colour base, Layer l) { return Mix(base, l.c, Clamp(l.a, 0, One)); }

// Keeps a reference to the Planet, which must outlive the sampler, plus the values that are the
// same for every sample.
struct PlanetSampler {
    const Planet& p;
    int ct, st;
    Vec3 light;        // planet frame
    int e, ec;         // ring flattening and its complement, Q16
    Vec3 ring_normal;  // planet frame

    explicit PlanetSampler(const Planet& planet) : p(planet) {
        ct = CosQ16(p.tilt);
        st = SinQ16(p.tilt);
        const Vec3 l = Normalise(p.light);
        // The same rotation that Sample applies to positions, so normals, ring points and light
        // can be combined directly. z is the viewing axis and is not affected by tilt.
        light = Normalise({MulQ16(l.x, ct) + MulQ16(l.y, st), -MulQ16(l.x, st) + MulQ16(l.y, ct), l.z});
        e = p.ring_flatten;
        // e and ec act as sine and cosine of the ring's opening angle, so ring_flatten may not
        // exceed One. A flattening of 15000 gives ec = 63796.
        ec = static_cast<int>(ISqrt(static_cast<std::uint64_t>(i64{One} * One - i64{e} * e)));
        // Perpendicular to both the x axis and (0, e, ec), the two directions that span the ring
        // plane.
        ring_normal = {0, ec, -e};
    }

    // Ring opacity and colour at ring radius rho (Q8 pixels).
    bool Ring(i64 rho, Layer& out) const {
        // Both radii are inclusive, so ring_outer must be larger than ring_inner or the next line
        // divides by zero.
        if (p.ring_outer == 0 || rho < p.ring_inner || rho > p.ring_outer) return false;
        const int rr = static_cast<int>((rho - p.ring_inner) * One / (p.ring_outer - p.ring_inner));
        int dens = One * 3 / 10 + MulQ16(One * 7 / 10, Fbm1(rr * 34, p.seed + 9u, 3));
        // Two dark divisions and a thin bright inner ring.
        dens = MulQ16(dens, One - MulQ16(One * 85 / 100, One - SmoothStep(0, One / 40, std::abs(rr - One * 64 / 100))));
        // This division keeps half the density at its centre, the one before it only 15 percent.
        dens = MulQ16(dens, One - MulQ16(One / 2, One - SmoothStep(0, One / 80, std::abs(rr - One * 86 / 100))));
        // Both borders fade to nothing over a thirtieth of the width, which avoids a hard edge.
        dens = MulQ16(dens, SmoothStep(0, One / 30, rr));
        dens = MulQ16(dens, SmoothStep(0, One / 30, One - rr));
        const Colour dark = Scale(p.ring_colour, One * 55 / 100);
        out.c = Mix(dark, p.ring_colour, Fbm1(rr * 9, p.seed + 3u, 2));
        out.a = MulQ16(dens, One * 88 / 100);
        return true;
    }

    // The planet surface colour (unlit texture) at unit normal n (planet frame).
    Colour Surface(Vec3 n) const {
        // Longitude 0 faces the viewer. Folding to negative values puts the jump at the back, out
        // of sight.
        int lon = Atan2(n.x, n.z);
        if (lon > 2048) lon -= 4096;
        const int lat = n.y;
        if (!p.rocky) {
            const int warp = Fbm(lon * 900, lat * 9, p.seed, 5) - One / 2;
            // Latitude dominates, so the bands run around the globe and the warp only makes them
            // waver. The offset of 20 * One outweighs the lowest latitude term, -5 * One.
            const int band = lat * 5 + warp / 4 + 20 * One;
            Colour c = Gradient(p.bands, Fbm1(band, p.seed + 5u, 2, One * 35 / 100));
            const int streak = Fbm(lon * 1200, lat * 60, p.seed + 11u, 3) - One / 2;
            c = Scale(c, One + streak / 4);
            // One oval storm.
            const int sx = (lon + 250) * 14, sy = (lat - One * 22 / 100) * 9;
            const i64 q = (i64{sx} * sx + i64{sy} * sy) >> 16;
            if (q < 2 * One) {
                const int inside = One - SmoothStep(One * 6 / 10, One, static_cast<int>(q));
                const Colour storm = Mix(Rgb(200, 90, 60), Rgb(240, 170, 120),
                                         ValueNoise(sx * 3, sy * 3, p.seed + 13u));
                c = Mix(c, storm, MulQ16(inside, One * 85 / 100));
            }
            return c;
        }
        int t = Fbm(lon * 600 + 5 * One, lat * 4 + 5 * One, p.seed, 6);
        t = SmoothStep(One * 3 / 10, One * 75 / 100, t);
        Colour c = Mix(p.rock_dark, p.rock_light, t);
        // Craters: darker floors, bright rims.
        Rng rng{p.seed};
        // The generator restarts from the seed on every call, so all samples see the same fourteen
        // craters. Changing the number or order of draws moves them.
        for (int k = 0; k < 14; ++k) {
            const int clon = rng.Below(1800) - 900;
            const int clat = rng.Below(2 * One * 8 / 10) - One * 8 / 10;
            const int cr = 70 + rng.Below(160);  // in lon units
            const int dx = lon - clon;
            // Brings latitude to longitude units, taking One as a quarter turn of 1024: a
            // difference of 6553 becomes 102.
            const int dy = static_cast<int>(i64{lat - clat} * 1024 / One);
            const int d = Length(dx, dy) * One / cr;
            if (d < One * 13 / 10) {
                // The floor rises from 80 percent at the centre to full brightness at d = One.
                // There it jumps to 125 percent and fades back by 1.3 radii. Overlapping craters
                // multiply.
                if (d < One) c = Scale(c, One * 80 / 100 + MulQ16(One / 5, d));
                else c = Scale(c, One + MulQ16(One / 4, One - SmoothStep(One, One * 13 / 10, d)));
            }
        }
        return c;
    }

    // Colour of one sample over background `base`; x, y in Q8 pixels.
    Colour Sample(int x, int y, Colour base) const {
        const i64 dx = x - p.cx, dy = y - p.cy;
        // Undoes the tilt, so that bands and ring lie level in (u, v).
        const i64 u = (dx * ct + dy * st) >> 16;
        const i64 v = (-dx * st + dy * ct) >> 16;
        const i64 R = p.radius;
        const i64 dist = ISqrt(static_cast<std::uint64_t>(u * u + v * v));

        Layer ring{};
        bool ring_front = false;
        bool has_ring = false;
        i64 ring_b = 0;
        if (p.ring_outer > 0) {
            // Undoes the flattening so that the ring becomes a circle: at e = One / 4, a point 10
            // pixels below the centre lies 40 pixels out in the ring plane. e must not be zero
            // when there is a ring.
            ring_b = v * One / e;  // position across the ring plane, Q8
            const i64 rho = ISqrt(static_cast<std::uint64_t>(u * u + ring_b * ring_b));
            has_ring = Ring(rho, ring);
            // The lower half of the ring is nearer the viewer. It is laid over the globe at the
            // end, the upper half before it.
            ring_front = ring_b > 0;
            if (has_ring) {
                // The planet's shadow on the ring: the ray to the light meets the sphere.
                const i64 pz = (ring_b * ec) >> 16;
                const i64 py = (ring_b * e) >> 16;
                // pdl is the distance along the light axis and d2 the squared distance from that
                // axis. A point is in shadow when it is on the far side and closer to the axis
                // than the radius.
                const i64 pdl = (u * light.x + py * light.y + pz * light.z) >> 16;
                const i64 d2 = u * u + py * py + pz * pz - pdl * pdl;
                if (pdl < 0 && d2 < R * R) ring.c = Scale(ring.c, One / 7);
                else {
                    // Lit ring: brighter towards the light.
                    ring.c = Scale(ring.c, One * 9 / 10);
                }
            }
        }

        Colour c = base;
        if (has_ring && !ring_front) c = Over(c, ring);

        // Halo outside the disc on the lit side.
        const i64 halo = R / 14 + 3 * 256;
        // Starts a pixel inside the disc so that the soft edge of the globe blends into glow, not
        // bare background. The dist > 0 test protects the division below.
        if (dist >= R - 256 && dist < R + halo && dist > 0) {
            const int lit = Clamp(static_cast<int>(((u * light.x + v * light.y) / dist) + One * 3 / 10), 0, One);
            // Falls from One at R - 256 to zero at the outer end. A radius of 112 pixels gives a
            // halo of 2048 + 768 = 2816, or 11 pixels.
            const int fall = static_cast<int>((R + halo - dist) * One / (halo + 256));
            const int a = MulQ16(MulQ16(MulQ16(fall, fall), lit), MulQ16(p.atmosphere_strength, One * 7 / 10));
            c = ScreenBlend(c, Scale(p.atmosphere, a));
        }

        if (dist < R + 128) {
            // Antialiasing over one pixel: full cover at R - 128, half (128 * 256 = 32768) at R,
            // none at R + 128.
            const int cover = Clamp(static_cast<int>((R + 128 - dist) * 256), 0, One);
            const int nx = static_cast<int>(Clamp(static_cast<int>(u * One / R), -One, One));
            const int ny = static_cast<int>(Clamp(static_cast<int>(v * One / R), -One, One));
            const i64 zz = i64{One} * One - i64{nx} * nx - i64{ny} * ny;
            // Samples in the outer half of that soft edge lie beyond the sphere, where zz can be
            // negative; they count as seen edge-on.
            const int nz = zz > 0 ? static_cast<int>(ISqrt(static_cast<std::uint64_t>(zz))) : 0;
            const Vec3 n{nx, ny, nz};
            const int lam = Dot(n, light);
            int shade = SmoothStep(-One / 8, One, lam);
            // Deepens the dusk while leaving full light unchanged: a shade of one half becomes 1/2
            // * (1/3 + 1/3) = 1/3.
            shade = MulQ16(shade, One / 3 + MulQ16(One * 2 / 3, shade));
            // Ring shadow on the globe.
            if (p.ring_outer > 0) {
                const Vec3 q{static_cast<int>(u), static_cast<int>(v), static_cast<int>(i64{nz} * R >> 16)};
                const i64 qn = (i64{q.x} * ring_normal.x + i64{q.y} * ring_normal.y + i64{q.z} * ring_normal.z) >> 16;
                const i64 ln = Dot(light, ring_normal);
                // Light parallel to the ring plane never crosses it, so there is no shadow and no
                // division.
                if (ln != 0) {
                    const i64 t = -qn * One / ln;  // Q8 along the light
                    // Only a crossing on the way towards the light can block it.
                    if (t > 0) {
                        const i64 hx = q.x + ((t * light.x) >> 16);
                        const i64 hy = q.y + ((t * light.y) >> 16);
                        const i64 hz = q.z + ((t * light.z) >> 16);
                        // The crossing lies in the ring plane, which passes through the planet's
                        // centre, so its length is the ring radius that Ring expects.
                        const i64 rho = ISqrt(static_cast<std::uint64_t>(hx * hx + hy * hy + hz * hz));
                        Layer shadow{};
                        if (Ring(rho, shadow)) shade = MulQ16(shade, One - MulQ16(shadow.a, One * 7 / 10));
                    }
                }
            }
            const int limb = One * 55 / 100 + MulQ16(One * 45 / 100, nz);
            // The added One / 40 keeps the night side from going fully black.
            Colour s = Scale(Surface(n), MulQ16(shade, limb) + One / 40);
            // Atmosphere: a thin bright rim on the lit side.
            const int rim = MulQ16(One - nz, One - nz);
            const int rim_lit = SmoothStep(-One / 5, One / 2, lam);
            s = ScreenBlend(s, Scale(p.atmosphere, MulQ16(MulQ16(MulQ16(rim, rim_lit), One * 6 / 10), p.atmosphere_strength)));
            c = Mix(c, ClampColour(s), cover);
        }

        if (has_ring && ring_front) c = Over(c, ring);
        return c;
    }
};

}  // namespace

void SpaceBackdrop(Image& img, std::uint32_t seed, Colour nebula1, Colour nebula2) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int t = y * One / img.height;
            Colour c = Mix(Rgb(8, 8, 26), Rgb(2, 2, 10), t);
            const int fx = x * One / 110, fy = y * One / 110;
            // Domain-warped clouds so they flow rather than blot.
            const int wx = Fbm(fx, fy, seed + 1u, 4) - One / 2;
            const int wy = Fbm(fx + 9 * One, fy + 3 * One, seed + 2u, 4) - One / 2;
            // Each cloud is displaced by the warp noise, the second with the two warps swapped, so
            // their shapes do not match.
            const int n1 = Fbm(fx + wx * 2, fy + wy * 2, seed + 3u, 6);
            const int n2 = Fbm(fx * 2 + wy, fy * 2 + wx + 4 * One, seed + 4u, 6);
            const int dust = Fbm(fx * 3 + 7 * One, fy * 3, seed + 5u, 5);
            int a1 = SmoothStep(One * 45 / 100, One * 80 / 100, n1);
            int a2 = SmoothStep(One * 50 / 100, One * 85 / 100, n2);
            a1 = MulQ16(a1, a1);
            a2 = MulQ16(a2, a2);
            const int wisp = SmoothStep(One * 3 / 10, One * 7 / 10, dust);
            // The wisps strengthen the first colour and, in the next line, weaken the second, so
            // the two tend to separate.
            c = Add(c, Scale(nebula1, MulQ16(a1, One * 7 / 10 + MulQ16(One * 3 / 10, wisp))));
            c = Add(c, Scale(nebula2, MulQ16(a2, One * 6 / 10 + MulQ16(One * 4 / 10, One - wisp))));
            img.At(x, y) = ClampColour(c);
        }
}

void DrawStar(Image& img, int x, int y, Colour colour, int brightness, int glint) {
    const Colour core = Scale(colour, brightness);
    // Clips every pixel, so stars near the border may reach over it.
    auto put = [&](int px, int py, int a) {
        if (px < 0 || py < 0 || px >= img.width || py >= img.height) return;
        img.At(px, py) = ScreenBlend(img.At(px, py), Scale(core, a));
    };
    put(x, y, One);
    if (brightness > One / 2) {
        const int side = (brightness - One / 2) * 2 / 3;
        put(x - 1, y, side);
        put(x + 1, y, side);
        put(x, y - 1, side);
        put(x, y + 1, side);
    }
    // Starts at 2 because the direct neighbours are handled above. A glint of 4 gives arms of 30,
    // 20 and 10 percent; 0 or 1 gives none.
    for (int k = 2; k <= glint; ++k) {
        const int a = (glint + 1 - k) * One / (glint + 1) / 2;
        put(x - k, y, a);
        put(x + k, y, a);
        put(x, y - k, a);
        put(x, y + k, a);
    }
}

void Starfield(Image& img, std::uint32_t seed, int count, std::vector<int>* cores) {
    Rng rng{seed};
    for (int i = 0; i < count; ++i) {
        const int x = rng.Below(img.width);
        const int y = rng.Below(img.height);
        const int r = rng.Below(1000);
        // Most stars faint; brightness grows steeply for the rare ones.
        int b = One / 8 + r * r / 1000 * (One / 1300);
        b = std::min(b, One);
        const int hue = rng.Below(3);
        const Colour c = hue == 0 ? Rgb(200, 215, 255) : (hue == 1 ? Rgb(255, 240, 220) : Rgb(235, 235, 255));
        // Only r from 993 up gets a glint. The extra draw shifts the sequence for all later stars.
        const int glint = r > 992 ? 4 + rng.Below(3) : 0;
        DrawStar(img, x, y, c, b, glint);
        // Reached from r = 702: 492 * 50 + 8192 = 32792, just over half. Entries are appended, and
        // a pixel hit twice appears twice.
        if (cores && b >= One / 2) cores->push_back(y * img.width + x);
    }
}

void GlowCloud(Image& img, int cx, int cy, int rx, int ry, Colour core, Colour edge,
               std::uint32_t seed) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int fx = x * One / 60, fy = y * One / 60;
            // Warp the outline so the cloud has no elliptical edge.
            const int wx = Fbm(fx, fy, seed + 1u, 3) - One / 2;
            const int wy = Fbm(fx + 5 * One, fy + 2 * One, seed + 2u, 3) - One / 2;
            // Distance in units of the radii, so rx and ry must not be zero.
            const int dx = (x - cx) * One / rx + wx, dy = (y - cy) * One / ry + wy;
            const int d = Length(dx, dy);
            const int fall = One - SmoothStep(One * 4 / 10, One, d);
            if (fall == 0) continue;
            // Ridged noise: bright thin filaments where the noise crosses
            // its middle.
            const int n = Fbm(fx * 2 + wx * 3, fy * 2 + wy * 3, seed + 3u, 5);
            // One where the noise equals a half, falling to zero a quarter away on either side.
            const int ridge = One - std::min(One, std::abs(n - One / 2) * 4);
            const int body = Fbm(fx + wy * 2, fy + wx * 2, seed + 4u, 4);
            int a = MulQ16(fall, One / 5 + MulQ16(body, One * 6 / 10) +
                                     MulQ16(MulQ16(ridge, ridge), One * 6 / 10));
            // Dust lanes dim the glow.
            const int dust = SmoothStep(One * 58 / 100, One * 78 / 100,
                                        Fbm(fx * 3 + wy * 4, fy * 5, seed + 5u, 4));
            a = MulQ16(a, One - MulQ16(dust, One / 2));
            const Colour c =
                Mix(edge, core, SmoothStep(One / 5, One * 8 / 10, MulQ16(a, One + fall / 2)));
            // Body and ridge together can push a above One, hence the clamp.
            img.At(x, y) = ClampColour(ScreenBlend(img.At(x, y), Scale(c, Clamp(a, 0, One))));
        }
}

void DrawPlanet(Image& img, const Planet& p) {
    const PlanetSampler s(p);
    // Must cover everything Sample can draw, halo or ring, plus a spare pixel. If the halo in
    // Sample grows, this has to grow too, or the glow is cut off square.
    const int reach = std::max(p.radius + p.radius / 14 + 4 * 256, p.ring_outer + 256);
    const int x0 = std::max(0, (p.cx - reach) >> 8), x1 = std::min(img.width - 1, (p.cx + reach) >> 8);
    const int y0 = std::max(0, (p.cy - reach) >> 8), y1 = std::min(img.height - 1, (p.cy + reach) >> 8);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const Colour base = img.At(x, y);
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    // The four samples sit at 64 and 192 of 256, the centres of the pixel's
                    // quarters. All get the same base, read before the pixel is overwritten.
                    const Colour c = s.Sample(x * 256 + 64 + 128 * i, y * 256 + 64 + 128 * j, base);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            img.At(x, y) = {r / 4, g / 4, b / 4};
        }
}

}  // namespace tools
