#include "parts/credits/credits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "common/keyboard.h"
#include "gfx/draw.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

// ---- Pure helpers -------------------------------------------------------------

TEST(CreditsParticle, AFirstFrameParticleProjectsAndMovesToItsWorkedValues) {
    SetUpTables();
    Integer cx, cy;
    TunnelCentre(1, cx, cy);
    EXPECT_EQ(cx, 162);
    EXPECT_EQ(cy, 133);
    // Ring 8, ring point (160, 22).
    TunnelParticle p{0, -78, 129};
    EXPECT_EQ(ProjectX(p, cx), 162);
    EXPECT_EQ(ProjectY(p, 1, cy), 107);
    AdvanceParticle(p, 0, -78, 1);
    EXPECT_EQ(p.X, 20);
    EXPECT_EQ(p.Y, -58);
    EXPECT_EQ(p.Z, 127);
}

TEST(CreditsParticle, SyProductWrapsAt16Bits) {
    SetUpTables();
    // Ring angle 2: the sway index is (2 shr 1) + 3 = 4.
    ASSERT_EQ(SinTable[4], 22);
    const TunnelParticle p{0, -78, 3};
    // -1664 x 22 = -36608 is taken as 28928; 28928 div 110 = 262.
    EXPECT_EQ(ProjectY(p, 2, 0), 262);
    EXPECT_EQ(ProjectY(p, 2, 133), 395);
}

TEST(CreditsParticle, NearParticlesRestartFarAway) {
    SetUpTables();
    struct Case {
        Byte z;
        Integer sx, sy;  // projected at cx = 162, cy = 133, ring angle 1
        Integer x, y;
        Byte next_z;
    };
    // X = 5, Y = -7, base (5, -7). Depth 1 divides by 1; depth 1 and 2 restart
    // at 255 from (100, 100); depth 3 still sways and becomes 1.
    const Case cases[] = {
        {1, Integer(640 + 162), Integer(-448 * SinTable[1] / 110 + 133), 100, 100, 255},
        {2, Integer(320 + 162), Integer(-224 * SinTable[2] / 110 + 133), 100, 100, 255},
        {3, Integer(213 + 162), Integer(-149 * SinTable[3] / 110 + 133),
         Integer(5 + FloorDiv(SinTable[1], 4)), Integer(-7 + FloorDiv(SinTable[1], 4)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.z));
        TunnelParticle p{5, -7, c.z};
        EXPECT_EQ(ProjectX(p, 162), c.sx);
        EXPECT_EQ(ProjectY(p, 1, 133), c.sy);
        AdvanceParticle(p, 5, -7, 1);
        EXPECT_EQ(p.X, c.x);
        EXPECT_EQ(p.Y, c.y);
        EXPECT_EQ(p.Z, c.next_z);
    }
    // The next frame projects a restarted particle to one point.
    const TunnelParticle far{100, 100, 255};
    EXPECT_EQ(ProjectX(far, 162), 50 + 162);
    EXPECT_EQ(ProjectY(far, 2, 133), Integer(25 * SinTable[1 + 255] / 110 + 133));
}

TEST(CreditsText, HintNamesTheAccessWord) { EXPECT_EQ(CreditsHint(), "TRY VELDRA DUDO!"); }

// ---- The part on the headless machine ---------------------------------------

// As the demo runs it: the shell's keyboard handler passes keys on to the BIOS.
void CreditsProgram() {
    SetUpTables();
    InstallKeyboard();
    pc::Trace("enter RunCredits");
    RunCredits();
    pc::Trace("return RunCredits");
    RestoreKeyboard();
    pc::Halt(0);
}

// Loop frame k (from 1) waits at retrace Enter + k and is shown at the next
// retrace; the finale's first picture replaces the last loop frame before it
// is ever shown.
constexpr std::uint64_t LoopFramesWithoutKeys = 564;
constexpr std::uint64_t FinaleFrames = 64 + 420 + 64 + 15 + 64;
// Display frame of the part's entry in runs that start the part at once.
std::uint64_t EnterFrame() {
    static const std::uint64_t frame = [] {
        harness::RunOptions options;
        options.stop_at_frame = 5;
        return harness::TraceFrame(harness::Run(CreditsProgram, options), "enter RunCredits");
    }();
    return frame;
}
std::uint64_t ShownAt(std::uint64_t loop_frame) { return EnterFrame() + 1 + loop_frame; }

