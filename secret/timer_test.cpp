// The timer service on the headless machine: the divisor each rate programs
// into the interval timer, the vector saved and put back, and the pattern in
// which ticks pass on to the BIOS handler.
#include "secret/timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

// The model's PIT input clock: one count lasts 88e6 / 105 picoseconds.
constexpr double PsPerCount = 88e6 / 105;

struct TickRecord {
    pc::Picoseconds time;
    LongInt accumulator;  // after AcknowledgeTick
    bool chained;         // the BIOS time of day moved: the old handler ran
};

// The tick handler is a plain function, as the vector table holds it; it
// records into the run under way.
std::vector<TickRecord>* RecordedTicks = nullptr;

void RecordingTick() {
    const std::uint32_t bios = pc::BiosTicks();
    AcknowledgeTick();
    RecordedTicks->push_back({pc::Now(), ChainAccumulator, pc::BiosTicks() != bios});
}

// The timer installed at `rate` with `step` for `ticks` ticks, restored, and
// one second of the BIOS alone afterwards.
struct TimerRun {
    std::vector<TickRecord> ticks;
    pc::InterruptHandler before = nullptr, during = nullptr, after = nullptr;
    std::uint32_t bios_after = 0, bios_a_second_later = 0;
};

TimerRun RunTimer(Word rate, LongInt step, std::size_t ticks) {
    TimerRun run;
    RecordedTicks = &run.ticks;
    ChainStep = step;
    const int code = harness::Run([&] {
        run.before = pc::GetIntVec(pc::TimerVector);
        InstallTimer(RecordingTick, rate);
        run.during = pc::GetIntVec(pc::TimerVector);
        while (run.ticks.size() < ticks) pc::Idle();
        RestoreTimer();
        run.after = pc::GetIntVec(pc::TimerVector);
        run.bios_after = pc::BiosTicks();
        pc::Delay(1000);  // the BIOS alone again
        run.bios_a_second_later = pc::BiosTicks();
        pc::Halt(0);
    }).exit_code;
    RecordedTicks = nullptr;
    EXPECT_EQ(code, 0);
    return run;
}

TEST(TimerService, EachRateProgramsItsDivisor) {
    const struct {
        Word rate;
        Word divisor;
    } cases[] = {{0, 62799}, {1, 62799}, {18, 62799}, {19, 62799}, {40, 29829}, {1000, 1193}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const TimerRun run = RunTimer(c.rate, 0, 4);
        const auto& ticks = run.ticks;
        EXPECT_EQ(TimerDivisor, c.divisor);
        ASSERT_EQ(ticks.size(), 4u);
        // The interval timer runs at the new count: one tick every divisor counts.
        for (std::size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NEAR(double(ticks[i].time - ticks[i - 1].time), c.divisor * PsPerCount, 1.0);
        EXPECT_EQ(run.during, &RecordingTick);
        EXPECT_EQ(OldTimerVector, run.before);
        EXPECT_EQ(run.after, run.before);
        EXPECT_EQ(ChainAccumulator, 0);  // a step of 0 never chains
    }
    // 40 a second is 40.0007 ticks of virtual time.
    EXPECT_NEAR(pc::PsPerSecond / (29829 * PsPerCount), 40.0007, 0.0001);
}

TEST(TimerService, RestoreGivesTheBiosItsRateBack) {
    const TimerRun run = RunTimer(40, 0, 4);
    // One second at 18.2065 ticks a second after the restore.
    EXPECT_EQ(run.bios_a_second_later - run.bios_after, 18u);
    EXPECT_EQ(run.after, run.before);
}

TEST(TimerService, TicksPassOnToTheBiosThroughTheAccumulator) {
    const std::vector<TickRecord> ticks = RunTimer(40, 48000, 1000).ticks;
    // Chained on 2, 3, 5, 6, 7, 9, 10, 11, 13, 14; acknowledged on 1, 4, 8, 12, 15.
    const bool chained[15] = {false, true, true, false, true, true,  true, false,
                              true,  true, true, false, true, true, false};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(ticks[k].chained, chained[k]) << "tick " << k + 1;
    const LongInt accumulator[4] = {48000, 30464, 12928, 60928};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ticks[k].accumulator, accumulator[k]) << "tick " << k + 1;
    // 1000 * 48000 / 65536 calls: the BIOS clock runs 1.61 times fast.
    int calls = 0;
    for (const auto& t : ticks) calls += t.chained;
    EXPECT_EQ(calls, 732);
    // One end of interrupt per tick either way: no tick was held back.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        ASSERT_NEAR(double(ticks[i].time - ticks[i - 1].time), 29829 * PsPerCount, 1.0) << i;
}

TEST(TimerService, AnAccumulatorOfExactly65536Chains) {
    const std::vector<TickRecord> ticks = RunTimer(40, 32768, 4).ticks;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ticks[k].chained, k % 2 == 1) << "tick " << k + 1;
        EXPECT_EQ(ticks[k].accumulator, k % 2 == 1 ? 0 : 32768) << "tick " << k + 1;
    }
}

}  // namespace
