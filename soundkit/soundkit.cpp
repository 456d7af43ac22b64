// The sound kit over libopenmpt and the host's audio output.
//
// Threads: every kit operation runs on the program's thread. Render runs
// wherever the host pulls sound (SDL's audio thread, or the headless host's
// offline rendering); it reads the state below, and the operations change
// that state only between pc::LockSound and pc::UnlockSound, during which the
// host never calls it.
#include "soundkit/soundkit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <ostream>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "util/bytes.h"

namespace {

// The kit's state. Changed only under the sound lock once output is open.
bool Loaded = false;
mse::Card Card;
int WantedRate = 0;      // frames a second asked for at the driver load
int OutputRate = 0;      // frames a second the output runs at
bool OutputOpen = false;
bool Mixing = false;
bool Playing = false;
openmpt::module* Module = nullptr;

constexpr std::uint32_t GdmIdAt = 0;
constexpr std::uint32_t GdmFormatIdAt = 71;
constexpr Byte GdmId[4] = {'G', 'D', 'M', 0xFE};
constexpr Byte GdmFormatId[4] = {'G', 'M', 'F', 'S'};
constexpr std::uint32_t SampleHeaderBytes = 62;
constexpr std::uint32_t SampleLengthAt = 45;  // in a sample header

// The sound source the host pulls: the module as the card renders it, or
// silence while nothing plays. Always fills every frame asked for.
int Render(std::int16_t* out, int frames) {
    const int channels = Card.channels;
    std::size_t done = 0;
    if (Mixing && Playing && Module != nullptr) {
        try {
            done = channels == 1
                       ? Module->read(OutputRate, std::size_t(frames), out)
                       : Module->read_interleaved_stereo(OutputRate, std::size_t(frames), out);
        } catch (const std::exception&) {
            done = 0;
        }
    }
    std::fill(out + done * channels, out + std::size_t(frames) * channels, std::int16_t(0));
    if (Card.sample_bits == 8) {
        // An 8-bit DAC: only the high byte of each sample reaches the speaker.
        for (int i = 0; i < frames * channels; ++i) out[i] = std::int16_t(out[i] & 0xFF00);
    }
    return frames;
}

// Puts `next` (or none) in the place of the module, stopped; the old one is
// freed outside the lock, where no pull can be using it.
void ReplaceModule(openmpt::module* next) {
    pc::LockSound();
    openmpt::module* old = Module;
    Module = next;
    Playing = false;
    pc::UnlockSound();
    delete old;
}

void OpenOutput(int rate) {
    OutputRate = rate;
    OutputOpen = pc::OpenSoundOutput(rate, Card.channels, Render);
}

std::uint32_t Get32(const std::vector<Byte>& d, std::uint64_t at) {
    return util::GetLe32(d.data() + at);
}

// Checks that `d` is a GDM file whose header and blocks lie inside it.
Word CheckModule(const std::vector<Byte>& d) {
    const std::uint64_t size = d.size();
    for (std::uint32_t i = 0; i < 4; ++i)
        if (GdmIdAt + i >= size || d[GdmIdAt + i] != GdmId[i]) return BadModuleIdentification;
    if (size < ModuleHeaderBytes) return ModuleCorrupt;
    for (std::uint32_t i = 0; i < 4; ++i)
        if (d[GdmFormatIdAt + i] != GdmFormatId[i]) return BadModuleIdentification;

    const auto fits = [size](std::uint64_t at, std::uint64_t bytes) { return at + bytes <= size; };
    const std::uint64_t orders = std::uint64_t(d[122]) + 1;
    const std::uint64_t patterns = std::uint64_t(d[127]) + 1;
    const std::uint64_t samples = std::uint64_t(d[136]) + 1;
    const std::uint64_t sample_headers = Get32(d, 128);
    if (!fits(Get32(d, 118), orders)) return ModuleCorrupt;
    if (!fits(sample_headers, samples * SampleHeaderBytes)) return ModuleCorrupt;
    // Patterns lie back to back, each led by its length (which counts itself).
    std::uint64_t at = Get32(d, 123);
    for (std::uint64_t k = 0; k < patterns; ++k) {
        if (!fits(at, 2)) return ModuleCorrupt;
        const std::uint64_t length = d[std::size_t(at)] | (d[std::size_t(at + 1)] << 8);
        if (length < 2 || !fits(at, length)) return ModuleCorrupt;
        at += length;
    }
    std::uint64_t sample_bytes = 0;
    for (std::uint64_t k = 0; k < samples; ++k)
        sample_bytes += Get32(d, sample_headers + k * SampleHeaderBytes + SampleLengthAt);
    if (!fits(Get32(d, 132), sample_bytes)) return ModuleCorrupt;
    const std::uint64_t message_bytes = Get32(d, 141);
    if (message_bytes != 0 && !fits(Get32(d, 137), message_bytes)) return ModuleCorrupt;
    return 0;
}

// Reads the file from `offset` to its end: 0, ModuleCorrupt on any DOS
// error, ModuleTooLarge (before reading) for more than the kit can hold.
Word ReadRest(pc::FileHandle file, LongInt offset, std::vector<Byte>& data) {
    std::uint32_t size = 0;
    if (pc::FileSize(file, size) != 0 || std::uint32_t(offset) > size) return ModuleCorrupt;
    if (size - std::uint32_t(offset) > MostModuleBytes) return ModuleTooLarge;
    if (pc::FileSeek(file, std::uint32_t(offset)) != 0) return ModuleCorrupt;
    data.resize(size - std::uint32_t(offset));
    std::size_t got = 0;
    if (pc::FileRead(file, data.data(), data.size(), got) != 0) return ModuleCorrupt;
    data.resize(got);
    return 0;
}

}  // namespace

