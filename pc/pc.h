// The PC under the demo, as the demo's own code sees it.
//
// Everything the demo does to the hardware, the BIOS, DOS and the run-time
// library goes through these free functions. The calls that stand for an
// instruction or a BIOS, DOS or library call (ports, vectors, key and time
// services, files, heap, console, delays, Idle) are *interrupt points*:
// pending keyboard and timer interrupts are delivered on entry (unless
// interrupts are disabled or a handler is running). The memory windows,
// Halt and the trace are not. The emulated clock is the only source of time.
// Nothing here blocks on the outside world; hosts drive the model through
// pc/machine.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/types.h"

namespace pc {

// ---- Memory windows -------------------------------------------------------

// Segment 0xA000: 65536 bytes of video memory. In mode 0x13 pixel (x, y) is
// byte y * 320 + x; in the unchained modes byte 80 * row + column is a cell.
Byte* VideoMemory();

// Segment 0xB800: colour text memory, (character, attribute) pairs, 80 x 25
// on page 0.
Byte* TextMemory();

// ---- Ports ----------------------------------------------------------------

// Reads a port. 0x3DA (input status 1) returns the retrace (bit 3) and
// blanking (bit 0) state, then moves the clock to the next change of either
// bit, so polling loops always end. 0x3C9 reads the DAC at its read index,
// 0x60 the latched scan code.
Byte InPort(Word port);

// Reads a port until (value & mask) == expected and returns that value: the
// loop `while ((InPort(port) & mask) != expected) {}`, each read an IN of
// its own as InPort makes it, as a polling loop waits for the status bits.
Byte PollPort(Word port, Byte mask, Byte expected);

// Writes a port: DAC indices and data, sequencer and CRTC index/data pairs,
// PIT command and counter, PIC end of interrupt (0x20 to port 0x20).
void OutPort(Word port, Byte value);

// One 16-bit OUT: low byte to `port` (the index), high byte to `port + 1`.
void OutPortWord(Word port, Word value);

// REP OUTSB: `count` bytes from `data` to `port`, one OUT each, as a whole
// palette goes to the DAC data port.
void OutPortBytes(Word port, const Byte* data, std::size_t count);

// CLI / STI. Interrupts raised meanwhile are delivered at the first
// interrupt point after STI.
void DisableInterrupts();
void EnableInterrupts();

// ---- Interrupt vectors (DOS INT 21h functions 0x35 and 0x25) --------------

using InterruptHandler = void (*)();

inline constexpr Byte TimerVector = 0x08;
inline constexpr Byte KeyboardVector = 0x09;

InterruptHandler GetIntVec(Byte vector);
void SetIntVec(Byte vector, InterruptHandler handler);

// Calls a saved handler the way the processor would enter it from an
// interrupt: interrupts off while it runs, the previous flag state after.
void CallInterruptHandler(InterruptHandler handler);

// ---- BIOS -----------------------------------------------------------------

// INT 10h AH=0: sets mode 0x13 or 3, clears video memory and loads the
// default DAC colours. Any other mode number is ignored.
void SetVideoMode(Byte mode);

// INT 16h AH=1: is a key waiting in the BIOS buffer (not removed)?
bool BiosKeyAvailable();

// INT 16h AH=0: waits for and removes a key; high byte scan code, low byte
// ASCII (0 for cursor and function keys).
Word BiosReadKey();

// The BIOS time of day: timer ticks since midnight (0040:006C).
std::uint32_t BiosTicks();

// ---- Idle point -------------------------------------------------------------

// For busy waits that touch no port: delivers pending interrupts and, when
// none is pending, lets the clock run to the next event (the host may sleep).
void Idle();

// ---- Run-time library ---------------------------------------------------

// Program end with an exit code: runs the exit hooks (last added first) and
// unwinds to the host. Never returns.
[[noreturn]] void Halt(int exit_code);

// Adds a procedure to the exit-hook chain; it runs once at program end,
// whichever way the program ends.
void AddExitHook(void (*hook)());

// The run-time error report: "Runtime error N at PLACE." on the text screen
// (switching to text mode when needed), a plain line `detail` under it when
// given, then program end with exit status N. Gives the keyboard and timer
// vectors back to the BIOS first, so keys and the clock work for the report.
// The report goes to the host too (Report), naming `file` when given.
[[noreturn]] void RunError(int code, std::string_view place, std::string_view detail = {},
                           std::string_view file = {});

// Heap of the demo's program (375008 bytes). Blocks are followed by zeroed
// padding (PicturePadding bytes) so that reads just past a picture see 0.
// Exhaustion is run-time error 203.
inline constexpr std::size_t HeapBytes = 375008;
inline constexpr std::size_t PicturePadding = 8192;
Byte* GetMem(std::size_t bytes);
void FreeMem(Byte* block);
std::size_t HeapInUse();

// Busy delay in milliseconds of emulated time.
void Delay(Word milliseconds);

// Uniform random numbers. Randomize seeds from the time of day.
void Randomize();
Word Random(Word range);  // 0 .. range-1; 0 for range 0

char UpCase(char c);

// Keyboard through the BIOS buffer. ReadKey returns 0 for an extended key
// and the scan code on the next call.
bool KeyPressed();
char ReadKey();

// Command line: ParamStr(0) is the program's path; "" past the last one.
std::string ParamStr(int index);

// An EMS memory manager is installed (the INT 67h driver answers).
bool EmsInstalled();

// ---- Console text service -------------------------------------------------

// Writes at the cursor with the light-grey attribute; "\n" ends a line.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// 1-based column and row.
void GotoXY(int column, int row);

// ---- DOS files (current directory only) ---------------------------------

// DOS error codes.
inline constexpr int FileNotFound = 2;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int DiskReadError = 100;

// A name matches exactly, or case-insensitively when no exact match exists.
// Files are opened read-only; only regular files open (anything else of the
// name is AccessDenied, at once). A size past 32 bits reads as 0xFFFFFFFF.
// Each call returns 0 or a DOS error code.
using FileHandle = int;
int FileOpen(std::string_view name, FileHandle& handle);
int FileSeek(FileHandle handle, std::uint32_t offset);
int FileRead(FileHandle handle, void* destination, std::size_t bytes, std::size_t& transferred);
int FileSize(FileHandle handle, std::uint32_t& bytes);
int FileClose(FileHandle handle);
// Why the last file call failed, beyond its DOS code, in a few words for a
// report ("no permission to read it", "not a regular file", the system's
// words for a read error); "" when the code says it all or the call worked.
std::string FileProblem();

// ---- Sound card output --------------------------------------------------

// Fills `out` with up to `frames` interleaved 16-bit frames and returns how
// many it filled; called by the host's audio device (possibly on its own
// thread, never while the sound lock is held).
using SoundSource = int (*)(std::int16_t* out, int frames);

// Opens the host's audio output at `rate` Hz with 1 or 2 channels; false when
// no device can be had. Output starts at once and runs until closed.
bool OpenSoundOutput(int rate, int channels, SoundSource source);
void CloseSoundOutput();
// Keeps the source from being called while the program changes its state.
void LockSound();
void UnlockSound();

// ---- Messages to the user ---------------------------------------------------

// A message the program leaves on the text screen as it ends (the run-time
// error report, the sound section's fatal message), handed to the host as
// well, which says it at once in one line on its standard error: a user
// whose standard output goes elsewhere still learns why the program ended.
// `file` names the file of the current directory it concerns ("": none).
void Report(std::string_view message, std::string_view file = {});

// A file the program carries on past although it is not what it should be
// (an archive shorter than a range read with a count): the host says so as
// for Report, and the run ends with `status` where it would end with 0.
void ReportDamagedFile(std::string_view message, std::string_view file, int status);

// ---- Trace ------------------------------------------------------------------

// One line of the host's event trace, stamped with the current frame.
void Trace(std::string_view event);

}  // namespace pc
