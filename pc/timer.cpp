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

void LoadCount(std::uint32_t count) {
    Timer& t = M().timer;
    t.divisor = count == 0 ? 65536 : count;
    t.base = M().clock.now;
    t.ticks = 0;
    t.next_tick = t.base + Picoseconds(t.divisor) * PitPsNumerator / PitPsDenominator;
}

}  // namespace

void TimerReset() { LoadCount(0); }

void TimerWrite(Word port, Byte value) {
    Timer& t = M().timer;
    if (port == 0x43) {
        t.command = value;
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

void BiosTimerHandler() {
    Timer& t = M().timer;
    if (++t.bios_ticks >= TicksPerDay) t.bios_ticks = 0;
    OutPort(0x20, 0x20);
}

}  // namespace pc::detail

namespace pc {

std::uint32_t BiosTicks() {
    detail::InterruptPoint();
    return detail::M().timer.bios_ticks;
}

}  // namespace pc
