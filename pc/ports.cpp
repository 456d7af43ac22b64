// The port bus: IN and OUT, routed to the devices.
//
//   0x20         interrupt controller command (interrupts.cpp)
//   0x40, 0x43   interval timer channel 0 and command (timer.cpp)
//   0x60         keyboard controller data (keyboard.cpp)
//   0x3C4/0x3C5  sequencer, 0x3D4/0x3D5 CRT controller (vga_registers.cpp)
//   0x3C7-0x3C9  DAC (dac.cpp)
//   0x3DA        input status 1 (beam.cpp)
// Every access is an interrupt point. Unknown ports read 0xFF and ignore
// writes.
#include "pc/state.h"

namespace pc {

using namespace detail;

Byte InPort(Word port) {
    if (port == 0x3DA) return ReadInputStatus();  // passes its own interrupt point
    InterruptPoint();
    switch (port) {
        case 0x60: return machine.keyboard.latch;
        case 0x3C9: return DacIn();
        default: return VgaIn(port);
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
        case 0x43: TimerWrite(port, value); break;
        case 0x3C7:
        case 0x3C8:
        case 0x3C9: DacOut(port, value); break;
        default: VgaOut(port, value); break;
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
