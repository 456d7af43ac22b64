// 8253 interval timer, channel 0, and the BIOS time of day.
//
// Ports: 0x43 command (0x34 = channel 0, low byte then high byte, mode 2),
// 0x40 channel 0 count. A count of 0 means 65536 (18.2065 Hz). A new count
// takes effect when its high byte arrives. IRQ 0 comes at 1193181.8 / count Hz.
// The BIOS INT 8 handler counts ticks since midnight at 0040:006C.
#include "pc/state.h"

namespace pc::detail {

namespace {

constexpr std::uint32_t TicksPerDay = 0x1800B0;

// PIT input clock: 105/88 MHz, so one count lasts 88e6/105 picoseconds.
constexpr std::int64_t PitPsNumerator = 88'000'000;
constexpr std::int64_t PitPsDenominator = 105;

// The time of tick `k` after the counter was loaded.
Picoseconds TickTime(const Timer& t, std::int64_t k) {
    return t.base + k * Picoseconds(t.divisor) * PitPsNumerator / PitPsDenominator;
}

void LoadCount(std::uint32_t count) {
    Timer& t = machine.timer;
    t.divisor = count == 0 ? 65536 : count;
    t.base = machine.clock.now;
    t.ticks = 0;
    t.next_tick = TickTime(t, 1);
}

}  // namespace

void TimerReset() { LoadCount(0); }

void TimerWrite(Word port, Byte value) {
    Timer& t = machine.timer;
    if (port == 0x43) {
        t.low_byte_next = true;
        return;
    }
    if (t.low_byte_next) {
        t.low_byte = value;
        t.low_byte_next = false;
    } else {
        t.low_byte_next = true;
        LoadCount(std::uint32_t(t.low_byte) | (std::uint32_t(value) << 8));
    }
}

void TimerTick() {
    RaiseIrq(0);
    Timer& t = machine.timer;
    ++t.ticks;
    t.next_tick = TickTime(t, t.ticks + 1);
}

void BiosTimerHandler() {
    Timer& t = machine.timer;
    if (++t.bios_ticks >= TicksPerDay) t.bios_ticks = 0;
    OutPort(0x20, 0x20);
}

}  // namespace pc::detail

namespace pc {

std::uint32_t BiosTicks() {
    detail::InterruptPoint();
    return detail::machine.timer.bios_ticks;
}

}  // namespace pc
