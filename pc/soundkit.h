// The sound kit: loads a sound-device driver file, loads a GDM module and
// plays it by itself through the sound card's output until told to stop.
//
// The program calls these in a fixed order (OpenSoundDevice, OpenModule,
// BeginMixing, BeginPlayback ... EndPlayback, EndMixing, ReleaseModule,
// CloseSoundDevice) from its main thread. Behind them the module is played
// with libopenmpt and handed to the host's audio output (pc::OpenSoundOutput),
// shaped the way the emulated card would have sounded: its channel count,
// sample width, interpolation and the output rates its clock can make.
//
// The driver file format is declared here too, so that the generator that
// writes the driver files and the kit that reads them share one layout.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/pc.h"
#include "pc/types.h"

// ---- Driver files ("*.MSE") -------------------------------------------------

namespace mse {

// Byte layout of a driver file (little-endian, DriverBytes in all).
inline constexpr std::string_view Identification{"Veldra MSE v1\r\n\x1A", 16};
inline constexpr int IdentificationOffset = 0;   // 16 bytes
inline constexpr int CardNameOffset = 16;        // 32 bytes, zero-padded ASCII
inline constexpr int CardNameBytes = 32;
inline constexpr int PortOffset = 48;            // u16: base I/O port
inline constexpr int IrqOffset = 50;             // u8
inline constexpr int DmaOffset = 51;             // u8
inline constexpr int ChannelsOffset = 52;        // u8: 1 mono, 2 stereo
inline constexpr int SampleBitsOffset = 53;      // u8: 8 or 16
inline constexpr int ClockKindOffset = 54;       // u8: ClockKind
inline constexpr int InterpolationOffset = 55;   // u8: taps, 1 = none, 2 = linear
inline constexpr int RampingOffset = 56;         // u8: 0 = no volume ramps, 1 = ramps
inline constexpr int ClockHzOffset = 57;         // u32
inline constexpr int HighestRateOffset = 61;     // u16: frames a second
inline constexpr int FewestVoicesOffset = 63;    // u8 (ClockKind::Voices)
inline constexpr int MostVoicesOffset = 64;      // u8 (ClockKind::Voices)
inline constexpr int DriverBytes = 80;           // 65..79 reserved, 0

// How the card derives its output rate from its clock.
enum class ClockKind : Byte {
    Free = 0,          // any rate up to the highest
    FrameDivider = 1,  // clock / n, one count per frame
    SampleDivider = 2, // clock / (n * channels): one count per sample
    Voices = 3,        // clock / active voices (a wavetable card)
};

// What a driver file says about its card.
struct Card {
    char name[CardNameBytes + 1] = {};
    Word port = 0;
    Byte irq = 0;
    Byte dma = 0;
    Byte channels = 1;
    Byte sample_bits = 8;
    ClockKind clock_kind = ClockKind::Free;
    Byte interpolation = 1;
    Byte ramping = 0;
    std::uint32_t clock_hz = 0;
    Word highest_rate = 0;
    Byte fewest_voices = 0;
    Byte most_voices = 0;
};

using DriverImage = std::array<Byte, DriverBytes>;

// The file image of a card, and the card of an image; Decode is false when
// the identification or a property is not one the kit knows.
DriverImage Encode(const Card& card);
bool Decode(const DriverImage& image, Card& card);

// The output rate the card makes when asked for `wanted` frames a second
// with `voices` module channels (only a wavetable card minds them).
int CardRate(const Card& card, int wanted, int voices);

}  // namespace mse

// ---- Kit operations -----------------------------------------------------------

// OpenSoundDevice results.
inline constexpr Word SoundDeviceNotResponding = 6;
inline constexpr Word InvalidDriverIdentification = 10;
inline constexpr Word DriverReadFailure = 11;

// OpenModule results.
inline constexpr Word ModuleCorrupt = 1;
inline constexpr Word BadModuleIdentification = 3;

// The GDM file header as the module load copies it out.
inline constexpr int ModuleHeaderBytes = 157;
inline constexpr int PanTableOffset = 81;  // 32 bytes, one per channel
inline constexpr int PanTableBytes = 32;
inline constexpr Byte UnusedChannel = 255;
using ModuleHeader = std::array<Byte, ModuleHeaderBytes>;

// An EMS memory manager is installed in the emulated machine.
bool EmsAvailable();

// Loads the driver file `driver` (from `offset` in it) and starts its card
// at `mix_rate` kHz (45, 22 or 11). The port, IRQ and DMA variables come in
// as "detect" (0xFFFF, 255, 255) and go out as the card's settings.
// `buffer_bytes` is accepted for the caller's sake; the host sizes its own
// buffers. 0 = loaded; 11 = the file is missing or short, 10 = it is not a
// driver of this kit, 6 = no audio output can be had.
Word OpenSoundDevice(std::string_view driver, LongInt offset, Byte mix_rate,
                     Word buffer_bytes, Word& port, Byte& irq, Byte& dma);

// Loads the module from the open file, `offset` bytes in, and copies its
// header out. `use_ems` is cleared when the machine has no EMS. 0 = loaded;
// 3 = not a GDM file; 1 = the header or a block runs past the end of the
// file, or the player refuses the module.
Word OpenModule(pc::FileHandle& file, LongInt offset, Word& use_ems,
                ModuleHeader& header);

// Starts mixing `channels` module channels; returns the output rate in use
// (frames a second). `reserved` is 0.
Word BeginMixing(Byte channels, Byte reserved);

// From here the module plays from its start, by itself, until EndPlayback.
void BeginPlayback();
void EndPlayback();
void EndMixing();
void ReleaseModule();

// Closes the output and frees the driver (and a module still loaded);
// nothing when no driver is loaded. Fit to be an exit hook.
void CloseSoundDevice();

// A driver is loaded (OpenSoundDevice succeeded, CloseSoundDevice not yet).
bool SoundDeviceLoaded();
