#include "parts/object3d/object3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "parts/object3d/geometry.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

constexpr int PartFrames = 793;  // 665 passes, 128 of them fading

// The part between two trace lines; `end_dac` gets the DAC it leaves.
void PartProgram(Byte (*end_dac)[3] = nullptr) {
    SetUpTables();
    pc::Trace("enter");
    RunObjectPart();
    pc::Trace("return");
    if (end_dac) pc::ReadDac(end_dac);
    pc::Halt(0);
}

using Angles = std::array<int, 3>;

// Follows the spin from outside: at every retrace, the view is matched
// against the model turned by the last angles plus a small step on some of
// the axes. Records the step of every change, run-length coded.
struct SpinObserver {
    Angles angles{0, 0, 0};
    VertexRecord last[archive::VertexSlots]{};
    std::vector<std::pair<Angles, int>> steps;  // (step, passes in a row)
    int unexplained = 0;

    static bool SameXyz(const VertexRecord* a, const VertexRecord* b) {
        for (int i = 0; i < archive::UsedVertices; ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
        return true;
    }
    bool ViewIs(const Angles& a) const {
        for (int i = 0; i < archive::UsedVertices; ++i) {
            VertexRecord v{};
            RotatePoint(ModelVertices[i], v, Byte(a[0]), Byte(a[1]), Byte(a[2]));
            if (v.x != ViewVertices[i].x || v.y != ViewVertices[i].y || v.z != ViewVertices[i].z)
                return false;
        }
        return true;
    }
    void Look() {
        if (SameXyz(ViewVertices, last)) return;
        std::memcpy(last, ViewVertices, sizeof last);
        if (SameXyz(ViewVertices, ModelVertices)) return;  // still setting up
        for (int s = -4; s <= 4; ++s) {
            for (int mask = 1; mask < 8 && s != 0; ++mask) {
                const Angles d{mask & 1 ? s : 0, mask & 2 ? s : 0, mask & 4 ? s : 0};
                const Angles next{(angles[0] + d[0]) & 255, (angles[1] + d[1]) & 255,
                                  (angles[2] + d[2]) & 255};
                if (!ViewIs(next)) continue;
                angles = next;
                if (!steps.empty() && steps.back().first == d) ++steps.back().second;
                else steps.push_back({d, 1});
                return;
            }
        }
        ++unexplained;
    }
};

struct Observed {
    harness::RunResult result;
    SpinObserver spin;
    Byte end_dac[256][3] = {};
};

Observed RunPart(const std::string& keys, std::set<std::uint64_t> shots = {}) {
    Observed o;
    harness::RunOptions options;
    options.keys = keys;
    options.shots = std::move(shots);
    options.on_retrace = [&o](std::uint64_t) { o.spin.Look(); };
    o.result = harness::Run([&o] { PartProgram(o.end_dac); }, options);
    return o;
}

std::vector<Angles> StepKinds(const SpinObserver& spin) {
    std::vector<Angles> kinds;
    for (const auto& [d, count] : spin.steps) kinds.push_back(d);
    return kinds;
}

TEST(ObjectPart, Runs793FramesAndEndsOnABlackDac) {
    const Observed o = RunPart("", {400});
    ASSERT_EQ(o.result.exit_code, 0) << o.result.text;
    EXPECT_EQ(harness::TraceFrame(o.result, "return") - harness::TraceFrame(o.result, "enter"),
              std::uint64_t(PartFrames));
    for (const auto& entry : o.end_dac)
        for (Byte c : entry) ASSERT_EQ(c, 0);

    // Palette read back through the 6-bit DAC.
    const std::pair<int, std::array<Byte, 3>> samples[] = {
        {0, {6, 0, 12}}, {120, {24, 24, 40}}, {191, {38, 38, 63}},
        {192, {38, 38, 0}}, {255, {51, 51, 21}}};
    for (const auto& [i, rgb] : samples)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(WorkPalette[3 * i + k], rgb[k]) << i;

    // 665 passes: the first turns to (1, 0, 0), every later one by 1 on each axis.
    ASSERT_EQ(o.spin.steps.size(), 2u);
    EXPECT_EQ(o.spin.steps[0], (std::pair<Angles, int>{{1, 0, 0}, 1}));
    EXPECT_EQ(o.spin.steps[1], (std::pair<Angles, int>{{1, 1, 1}, 664}));
    EXPECT_EQ(o.spin.unexplained, 0);
}

TEST(ObjectPart, ShowsTheShadedObjectOverTheBackgroundAtFullLevel) {
    const Observed o = RunPart("", {400});
    const pc::Frame& frame = o.result.frames.at(400);
    ASSERT_EQ(frame.width, 320);
    int object = 0, lowest = 255, highest = 0, left = 320, right = -1, top = 200, bottom = -1;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const Byte c = frame.pixels[y * 320 + x];
            if (c == 0) continue;
            ++object;
            lowest = std::min<int>(lowest, c);
            highest = std::max<int>(highest, c);
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    EXPECT_GT(object, 4000);
    // Near and far faces show: shading values from the far side of the
    // object's reach (69 either side of the centre, give or take the
    // rotation's rounding) to the near side.
    EXPECT_GE(lowest, 120 - 71);
    EXPECT_LE(highest, 120 + 71);
    EXPECT_GT(highest - lowest, 50);
    // Around the rotation centre (180, 120); the object is large enough to
    // reach past the screen's edges, which the rasteriser clips.
    EXPECT_TRUE(left < 180 && right > 180 && top < 120 && bottom > 120)
        << left << ".." << right << " x " << top << ".." << bottom;
    // Passes 64..600 leave the DAC at fade level 63.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(frame.dac[i][k], WorkPalette[3 * i + k] * 63 / 64) << i;
}

struct KeyCase {
    const char* name;
    const char* keys;
    std::vector<Angles> steps;  // the kinds of step, in order
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ObjectSpinKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(ObjectSpinKeys, ChangeTheSpin) {
    const Observed o = RunPart(GetParam().keys);
    ASSERT_EQ(o.result.exit_code, 0) << o.result.text;
    EXPECT_EQ(StepKinds(o.spin), GetParam().steps);
    EXPECT_EQ(o.spin.unexplained, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ObjectPart, ObjectSpinKeys,
    testing::Values(
        KeyCase{"LowerX", "200:x", {{1, 0, 0}, {1, 1, 1}, {0, 1, 1}}},
        KeyCase{"UpperX", "200:X", {{1, 0, 0}, {1, 1, 1}, {0, 1, 1}}},
        // A switched-off axis keeps its angle and resumes from it.
        KeyCase{"YOffAndOn", "200:y 300:y", {{1, 0, 0}, {1, 1, 1}, {1, 0, 1}, {1, 1, 1}}},
        KeyCase{"PlusTwice", "200:Plus 300:Plus", {{1, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}},
        // Step 0 freezes the object for the rest of the part.
        KeyCase{"MinusFreezes", "200:Minus", {{1, 0, 0}, {1, 1, 1}}},
        KeyCase{"MinusTwiceTurnsBack", "200:Minus 300:Minus", {{1, 0, 0}, {1, 1, 1}, {-1, -1, -1}}},
        KeyCase{"OtherKeysDoNothing", "200:a 210:Space 220:7", {{1, 0, 0}, {1, 1, 1}}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(ObjectSpinKeys, MinusFreezesTheViewForTheRestOfThePart) {
    const Observed o = RunPart("200:Minus");
    ASSERT_EQ(o.spin.steps.size(), 2u);
    // The key is read within a couple of passes of frame 200 (passes 1..63
    // take two frames each): no view changes after that.
    EXPECT_GT(o.spin.steps[1].second, 120);
    EXPECT_LT(o.spin.steps[1].second, 140);
}

TEST(ObjectPart, FaceNamingVertex59IsARangeError) {
    const std::string dir = harness::DemoCopy({archive::FileName});
    {
        std::fstream dat(dir + "/" + archive::FileName, std::ios::in | std::ios::out | std::ios::binary);
        // Face 7, second vertex.
        dat.seekp(archive::ObjectFaces.offset + 6 * archive::FaceRecordBytes + 2);
        const char bad[2] = {59, 0};
        dat.write(bad, 2);
    }
    harness::RunOptions options;
    options.directory = dir;
    const auto result = harness::Run([] { PartProgram(); }, options);
    EXPECT_EQ(result.exit_code, 201);
    EXPECT_NE(result.text.find("Runtime error 201"), std::string::npos) << result.text;
    EXPECT_NE(result.text.find("face 7 names vertex 59"), std::string::npos) << result.text;
}

}  // namespace
