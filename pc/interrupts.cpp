// 8259 interrupt controller, the processor's interrupt flag and the vector
// table (DOS INT 21h functions 0x25 and 0x35).
//
// Port 0x20 command: 0x20 = non-specific end of interrupt, which clears the
// highest-priority in-service bit. IRQ 0 (timer) has priority over IRQ 1
// (keyboard); a request waits while its own or a higher IRQ is in service,
// or while interrupts are disabled or a handler runs. Requests are delivered
// at the interrupt points, the entries into the model.
#include "pc/state.h"

namespace pc::detail {

void RaiseIrq(int irq) { machine.pic.request = Byte(machine.pic.request | (1 << irq)); }

void EndOfInterrupt() {
    Byte& isr = machine.pic.in_service;
    for (int irq = 0; irq < 8; ++irq)
        if (isr & (1 << irq)) {
            isr = Byte(isr & ~(1 << irq));
            return;
        }
}

void DeliverPending() {
    if (machine.program.quit_requested && machine.program.running) {
        machine.program.quit_requested = false;
        Halt(machine.program.quit_code);
    }
    LatchNextScanCode();
    InterruptController& pic = machine.pic;
    if (!pic.interrupts_enabled || pic.handler_depth > 0) return;
    for (;;) {
        int irq = -1;
        if ((pic.request & 1) && !(pic.in_service & 1))
            irq = 0;
        else if ((pic.request & 2) && !(pic.in_service & 3))
            irq = 1;
        if (irq < 0) break;
        pic.request = Byte(pic.request & ~(1 << irq));
        pic.in_service = Byte(pic.in_service | (1 << irq));
        InterruptHandler handler = pic.vectors[irq == 0 ? TimerVector : KeyboardVector];
        if (handler) CallInterruptHandler(handler);
        LatchNextScanCode();
    }
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

InterruptHandler GetIntVec(Byte vector) {
    InterruptPoint();
    return machine.pic.vectors[vector];
}

void SetIntVec(Byte vector, InterruptHandler handler) {
    InterruptPoint();
    machine.pic.vectors[vector] = handler;
}

void CallInterruptHandler(InterruptHandler handler) {
    InterruptController& pic = machine.pic;
    const bool was_enabled = pic.interrupts_enabled;
    pic.interrupts_enabled = false;
    ++pic.handler_depth;
    struct Restore {
        InterruptController& pic;
        bool was_enabled;
        ~Restore() {
            --pic.handler_depth;
            pic.interrupts_enabled = was_enabled;
        }
    } restore{pic, was_enabled};
    handler();
}

void DisableInterrupts() {
    InterruptPoint();
    machine.pic.interrupts_enabled = false;
}

void EnableInterrupts() {
    machine.pic.interrupts_enabled = true;
    InterruptPoint();
}

}  // namespace pc
