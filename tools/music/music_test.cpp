// The GDM writer and the song, read back by both players the demo may use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "pc/pc.h"
#include "shell/veldra.h"
#include "sound/music.h"
#include "tests/harness.h"
#include "tools/music/composer.h"
#include "tools/music/gdm.h"
#include "tools/music/listen.h"
#include "tools/music/preview.h"
#include "tools/music/synth.h"

#if VELDRA_HAVE_XMP
#include <xmp.h>
#endif

namespace music {
namespace {

// Two channels (pans 4 and 11), one looped 32-byte triangle at 8363 Hz, one
// pattern: C-4 on channel 0 row 0, G-4 at volume 48 on channel 1 row 16.
Module WorkedExample() {
    // The byte-for-byte test pins this module's exact output, and the refusal test starts from it
    // as a module the writer accepts; any change here has to be carried into the expected dump.
    // Fields not set here keep their defaults, which therefore show up in the dump too.
    Module m;
    m.title = "Example";
    // One entry per channel: the length of this list is what makes it a two-channel module.
    m.pan = {4, 11};
    Sample tri;
    tri.name = "tri";
    tri.data = {0x80, 0x8C, 0x98, 0xA4, 0xB0, 0xBC, 0xC8, 0xD4, 0xE0, 0xD4, 0xC8,
                0xBC, 0xB0, 0xA4, 0x98, 0x8C, 0x80, 0x74, 0x68, 0x5C, 0x50, 0x44,
                0x38, 0x2C, 0x20, 0x2C, 0x38, 0x44, 0x50, 0x5C, 0x68, 0x74};
    tri.loop = true;
    m.samples = {tri};
    Pattern p;
    // The second argument counts semitones above C, so 0 is C and 7 is G. Sample number 1 names
    // m.samples[0]; 0 would mean no sample.
    p.rows[0][0].note = NoteByte(4, 0);
    p.rows[0][0].sample = 1;
    p.rows[16][1].note = NoteByte(4, 7);
    p.rows[16][1].sample = 1;
    p.rows[16][1].fx[0] = {FxSetVolume, 0x30};
    m.patterns = {p};
    m.orders = {0};
    return m;
}

// Turns a hex dump into bytes. Words that end in a colon are the row offsets and are skipped, so
// "0010: 4A 00" gives two bytes.
std::vector<Byte> FromHex(const char* text) {
    std::vector<Byte> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        if (word.back() != ':') out.push_back(Byte(std::stoul(word, nullptr, 16)));
    return out;
}

TEST(GdmWriter, WorkedExampleByteForByte) {
    const std::vector<Byte> expected = FromHex(R"(
0000: 47 44 4D FE 45 78 61 6D 70 6C 65 00 00 00 00 00
0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0020: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0040: 00 00 00 00 0D 0A 1A 47 4D 46 53 01 00 00 00 01
0050: 00 04 0B FF FF FF FF FF FF FF FF FF FF FF FF FF
0060: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF
0070: FF 40 06 7D 03 00 9D 00 00 00 00 DC 00 00 00 00
0080: 9E 00 00 00 26 01 00 00 00 00 00 00 00 00 00 00
0090: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 74 72
00A0: 69 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
00B0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
00C0: 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00 00
00D0: 00 00 00 21 00 00 00 05 AB 20 40 FF 4A 00 20 41
00E0: 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
00F0: 00 61 48 01 0C 30 00 00 00 00 00 00 00 00 00 00
0100: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0110: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0120: 00 00 00 00 00 00 80 8C 98 A4 B0 BC C8 D4 E0 D4
0130: C8 BC B0 A4 98 8C 80 74 68 5C 50 44 38 2C 20 2C
0140: 38 44 50 5C 68 74)");
    // Catches a slip in the dump itself before the comparison: 20 rows of 16 bytes and one of 6
    // make 326.
    ASSERT_EQ(expected.size(), 326u);
    EXPECT_EQ(WriteGdm(WorkedExample()), expected);
}

TEST(GdmWriter, RefusesWhatThePlayersWouldReadDifferently) {
    // A plain function pointer is enough because the lambdas capture nothing; each one changes the
    // module it is handed.
    struct Case {
        const char* fault;
        void (*breakIt)(Module&);
    };
    // Each entry breaks one rule and leaves the rest of the example valid. Sample 2 and order 1
    // are each one past the end, since the example has one sample and one pattern. The break
    // parameter 0x10 is row 16 read as binary but row 10 read as decimal digits.
    const Case cases[] = {
        {"cell beyond the pan map", [](Module& m) { m.patterns[0].rows[3][2].note = NoteByte(4, 0); }},
        {"note nibble 13", [](Module& m) { m.patterns[0].rows[3][0].note = 0x4D; }},
        {"two effects without set volume", [](Module& m) {
             m.patterns[0].rows[3][0].fx = {Effect{FxVibrato, 0x44}, Effect{FxArpeggio, 0x37}};
         }},
        {"vibrato leaning on memory", [](Module& m) { m.patterns[0].rows[3][0].fx[0] = {FxVibrato, 0x00}; }},
        {"break to a BCD-ambiguous row", [](Module& m) { m.patterns[0].rows[3][0].fx[0] = {FxPatternBreak, 0x10}; }},
        {"sample number beyond the samples", [](Module& m) { m.patterns[0].rows[3][0].sample = 2; }},
        {"order naming a missing pattern", [](Module& m) { m.orders.push_back(1); }},
        {"pan value 16", [](Module& m) { m.pan[1] = 16; }},
        {"BPM below 32", [](Module& m) { m.bpm = 31; }},
    };
    // A fresh example for every case keeps the faults from adding up, so a throw can only come
    // from the one named in the message.
    for (const Case& c : cases) {
        Module m = WorkedExample();
        c.breakIt(m);
        EXPECT_THROW(WriteGdm(m), std::invalid_argument) << c.fault;
    }
}

TEST(Synth, SineTableWithinOneStepOfTheSine) {
    int worst = 0;
    // The table index runs through one full turn in 16384 steps; 4096 is a quarter turn, where the
    // exact value is 32767.
    for (LongWord i = 0; i < 16384; ++i) {
        const long exact = std::lround(32767 * std::sin(2 * M_PI * double(i) / 16384));
        // Keeping only the largest error gives one failure that states its size instead of up to
        // 16384 separate ones.
        worst = std::max(worst, int(std::abs(SineQ15(i) - exact)));
    }
    EXPECT_LE(worst, 1);
}

// ---------------------------------------------------------------------------
// The song.

// How long the demo plays the music: from its start (frame 134 after the
// menu's Enter at frame 70) to its stop after the closing picture (frame
// 7353), at 70.0863 frames a second.
constexpr double DemoMusicSeconds = 103.0;

const std::vector<Byte>& SongFile() {
    // Composed once and shared by the tests that only read the bytes.
    static const std::vector<Byte> file = WriteGdm(ComposeVeldra().module);
    return file;
}

TEST(VeldraSong, SameBytesOnEveryRunAndInTheDemoDirectory) {
    // Composes a second time, so anything in the composer that varies from call to call shows up
    // as a difference from the stored bytes.
    EXPECT_EQ(WriteGdm(ComposeVeldra().module), SongFile());
    std::ifstream in(std::string(VELDRA_DEMO_DIR) + "/VELDRA.GDM", std::ios::binary);
    ASSERT_TRUE(in) << "VELDRA.GDM missing from the demo directory";
    const std::vector<Byte> built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing inside EXPECT_TRUE makes a mismatch print the message and not the contents of two
    // whole files.
    EXPECT_TRUE(built == SongFile()) << "the demo directory holds a different VELDRA.GDM";
}

// Walks the file as a reader would, independently of the writer: the pan map
// marks channels 0..N-1, every pattern has 64 rows and the right length, no
// cell lies outside the map, effects sit in slots 0/1 and pair only with set
// volume, notes are 1..12 in their low nibble, loops end past the sample.
TEST(VeldraSong, FileKeepsTheRulesBothPlayersAgreeOn) {
    const std::vector<Byte>& f = SongFile();
    // Multi-byte values are little-endian and need not be aligned, so they are put together byte
    // by byte.
    auto u16 = [&](size_t at) { return unsigned(f[at] | f[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t channels = 0;
    // The map has 32 entries from offset 81, and 255 marks an unused one. The count stops at the
    // first of these; the loop after it then checks that no used entry follows.
    while (channels < 32 && f[81 + channels] != 255) {
        EXPECT_LE(f[81 + channels], 15);
        ++channels;
    }
    for (size_t ch = channels; ch < 32; ++ch) EXPECT_EQ(f[81 + ch], 255) << "pan entry " << ch;
    EXPECT_EQ(channels, size_t(ChannelCount));
    EXPECT_EQ(u16(116), 3u);

    // The file stores the number of samples less one. The pattern count at offset 127 is stored
    // the same way, hence the <= in the loop below.
    const unsigned samples = f[136] + 1u;
    std::set<unsigned> used;
    std::set<size_t> usedChannels;
    size_t at = u32(123);
    for (unsigned p = 0; p <= f[127]; ++p) {
        // The length word counts its own two bytes, so the pattern ends at at + length while its
        // cells begin at at + 2.
        const size_t end = at + u16(at);
        size_t i = at + 2;
        int rows = 0;
        while (i < end) {
            const Byte b = f[i++];
            // A zero byte closes a row; an empty row is nothing but this byte.
            if (b == 0) { ++rows; continue; }
            ASSERT_LT(rows, 64) << "pattern " << p;
            // The low five bits hold the channel, 0x20 announces a note and a sample, 0x40
            // announces effects. 0x61 is thus channel 1 with both.
            ASSERT_LT(size_t(b & 0x1F), channels) << "pattern " << p;
            usedChannels.insert(b & 0x1F);
            ASSERT_TRUE(b & 0x60);
            if (b & 0x20) {
                const Byte note = f[i++], sample = f[i++];
                // A note of 0 is allowed: the cell then names a sample without starting a pitch.
                if (note) {
                    EXPECT_GE(note & 0x0F, 1);
                    EXPECT_LE(note & 0x0F, 12);
                }
                EXPECT_LE(sample, samples);
                if (sample) used.insert(sample);
            }
            if (b & 0x40) {
                std::vector<Byte> fx;
                // Each effect is a byte pair. In the first byte the top two bits are the slot,
                // 0x20 says that another effect follows and the low five bits are the command; the
                // second is the parameter, skipped here. Comparing the slot with the loop counter
                // demands that slots start at 0 without gaps.
                for (int slot = 0;; ++slot) {
                    const Byte e = f[i++];
                    i++;
                    ASSERT_EQ(e >> 6, slot) << "pattern " << p;
                    fx.push_back(e & 0x1F);
                    if (!(e & 0x20)) break;
                }
                ASSERT_LE(fx.size(), 2u);
                if (fx.size() == 2) {
                    // The inequality works as an exclusive or: two set volumes fail just as a pair
                    // without one does.
                    EXPECT_TRUE((fx[0] == FxSetVolume) != (fx[1] == FxSetVolume));
                }
            }
        }
        // Landing exactly on the end proves that the length word and the cells agree; the next
        // pattern is looked for at that place.
        EXPECT_EQ(i, end) << "pattern " << p;
        EXPECT_EQ(rows, 64) << "pattern " << p;
        at = end;
    }
    EXPECT_EQ(usedChannels.size(), channels) << "the pan map marks exactly the used channels";
    EXPECT_EQ(used.size(), samples) << "every instrument is played";
    for (unsigned s = 0; s < samples; ++s) {
        // Sample headers lie back to back, 62 bytes each, from the offset stored at 128.
        const size_t h = u32(128) + 62 * s;
        const Byte flags = f[h + 57];
        EXPECT_EQ(flags & ~0x01, 0x04) << "sample " << s + 1;
        if (flags & 1) {
            // The loop end is stored as one past the length: a looped 32-byte sample must say 33.
            EXPECT_EQ(u32(h + 53), u32(h + 45) + 1) << "sample " << s + 1;
        }
    }
}

TEST(VeldraSong, LibopenmptAndLibxmpReadTheSameSong) {
    const std::vector<Byte>& f = SongFile();
    std::ostringstream log;
    openmpt::module mpt(f.data(), f.size(), log);
    EXPECT_EQ(mpt.get_num_channels(), ChannelCount);
    EXPECT_GE(mpt.get_duration_seconds(), DemoMusicSeconds);
#if VELDRA_HAVE_XMP
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, f.data(), long(f.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    EXPECT_EQ(info.mod->len, mpt.get_num_orders());
    EXPECT_EQ(info.mod->pat, mpt.get_num_patterns());
    EXPECT_EQ(info.mod->smp, mpt.get_num_samples());
    EXPECT_EQ(info.mod->chn, mpt.get_num_channels());
    EXPECT_GE(info.seq_data[0].duration, DemoMusicSeconds * 1000);
    EXPECT_NEAR(info.seq_data[0].duration / 1000.0, mpt.get_duration_seconds(), 0.5);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
#else
    GTEST_SKIP() << "libxmp not found";
#endif
}

// Both players play it alike: libxmp mixes louder overall, but every section
// keeps its level relative to the others, and the sections start at the same
// moments.
TEST(VeldraSong, LibxmpPlaysTheSectionsLikeLibopenmpt) {
#if VELDRA_HAVE_XMP
    const Song song = ComposeVeldra();
    const std::vector<Byte>& f = SongFile();
    const std::vector<float> mpt = RenderSong(f);
    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, f.data(), long(f.size())), 0);
    // Format 0 asks for libxmp's default output, signed 16-bit stereo, which the conversion below
    // relies on.
    ASSERT_EQ(xmp_start_player(ctx, PreviewRate, 0), 0);
    std::vector<float> xmp;
    std::map<int, double> orderStart;
    xmp_frame_info fi;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        // libxmp goes round to the start again when the song ends; the loop count is what stops
        // the capture after one pass.
        if (fi.loop_count > 0) break;
        // Many frames share an order; only the first one seen sets its start time, converted from
        // milliseconds.
        if (!orderStart.count(fi.pos)) orderStart[fi.pos] = fi.time / 1000.0;
        const auto* s = static_cast<const std::int16_t*>(fi.buffer);
        // buffer_size is in bytes, so half of it is the number of samples. Left and right stay
        // interleaved, as in the libopenmpt render.
        for (int i = 0; i < fi.buffer_size / 2; ++i) xmp.push_back(s[i] / 32768.0f);
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);

    std::vector<double> offset;
    for (size_t i = 0; i < song.sections.size(); ++i) {
        const Section& s = song.sections[i];
        ASSERT_TRUE(orderStart.count(s.firstOrder)) << s.name;
        EXPECT_NEAR(orderStart[s.firstOrder], s.startSeconds, 0.05) << s.name;
        const double end = i + 1 < song.sections.size() ? song.sections[i + 1].startSeconds : song.seconds - 0.2;
        // One level difference per section, libxmp less libopenmpt, each measured over the same
        // stretch of time.
        offset.push_back(MeasureLevels(xmp, s.startSeconds, end).rmsDb -
                         MeasureLevels(mpt, s.startSeconds, end).rmsDb);
    }
    const auto [low, high] = std::minmax_element(offset.begin(), offset.end());
    // Tests the spread, not the offset itself: sections that are 4.0, 4.3 and 4.6 dB louder differ
    // by 0.6 and pass.
    EXPECT_LT(*high - *low, 1.0) << "level offsets from " << *low << " to " << *high << " dB";
#else
    GTEST_SKIP() << "libxmp not found";
#endif
}

// The sections change where the demo's parts begin, as libopenmpt plays it.
TEST(VeldraSong, SectionsStartWithTheirParts) {
    const Song song = ComposeVeldra();
    const std::vector<Byte>& f = SongFile();
    std::ostringstream log;
    openmpt::module mpt(f.data(), f.size(), log);
    ASSERT_EQ(song.sections.size(), 15u);
    for (const Section& s : song.sections) {
        const double t = mpt.set_position_order_row(s.firstOrder, 0);
        EXPECT_NEAR(t, s.targetSeconds, 0.12) << s.name;
        EXPECT_NEAR(t, s.startSeconds, 0.1) << s.name;
    }
    EXPECT_NEAR(mpt.get_duration_seconds(), song.seconds, 0.1);
}

// The song's cells in playing order, one entry per row of Song::rowSeconds:
// each order's pattern up to its break or jump.
std::vector<const Row*> RowsInPlayingOrder(const Module& m) {
    // The pointers lead into m.patterns, so the module must outlive the returned list. A pattern
    // named by several orders appears once for each.
    std::vector<const Row*> rows;
    for (Byte order : m.orders) {
        const Pattern& p = m.patterns[order];
        for (const Row& row : p.rows) {
            // The row that carries the break is itself played, so it is added before its effects
            // are looked at: a break in row 31 gives 32 rows.
            rows.push_back(&row);
            bool end = false;
            for (const Cell& c : row)
                for (const Effect& e : c.fx)
                    end |= e.command == FxPatternBreak || e.command == FxJumpToOrder;
            if (end) break;
        }
    }
    return rows;
}

std::set<int> SamplesOn(const std::vector<const Row*>& rows, int channel) {
    std::set<int> used;
    for (const Row* row : rows)
        if (const int s = (*row)[size_t(channel)].sample) used.insert(s);
    return used;
}

// The crash has a channel to itself and rings: nothing touches that channel
// for 1.5 s after a crash. The lead changes its voice (three timbres at
// least). The pads take turns on their two channels, chord by chord.
TEST(VeldraSong, ChannelsKeepTheirRoles) {
    const Song song = ComposeVeldra();
    const std::vector<const Row*> rows = RowsInPlayingOrder(song.module);
    // Row r starts at rowSeconds[r], and one more entry holds the end of the song. Everything
    // below pairs the two lists by index, so a mismatch must stop the test.
    ASSERT_EQ(rows.size() + 1, song.rowSeconds.size());
    int crashChannel = -1;
    for (int ch = 0; ch < ChannelCount; ++ch)
        if (SamplesOn(rows, ch).count(InCrash)) {
            EXPECT_EQ(crashChannel, -1)
                << "the crash plays on channels " << crashChannel << " and " << ch;
            crashChannel = ch;
        }
    ASSERT_GE(crashChannel, 0);
    // The other half of having a channel to itself: no other sample may appear on it.
    EXPECT_EQ(SamplesOn(rows, crashChannel), std::set<int>{InCrash});
    // The start value lies so far back that the first cell on the channel cannot look like a cut.
    double lastCrash = -100, shortest = 100, cutAt = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const Cell& c = (*rows[r])[size_t(crashChannel)];
        // A cell with only an effect or a volume counts as touching the channel, since it can
        // alter the ringing crash.
        if (c.IsEmpty()) continue;
        const double t = song.rowSeconds[r];
        // Measured before lastCrash moves on, so a new crash that cuts off the previous one counts
        // as well. A crash at 10.0 s and any cell at 11.2 s give 1.2 and fail.
        if (t - lastCrash < shortest) shortest = t - lastCrash, cutAt = t;
        if (c.sample == InCrash) lastCrash = t;
    }
    EXPECT_GE(shortest, 1.5) << "a crash is cut at " << cutAt << " s";

    const std::set<int> lead = SamplesOn(rows, ChLead);
    EXPECT_GE(lead.size(), 3u);

    // previous is the channel of the latest chord. A row that starts chords on both pads is read
    // as A, then B.
    int previous = -1, chords = 0, repeats = 0;
    for (const Row* row : rows)
        for (int ch : {ChPadA, ChPadB}) {
            const Cell& c = (*row)[size_t(ch)];
            if (c.sample != InPadMinor && c.sample != InPadMajor) continue;
            repeats += ch == previous;
            previous = ch;
            ++chords;
        }
    // Without this floor, a song with no pad chords at all would pass the repeat check.
    EXPECT_GT(chords, 40);
    EXPECT_EQ(repeats, 0) << "pad chords on the channel of the chord before";
}

// Kick, snare and bass in the centre, each melodic line answered from the
// other side, and the whole song well away from mono.
TEST(VeldraSong, StereoFieldIsWideWithTheBottomCentred) {
    const Song song = ComposeVeldra();
    const std::vector<Byte>& pan = song.module.pan;
    // Pan runs from 0 to 15, and 8 stands for the centre.
    for (int ch : {ChKick, ChSnare, ChBass}) EXPECT_EQ(pan[size_t(ch)], 8) << "channel " << ch;
    // The first of each pair must sit on the left and the second on the right; the limits 6 and 10
    // leave the middle to the bottom instruments.
    for (auto [left, right] : {std::pair{ChLead, ChEcho}, {ChPadA, ChPadB}, {ChArp, ChCounter}}) {
        EXPECT_LT(pan[size_t(left)], 6) << "channel " << left;
        EXPECT_GT(pan[size_t(right)], 10) << "channel " << right;
    }
    const std::vector<float> mix = RenderSong(SongFile());
    double lr = 0, ll = 0, rr = 0;
    for (size_t i = 0; i + 1 < mix.size(); i += 2) {
        // Widened to double before multiplying, as the sums run over every frame of the song.
        lr += double(mix[i]) * mix[i + 1];
        ll += double(mix[i]) * mix[i];
        rr += double(mix[i + 1]) * mix[i + 1];
    }
    EXPECT_LT(lr / std::sqrt(ll * rr), 0.8) << "left/right correlation";
}

// Where a part begins, the music makes itself heard: the first bar after
// the cut is at least 3 dB louder than the bar before it (which breaks down
// or rises into it). The finale is the loudest and busiest section.
TEST(VeldraSong, EveryCutOfThePartsLands) {
    const Song song = ComposeVeldra();
    const std::vector<float> weighted = KWeighted(RenderSong(SongFile()), 2, PreviewRate);
    std::map<std::string, int> firstRow;
    int row = 0;
    for (const Section& s : song.sections) firstRow[s.name] = row, row += s.rows;
    for (const char* cut : {"wave band", "3D object", "gradient", "credits", "credits finale"}) {
        ASSERT_TRUE(firstRow.count(cut)) << cut;
        const int r = firstRow[cut];
        const double before =
            Loudness(weighted, song.rowSeconds[size_t(r - 16)], song.rowSeconds[size_t(r)]);
        const double after =
            Loudness(weighted, song.rowSeconds[size_t(r)], song.rowSeconds[size_t(r + 16)]);
        EXPECT_GE(after - before, 3.0) << cut << ": " << before << " -> " << after << " LUFS";
    }

    const std::vector<const Row*> rows = RowsInPlayingOrder(song.module);
    std::string loudest, busiest;
    double most = -200, busiestRate = 0;
    row = 0;
    for (size_t i = 0; i < song.sections.size(); ++i) {
        const Section& s = song.sections[i];
        const double from = song.rowSeconds[size_t(row)],
                     to = song.rowSeconds[size_t(row + s.rows)];
        int notes = 0;
        for (int r = row; r < row + s.rows; ++r)
            for (const Cell& c : *rows[size_t(r)]) notes += c.note != 0;
        row += s.rows;
        const double level = Loudness(weighted, from, to);
        if (level > most) most = level, loudest = s.name;
        if (notes / (to - from) > busiestRate) busiestRate = notes / (to - from), busiest = s.name;
    }
    EXPECT_EQ(loudest, "credits finale");
    EXPECT_EQ(busiest, "credits finale");
}

// The pads alone: at a chord change the level holds (the new chord swells
// while the old one fades on the other channel). Changes out of silence or
// after a fade-out are entries, not changes.
TEST(VeldraSong, PadsHoldTheirLevelThroughChordChanges) {
    const Song song = ComposeVeldra();
    const std::vector<float> pads = RenderSong(WriteGdm(SoloModule(song.module, {ChPadA, ChPadB})));
    const std::vector<const Row*> rows = RowsInPlayingOrder(song.module);
    // Levels come from the pads-only render, where no other instrument can cover a gap.
    auto level = [&](double from, double to) { return MeasureLevels(pads, from, to).rmsDb; };
    int changes = 0;
    double deepest = 0, deepestAt = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
        // Either channel naming a sample marks a chord change.
        if (!(*rows[r])[ChPadA].sample && !(*rows[r])[ChPadB].sample) continue;
        const double t = song.rowSeconds[r];
        const double before = level(t - 0.3, t);
        // Skips silence, and pads that are already fading: if the last 0.3 s are more than 6 dB
        // below the level about a second earlier, the chord is an entry. With -20 earlier and -28
        // now it is skipped.
        if (before < -45 || before < level(t - 1.3, t - 1.0) - 6) continue;
        // The 50 ms window moves in 10 ms steps, so a short hole between two chords is not
        // averaged away.
        for (double u = t; u + 0.05 <= t + 0.4; u += 0.01) {
            const double dip = level(u, u + 0.05) - before;
            if (dip < deepest) {
                deepest = dip;
                deepestAt = t;
            }
        }
        ++changes;
    }
    // Makes sure the two filters above have left enough chord changes for the limit on the dip to
    // mean something.
    EXPECT_GT(changes, 40);
    EXPECT_GT(deepest, -5.0) << "dB at the chord change at " << deepestAt << " s";
}

// The demo's sound section loads the module on every card and mixes all
// its channels; the GUS keeps 44100 Hz (it slows down only beyond 14
// voices).
TEST(VeldraSong, EveryCardMixesEveryChannel) {
    // The order must follow the card numbers, because drivers[card - 1] picks the file that goes
    // with SoundDevice(card).
    const char* const drivers[] = {"GUS.MSE",   "SB16.MSE", "PAS.MSE",
                                   "SBPRO.MSE", "SB2X.MSE", "SB1X.MSE"};
    for (int card = 1; card <= 6; ++card) {
        SCOPED_TRACE(drivers[card - 1]);
        harness::RunOptions options;
        options.directory = harness::DemoCopy({"VELDRA.GDM", drivers[card - 1]});
        // The demo's global channel count is cleared along with choosing the card, so a value left
        // by the previous card cannot satisfy the check after the run.
        SoundChoice = SoundDevice(card);
        ::ChannelCount = 0;
        const harness::RunResult r = harness::Run(
            [] {
                StartMusic(1);
                pc::Halt(0);
            },
            options);
        // The name with the leading colons is the demo's own variable; the plain one is the
        // composer's constant.
        EXPECT_EQ(::ChannelCount, ChannelCount);
        // Searches within the line because a frame number stands before the event.
        EXPECT_TRUE(std::any_of(r.trace.begin(), r.trace.end(), [](const std::string& line) {
            return line.find(" music start") != std::string::npos;
        }));
        if (card == 1) {
            EXPECT_EQ(MixRate, 44100);
        }
    }
}

// The mean luma of the picture the display shows now.
double ShownLuma() {
    static pc::Frame frame;
    pc::ScanOut(frame);
    const size_t pixels = size_t(frame.width) * size_t(frame.height);
    if (frame.kind == pc::Frame::Kind::Text) return MeanLuma(frame.pixels.data(), pixels);
    std::vector<std::uint8_t> rgb(3 * pixels);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) rgb[3 * i + size_t(c)] = pc::DacTo8Bit(frame.dac[frame.pixels[i]][c]);
    return MeanLuma(rgb.data(), pixels);
}

