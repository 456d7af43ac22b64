// 8259 interrupt controller and the vector table.
//
// Ports: 0x20 command (0x20 = non-specific end of interrupt: clears the
// highest-priority in-service bit). IRQ 0 (timer) has priority over IRQ 1
// (keyboard); a request waits while its own or a higher IRQ is in service, or
// while interrupts are disabled or a handler runs.
#include "pc/state.h"

namespace pc::detail {

void RaiseIrq(int irq) { M().pic.request = Byte(M().pic.request | (1 << irq)); }

void EndOfInterrupt() {
    Byte& isr = M().pic.in_service;
    for (int irq = 0; irq < 8; ++irq)
        if (isr & (1 << irq)) {
            isr = Byte(isr & ~(1 << irq));
            return;
        }
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

InterruptHandler GetIntVec(Byte vector) {
    InterruptPoint();
    return M().pic.vectors[vector];
}

void SetIntVec(Byte vector, InterruptHandler handler) {
    InterruptPoint();
    M().pic.vectors[vector] = handler;
}

void CallInterruptHandler(InterruptHandler handler) {
    Pic& pic = M().pic;
    const bool was_enabled = pic.interrupts_enabled;
    pic.interrupts_enabled = false;
    ++pic.handler_depth;
    struct Restore {
        Pic& pic;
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
    M().pic.interrupts_enabled = false;
}

void EnableInterrupts() {
    M().pic.interrupts_enabled = true;
    InterruptPoint();
}

Byte InPort(Word port) {
    if (port == 0x3DA) return ReadInputStatus();  // passes its own interrupt point
    InterruptPoint();
    switch (port) {
        case 0x60:
            return M().keyboard.latch;
        default:
            return VgaIn(port);
    }
}

Byte PollPort(Word port, Byte mask, Byte expected) {
    if (port == 0x3DA) return PollInputStatus(mask, expected);
    Byte value;
    do {
        value = InPort(port);
    } while ((value & mask) != expected);
    return value;
}

void OutPort(Word port, Byte value) {
    InterruptPoint();
    switch (port) {
        case 0x20:
            if (value == 0x20) EndOfInterrupt();
            break;
        case 0x40:
        case 0x43:
            TimerWrite(port, value);
            break;
        default:
            VgaOut(port, value);
            break;
    }
}

void OutPortBytes(Word port, const Byte* data, std::size_t count) {
    if (port == 0x3C9 && count > 0) {
        // DAC writes take no time and change no interrupt state, so nothing
        // can fall due after the interrupt point of the first OUT.
        InterruptPoint();
        WriteDacData(data, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) OutPort(port, data[i]);
}

void OutPortWord(Word port, Word value) {
    OutPort(port, Byte(value & 0xFF));
    OutPort(Word(port + 1), Byte(value >> 8));
}

}  // namespace pc
