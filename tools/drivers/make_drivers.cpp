// Writes the six sound-device driver files of the kit into the directory
// given as the only argument. Each file names its card and carries the
// properties the kit shapes the sound by (see soundkit/soundkit.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "soundkit/mse.h"

namespace {

struct Driver {
    const char* file;
    mse::Card card;
};

mse::Card MakeCard(const char* name, Word port, Byte irq, Byte dma, Byte channels, Byte bits,
                   mse::ClockKind kind, Byte interpolation, Byte ramping,
                   std::uint32_t clock_hz, Word highest_rate, Byte fewest = 0, Byte most = 0) {
    mse::Card c;
    std::strncpy(c.name, name, mse::CardNameBytes);
    c.port = port;
    c.irq = irq;
    c.dma = dma;
    c.channels = channels;
    c.sample_bits = bits;
    c.clock_kind = kind;
    c.interpolation = interpolation;
    c.ramping = ramping;
    c.clock_hz = clock_hz;
    c.highest_rate = highest_rate;
    c.fewest_voices = fewest;
    c.most_voices = most;
    return c;
}

using mse::ClockKind;

// The GUS mixes its voices itself, with linear interpolation and volume
// ramps, at 617.4 kHz shared by 14 to 32 active voices. The Sound Blasters
// run off a 1 MHz time constant that counts both channels in stereo; the
// SB16 takes any rate; the PAS divides the 1.19 MHz timer clock. The others
// are mixed by the kit without interpolation or ramps.
const Driver Drivers[] = {
    {"GUS.MSE", MakeCard("Gravis UltraSound", 0x240, 11, 1, 2, 16, ClockKind::Voices, 2, 1,
                         617400, 44100, 14, 32)},
    {"SB16.MSE", MakeCard("Sound Blaster 16", 0x220, 5, 5, 2, 16, ClockKind::Free, 1, 0, 0,
                          44100)},
    {"PAS.MSE", MakeCard("Pro Audio Spectrum 16", 0x388, 10, 3, 2, 16, ClockKind::FrameDivider,
                         1, 0, 1193180, 44100)},
    {"SBPRO.MSE", MakeCard("Sound Blaster Pro", 0x220, 7, 1, 2, 8, ClockKind::SampleDivider, 1,
                           0, 1000000, 22050)},
    {"SB2X.MSE", MakeCard("Sound Blaster 2.0", 0x220, 7, 1, 1, 8, ClockKind::SampleDivider, 1,
                          0, 1000000, 44100)},
    {"SB1X.MSE", MakeCard("Sound Blaster 1.5", 0x220, 7, 1, 1, 8, ClockKind::SampleDivider, 1,
                          0, 1000000, 22222)},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    for (const Driver& d : Drivers) {
        const std::string path = std::string(argv[1]) + "/" + d.file;
        const mse::DriverImage image = mse::Encode(d.card);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