// The whole demo on the Gravis UltraSound, as scripts/measure-music.sh
// plays it: what the card played, the trace and every picture's luma.
DemoRun GusRun() {
    DemoRun run;
    harness::RunOptions options;
    options.keys = "70:Enter";
    options.on_audio = [&run](const std::int16_t* samples, int frames, int channels, int rate) {
        run.sound.rate = rate;
        run.sound.Append(samples, frames, channels);
    };
    options.on_retrace = [&run](std::uint64_t frame) { run.luma[frame] = ShownLuma(); };
    run.trace = ParseTrace(harness::Run(VeldraProgram, options).trace);
    return run;
}

// Played by the demo, the song keeps to its timeline: it lasts until the
// music stops (every order heard) and has faded out by then, so the stop
// is silent; every part's start lands; every white flash of the ripple,
// the credits and the closing falls on a hit after silence.
TEST(VeldraSong, KeepsToTheDemosTimeline) {
    const Song song = ComposeVeldra();
    const Figures f = Measure(song, GusRun());
    EXPECT_NEAR(f.stopSeconds, DemoMusicSeconds, 0.05);
    EXPECT_EQ(f.unheardOrders, 0) << "the last order starts at " << f.lastOrderStarts << " s";
    EXPECT_GE(f.songSeconds, f.stopSeconds);
    EXPECT_LT(f.songSeconds, f.stopSeconds + 1.0) << "the hidden part waits in silence before the song loops";
    EXPECT_LE(f.tailRmsDb, -50.0) << "the last 50 ms before the stop";

    std::set<std::string> parts;
    for (const Cut& c : f.cuts) {
        parts.insert(c.part);
        EXPECT_TRUE(c.Lands()) << c.part << " at " << c.at << " s: " << c.Step() << " dB, centroid "
                               << 100 * c.CentroidChange() << " %, notes " << c.notesBefore << " -> "
                               << c.notesAfter << " a second";
    }
    EXPECT_EQ(parts, (std::set<std::string>{"RunObjectPart", "RunGradientRotozoom", "rotozoom fade-in",
                                             "RunRipplePicture", "RunCredits", "RunClosingPicture"}));

    std::map<std::string, int> flashes;
    for (const Flash& flash : f.flashes) {
        ++flashes[flash.part];
        EXPECT_TRUE(flash.Hit()) << "the flash at frame " << flash.frame << " (" << flash.at << " s): "
                                 << flash.onset.db << " dB at " << flash.onset.offset << " s";
    }
    for (const char* part : {"RunRipplePicture", "RunCredits", "RunClosingPicture"})
        EXPECT_GE(flashes[part], 2) << part;
}

