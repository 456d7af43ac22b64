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

std::vector<TickRecord> Ticks;
Word RateUnderTest;
std::size_t TicksWanted;
pc::InterruptHandler VectorBefore, VectorDuring, VectorAfter;
pc::Picoseconds RestoredAt;
std::uint32_t BiosAfter, BiosASecondLater;

void RecordingTick() {
    const std::uint32_t bios = pc::BiosTicks();
    AcknowledgeTick();
    Ticks.push_back({pc::Now(), ChainAccumulator, pc::BiosTicks() != bios});
}

void TimerProgram() {
    Ticks.clear();
    VectorBefore = pc::GetIntVec(pc::TimerVector);
    InstallTimer(RecordingTick, RateUnderTest);
    VectorDuring = pc::GetIntVec(pc::TimerVector);
    while (Ticks.size() < TicksWanted) pc::Idle();
    RestoreTimer();
    VectorAfter = pc::GetIntVec(pc::TimerVector);
    RestoredAt = pc::Now();
    BiosAfter = pc::BiosTicks();
    pc::Delay(1000);  // the BIOS alone again
    BiosASecondLater = pc::BiosTicks();
    pc::Halt(0);
}

void RunTimer(Word rate, LongInt step, std::size_t ticks) {
    RateUnderTest = rate;
    ChainStep = step;
    TicksWanted = ticks;
    EXPECT_EQ(harness::Run(TimerProgram).exit_code, 0);
}

TEST(TimerService, EachRateProgramsItsDivisor) {
    const struct {
        Word rate;
        Word divisor;
    } cases[] = {{0, 62799}, {1, 62799}, {18, 62799}, {19, 62799}, {40, 29829}, {1000, 1193}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        RunTimer(c.rate, 0, 4);
        EXPECT_EQ(TimerDivisor, c.divisor);
        ASSERT_EQ(Ticks.size(), 4u);
        // The interval timer runs at the new count: one tick every divisor counts.
        for (std::size_t i = 1; i < Ticks.size(); ++i)
            EXPECT_NEAR(double(Ticks[i].time - Ticks[i - 1].time), c.divisor * PsPerCount, 1.0);
        EXPECT_EQ(VectorDuring, &RecordingTick);
        EXPECT_EQ(OldTimerVector, VectorBefore);
        EXPECT_EQ(VectorAfter, VectorBefore);
        EXPECT_EQ(ChainAccumulator, 0);  // a step of 0 never chains
    }
    // 40 a second is 40.0007 ticks of virtual time.
    EXPECT_NEAR(pc::PsPerSecond / (29829 * PsPerCount), 40.0007, 0.0001);
}

TEST(TimerService, RestoreGivesTheBiosItsRateBack) {
    RunTimer(40, 0, 4);
    // One second at 18.2065 ticks a second after the restore.
    EXPECT_EQ(BiosASecondLater - BiosAfter, 18u);
    EXPECT_EQ(VectorAfter, VectorBefore);
}

TEST(TimerService, TicksPassOnToTheBiosThroughTheAccumulator) {
    RunTimer(40, 48000, 1000);
    // Chained on 2, 3, 5, 6, 7, 9, 10, 11, 13, 14; acknowledged on 1, 4, 8, 12, 15.
    const bool chained[15] = {false, true, true, false, true, true,  true, false,
                              true,  true, true, false, true, true, false};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(Ticks[k].chained, chained[k]) << "tick " << k + 1;
    const LongInt accumulator[4] = {48000, 30464, 12928, 60928};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Ticks[k].accumulator, accumulator[k]) << "tick " << k + 1;
    // 1000 * 48000 / 65536 calls: the BIOS clock runs 1.61 times fast.
    int calls = 0;
    for (const auto& t : Ticks) calls += t.chained;
    EXPECT_EQ(calls, 732);
    // One end of interrupt per tick either way: no tick was held back.
    for (std::size_t i = 1; i < Ticks.size(); ++i)
        ASSERT_NEAR(double(Ticks[i].time - Ticks[i - 1].time), 29829 * PsPerCount, 1.0) << i;
}

TEST(TimerService, AnAccumulatorOfExactly65536Chains) {
    RunTimer(40, 32768, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Ticks[k].chained, k % 2 == 1) << "tick " << k + 1;
        EXPECT_EQ(Ticks[k].accumulator, k % 2 == 1 ? 0 : 32768) << "tick " << k + 1;
    }
}

}  // namespace