bool EmsAvailable() { return pc::EmsInstalled(); }

Word OpenSoundDevice(std::string_view driver, LongInt offset, Byte mix_rate,
                     Word /*buffer_bytes*/, Word& port, Byte& irq, Byte& dma) {
    CloseSoundDevice();

    mse::DriverImage image{};
    std::size_t got = 0;
    pc::FileHandle file;
    if (pc::FileOpen(driver, file) != 0) return DriverReadFailure;
    const bool read = (offset == 0 || pc::FileSeek(file, std::uint32_t(offset)) == 0) &&
                      pc::FileRead(file, image.data(), image.size(), got) == 0;
    pc::FileClose(file);
    if (!read) return DriverReadFailure;
    const std::size_t id_bytes = std::min(got, mse::Identification.size());
    if (std::memcmp(image.data(), mse::Identification.data(), id_bytes) != 0)
        return InvalidDriverIdentification;
    if (got < image.size()) return DriverReadFailure;
    mse::Card card;
    // A file of ours, but the card it names is of a kind the kit knows no
    // way to drive; or its numbers are ones no card could have.
    if (!mse::Decode(image, card))
        return mse::DrivableKind(image) ? InvalidDriverIdentification : SoundDeviceNotResponding;

    Card = card;
    WantedRate = int(mix_rate) * 1000;
    Mixing = false;
    Playing = false;
    OpenOutput(mse::CardRate(Card, WantedRate, 0));
    if (!OutputOpen) return SoundDeviceNotResponding;
    port = Card.port;
    irq = Card.irq;
    dma = Card.dma;
    Loaded = true;
    return 0;
}

void PreparePlayer() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        // The smallest module the player takes: a 4-channel tracker module
        // of one empty pattern, played for a moment.
        std::vector<Byte> tiny(1084 + 64 * 4 * 4, 0);
        tiny[950] = 1;  // song length
        std::memcpy(&tiny[1080], "M.K.", 4);
        try {
            std::ostream quiet(nullptr);
            openmpt::module warm(tiny.data(), tiny.size(), quiet);
            std::int16_t out[2 * 64];
            warm.read_interleaved_stereo(44100, 64, out);
        } catch (const std::exception&) {
        }
    });
}

Word OpenModule(pc::FileHandle& file, LongInt offset, Word& use_ems, ModuleHeader& header) {
    PreparePlayer();
    if (use_ems != 0 && !EmsAvailable()) use_ems = 0;
    std::vector<Byte> data;
    if (const Word code = ReadRest(file, offset, data); code != 0) return code;
    if (const Word code = CheckModule(data); code != 0) return code;

    openmpt::module* loaded = nullptr;
    try {
        std::ostream quiet(nullptr);  // the player's load messages go nowhere
        loaded = new openmpt::module(data.data(), data.size(), quiet);
        loaded->set_repeat_count(-1);  // the song starts over when it ends
        loaded->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                                 Card.interpolation);
        loaded->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH,
                                 Card.ramping ? -1 : 0);
        loaded->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
        // No dither: its noise comes from a random generator, and the same
        // run must give the same sound (it is also cheaper to mix).
        loaded->ctl_set_integer("dither", 0);
    } catch (const std::exception&) {
        delete loaded;
        return ModuleCorrupt;
    }
    std::copy(data.begin(), data.begin() + ModuleHeaderBytes, header.begin());
    ReplaceModule(loaded);
    return 0;
}

Word BeginMixing(Byte channels, Byte /*reserved*/) {
    if (!Loaded) return 0;
    const int rate = mse::CardRate(Card, WantedRate, channels);
    if (rate != OutputRate || !OutputOpen) {
        // A wavetable card slows down for more voices: start its output anew.
        pc::CloseSoundOutput();
        OpenOutput(rate);
    }
    pc::LockSound();
    Mixing = true;
    pc::UnlockSound();
    return Word(rate);
}

void BeginPlayback() {
    pc::LockSound();
    if (Module != nullptr) Module->set_position_order_row(0, 0);
    Playing = Module != nullptr;
    pc::UnlockSound();
    if (Playing) pc::Trace("music start");
}

void EndPlayback() {
    const bool was_playing = Playing;
    pc::LockSound();
    Playing = false;
    pc::UnlockSound();
    if (was_playing) pc::Trace("music stop");
}

void EndMixing() {
    pc::LockSound();
    Mixing = false;
    pc::UnlockSound();
}

void ReleaseModule() { ReplaceModule(nullptr); }

void CloseSoundDevice() {
    if (!Loaded) return;
    if (Playing) pc::Trace("music stop");
    pc::CloseSoundOutput();  // no pull runs after this
    delete Module;
    Module = nullptr;
    Loaded = false;
    OutputOpen = false;
    Mixing = false;
    Playing = false;
    OutputRate = 0;
    WantedRate = 0;
}

bool SoundDeviceLoaded() { return Loaded; }

std::string PlayerLibraryVersion() {
    return "libopenmpt " + openmpt::string::get("library_version");
}
