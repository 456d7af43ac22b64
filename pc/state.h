// The machine's state, shared by the device files of the model. Nothing
// outside pc/ includes this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc::detail {

inline constexpr std::size_t VideoBytes = 65536;
inline constexpr std::size_t TextBytes = 32768;

// PIT input clock: 105/88 MHz, so one count lasts 88e6/105 picoseconds.
inline constexpr std::int64_t PitPsNumerator = 88'000'000;
inline constexpr std::int64_t PitPsDenominator = 105;

// Emulated time since power-on (ps) and the schedule of timed events.
struct Clock {
    Picoseconds now = 0;
    Picoseconds next_retrace = 0;  // start of the next vertical sync
    std::uint64_t frame = 0;        // retraces since power-on
    // Set by a status read that found nothing pending (no interrupt request,
    // no quit, no queued key): the next event's time, before which another
    // status read can only move the beam. 0 when unknown; every other entry
    // into the model, and the host's calls, set it back to 0.
    Picoseconds beam_only_until = 0;
};

// Sequencer, CRTC, DAC and the two memory windows.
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
    std::vector<Byte> font;  // 256 x 16 rows
};

// 8259 PIC: request and in-service bits for IRQ 0 (timer) and 1 (keyboard).
struct Pic {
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
    Byte command = 0;
    bool low_byte_next = true;
    Byte low_byte = 0;
    std::uint32_t bios_ticks = 0;
};

struct Dos {
    std::string directory;
    std::vector<std::string> command_line;
    std::map<int, std::FILE*> files;
    int next_handle = 5;
    bool ems = true;
    std::uint32_t random_seed = 0;
    std::map<Byte*, std::size_t> heap;
    std::size_t heap_in_use = 0;
    std::vector<void (*)()> exit_hooks;
    int cursor_x = 0, cursor_y = 0;
};

struct Machine {
    HostInterface host;
    Clock clock;
    Vga vga;
    Pic pic;
    Keyboard keyboard;
    Timer timer;
    Dos dos;
    bool quit_requested = false;
    int quit_code = 0;
    bool running = false;
    bool sound_open = false;
};

// The one machine (clock.cpp).
extern Machine machine;
inline Machine& M() { return machine; }

// The earliest time something happens by itself (retrace, tick, key).
inline Picoseconds NextEvent() {
    return std::min(machine.clock.next_retrace, machine.timer.next_tick);
}

// Every entry into the model: delivers pending interrupts, ends the program
// when the host asked for it. Inline, because most entries find nothing to do.
void DeliverPending();
inline void InterruptPoint() {
    machine.clock.beam_only_until = 0;
    if (machine.pic.request || machine.quit_requested || !machine.keyboard.queue.empty())
        DeliverPending();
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

// Device hooks used by the clock and the ports.
void RaiseIrq(int irq);
void EndOfInterrupt();
void KeyboardAfterEvents();
void TimerReset();
void TimerWrite(Word port, Byte value);
void BiosTimerHandler();
void BiosKeyboardHandler();
void VgaReset();
Byte VgaIn(Word port);
void VgaOut(Word port, Byte value);
// Bytes written one after another to the DAC data port.
void WriteDacData(const Byte* data, std::size_t count);
// Input status 1 now; the clock then moves to the next change of its bits.
Byte ReadInputStatus();
// Input status reads until (status & mask) == expected.
Byte PollInputStatus(Byte mask, Byte expected);
void LoadTextFont();
void CloseAllFiles();
void FreeAllMemory();
void StopSoundOutput();

}  // namespace pc::detail