// Which strip pixels are ink for the credits (every byte but 254).
struct FontInk {
    std::vector<Byte> strip;
    FontInk() : strip(archive::FontStrip.length, 0) {
        std::ifstream in(harness::DemoDir() + "/" + archive::FileName, std::ios::binary);
        in.seekg(archive::FontStrip.offset);
        in.read(reinterpret_cast<char*>(strip.data()), std::streamsize(strip.size()));
    }
    bool Ink(char ch, int c, int r) const {
        int k;
        if (ch >= 'A' && ch <= 'Z') k = ch - 'A';
        else if (ch >= '1' && ch <= '9') k = 26 + (ch - '1');
        else if (ch == '0') k = 35;
        else if (ch == '!') k = 36;
        else if (ch == '?') k = 37;
        else if (ch == '.') k = 38;
        else k = 39;
        return strip[std::size_t(r * 320 + 8 * k + c)] != 254;
    }
};

// Share of the text's ink pixels that carry the +128 of the text (noise is
// 0..34, so a bare pixel is below 128). Particles crossing the text disturb a
// few pixels only.
double InkLit(const pc::Frame& frame, int x, int y, const std::string& text) {
    static const FontInk font;
    int ink = 0, lit = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        for (int c = 0; c < 8; ++c)
            for (int r = 0; r < 20; ++r)
                if (font.Ink(text[i], c, r)) {
                    ++ink;
                    lit += frame.pixels[std::size_t((y + r) * 320 + x + 8 * int(i) + c)] >= 128;
                }
    return ink == 0 ? 0.0 : double(lit) / ink;
}
bool TextShown(const pc::Frame& f, int x, int y, const std::string& t) { return InkLit(f, x, y, t) > 0.9; }
bool TextAbsent(const pc::Frame& f, int x, int y, const std::string& t) { return InkLit(f, x, y, t) < 0.1; }

// The finale band as it must look for pattern scale f.
bool BandIsPattern(const pc::Frame& frame, int f) {
    for (int r = 50; r <= 148; ++r)
        for (int x = 0; x < 320; ++x) {
            const int u = x / 2 - 79, v = r - 99;
            const Byte c = Byte(((v * f) >> 5) ^ ((u * f) >> 5));  // >> floors
            if (frame.pixels[std::size_t(r * 320 + x)] != c) return false;
        }
    return true;
}
bool RowsAre(const pc::Frame& frame, int y1, int y2, Byte colour) {
    for (int y = y1; y <= y2; ++y)
        for (int x = 0; x < 320; ++x)
            if (frame.pixels[std::size_t(y * 320 + x)] != colour) return false;
    return true;
}
bool IsFinaleStart(const pc::Frame& frame) {
    return RowsAre(frame, 0, 49, 0) && RowsAre(frame, 149, 199, 0) && BandIsPattern(frame, 1);
}

TEST(CreditsRun, WithoutKeysLoopEndsAfterFrame564) {
    const std::uint64_t finale = ShownAt(LoopFramesWithoutKeys);
    harness::RunOptions options;
    options.shots = {ShownAt(0), ShownAt(1), finale - 1, finale};
    const harness::RunResult run = harness::Run(CreditsProgram, options);
    const std::uint64_t enter = harness::TraceFrame(run, "enter RunCredits");
    ASSERT_EQ(enter, EnterFrame());
    EXPECT_EQ(harness::TraceFrame(run, "return RunCredits") - enter, LoopFramesWithoutKeys + FinaleFrames);
    EXPECT_EQ(LoopFramesWithoutKeys + FinaleFrames, 1191u);

    EXPECT_TRUE(RowsAre(run.frames.at(ShownAt(0)), 0, 199, 0));
    EXPECT_TRUE(TextShown(run.frames.at(ShownAt(1)), 10, 10, "CREDITS..."));
    // Frame 563 is the last one shown, all white: the whitening is complete.
    const pc::Frame& last = run.frames.at(finale - 1);
    EXPECT_TRUE(TextShown(last, 10, 10, "CREDITS..."));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(last.dac[i][c], 63) << i;
    EXPECT_TRUE(IsFinaleStart(run.frames.at(finale)));
}

