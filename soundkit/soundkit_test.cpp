// The sound kit on its own: the demo's driver files, the rates each card
// makes, and what the card hands the host's audio output.
#include "soundkit/soundkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/gdm_fixture.h"
#include "tests/harness.h"

namespace {

// A missing or short file leaves the rest of the image zero. The checks use EXPECT because a
// function that returns a value cannot use ASSERT, so the caller goes on with whatever card came
// out.
mse::Card LoadCard(const std::string& file) {
    std::ifstream in(harness::DemoDir() + "/" + file, std::ios::binary);
    mse::DriverImage image{};
    in.read(reinterpret_cast<char*>(image.data()), std::streamsize(image.size()));
    EXPECT_EQ(in.gcount(), mse::DriverBytes) << file;
    mse::Card card;
    EXPECT_TRUE(mse::Decode(image, card)) << file;
    return card;
}

// The last three fields are the rates expected when 45000, 22000 and 11000 frames a second are
// asked for, with fractions dropped. Eight voices on the GUS count as its fewest, 14, so 617400 /
// 14 = 44100; with 32 voices it is 617400 / 32 = 19293 whatever is asked.
struct RateCase {
    const char* file;
    int voices;
    int at45, at22, at11;
};

// Rates follow each card's clock: the SB16 takes any rate, the Sound
// Blasters divide 1 MHz (both channels counted on the Pro), the PAS divides
// 1193180 Hz, the GUS shares 617.4 kHz among 14..32 voices.
const RateCase RateCases[] = {
    {"GUS.MSE", 8, 44100, 21289, 19293},
    {"GUS.MSE", 32, 19293, 19293, 19293},
    {"GUS.MSE", 16, 38587, 21289, 19293},
    {"SB16.MSE", 8, 44100, 22000, 11000},
    {"PAS.MSE", 8, 42613, 21694, 10946},
    {"SBPRO.MSE", 8, 21739, 21739, 10869},
    {"SB2X.MSE", 8, 43478, 21739, 10989},
    {"SB1X.MSE", 8, 22222, 21739, 10989},
};

// A divider card goes to the nearest rate not above the one asked for. For 22000 on the Pro the
// divider is 23, since 1000000 / (23 * 2) = 21739 while 22 would give 22727.
TEST(SoundKit, EachCardHoldsTheRateToWhatItsClockCanMake) {
    for (const RateCase& c : RateCases) {
        const mse::Card card = LoadCard(c.file);
        EXPECT_EQ(mse::CardRate(card, 45000, c.voices), c.at45) << c.file << " " << c.voices;
        EXPECT_EQ(mse::CardRate(card, 22000, c.voices), c.at22) << c.file << " " << c.voices;
        EXPECT_EQ(mse::CardRate(card, 11000, c.voices), c.at11) << c.file << " " << c.voices;
    }
}

TEST(SoundKit, DriverImagesRoundTripAndRefuseForeignOnes) {
    mse::Card card = LoadCard("GUS.MSE");
    EXPECT_STREQ(card.name, "Gravis UltraSound");
    mse::DriverImage image = mse::Encode(card);
    mse::Card again;
    ASSERT_TRUE(mse::Decode(image, again));
    // Card has no comparison of its own, so the two cards are compared through their images.
    EXPECT_EQ(mse::Encode(again), image);
    // Turns the small d of the identification into a capital one, a change of a single bit.
    image[3] ^= 0x20;
    EXPECT_FALSE(mse::Decode(image, again));
    // Starts again from a good image, so that the channel count is the only thing wrong with it.
    image = mse::Encode(card);
    image[mse::ChannelsOffset] = 3;
    EXPECT_FALSE(mse::Decode(image, again));
}

TEST(SoundKit, DriverFilesWhoseCardCouldNotMakeItsRateAreRefused) {
    // Each change spoils the numbers of a card that loads well. Encode writes them as they are,
    // and it is Decode that has to refuse. With a clock of 50000, for instance, 32 voices would
    // leave 50000 / 32 = 1562 frames a second.
    struct Case {
        const char* why;
        const char* file;
        void (*change)(mse::Card&);
    };
    const Case cases[] = {
        // One flipped bit (byte 60, bit 7) makes the GUS clock 2.1 GHz: 67 MHz.
        {"a GUS clock too fast for its fewest voices", "GUS.MSE",
         [](mse::Card& c) { c.clock_hz ^= 0x80000000u; }},
        {"a clock past every int", "GUS.MSE",
         [](mse::Card& c) { c.clock_hz = 0xFFFFFFFFu, c.most_voices = 1, c.fewest_voices = 1; }},
        {"a clock too slow for its most voices", "GUS.MSE", [](mse::Card& c) { c.clock_hz = 50000; }},
        {"a highest rate no card reaches", "SB16.MSE", [](mse::Card& c) { c.highest_rate = 65535; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        mse::Card card = LoadCard(c.file);
        c.change(card);
        mse::Card decoded;
        EXPECT_FALSE(mse::Decode(mse::Encode(card), decoded));
    }
    // The refusal reaches the program as the driver's identification message.
    const std::string dir = harness::DemoCopy({});
    mse::DriverImage image = mse::Encode(LoadCard("GUS.MSE"));
    // Byte 60 is the top byte of the little-endian clock at 57, so this is the same flipped bit as
    // in the first case, made in the file this time.
    image[60] ^= 0x80;
    gdm_fixture::Write(dir + "/GUS.MSE", std::vector<Byte>(image.begin(), image.end()));
    harness::RunOptions options;
    options.directory = dir;
    Word port = 0xFFFF;
    Byte irq = 255, dma = 255;
    static Word code;
    harness::Run([&] {
        code = OpenSoundDevice("GUS.MSE", 0, 45, 4096, port, irq, dma);
        pc::Halt(0);
    }, options);
    // The channels, sample width and clock kind are still ones the kit knows, so DrivableKind
    // accepts the image that Decode refused, and the code is 10 rather than 6.
    EXPECT_EQ(code, InvalidDriverIdentification);
}

// A host that keeps the sound source so the test can pull it.
struct Audio {
    bool works = true;
    int rate = 0, channels = 0, opens = 0;
    // Null while no output is open; Pull then leaves its buffer as it was.
    int (*pull)(std::int16_t*, int) = nullptr;
};
Audio audio;

struct AudioHost : pc::Host {
    bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) override {
        if (!audio.works) return false;
        audio.rate = rate;
        audio.channels = channels;
        audio.pull = pull;
        ++audio.opens;
        return true;
    }
    void CloseAudio() override { audio.pull = nullptr; }
};

// The buffer starts as ones, not zeros, so frames the source fails to write, or a source that is
// gone, cannot pass for silence.
std::vector<std::int16_t> Pull(int frames) {
    std::vector<std::int16_t> out(std::size_t(frames) * audio.channels, 1);
    if (audio.pull) {
        EXPECT_EQ(audio.pull(out.data(), frames), frames);
    }
    return out;
}

bool Silent(const std::vector<std::int16_t>& s) {
    for (auto v : s)
        if (v != 0) return false;
    return true;
}

// What one session of the kit gave: codes, rate, and pulls before, during
// and after the music.
struct Session {
    const char* driver = "SB16.MSE";
    Byte mix_rate = 45;
    // 99 is no result of the kit, so it marks a step that was never reached.
    Word open = 99, module = 99, rate = 0;
    Word port = 0xFFFF;
    std::vector<std::int16_t> before, during, after;
};
// Goes through the kit's calls in their fixed order. The first pull comes when mixing is on but
// playback is not, the last when playback has ended but mixing has not, and Render must give zeros
// for both.
void KitProgram(Session& session) {
    Byte irq = 255, dma = 255;
    session.open = OpenSoundDevice(session.driver, 0, session.mix_rate, 4096, session.port, irq, dma);
    if (session.open != 0) pc::Halt(0);
    // Covers the early halt below when the module is refused. After a full session the hook finds
    // no driver loaded and does nothing.
    pc::AddExitHook(CloseSoundDevice);
    pc::FileHandle file;
    ASSERT_EQ(pc::FileOpen("VELDRA.GDM", file), 0);
    Word ems = 1;
    ModuleHeader header{};
    session.module = OpenModule(file, 0, ems, header);
    // The module was read into memory as a whole, so the file is not needed for playing.
    pc::FileClose(file);
    if (session.module != 0) pc::Halt(0);
    session.rate = BeginMixing(8, 0);
    session.before = Pull(2048);
    BeginPlayback();
    session.during = Pull(8192);
    EndPlayback();
    session.after = Pull(2048);
    EndMixing();
    ReleaseModule();
    CloseSoundDevice();
    pc::Halt(0);
}

Session RunKit(const char* driver, Byte mix_rate) {
    const std::string dir = harness::DemoCopy({"GUS.MSE", "SB16.MSE", "PAS.MSE", "SBPRO.MSE",
                                               "SB2X.MSE", "SB1X.MSE"});
    gdm_fixture::Write(dir + "/VELDRA.GDM", gdm_fixture::Module(8));
    Session session;
    session.driver = driver;
    session.mix_rate = mix_rate;
    // Only the record of the last session is cleared; `works` is left to the test that calls this.
    audio.rate = audio.channels = audio.opens = 0;
    pc::MachineConfig config;
    config.directory = dir;
    AudioHost host;
    pc::PowerOn(config, host);
    pc::RunProgram([&] { KitProgram(session); });
    return session;
}

struct CardSound {
    const char* driver;
    int channels;
    bool eight_bit;
    int rate;
};

const CardSound CardSounds[] = {
    {"GUS.MSE", 2, false, 44100},  {"SB16.MSE", 2, false, 44100}, {"PAS.MSE", 2, false, 42613},
    {"SBPRO.MSE", 2, true, 21739}, {"SB2X.MSE", 1, true, 43478},  {"SB1X.MSE", 1, true, 22222},
};

TEST(SoundKit, EachCardPlaysTheModuleInItsOwnFormatFromPlaybackToItsEnd) {
    for (const CardSound& c : CardSounds) {
        SCOPED_TRACE(c.driver);
        audio.works = true;
        const Session session = RunKit(c.driver, 45);
        ASSERT_EQ(session.open, 0);
        ASSERT_EQ(session.module, 0);
        EXPECT_EQ(session.rate, c.rate);
        EXPECT_EQ(audio.rate, c.rate);
        EXPECT_EQ(audio.channels, c.channels);
        EXPECT_NE(session.port, 0xFFFF);
        EXPECT_TRUE(Silent(session.before));
        EXPECT_FALSE(Silent(session.during));
        EXPECT_TRUE(Silent(session.after));
        // Render masks an 8-bit card's samples to their high byte, so one low bit set anywhere
        // shows a 16-bit card.
        bool low_bytes = false;
        for (auto v : session.during) low_bytes |= (v & 0xFF) != 0;
        EXPECT_EQ(low_bytes, !c.eight_bit);
        if (c.channels == 2) {
            // The pan table puts channel 0 left of centre.
            long left = 0, right = 0;
            // Stereo frames are interleaved, left sample first.
            for (std::size_t i = 0; i + 1 < session.during.size(); i += 2) {
                left += std::abs(session.during[i]);
                right += std::abs(session.during[i + 1]);
            }
            EXPECT_GT(left, right);
        }
        EXPECT_FALSE(SoundDeviceLoaded());
    }
}

// Both cards run at 44100 in 16-bit stereo and dither is off, so the samples can differ only
// through the interpolation and volume ramping that OpenModule takes from the card.
TEST(SoundKit, TheGusMixesDifferentlyFromTheSb16AtTheSameRate) {
    audio.works = true;
    const auto gus = RunKit("GUS.MSE", 45).during;
    const auto sb16 = RunKit("SB16.MSE", 45).during;
    ASSERT_EQ(gus.size(), sb16.size());
    EXPECT_NE(gus, sb16);
}

TEST(SoundKit, AnAudioOutputThatCannotBeOpenedIsADeviceThatDoesNotRespond) {
    audio.works = false;
    const Session session = RunKit("SB16.MSE", 45);
    // Put back before the checks, as the host's state is shared with the other tests.
    audio.works = true;
    EXPECT_EQ(session.open, SoundDeviceNotResponding);
    EXPECT_FALSE(SoundDeviceLoaded());
}

}  // namespace
