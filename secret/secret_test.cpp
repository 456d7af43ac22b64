// The hidden program whole on the headless machine: the access word, the
// rate words, the order of start-up and shutdown, and an hour of the tunnel
// paced by the timer.
#include "secret/secret.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "secret/tunnel.h"
#include "sound/music.h"
#include "tests/harness.h"

namespace {

// Six Downs reach the last item, "no sound".
const std::string NoSoundKeys = std::string(harness::NoSoundKeys) + " ";
const std::string Sb16Keys = "70:Down 100:Enter ";

std::vector<std::string> Events(const harness::RunResult& r) {
    std::vector<std::string> events;
    for (const auto& line : r.trace) events.push_back(line.substr(line.find(' ') + 1));
    return events;
}

harness::RunResult RunSecret(std::vector<std::string> parameters, const std::string& keys,
                             std::set<std::uint64_t> shots = {}) {
    harness::RunOptions options;
    options.command_line = {"C:\\SECRET.EXE"};
    options.command_line.insert(options.command_line.end(), parameters.begin(), parameters.end());
    options.keys = keys;
    options.shots = std::move(shots);
    options.stop_at_frame = 5000;
    return harness::Run(SecretProgram, options);
}

TEST(SecretProgram, WithoutTheAccessWordItEndsAtOnceAndSilently) {
    const std::vector<std::vector<std::string>> refused = {
        {}, {"DUDO"}, {"Dudo"}, {"dudo2"}, {"dud"}, {" dudo"}, {"22"}, {"22", "11"}, {"x", "y", "dudo"}};
    for (const auto& parameters : refused) {
        SCOPED_TRACE(parameters.empty() ? "none" : parameters.back());
        const auto r = RunSecret(parameters, NoSoundKeys + "600:Escape");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.trace, (std::vector<std::string>{"0 start", "0 end 0"}));
        EXPECT_EQ(r.last_frame, 0u);
    }
}

TEST(SecretProgram, WithoutSoundTheTunnelRunsUntilEscapeAndEndsInTextMode) {
    constexpr std::uint64_t EscapeFrame = 1200;
    const auto r = RunSecret({"dudo"}, NoSoundKeys + std::to_string(EscapeFrame) + ":Escape", {EscapeFrame});
    EXPECT_EQ(r.exit_code, 0);
    // Mode 0x13 for the menu (twice: the program's and the menu's own), text
    // mode for the sound section, mode 0x13 for the tunnel, text mode at the end.
    const std::vector<std::string> expected = {"start",     "mode 0x13", "mode 0x13", "mode 0x03",
                                               "mode 0x13", "mode 0x03", "end 0"};
    EXPECT_EQ(Events(r), expected);
    EXPECT_EQ(r.trace[r.trace.size() - 2], std::to_string(EscapeFrame) + " mode 0x03");
    EXPECT_EQ(r.text, "");  // a blank text screen
    // The picture of the last tick is still there when Escape comes.
    const pc::Frame& last = r.frames.at(EscapeFrame);
    ASSERT_EQ(last.kind, pc::Frame::Kind::Graphics);
    int lit = 0;
    for (Byte b : last.pixels) lit += b != 0;
    EXPECT_GT(lit, 500);
    // Both vectors are back with their owners.
    EXPECT_NE(pc::GetIntVec(pc::TimerVector), &TunnelTick);
    EXPECT_GT(MorphPhase, 0);
}

TEST(SecretProgram, TheRateWordMayStandInEitherPlace) {
    const struct {
        std::vector<std::string> parameters;
        int rate;  // what the Sound Blaster 16 makes of it
    } cases[] = {{{"dudo"}, 44100},       {{"22", "dudo"}, 22000}, {{"dudo", "11"}, 11000},
                 {{"11", "dudo"}, 11000}, {{"dudo", "dudo"}, 44100}, {{"dudo", "44"}, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters[0] + " " + (c.parameters.size() > 1 ? c.parameters[1] : ""));
        const auto r = RunSecret(c.parameters, Sb16Keys + "500:Escape");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(MixRate, c.rate);
        const auto events = Events(r);
        const std::vector<std::string> expected = {
            "start", "mode 0x13", "mode 0x13", "mode 0x03", "music output " + std::to_string(c.rate) + " Hz",
            "music start", "mode 0x13", "music stop", "mode 0x03", "end 0"};
        EXPECT_EQ(events, expected);
        // The music stops on Escape, before the text mode.
        EXPECT_EQ(harness::TraceFrame(r, "music stop"), 500u);
    }
}