TEST(CreditsRun, CreditLinesAppearAtTheirFrames) {
    struct Line {
        int x, y;
        std::string text;
        std::uint64_t from;
    };
    const Line lines[] = {
        {30, 70, "CODE ", 51},     {30, 100, "TOLBRANE", 101}, {30, 130, "MOSSVEIN", 151},
        {110, 70, "MUSIC", 201},   {110, 100, "MOSSVEIN", 251}, {190, 70, "GRAPHICS", 301},
        {190, 100, "RUVIK", 351},  {190, 130, "MOSSVEIN", 401},
    };
    harness::RunOptions options;
    for (const Line& l : lines) options.shots.insert({ShownAt(l.from - 1), ShownAt(l.from)});
    options.shots.insert(ShownAt(450));
    options.stop_at_frame = ShownAt(450) + 1;
    const harness::RunResult run = harness::Run(CreditsProgram, options);
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text + " from " + std::to_string(l.from));
        EXPECT_TRUE(TextAbsent(run.frames.at(ShownAt(l.from - 1)), l.x, l.y, l.text));
        EXPECT_TRUE(TextShown(run.frames.at(ShownAt(l.from)), l.x, l.y, l.text));
        EXPECT_TRUE(TextShown(run.frames.at(ShownAt(450)), l.x, l.y, l.text));
    }
    // The olive ramp with a green 255, until the whitening.
    const pc::Frame& f = run.frames.at(ShownAt(450));
    for (int i = 0; i < 255; ++i) {
        ASSERT_EQ(f.dac[i][0], i >> 2) << i;
        ASSERT_EQ(f.dac[i][1], i >> 2) << i;
        ASSERT_EQ(f.dac[i][2], i >> 3) << i;
    }
    EXPECT_EQ(f.dac[255][0], 0);
    EXPECT_EQ(f.dac[255][1], 35);
    EXPECT_EQ(f.dac[255][2], 5);
}

TEST(CreditsRun, NoiseAlternatesEverySecondFrameWithOneShift) {
    // Loop frame -> noise picture; frames 1 and 2 show N0 and N1. The shift in
    // frame 500 makes 500..502 read 0, 1, 1 instead of 0, 0, 1.
    const std::vector<std::pair<std::uint64_t, int>> rhythm = {
        {3, 1},   {4, 0},   {5, 0},   {6, 1},   {7, 1},   {8, 0},   {497, 0}, {498, 1},
        {499, 1}, {500, 0}, {501, 1}, {502, 1}, {503, 0}, {504, 0}, {505, 1}, {506, 1},
    };
    harness::RunOptions options;
    options.shots = {ShownAt(1), ShownAt(2)};
    for (const auto& [k, n] : rhythm) options.shots.insert(ShownAt(k));
    options.stop_at_frame = ShownAt(506) + 1;
    const harness::RunResult run = harness::Run(CreditsProgram, options);
    const pc::Frame* noise[2] = {&run.frames.at(ShownAt(1)), &run.frames.at(ShownAt(2))};
    // The bottom rows hold no text; particles cover only a little of them.
    auto same = [](const pc::Frame& a, const pc::Frame& b) {
        int equal = 0;
        for (std::size_t p = 160 * 320; p < 64000; ++p) equal += a.pixels[p] == b.pixels[p];
        return double(equal) / (40 * 320);
    };
    ASSERT_LT(same(*noise[0], *noise[1]), 0.1);
    for (const auto& [k, n] : rhythm) {
        SCOPED_TRACE("loop frame " + std::to_string(k));
        EXPECT_GT(same(run.frames.at(ShownAt(k)), *noise[n]), 0.9);
    }
}

