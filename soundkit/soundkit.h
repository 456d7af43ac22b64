// The sound kit: loads a sound-device driver file, loads a GDM module and
// plays it by itself through the sound card's output until told to stop.
//
// The program calls these in a fixed order (OpenSoundDevice, OpenModule,
// BeginMixing, BeginPlayback ... EndPlayback, EndMixing, ReleaseModule,
// CloseSoundDevice) from its main thread. Behind them the module is played
// with libopenmpt and handed to the host's audio output (pc::OpenSoundOutput),
// shaped the way the emulated card would have sounded: its channel count,
// sample width, interpolation and the output rates its clock can make.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/pc.h"
#include "pc/types.h"
#include "soundkit/mse.h"

// OpenSoundDevice results.
inline constexpr Word SoundDeviceNotResponding = 6;
inline constexpr Word InvalidDriverIdentification = 10;
inline constexpr Word DriverReadFailure = 11;

// OpenModule results.
inline constexpr Word ModuleCorrupt = 1;
inline constexpr Word BadModuleIdentification = 3;
inline constexpr Word ModuleTooLarge = 4;  // "Insufficient memory to load module"

// The largest module the kit loads: far more than a GDM of 32 channels and
// its samples needs, and what a DOS machine's EMS could hold.
inline constexpr std::uint32_t MostModuleBytes = 8 * 1024 * 1024;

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
// driver of this kit or names a card no card could be, 6 = it names a card
// of a kind the kit cannot drive, or the host has no audio output to give.
Word OpenSoundDevice(std::string_view driver, LongInt offset, Byte mix_rate, Word buffer_bytes,
                     Word& port, Byte& irq, Byte& dma);

// Readies the module player, whose first start in a process takes tens of
// milliseconds, so that the module load right after the menu does not stall
// the pictures. Any thread, any number of times; the first call does the
// work and OpenModule waits for one still at it.
void PreparePlayer();

// Loads the module from the open file, `offset` bytes in, and copies its
// header out. `use_ems` is cleared when the machine has no EMS. 0 = loaded;
// 3 = not a GDM file; 1 = the header or a block runs past the end of the
// file, or the player refuses the module; 4 = more than MostModuleBytes
// (refused before anything is read).
Word OpenModule(pc::FileHandle& file, LongInt offset, Word& use_ems, ModuleHeader& header);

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

// The module player behind the kit and its version, e.g. "libopenmpt 0.6.9".
std::string PlayerLibraryVersion();