// One tick of the tunnel's Sweep and phase rule, as the test sees it.
void Advance(Integer& sweep, ShortInt& phase) {
    sweep = Integer(sweep + 2);
    if (sweep > 339) {
        sweep = 117;
        phase = ShortInt(phase == 20 ? 0 : phase + 1);
    }
}

TEST(SecretProgram, AnHourOfVirtualTimeKeepsPaceWithoutGrowth) {
    constexpr double SecondsRun = 3600;
    // 1193181.8 Hz / 29829: 40.0007 ticks a second.
    const double tick_rate = double(pc::PsPerSecond) / (29829.0 * 88e6 / 105);
    struct Watch {
        bool started = false;
        Integer sweep = 0;
        ShortInt phase = -1;
        long ticks = 0;
        pc::Picoseconds first_seen = 0;
        std::size_t heap = 0;
        int jumps = 0;  // more than one tick between two retraces, or no tick rule fits
        int heap_changes = 0;
        std::vector<long> change_ticks;
        long ticks_at_hour = -1;
        double seconds_at_hour = 0;
    };
    Watch watch;
    Sweep = 0;  // as the set-up leaves them: no tick yet
    MorphPhase = -1;
    harness::RunOptions options;
    options.command_line = {"C:\\SECRET.EXE", "dudo"};
    const std::uint64_t escape_frame = 253000;  // an hour after the timer starts, and a little more
    options.keys = NoSoundKeys + std::to_string(escape_frame) + ":Escape";
    options.on_retrace = [&](std::uint64_t) {
        Watch& w = watch;
        if (!w.started) {
            if (Sweep == 0 && MorphPhase == -1) return;  // no tick yet (or no tunnel yet)
            w.started = true;
            w.first_seen = pc::Now();
            w.heap = pc::HeapInUse();
        }
        if (pc::HeapInUse() != w.heap) ++w.heap_changes;
        if (Sweep != w.sweep || MorphPhase != w.phase) {
            const ShortInt before = w.phase;
            Advance(w.sweep, w.phase);
            ++w.ticks;
            if (w.sweep != Sweep || w.phase != MorphPhase) {
                ++w.jumps;
                w.sweep = Sweep;
                w.phase = MorphPhase;
            }
            if (w.phase != before) w.change_ticks.push_back(w.ticks);
        }
        const double seconds = double(pc::Now() - w.first_seen) / double(pc::PsPerSecond);
        if (w.ticks_at_hour < 0 && seconds >= SecondsRun) {
            w.ticks_at_hour = w.ticks;
            w.seconds_at_hour = seconds;
        }
    };
    const auto r = harness::Run(SecretProgram, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(harness::TraceFrame(r, "end 0"), escape_frame);
    EXPECT_EQ(watch.jumps, 0);
    EXPECT_EQ(watch.heap_changes, 0);
    // The first tick came less than a frame before it was seen.
    ASSERT_GE(watch.ticks_at_hour, 0);
    EXPECT_NEAR(double(watch.ticks_at_hour - 1), watch.seconds_at_hour * tick_rate, 1.0);
    EXPECT_NEAR(double(watch.ticks_at_hour - 1), 40.0007 * watch.seconds_at_hour, 1.0);
    // Phase changes on tick 170, then every 112 ticks.
    ASSERT_GT(watch.change_ticks.size(), 1000u);
    for (std::size_t i = 0; i < watch.change_ticks.size(); ++i)
        ASSERT_EQ(watch.change_ticks[i], 170 + 112 * long(i)) << i;
}

}  // namespace