// The lead is on top of the bass wherever it plays, by loudness and by
// plain RMS, and less than 40 % of the energy lies below 150 Hz, also in
// the mono sum.
TEST(VeldraSong, LeadOnTopOfTheBassAndTheLowEndUnderControl) {
    const Song song = ComposeVeldra();
    DemoRun render;
    const std::vector<float> mix = RenderSong(SongFile(), DemoMusicSeconds);
    render.sound.rate = PreviewRate;
    render.sound.channels = 2;
    for (size_t i = 0; i + 1 < mix.size(); i += 2) {
        render.sound.left.push_back(mix[i]);
        render.sound.right.push_back(mix[i + 1]);
    }
    const Figures f = Measure(song, render);
    EXPECT_GE(f.leads.size(), 10u);
    for (const LeadLevel& l : f.leads)
        EXPECT_TRUE(l.OnTop()) << l.section << ": lead " << l.leadLufs << " LUFS, " << l.leadRms
                               << " dB RMS; bass " << l.bassLufs << " LUFS, " << l.bassRms << " dB RMS";
    EXPECT_LT(f.lowShare, 0.40);
    EXPECT_LT(f.lowShareMono, 0.40);
}

// The credits play their own variation of the theme: at most half of
// their notes are the wave band's (the lead's hardly any), yet the lead
// keeps the theme's rhythm in the first three bars.
TEST(VeldraSong, CreditsPlayTheirOwnVariationOfTheTheme) {
    const Song song = ComposeVeldra();
    EXPECT_LE(EventSimilarity(song, "credits", "wave band"), 0.5);
    EXPECT_LE(EventSimilarity(song, "credits", "wave band", ChLead), 0.2);
    int credits = 0, wave = 0;
    for (size_t i = 0; i < song.sections.size(); ++i) {
        if (song.sections[i].name == "credits") credits = FirstRow(song, i);
        if (song.sections[i].name == "wave band") wave = FirstRow(song, i);
    }
    int onsets = 0, shared = 0;
    for (int r = 0; r < 48; ++r) {
        const bool a = CellAt(song, credits + r, ChLead).note != 0, b = CellAt(song, wave + r, ChLead).note != 0;
        onsets += a || b;
        shared += a && b;
    }
    EXPECT_GE(double(shared) / onsets, 0.75) << shared << " of " << onsets << " onsets shared";
}

TEST(VeldraSong, FirstMinuteNeitherSilentNorClipped) {
    const std::vector<float> mix = RenderSong(SongFile(), 60);
    // An exact length also shows that the song lasts the full minute; two samples per frame, left
    // and right.
    ASSERT_EQ(mix.size(), size_t(2 * 60 * PreviewRate));
    const Levels l = MeasureLevels(mix, 0, 60);
    // The RMS has to lie between -24 and -10 dB, while the peak keeps half a decibel below full
    // scale.
    EXPECT_GT(l.rmsDb, -24.0);
    EXPECT_LT(l.rmsDb, -10.0);
    EXPECT_LT(l.peakDb, -0.5);
    // Every channel on its own is heard in the first minute.
    const Song song = ComposeVeldra();
    // Each channel is rendered alone, since one that stays silent would go unnoticed in the full
    // mix.
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const std::vector<float> solo = RenderSong(WriteGdm(SoloModule(song.module, ch)), 60);
        EXPECT_GT(MeasureLevels(solo, 0, 60).rmsDb, -45.0) << "channel " << ch;
    }
}

}  // namespace
}  // namespace music
