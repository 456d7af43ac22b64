#include "secret/timer.h"

#include "gfx/display.h"

pc::InterruptHandler OldTimerVector = nullptr;
Word TimerDivisor = 0;
LongInt ChainAccumulator = 0;
LongInt ChainStep = 0;

namespace {

constexpr LongInt PitClockHz = 1193181;
constexpr Word SlowestRate = 19;  // 1193181 / 19 = 62799 still fits in 16 bits
constexpr LongInt ChainUnit = 65536;

constexpr Word PitCommandPort = 0x43;
constexpr Word PitChannel0Port = 0x40;
// Channel 0, low byte then high byte, mode 2 (rate generator), binary count.
constexpr Byte Channel0RateGenerator = 0x34;
constexpr Word PicCommandPort = 0x20;
constexpr Byte EndOfInterrupt = 0x20;

void LoadChannel0(Word count) {
    pc::OutPort(PitCommandPort, Channel0RateGenerator);
    pc::OutPort(PitChannel0Port, Byte(count & 0xFF));
    pc::OutPort(PitChannel0Port, Byte(count >> 8));
}

}  // namespace

void InstallTimer(pc::InterruptHandler handler, Word rate) {
    if (rate <= 18) rate = SlowestRate;
    ChainAccumulator = 0;
    TimerDivisor = Word(PitClockHz / rate);
    OldTimerVector = pc::GetIntVec(pc::TimerVector);
    WaitRetrace();
    // Interrupts stay on: a tick before the new count arrives already comes
    // to the new handler, at the old rate.
    pc::SetIntVec(pc::TimerVector, handler);
    LoadChannel0(TimerDivisor);
}

void RestoreTimer() {
    LoadChannel0(0);  // count 65536: 18.2065 ticks a second
    pc::SetIntVec(pc::TimerVector, OldTimerVector);
}

void AcknowledgeTick() {
    ChainAccumulator += ChainStep;
    if (ChainAccumulator >= ChainUnit) {
        ChainAccumulator -= ChainUnit;
        pc::CallInterruptHandler(OldTimerVector);
    } else {
        pc::OutPort(PicCommandPort, EndOfInterrupt);
    }
}
