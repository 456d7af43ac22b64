// The host core: a host is an object of its own, so hosts of different kinds
// run one after the other in one process, each hearing only of its own run;
// and what the core hands a host that shows pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/core.h"
#include "pc/pc.h"
#include "shell/veldra.h"
#include "tests/harness.h"

namespace {

// A host that shows pictures on a virtual clock and keeps what it was given.
class Watcher final : public host::Frontend {
public:
    bool ShowsPictures() const override { return true; }
    void BeginRetrace(std::uint64_t frame) override { retraces.push_back(frame); }
    void ShowPicture(const pc::Frame& picture, std::uint64_t frame) override {
        shown.push_back(
            {frame, picture.kind == pc::Frame::Kind::Graphics ? picture.pixels[0] : -1});
    }
    void HoldTo(pc::Picoseconds t, Wait wait) override {
        if (wait == Wait::Retrace) held.push_back(t);
    }
    void Traced(std::uint64_t frame, const std::string& event) override {
        trace.push_back(std::to_string(frame) + " " + event);
    }

    std::vector<std::uint64_t> retraces;
    std::vector<std::pair<std::uint64_t, int>> shown;  // frame, first pixel (-1: text)
    std::vector<pc::Picoseconds> held;
    std::vector<std::string> trace;
};

void WaitRetrace() {
    pc::PollPort(0x3DA, 0x08, 0x00);
    pc::PollPort(0x3DA, 0x08, 0x08);
}

// 20 retraces in mode 0x13 whose first pixel changes every other one, then
// a text screen.
void Counting() {
    pc::SetVideoMode(0x13);
    for (int i = 0; i < 20; ++i) {
        pc::VideoMemory()[0] = Byte(i / 2 + 1);
        WaitRetrace();
    }
    pc::SetVideoMode(0x03);
    pc::TextMemory()[0] = 'A';
    WaitRetrace();
    pc::Halt(3);
}

struct WatchedRun {
    int status = 0;
    std::uint64_t frames = 0;
};

WatchedRun RunWatched(Watcher& watcher, const std::function<void()>& program) {
    host::Options options;
    host::Core core(options, watcher);
    EXPECT_EQ(core.Begin(), 0);
    pc::MachineConfig config;
    config.directory = harness::DemoDir();
    core.PowerOn(config);
    WatchedRun run;
    run.status = core.RunProgram(program);
    run.frames = pc::FrameNumber();
    core.ShowTheLastPicture();
    core.End();
    return run;
}

TEST(HostCore, HostsOfTwoKindsRunOneAfterTheOtherEachHearingOnlyOfItsOwnRun) {
    Watcher first, second;
    const WatchedRun a = RunWatched(first, Counting);
    const auto first_seen = std::make_tuple(first.retraces, first.shown, first.held, first.trace);
    // A headless host in between, running the demo's menu to its Escape.
    harness::RunOptions menu;
    menu.keys = "70:Escape";
    const harness::RunResult headless = harness::Run(VeldraProgram, menu);
    EXPECT_EQ(headless.exit_code, 1);
    ASSERT_FALSE(headless.trace.empty());
    EXPECT_EQ(headless.trace.front(), "0 start");
    const WatchedRun b = RunWatched(second, Counting);

    // The first host heard of nothing after its run.
    EXPECT_EQ(std::make_tuple(first.retraces, first.shown, first.held, first.trace), first_seen);
    // The second run is the first one again, from a fresh start.
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(b.status, 3);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(second.retraces, first.retraces);
    EXPECT_EQ(second.shown, first.shown);
    EXPECT_EQ(second.held, first.held);
    EXPECT_EQ(second.trace, first.trace);
    // Every retrace was held to its own time, once.
    ASSERT_EQ(first.held.size(), first.retraces.size());
    for (std::size_t i = 1; i < first.held.size(); ++i)
        EXPECT_EQ(first.held[i] - first.held[i - 1], pc::FramePs);
}

TEST(HostCore, AHostGetsEachNewPictureOnceAndTheScreenTheProgramLeft) {
    Watcher watcher;
    RunWatched(watcher, Counting);
    // The first pixel went 1, 1, 2, 2, ... 10, 10: each value is shown once,
    // at the first retrace that showed it, then the text screen.
    ASSERT_EQ(watcher.shown.size(), 11u);
    for (int v = 1; v <= 10; ++v) {
        EXPECT_EQ(watcher.shown[std::size_t(v - 1)].second, v);
        if (v > 1) {
            EXPECT_EQ(
                watcher.shown[std::size_t(v - 1)].first - watcher.shown[std::size_t(v - 2)].first,
                2u);
        }
    }
    EXPECT_EQ(watcher.shown.back().second, -1);
    EXPECT_EQ(watcher.trace.front(), "0 start");
    EXPECT_EQ(watcher.trace.back(), std::to_string(pc::FrameNumber()) + " end 3");
}

}  // namespace
