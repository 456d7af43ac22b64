// The emulated clock, the interrupt points and program start and end.
//
// Time advances only where the machine would wait: reads of the input status
// register, idle calls, delays, key waits. Events on the way are raised in
// time order: the start of each vertical retrace (reported to the host), PIT
// ticks (IRQ 0) and bytes from the keyboard queue (IRQ 1).
#include <algorithm>

#include "pc/state.h"

namespace pc::detail {

Machine machine;

namespace {

constexpr int RetraceLine = 412;  // the vertical sync starts here

}  // namespace

void RunEventsUntil(Picoseconds t) {
    for (;;) {
        KeyboardAfterEvents();
        const Picoseconds next = NextEvent();
        if (next > t) break;
        machine.clock.now = next;
        if (next == machine.timer.next_tick) {
            RaiseIrq(0);
            ++machine.timer.ticks;
            machine.timer.next_tick =
                machine.timer.base + (machine.timer.ticks + 1) * Picoseconds(machine.timer.divisor) *
                                         PitPsNumerator / PitPsDenominator;
        }
        if (next == machine.clock.next_retrace) {
            ++machine.clock.frame;
            machine.clock.next_retrace += FramePs;
            if (machine.host.retrace) machine.host.retrace(machine.clock.frame);
        }
    }
    machine.clock.now = std::max(machine.clock.now, t);
}

void WaitUntil(Picoseconds t) {
    if (machine.host.idle) machine.host.idle(t);
    AdvanceTo(t);
    InterruptPoint();
}

void DeliverPending() {
    if (machine.quit_requested && machine.running) {
        machine.quit_requested = false;
        Halt(machine.quit_code);
    }
    KeyboardAfterEvents();
    if (!machine.pic.interrupts_enabled || machine.pic.handler_depth > 0) return;
    for (;;) {
        auto& pic = machine.pic;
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
        KeyboardAfterEvents();
    }
    machine.clock.beam_only_until = 0;  // a handler may have read the status
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

void PowerOn(const MachineConfig& config, const HostInterface& host) {
    CloseAllFiles();
    FreeAllMemory();
    Machine& m = M();
    m.host = host;
    m.clock = Clock{};
    m.clock.next_retrace = Picoseconds(RetraceLine) * LinePs;
    m.pic = Pic{};
    m.keyboard = Keyboard{};
    m.timer = Timer{};
    m.dos.directory = config.directory;
    m.dos.command_line = config.command_line;
    if (m.dos.command_line.empty()) m.dos.command_line.push_back("PROGRAM.EXE");
    m.dos.ems = config.ems;
    m.dos.exit_hooks.clear();
    m.dos.random_seed = 0;
    m.dos.cursor_x = m.dos.cursor_y = 0;
    m.quit_requested = false;
    m.sound_open = false;
    TimerReset();
    // 18.2065 ticks a second since midnight.
    m.timer.bios_ticks = std::uint32_t(std::uint64_t(config.start_seconds) * 1193182 / 65536);
    m.pic.vectors[TimerVector] = BiosTimerHandler;
    m.pic.vectors[KeyboardVector] = BiosKeyboardHandler;
    // The power-on mode set is not the program's: keep it out of the trace.
    m.host.trace = nullptr;
    VgaReset();
    m.host.trace = host.trace;
}

int RunProgram(void (*program)()) {
    Machine& m = M();
    m.running = true;
    int code = 0;
    Trace("start");
    try {
        program();
    } catch (const ProgramEnd& end) {
        code = end.exit_code;
    }
    // Exit hooks, last added first; a hook that ends the program again only
    // ends itself.
    m.quit_requested = false;
    while (!m.dos.exit_hooks.empty()) {
        void (*hook)() = m.dos.exit_hooks.back();
        m.dos.exit_hooks.pop_back();
        try {
            hook();
        } catch (const ProgramEnd&) {
        }
    }
    StopSoundOutput();
    m.running = false;
    Trace("end " + std::to_string(code));
    // DOS takes back the program's files and memory when it ends.
    CloseAllFiles();
    FreeAllMemory();
    return code;
}

void RequestQuit(int exit_code) {
    M().clock.beam_only_until = 0;
    M().quit_requested = true;
    M().quit_code = exit_code;
}

Picoseconds Now() { return M().clock.now; }

std::uint64_t FrameNumber() { return M().clock.frame; }

bool EmsPresent() { return M().dos.ems; }

void Idle() {
    InterruptPoint();
    Machine& m = M();
    if (m.pic.request && m.pic.interrupts_enabled) return;
    WaitUntil(NextEvent());
}

void Delay(Word milliseconds) {
    InterruptPoint();
    const Picoseconds end = M().clock.now + Picoseconds(milliseconds) * 1'000'000'000;
    while (M().clock.now < end) WaitUntil(std::min(end, NextEvent()));
}

void Trace(std::string_view event) {
    if (M().host.trace) M().host.trace(M().clock.frame, std::string(event));
}

}  // namespace pc
