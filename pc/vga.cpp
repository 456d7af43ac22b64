// VGA: memory windows, DAC, sequencer, CRT controller, mode sets and scan-out.
//
// Ports:
//   0x3C4/0x3C5  sequencer index/data: 2 map mask, 4 memory mode (bit 3 chain-4)
//   0x3C7        DAC read index     0x3C8  DAC write index
//   0x3C9        DAC data: red, green, blue, then the index moves on; only the
//                low six bits of a component are kept
//   0x3D4/0x3D5  CRTC index/data: 9 max scan line, 0x0A/0x0B cursor shape,
//                0x13 offset, 0x14 underline location, 0x17 mode control
//   0x3DA        input status 1: bit 3 vertical retrace, bit 0 blanking
//
// Writes into the 0xA000 window land in all four planes (the demo never
// writes with a partial map mask), so one byte array serves both the chained
// mode 0x13 and the unchained layouts.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pc/state.h"

namespace pc::detail {

namespace {

constexpr Picoseconds ActiveEndPs = LinePs * 8 / 10;  // 640 of 800 dots
constexpr int ActiveLines = 400;
constexpr int SyncStartLine = 412;
constexpr int SyncEndLine = 414;

// The default 256-colour DAC: 16 EGA colours, 16 greys, nine blocks of 24
// hues around the colour circle, 8 black.
void LoadMode13Palette(Byte dac[256][3]) {
    static const Byte greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    static const Byte blocks[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
        {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
        {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
        {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // Each hue as (R, G, B) picks from the block's five levels lo, a, b, c, hi.
    static const Byte walk[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    std::memset(dac, 0, 256 * 3);
    for (int i = 0; i < 16; ++i) {
        const Byte lo = (i & 8) ? 0x15 : 0x00;
        dac[i][0] = Byte(((i & 4) ? 0x2A : 0) + lo);
        dac[i][1] = Byte(((i & 2) ? 0x2A : 0) + lo);
        dac[i][2] = Byte(((i & 1) ? 0x2A : 0) + lo);
    }
    dac[6][1] = 0x15;  // brown
    for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = greys[i];
    for (int b = 0; b < 9; ++b)
        for (int h = 0; h < 24; ++h)
            for (int c = 0; c < 3; ++c) dac[32 + 24 * b + h][c] = blocks[b][walk[h][c]];
}

// Text mode: the 64 EGA colours in entries 0..63 (bits 0-2 strong B G R,
// bits 3-5 weak B G R), the rest black.
void LoadTextPalette(Byte dac[256][3]) {
    std::memset(dac, 0, 256 * 3);
    for (int i = 0; i < 64; ++i) {
        dac[i][0] = Byte(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
        dac[i][1] = Byte(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
        dac[i][2] = Byte((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
    }
}

// The attribute controller's palette registers after a mode 3 set.
constexpr Byte TextAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

void ScanOutText(Frame& frame) {
    const Vga& vga = M().vga;
    frame.kind = Frame::Kind::Text;
    frame.width = 720;
    frame.height = 400;
    frame.pixels.assign(std::size_t(720) * 400 * 3, 0);
    const std::uint64_t f = M().clock.frame;
    const bool blink_on = (f / 32) % 2 == 0;
    const bool cursor_on = (f / 16) % 2 == 0;
    const int cursor = M().dos.cursor_y * 80 + M().dos.cursor_x;
    const int cursor_top = vga.crtc[0x0A] & 0x1F, cursor_bottom = vga.crtc[0x0B] & 0x1F;
    const bool cursor_hidden = vga.crtc[0x0A] & 0x20;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            const int cell = row * 80 + col;
            const Byte ch = vga.text[2 * cell];
            const Byte attr = vga.text[2 * cell + 1];
            const Byte* fg = vga.dac[TextAttributePalette[attr & 15]];
            const Byte* bg = vga.dac[TextAttributePalette[(attr >> 4) & 7]];
            const bool hide_fg = (attr & 0x80) && !blink_on;
            for (int line = 0; line < 16; ++line) {
                Byte bits = vga.font.empty() ? 0 : vga.font[ch * 16 + line];
                if (hide_fg) bits = 0;
                // Line-drawing characters carry their 8th dot into the 9th.
                const bool ninth = (ch >= 0xC0 && ch <= 0xDF) && (bits & 1);
                bool cursor_line = !cursor_hidden && cursor_on && cell == cursor &&
                                   line >= cursor_top && line <= cursor_bottom;
                Byte* out = &frame.pixels[((std::size_t(row) * 16 + line) * 720 + col * 9) * 3];
                for (int x = 0; x < 9; ++x) {
                    const bool on = cursor_line || (x < 8 ? (bits & (0x80 >> x)) : ninth);
                    const Byte* c = on ? fg : bg;
                    out[3 * x] = DacTo8Bit(c[0] & 63);
                    out[3 * x + 1] = DacTo8Bit(c[1] & 63);
                    out[3 * x + 2] = DacTo8Bit(c[2] & 63);
                }
            }
        }
}

}  // namespace

void ResetBeam();

void VgaReset() {
    ResetBeam();
    Vga& vga = M().vga;
    vga.video.assign(VideoBytes + PicturePadding, 0);
    vga.text.assign(TextBytes, 0);
    if (vga.font.empty()) LoadTextFont();
    SetVideoMode(0x03);
}

void LoadTextFont() {
    Vga& vga = M().vga;
    const char* path = std::getenv("VELDRA_TEXT_FONT");
    if (!path || !*path) path = VELDRA_TEXT_FONT;
    gzFile f = gzopen(path, "rb");
    if (!f) return;
    Byte header[4];
    std::vector<Byte> glyphs(256 * 16);
    const bool ok = gzread(f, header, 4) == 4 && header[0] == 0x36 && header[1] == 0x04 &&
                    header[3] == 16 && gzread(f, glyphs.data(), 256 * 16) == 256 * 16;
    gzclose(f);
    if (ok) vga.font = std::move(glyphs);
}

namespace {

// Where the beam is: a line of the frame and whether it is past the line's
// picture. Polling loops read the status again at exactly the time the last
// read moved the clock to, so the next position follows by one addition.
struct Beam {
    Picoseconds valid_at = -1;   // the time this position describes
    Picoseconds line_start = 0;  // the time `line` began
    int line = 0;
    bool past_picture = false;  // in the line's horizontal blanking
};
Beam beam;

void LocateBeam(Picoseconds t) {
    const Picoseconds frame_start = t - t % FramePs;
    beam.line = int((t - frame_start) / LinePs);
    beam.line_start = frame_start + Picoseconds(beam.line) * LinePs;
    // Only picture lines have a picture part; the vertical blank is blank
    // throughout, and the first line after it starts with its picture.
    beam.past_picture = beam.line < ActiveLines && t - beam.line_start >= ActiveEndPs;
    beam.valid_at = t;
}

// Moves the beam to the next change of either status bit; returns its time.
// Outside the picture lines the horizontal flag is left as it was.
Picoseconds StepBeam() {
    int next;
    if (beam.line < ActiveLines) {
        if (!beam.past_picture) {
            beam.past_picture = true;
            return beam.valid_at = beam.line_start + ActiveEndPs;
        }
        beam.past_picture = false;
        next = beam.line + 1 < ActiveLines ? beam.line + 1 : SyncStartLine;
    } else if (beam.line < SyncStartLine) {
        next = SyncStartLine;
    } else if (beam.line < SyncEndLine) {
        next = SyncEndLine;
    } else {
        next = LinesPerFrame;  // line 0 of the next frame
    }
    beam.line_start += Picoseconds(next - beam.line) * LinePs;
    beam.line = next == LinesPerFrame ? 0 : next;
    return beam.valid_at = beam.line_start;
}

// A quick status read on `b` at `now` (see Clock::beam_only_until): inside
// the picture lines, when the bits change before `until`, the read only
// moves the beam and the clock. False when a full read is needed.
bool QuickStatusRead(Beam& b, Picoseconds& now, Picoseconds until, Byte& status) {
    if (now >= until || b.line >= ActiveLines - 1) return false;
    const Picoseconds next = b.past_picture ? b.line_start + LinePs : b.line_start + ActiveEndPs;
    if (next >= until) return false;
    status = b.past_picture ? 0x01 : 0x00;
    if (b.past_picture) {
        ++b.line;
        b.line_start = next;
    }
    b.past_picture = !b.past_picture;
    b.valid_at = now = next;
    return true;
}

}  // namespace

void ResetBeam() { beam = Beam{}; }

Byte ReadInputStatus() {
    Clock& clock = M().clock;
    // The common read inside the picture lines right after another one: the
    // interrupt point would find nothing and no event comes before the bits
    // change.
    Byte status = 0;
    if (QuickStatusRead(beam, clock.now, clock.beam_only_until, status)) return status;

    InterruptPoint();
    const Picoseconds t = clock.now;
    if (t != beam.valid_at) LocateBeam(t);
    if (beam.line >= ActiveLines || beam.past_picture) status |= 0x01;
    if (beam.line >= SyncStartLine && beam.line < SyncEndLine) status |= 0x08;
    AdvanceTo(StepBeam());
    const Machine& m = M();
    if (!m.pic.request && !m.quit_requested && m.keyboard.queue.empty())
        clock.beam_only_until = NextEvent();
    return status;
}

// Passes whole picture lines of quick reads at once, for a poll that neither
// value of a quick read (0 or 1) can end: from the picture part of line l,
// its two reads are quick while l < 399 and line l + 1 starts before `until`.
void SkipQuickLines(Beam& b, Picoseconds& now, Picoseconds until) {
    if (b.past_picture || b.line >= ActiveLines - 1 || now >= until) return;
    const Picoseconds lines = std::min<Picoseconds>(ActiveLines - 1 - b.line, (until - 1 - b.line_start) / LinePs);
    if (lines <= 0) return;
    b.line += int(lines);
    b.line_start += lines * LinePs;
    b.valid_at = now = b.line_start;
}

Byte PollInputStatus(Byte mask, Byte expected) {
    Clock& clock = M().clock;
    const bool quick_reads_end_it = (0x00 & mask) == expected || (0x01 & mask) == expected;
    Byte status;
    for (;;) {
        // Quick reads in a row with the beam and the clock held locally.
        Beam b = beam;
        Picoseconds now = clock.now;
        bool found = false;
        if (!quick_reads_end_it) {
            if (b.past_picture) QuickStatusRead(b, now, clock.beam_only_until, status);
            SkipQuickLines(b, now, clock.beam_only_until);
        }
        while (QuickStatusRead(b, now, clock.beam_only_until, status))
            if ((status & mask) == expected) {
                found = true;
                break;
            }
        beam = b;
        clock.now = now;
        if (found) return status;
        status = ReadInputStatus();
        if ((status & mask) == expected) return status;
    }
}

Byte VgaIn(Word port) {
    Vga& vga = M().vga;
    switch (port) {
        case 0x3C5: return vga.seq[vga.seq_index & 7];
        case 0x3D5: return vga.crtc_index < sizeof vga.crtc ? vga.crtc[vga.crtc_index] : 0;
        case 0x3C9: {
            const Byte v = vga.dac[vga.dac_read_index][vga.dac_read_step];
            if (++vga.dac_read_step == 3) {
                vga.dac_read_step = 0;
                ++vga.dac_read_index;
            }
            return v;
        }
        default: return 0xFF;
    }
}

void VgaOut(Word port, Byte value) {
    Vga& vga = M().vga;
    switch (port) {
        case 0x3C4: vga.seq_index = value; break;
        case 0x3C5: vga.seq[vga.seq_index & 7] = value; break;
        case 0x3D4: vga.crtc_index = value; break;
        case 0x3D5:
            if (vga.crtc_index < sizeof vga.crtc) vga.crtc[vga.crtc_index] = value;
            break;
        case 0x3C7:
            vga.dac_read_index = value;
            vga.dac_read_step = 0;
            break;
        case 0x3C8:
            vga.dac_write_index = value;
            vga.dac_write_step = 0;
            break;
        case 0x3C9:
            vga.dac[vga.dac_write_index][vga.dac_write_step] = Byte(value & 63);
            if (++vga.dac_write_step == 3) {
                vga.dac_write_step = 0;
                ++vga.dac_write_index;
            }
            break;
        default: break;
    }
}

void WriteDacData(const Byte* data, std::size_t count) {
    Vga& vga = M().vga;
    // The write position as one of the 768 components; it wraps after entry 255.
    constexpr std::size_t Components = sizeof vga.dac;
    Byte* dac = &vga.dac[0][0];
    std::size_t at = std::size_t(vga.dac_write_index) * 3 + vga.dac_write_step;
    while (count > 0) {
        const std::size_t run = std::min(count, Components - at);
        for (std::size_t i = 0; i < run; ++i) dac[at + i] = Byte(data[i] & 63);
        at = (at + run) % Components;
        data += run;
        count -= run;
    }
    vga.dac_write_index = Byte(at / 3);
    vga.dac_write_step = Byte(at % 3);
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

Byte* VideoMemory() { return M().vga.video.data(); }

Byte* TextMemory() { return M().vga.text.data(); }

void SetVideoMode(Byte mode) {
    InterruptPoint();
    Vga& vga = M().vga;
    if (mode != 0x13 && mode != 0x03) return;
    vga.mode = mode;
    std::memset(vga.seq, 0, sizeof vga.seq);
    std::memset(vga.crtc, 0, sizeof vga.crtc);
    vga.seq[2] = 0x0F;
    vga.crtc[0x13] = 0x28;
    vga.crtc[0x17] = 0xA3;
    vga.dac_write_index = vga.dac_read_index = 0;
    vga.dac_write_step = vga.dac_read_step = 0;
    if (mode == 0x13) {
        vga.seq[4] = 0x0E;
        vga.crtc[0x09] = 0x41;
        vga.crtc[0x14] = 0x40;
        std::fill(vga.video.begin(), vga.video.end(), Byte(0));
        LoadMode13Palette(vga.dac);
        Trace("mode 0x13");
    } else {
        vga.seq[4] = 0x02;
        vga.crtc[0x09] = 0x4F;
        vga.crtc[0x0A] = 0x0D;
        vga.crtc[0x0B] = 0x0E;
        vga.crtc[0x14] = 0x1F;
        for (std::size_t i = 0; i < vga.text.size(); i += 2) {
            vga.text[i] = ' ';
            vga.text[i + 1] = 0x07;
        }
        LoadTextPalette(vga.dac);
        M().dos.cursor_x = M().dos.cursor_y = 0;
        Trace("mode 0x03");
    }
}

void ScanOut(Frame& frame) {
    const Vga& vga = M().vga;
    if (vga.mode == 0x03) {
        ScanOutText(frame);
        return;
    }
    frame.kind = Frame::Kind::Graphics;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) frame.dac[i][c] = Byte(vga.dac[i][c] & 63);
    frame.width = 320;
    if (vga.seq[4] & 0x08) {
        // Chained: 320 x 200, each row shown on two scan lines.
        frame.height = 200;
        frame.pixels.assign(vga.video.begin(), vga.video.begin() + 64000);
        return;
    }
    // Unchained, byte addressing: rows of `offset * 2` addresses, each address
    // 4 pixels wide (one from each plane), max scan line + 1 lines tall.
    frame.height = 400;
    frame.pixels.resize(std::size_t(320) * 400);
    const int row_lines = (vga.crtc[0x09] & 0x1F) + 1;
    const int stride = vga.crtc[0x13] * 2;
    for (int y = 0; y < 400; ++y) {
        const std::size_t row_address = std::size_t(y / row_lines) * stride;
        Byte* out = &frame.pixels[std::size_t(y) * 320];
        for (int x = 0; x < 320; ++x) out[x] = vga.video[(row_address + x / 4) & 0xFFFF];
    }
}

const Byte* TextScreen() { return M().vga.text.data(); }

int CursorRow() { return M().dos.cursor_y + 1; }

bool InTextMode() { return M().vga.mode == 0x03; }

void ReadDac(Byte out[256][3]) { std::memcpy(out, M().vga.dac, 256 * 3); }

const Byte* TextFont() { return M().vga.font.data(); }

bool TextFontLoaded() { return !M().vga.font.empty(); }

}  // namespace pc
