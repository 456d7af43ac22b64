// The emulated clock: the only source of time.
//
// Time advances only where the machine would wait: reads of the input status
// register, idle calls, delays, key waits. Events on the way are raised in
// time order: the start of each vertical retrace (reported to the host), PIT
// ticks (IRQ 0) and bytes from the keyboard queue (IRQ 1).
#include "pc/state.h"

namespace pc::detail {

void RunEventsUntil(Picoseconds t) {
    for (;;) {
        LatchNextScanCode();
        const Picoseconds next = NextEvent();
        if (next > t) break;
        machine.clock.now = next;
        if (next == machine.timer.next_tick) TimerTick();
        if (next == machine.clock.next_retrace) {
            ++machine.clock.frame;
            machine.clock.next_retrace += FramePs;
            if (machine.host) machine.host->Retrace(machine.clock.frame);
        }
    }
    machine.clock.now = std::max(machine.clock.now, t);
}

void WaitUntil(Picoseconds t) {
    if (machine.host) machine.host->Idle(t);
    AdvanceTo(t);
    InterruptPoint();
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

Picoseconds Now() { return machine.clock.now; }

std::uint64_t FrameNumber() { return machine.clock.frame; }

void Idle() {
    InterruptPoint();
    if (machine.pic.request && machine.pic.interrupts_enabled) return;
    WaitUntil(NextEvent());
}

void Delay(Word milliseconds) {
    InterruptPoint();
    const Picoseconds end = machine.clock.now + Picoseconds(milliseconds) * 1'000'000'000;
    while (machine.clock.now < end) WaitUntil(std::min(end, NextEvent()));
}

}  // namespace pc
