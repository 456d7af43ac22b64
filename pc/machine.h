// The host side of the PC model: how a host (SDL window or headless) drives
// the emulated machine. The demo's code never includes this header (the
// build refuses it there).
#pragma once

#if !defined(VELDRA_MODEL_SIDE)
#error "pc/machine.h belongs to the hosts; the demo sees pc/pc.h only"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace pc {

// Emulated time in picoseconds since power-on, and spans of it. 128 bits:
// exact for any run (64 bits would last 106 days), so a product of a time
// and a count (ticks, frames, audio frames) cannot overflow either.
using Picoseconds = __int128;

inline constexpr Picoseconds PsPerSecond = 1'000'000'000'000;
// 25.175 MHz dot clock, 800 dots a line, 449 lines a frame: 70.0863 Hz.
inline constexpr Picoseconds LinePs = 31'777'557;  // 800 / 25.175 MHz
inline constexpr int LinesPerFrame = 449;
inline constexpr Picoseconds FramePs = LinePs * LinesPerFrame;

// The picture as the CRT shows it, taken at the start of a vertical retrace.
struct Frame {
    enum class Kind { Graphics, Text };
    Kind kind = Kind::Graphics;
    int width = 0;   // 320 (mode 0x13, coarse) or 720 (text)
    int height = 0;  // 200 (mode 0x13), 400 (coarse, text)
    // Graphics: one colour index a pixel. Text: 3 bytes (RGB) a pixel.
    std::vector<Byte> pixels;
    // Graphics: the displayed DAC, each component 0..63 already taken modulo 64.
    Byte dac[256][3] = {};
};

// A 6-bit DAC component (0..63) as the 8-bit level a screen shows.
constexpr Byte DacTo8Bit(Byte c) { return Byte((c << 2) | (c >> 4)); }

// What a host provides: the machine calls it at these points, all on the
// thread that runs the program. A host is an object of its own (a class
// derived from this one); what it does not override does nothing. A host
// that goes away leaves the machine reporting to nobody.
class Host {
public:
    virtual ~Host();
    // At the start of every vertical retrace; `frame` counts retraces from
    // program start (the first is 1). The host may take the picture with
    // ScanOut, queue keys, sleep to hold the model to the wall clock, or ask
    // the program to end with RequestQuit.
    virtual void Retrace(std::uint64_t frame) { (void)frame; }
    // The model has nothing to do until `until` (an idle wait); a host on the
    // wall clock may sleep that long. Retraces in between are still reported.
    virtual void Idle(Picoseconds until) { (void)until; }
    // One event line of the trace.
    virtual void Trace(std::uint64_t frame, const std::string& event) {
        (void)frame;
        (void)event;
    }
    // Sound output: open a stream of 16-bit frames with `channels` samples
    // each at `rate` Hz; the host calls `pull` (from any thread, never while
    // the model holds the audio lock) for the next frames. False: no device.
    // `pull` returns how many frames it filled; fewer is an underrun.
    virtual bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t* out, int frames)) {
        (void)rate;
        (void)channels;
        (void)pull;
        return false;
    }
    virtual void CloseAudio() {}
    // Excludes `pull` while the program changes what it plays.
    virtual void LockAudio() {}
    virtual void UnlockAudio() {}
    // A message of the program for the user (pc::Report): `file` is the
    // DOS name it concerns ("": none); `status`, when not 0, is the status
    // the run ends with where it would end with 0 (pc::ReportDamagedFile).
    virtual void Report(const std::string& message, const std::string& file, int status) {
        (void)message;
        (void)file;
        (void)status;
    }
};

struct MachineConfig {
    std::vector<std::string> command_line;  // [0] = program path
    std::string directory = ".";           // the DOS current directory
    bool ems = true;
    // BIOS time of day at power-on, in seconds after midnight.
    std::uint32_t start_seconds = 12 * 3600;
};

// Brings the machine to its power-on state: text mode 3, default vectors,
// 18.2 Hz timer, empty key buffer, empty heap, fresh clock. The machine
// reports to `host` until the next power-on (or the host's end); with none,
// to nobody.
void PowerOn(const MachineConfig& config, Host& host);
void PowerOn(const MachineConfig& config);

// Thrown by Halt (and everything that ends the program); main catches it.
struct ProgramEnd {
    int exit_code;
};

// Runs `program` on the machine until it ends; returns its exit code after
// the exit hooks have run.
int RunProgram(const std::function<void()>& program);

// Keyboard controller input: one set-1 byte, delivered through IRQ 1 at the
// next interrupt point. Safe to call from the retrace callback.
void QueueScanCode(Byte code);

// The host wants the program to end (window closed): the next interrupt
// point ends it with Halt(exit_code).
void RequestQuit(int exit_code);

// The current picture, through the mode, CRTC state and DAC.
void ScanOut(Frame& frame);

// What the text screen shows: 25 rows of 80 (character, attribute) pairs
// (nullptr before the first power-on), and the cursor row (1-based).
const Byte* TextScreen();
int CursorRow();
bool InTextMode();

// The DAC as the program left it (6-bit values: writes keep the low six bits).
void ReadDac(Byte out[256][3]);

Picoseconds Now();
std::uint64_t FrameNumber();

// The path a DOS file name opens in `directory`, as the machine's DOS finds
// it: the exact name, else one that matches it in another case; "" when
// there is none.
std::string FindFile(const std::string& directory, std::string_view name);

// The CP437 8x16 font of the text mode, 256 glyphs of 16 rows (bit 7 is the
// leftmost dot); loaded at the first power-on from TextFontPath(): the
// VELDRA_TEXT_FONT of the environment, else the font file in the data
// directory (SetTextFontDirectory's, else the power-on's current directory),
// else the console-data font the build copied it from.
const Byte* TextFont();
bool TextFontLoaded();
std::string TextFontPath();
// Where the host's data directory is, before the font is first loaded.
void SetTextFontDirectory(const std::string& directory);
// Why the font could not be loaded, as a line for the user; "" when it was.
// Loads it first if no power-on has yet.
std::string TextFontProblem();
// The 256 glyphs of a PSF1 font file of 8x16 glyphs (gzip-compressed or
// plain); false with a reason when the file is not one.
bool DecodeTextFont(const Byte* file, std::size_t bytes, std::vector<Byte>& glyphs,
                    std::string& why);

}  // namespace pc
