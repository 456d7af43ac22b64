// The sound kit's driver files ("*.MSE"): one small file of the kit's own
// format per card, naming the card and the properties the kit shapes its
// sound by. The kit reads them (soundkit.cpp); the generator in
// tools/drivers writes them. Little-endian, DriverBytes in all.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/types.h"

namespace mse {

// Byte layout of a driver file.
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

// A wavetable card has a voice for each of a module's up to 32 channels.
inline constexpr int MostCardVoices = 32;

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

// Whether the card of an image is of a kind the kit can drive at all: its
// channels, sample width, clock kind, interpolation and ramping are ones it
// knows (its numbers may still be impossible, which Decode refuses).
bool DrivableKind(const DriverImage& image);

// The output rate the card makes when asked for `wanted` frames a second
// with `voices` module channels (only a wavetable card minds them).
int CardRate(const Card& card, int wanted, int voices);

}  // namespace mse
