// The machine's state, shared by the device files of the model. Only pc/
// includes this header, and the tests that look inside the machine: the
// build defines VELDRA_MODEL_STATE for those files alone, so the hosts and
// the demo cannot reach it.
#pragma once

#if !defined(VELDRA_MODEL_STATE)
#error "pc/state.h belongs to the PC model; the hosts see pc/machine.h, the demo pc/pc.h"
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc::detail {

inline constexpr std::size_t VideoBytes = 65536;
inline constexpr std::size_t TextBytes = 32768;

// Frame timing in lines of LinePs: lines 0..399 carry a picture (their
// first 640 of 800 dots), the vertical sync runs from line 412 to 414.
inline constexpr int ActiveLines = 400;
inline constexpr int RetraceStartLine = 412;
inline constexpr int RetraceEndLine = 414;
inline constexpr Picoseconds ActiveEndPs = LinePs * 8 / 10;

// Emulated time since power-on (ps) and the next retrace.
struct Clock {
    Picoseconds now = 0;
    Picoseconds next_retrace = 0;  // start of the next vertical sync
    std::uint64_t frame = 0;       // retraces since power-on
};

// Where the beam is: a line of the frame and whether it is past the line's
// picture. Polling loops read the status again at exactly the time the last
// read moved the clock to, so the next position follows by one addition.
struct Beam {
    Picoseconds valid_at = -1;   // the time this position describes
    Picoseconds line_start = 0;  // the time `line` began
    int line = 0;
    bool past_picture = false;   // in the line's horizontal blanking
};

// Sequencer, CRTC, DAC, the mode and the two memory windows.
struct Vga {
    std::vector<Byte> video;  // 0xA000 window, followed by zero padding
    std::vector<Byte> text;   // 0xB800 window
    Byte mode = 0x03;
    Byte seq_index = 0;
    Byte seq[8] = {};
    Byte crtc_index = 0;
    Byte crtc[0x19] = {};
    Byte dac[256][3] = {};
    Byte dac_write_index = 0, dac_write_step = 0;
    Byte dac_read_index = 0, dac_read_step = 0;
    std::vector<Byte> font;  // 256 glyphs x 16 rows; empty when none loaded
};

// 8259 interrupt controller: request and in-service bits for IRQ 0 (timer)
// and 1 (keyboard), the processor's interrupt flag and the vector table.
struct InterruptController {
    bool interrupts_enabled = true;
    int handler_depth = 0;
    Byte request = 0;
    Byte in_service = 0;
    InterruptHandler vectors[256] = {};
};

// 8042 keyboard controller and the BIOS keyboard data.
struct Keyboard {
    std::deque<Byte> queue;   // bytes from the host, oldest first
    Byte latch = 0;           // what port 0x60 returns
    // BIOS state
    Word buffer[16] = {};
    int head = 0, tail = 0;   // empty when equal; one slot stays free
    bool shift_left = false, shift_right = false, ctrl = false, alt = false;
    bool caps_lock = false, num_lock = true;
    bool extended = false;    // the last byte was 0xE0
    int pause_bytes = 0;      // rest of an 0xE1 sequence to skip
    int pending_scan = -1;    // ReadKey's second byte
};

// 8253 channel 0 and the BIOS time of day.
struct Timer {
    std::uint32_t divisor = 65536;
    Picoseconds base = 0;     // time the counter was last loaded
    std::int64_t ticks = 0;   // ticks since base
    Picoseconds next_tick = 0;
    bool low_byte_next = true;
    Byte low_byte = 0;
    std::uint32_t bios_ticks = 0;
};

// The program's DOS files.
struct Files {
    std::string directory;
    std::map<int, std::FILE*> open;
    int next_handle = 5;
    std::string problem;  // FileProblem(): why the last file call failed
};

// The program's heap: each block and its size.
struct Heap {
    std::map<Byte*, std::size_t> blocks;
    std::size_t in_use = 0;
};

// The running program: its command line, exit hooks, the host's quit request.
struct Program {
    std::vector<std::string> command_line;
    std::vector<void (*)()> exit_hooks;
    bool running = false;
    bool quit_requested = false;
    int quit_code = 0;
};

struct Machine {
    Host* host = nullptr;  // who drives the machine; nullptr: nobody
    Clock clock;
    Beam beam;
    Vga vga;
    InterruptController pic;
    Keyboard keyboard;
    Timer timer;
    Files files;
    Heap heap;
    Program program;
    int cursor_x = 0, cursor_y = 0;  // the console's cursor, 0-based
    std::uint32_t random_seed = 0;
    bool ems = true;
    bool sound_open = false;
};

// The one machine (program.cpp).
extern Machine machine;

// The earliest time something happens by itself (retrace, tick).
inline Picoseconds NextEvent() {
    return std::min(machine.clock.next_retrace, machine.timer.next_tick);
}

// Something waits for the next interrupt point: an interrupt request, a
// key byte from the host, the host's quit request.
inline bool SomethingPending() {
    return machine.pic.request || machine.program.quit_requested || !machine.keyboard.queue.empty();
}

// Every entry into the model passes an interrupt point: pending interrupts
// are delivered, a quit request ends the program. Inline, because most
// entries find nothing to do.
void DeliverPending();
inline void InterruptPoint() {
    if (SomethingPending()) DeliverPending();
}

// Lets emulated time run to `t`, raising the events on the way. Inline for
// the common step that meets no event.
void RunEventsUntil(Picoseconds t);
inline void AdvanceTo(Picoseconds t) {
    if (t < NextEvent() && machine.keyboard.queue.empty()) {
        machine.clock.now = std::max(machine.clock.now, t);
        return;
    }
    RunEventsUntil(t);
}

// The machine waits until `t` (a host on the wall clock may sleep that long),
// then takes what fell due.
void WaitUntil(Picoseconds t);

// Device hooks used by the clock, the port bus and power-on.
void RaiseIrq(int irq);
void EndOfInterrupt();
void LatchNextScanCode();
void TimerReset();
void TimerWrite(Word port, Byte value);
void TimerTick();
void BiosTimerHandler();
void BiosKeyboardHandler();
void VgaReset();
Byte VgaIn(Word port);
void VgaOut(Word port, Byte value);
Byte DacIn();
void DacOut(Word port, Byte value);
// Bytes written one after another to the DAC data port.
void WriteDacData(const Byte* data, std::size_t count);
void ResetBeam();
// Input status 1 now; the clock then moves to the next change of its bits.
Byte ReadInputStatus();
// Input status reads until (status & mask) == expected.
Byte PollInputStatus(Byte mask, Byte expected);
void ScanOutText(Frame& frame);
void LoadTextFont();
void CloseAllFiles();
void FreeAllMemory();
void StopSoundOutput();

}  // namespace pc::detail