TEST(CreditsRun, FinaleFadesInZoomsFadesOutAndSwitchesOff) {
    const std::uint64_t g = ShownAt(LoopFramesWithoutKeys);  // first finale picture
    const std::uint64_t half_faded = g + 32, zoom = g + 264, whitening = g + 483 + 33;
    const std::uint64_t bars = g + 548 + 7, dot = g + 563 + 32;
    harness::RunOptions options;
    options.shots = {half_faded, zoom, whitening, bars, dot, g + 626};
    const harness::RunResult run = harness::Run(CreditsProgram, options);
    ASSERT_EQ(harness::TraceFrame(run, "return RunCredits"), g + 626);
    auto target = [](int i, int c) { return c == 0 ? i / 5 : c == 1 ? i / 6 : i >> 2; };

    // Fading in from white: every component 63 - 32 or already at its target.
    const pc::Frame& h = run.frames.at(half_faded);
    EXPECT_TRUE(BandIsPattern(h, 1));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(h.dac[i][c], std::max(31, target(i, c))) << i;

    // The zoom: pattern f - 1 is on screen at the retrace of pass f.
    const pc::Frame& z = run.frames.at(zoom);
    EXPECT_TRUE(BandIsPattern(z, 200));
    EXPECT_TRUE(RowsAre(z, 0, 49, 0));
    EXPECT_TRUE(RowsAre(z, 149, 199, 0));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(z.dac[i][c], target(i, c)) << i;

    // Fading to white while zooming on: 32 steps up.
    const pc::Frame& w = run.frames.at(whitening);
    EXPECT_TRUE(BandIsPattern(w, 452));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(w.dac[i][c], std::min(63, target(i, c) + 32)) << i;

    // Black bars over white, 49 rows each after seven waits.
    const pc::Frame& b = run.frames.at(bars);
    EXPECT_TRUE(RowsAre(b, 0, 48, 0));
    EXPECT_TRUE(RowsAre(b, 49, 151, 255));
    EXPECT_TRUE(RowsAre(b, 152, 199, 0));
    EXPECT_EQ(b.dac[0][0] + b.dac[0][1] + b.dac[0][2], 0);
    EXPECT_EQ(b.dac[255][0] + b.dac[255][1] + b.dac[255][2], 3 * 63);

    // The centre dot, grey 32 on its way out.
    for (std::uint64_t frame : {dot, g + 626}) {
        const pc::Frame& d = run.frames.at(frame);
        int lit = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool centre = (x == 160 || x == 161) && (y == 99 || y == 100);
                ASSERT_EQ(d.pixels[std::size_t(y * 320 + x)], centre ? 254 : 0) << x << "," << y;
                lit += centre;
            }
        EXPECT_EQ(lit, 4);
    }
    EXPECT_EQ(run.frames.at(dot).dac[254][0], 32);
    EXPECT_EQ(run.frames.at(dot).dac[254][2], 32);
    EXPECT_EQ(run.frames.at(g + 626).dac[254][1], 1);
}

// Keys pressed at display frame F are read by the loop frame shown at F + 2.
std::string Typed(const std::string& word, std::uint64_t first, std::uint64_t every) {
    std::string keys;
    for (std::size_t i = 0; i < word.size(); ++i)
        keys += std::to_string(first + every * i) + ":" + word[i] + " ";
    return keys;
}

TEST(CreditsKeys, TypedCodeShowsHintUntilTheNextKey) {
    const std::uint64_t first = ShownAt(100), last = first + 3 * 10;
    const std::uint64_t other = last + 30, again = other + 10, again_last = again + 2 * 10;
    harness::RunOptions options;
    options.keys = Typed("bluebottles", first, 3) + std::to_string(other) + ":x " +
                   Typed("bluebottles", again, 2);
    options.shots = {last + 1, last + 2, other + 1, other + 2, again_last + 1, again_last + 2};
    options.stop_at_frame = again_last + 3;
    const harness::RunResult run = harness::Run(CreditsProgram, options);
    const std::string hint = "TRY VELDRA DUDO!";
    EXPECT_TRUE(TextAbsent(run.frames.at(last + 1), 160, 10, hint));
    EXPECT_TRUE(TextShown(run.frames.at(last + 2), 160, 10, hint));
    EXPECT_TRUE(TextShown(run.frames.at(other + 1), 160, 10, hint));
    EXPECT_TRUE(TextAbsent(run.frames.at(other + 2), 160, 10, hint));
    EXPECT_TRUE(TextAbsent(run.frames.at(again_last + 1), 160, 10, hint));
    EXPECT_TRUE(TextShown(run.frames.at(again_last + 2), 160, 10, hint));
    EXPECT_TRUE(TextShown(run.frames.at(again_last + 2), 10, 10, "CREDITS..."));
}

TEST(CreditsKeys, EscapeEndsTheLoopAndTheFinaleRunsInFull) {
    const std::uint64_t escape = ShownAt(200);
    harness::RunOptions options;
    options.keys = std::to_string(escape) + ":Escape";
    options.shots = {escape + 1, escape + 2};
    const harness::RunResult run = harness::Run(CreditsProgram, options);
    const std::uint64_t enter = harness::TraceFrame(run, "enter RunCredits");
    const std::uint64_t loop_frames = escape - enter + 1;
    EXPECT_EQ(harness::TraceFrame(run, "return RunCredits") - enter, loop_frames + FinaleFrames);
    EXPECT_TRUE(TextShown(run.frames.at(escape + 1), 10, 10, "CREDITS..."));
    EXPECT_TRUE(IsFinaleStart(run.frames.at(escape + 2)));
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
