// Video capture (--video): files read back through libavformat. The lossless
// kind holds the exact colours of the --shot pictures in every display mode,
// both kinds hold every display frame at the display's rate and the card's
// sound in step with them; failures leave no file under the asked name.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/options.h"
#include "host/video/capture.h"
#include "host/video/live_audio.h"
#include "host/video/picture.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"
#include "util/png.h"

namespace {

namespace fs = std::filesystem;

// ---- A short program through the three kinds of picture ------------------

constexpr int ToneRate = 22050;  // a mono card
constexpr std::uint64_t ToneOnFrame = 40, ToneOffFrame = 280;
// The cell shot lies in the third run of encoded pictures (120 frames each).
constexpr std::uint64_t GraphicsShot = 30, TextShot = 110, CellShot = 300;
std::uint32_t tone_phase = 0;

int Tone(std::int16_t* out, int frames) {
    for (int i = 0; i < frames; ++i) out[i] = std::int16_t((tone_phase++ / 25) % 2 ? 8000 : -8000);
    return frames;
}

void NextFrame() {
    pc::PollPort(0x3DA, 8, 8);
    pc::PollPort(0x3DA, 8, 0);
}

void SetColour(Byte index, Byte r, Byte g, Byte b) {
    pc::OutPort(0x3C8, index);
    pc::OutPort(0x3C9, r);
    pc::OutPort(0x3C9, g);
    pc::OutPort(0x3C9, b);
}

// Mode 0x13 with a pattern of one-pixel details, then the text screen, then
// the coarse cell mode (4 x 7 cells out of 400 lines); a tone in between.
void ThreeModes() {
    tone_phase = 0;
    pc::SetVideoMode(0x13);
    for (int i = 0; i < 256; ++i) SetColour(Byte(i), Byte(i & 63), Byte((i * 7) & 63), Byte(63 - (i & 63)));
    Byte* screen = pc::VideoMemory();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) screen[y * 320 + x] = Byte((x * 3) ^ (y * 5));
    while (pc::FrameNumber() < 100) {
        NextFrame();
        screen[pc::FrameNumber() % 64000] = 255;
        if (pc::FrameNumber() == ToneOnFrame) pc::OpenSoundOutput(ToneRate, 1, Tone);
    }
    pc::SetVideoMode(0x03);
    pc::Write("Sharp text, every dot.\n");
    Byte* text = pc::TextMemory();
    for (int col = 0; col < 80; ++col) {
        text[2 * (160 + col)] = Byte(0xB0 + col % 4);
        text[2 * (160 + col) + 1] = Byte(col % 128);
    }
    while (pc::FrameNumber() < 150) NextFrame();
    pc::SetVideoMode(0x13);
    pc::OutPortWord(0x3C4, 0x0604);  // unchained
    pc::OutPortWord(0x3D4, 0x4609);  // 7 scan lines a cell row
    pc::OutPortWord(0x3D4, 0x0014);
    pc::OutPortWord(0x3D4, 0xE317);
    for (int i = 0; i < 80 * 58; ++i) screen[i] = Byte(i % 80 + i / 80 * 3);
    while (pc::FrameNumber() < 320) {
        NextFrame();
        if (pc::FrameNumber() == ToneOffFrame) pc::CloseSoundOutput();
    }
    pc::Halt(0);
}

// ---- Reading a file back ---------------------------------------------------

struct Stream {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    int width = 0, height = 0, format = -1;
    AVRational time_base{0, 1};
    int sample_rate = 0, channels = 0;
    std::int64_t packets = 0;
    double seconds = 0;                 // the length the container gives
    std::int64_t samples = 0;           // decoded audio samples a channel
    std::int64_t first_sound = -1;      // first sample far from silence
    std::int64_t last_sound = -1;       // last sample not silent at all
    std::vector<std::vector<Byte>> rgb;  // decoded pictures asked for
    AVRational frame_rate{0, 1};
    bool is_default = false;             // flagged as the track to play
    std::vector<int> packet_bytes;       // in the file's order
};

struct Chapter {
    double start = 0, end = 0;  // seconds
    std::string title;
};

struct File {
    bool ok = false;
    std::vector<Stream> streams;
    std::vector<Chapter> chapters;
    std::map<std::string, std::string> tags;  // in lower case
};

// Every stream of `path`; the pictures of the video frames in `keep` (by
// index from 0) as RGB, and the whole sound decoded.
File ReadBack(const std::string& path, const std::vector<std::int64_t>& keep) {
    File file;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return file;
    if (avformat_find_stream_info(format, nullptr) < 0) return file;
    std::vector<AVCodecContext*> decoders;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        Stream s;
        s.type = par->codec_type;
        s.codec = avcodec_get_name(par->codec_id);
        s.width = par->width;
        s.height = par->height;
        s.format = par->format;
        s.time_base = format->streams[i]->time_base;
        s.sample_rate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        const AVStream* stream = format->streams[i];
        if (stream->duration != AV_NOPTS_VALUE) s.seconds = double(stream->duration) * av_q2d(stream->time_base);
        s.frame_rate = stream->avg_frame_rate;
        s.is_default = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
        file.streams.push_back(s);
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, par);
        dec->thread_count = 4;
        avcodec_open2(dec, codec, nullptr);
        decoders.push_back(dec);
    }
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVChapter* c = format->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        file.chapters.push_back({double(c->start) * av_q2d(c->time_base), double(c->end) * av_q2d(c->time_base),
                                 title ? title->value : ""});
    }
    for (const AVDictionaryEntry* tag = nullptr; (tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX));) {
        std::string key = tag->key;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        file.tags[key] = tag->value;
    }
    std::vector<std::int64_t> decoded(format->nb_streams, 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&](unsigned index) {
        Stream& s = file.streams[index];
        while (avcodec_receive_frame(decoders[index], frame) == 0) {
            if (s.type == AVMEDIA_TYPE_VIDEO) {
                const std::int64_t n = decoded[index]++;
                if (std::find(keep.begin(), keep.end(), n) != keep.end() && frame->format == AV_PIX_FMT_GBRP) {
                    std::vector<Byte> rgb(std::size_t(frame->width) * std::size_t(frame->height) * 3);
                    for (int y = 0; y < frame->height; ++y)
                        for (int x = 0; x < frame->width; ++x) {
                            Byte* p = &rgb[(std::size_t(y) * std::size_t(frame->width) + std::size_t(x)) * 3];
                            p[0] = frame->data[2][y * frame->linesize[2] + x];
                            p[1] = frame->data[0][y * frame->linesize[0] + x];
                            p[2] = frame->data[1][y * frame->linesize[1] + x];
                        }
                    s.rgb.push_back(std::move(rgb));
                }
            } else if (s.type == AVMEDIA_TYPE_AUDIO) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    const double v = frame->format == AV_SAMPLE_FMT_S16
                                         ? reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.0
                                         : reinterpret_cast<const float*>(frame->data[0])[i];
                    if (std::abs(v) > 0.1 && s.first_sound < 0) s.first_sound = s.samples + i;
                    if (v != 0) s.last_sound = s.samples + i;
                }
                s.samples += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        ++file.streams[index].packets;
        file.streams[index].packet_bytes.push_back(packet->size);
        avcodec_send_packet(decoders[index], packet);
        av_packet_unref(packet);
        take(index);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        avcodec_send_packet(decoders[i], nullptr);
        take(i);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    file.ok = true;
    return file;
}

const Stream* Find(const File& file, AVMediaType type) {
    for (const Stream& s : file.streams)
        if (s.type == type) return &s;
    return nullptr;
}

// A file read back whole, with one video and one sound stream.
::testing::AssertionResult PicturesAndSound(const File& file, const Stream*& video, const Stream*& sound) {
    if (!file.ok) return ::testing::AssertionFailure() << "the file cannot be read";
    if (file.streams.size() != 2u) return ::testing::AssertionFailure() << file.streams.size() << " streams";
    video = Find(file, AVMEDIA_TYPE_VIDEO);
    sound = Find(file, AVMEDIA_TYPE_AUDIO);
    if (!video || !sound) return ::testing::AssertionFailure() << "no video or no sound stream";
    return ::testing::AssertionSuccess();
}

std::string ShotPath(const std::string& dir, std::uint64_t frame) {
    return dir + "/frame-" + std::to_string(frame) + ".png";
}

// A decoded picture of `width` x `height` against a --shot PNG shown in its
// `left` .. `left + area` columns: the output pixels that lie within one
// source pixel, and whether each source pixel has one; outside the area,
// the pixels that are not black.
struct Match {
    bool read = false;
    int shot_width = 0;
    long wrong = 0, compared = 0, unseen = 0, bars_not_black = 0;
};
Match CompareWithShot(const std::vector<Byte>& rgb, int width, int height, int left, int area,
                      const std::string& png_path) {
    Match m;
    int w = 0, h = 0;
    const std::vector<Byte> png = util::ReadPngRgb(png_path, w, h);
    if (png.empty() || rgb.size() != std::size_t(width) * std::size_t(height) * 3) return m;
    m.read = true;
    m.shot_width = w;
    std::vector<bool> seen(std::size_t(w) * std::size_t(h));
    for (int oy = 0; oy < height; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            const Byte* got = &rgb[(std::size_t(oy) * std::size_t(width) + std::size_t(ox)) * 3];
            const int ax = ox - left;
            if (ax < 0 || ax >= area) {
                m.bars_not_black += got[0] != 0 || got[1] != 0 || got[2] != 0;
                continue;
            }
            const int x = ax * w / area, y = oy * h / height;
            if (((ax + 1) * w - 1) / area != x || ((oy + 1) * h - 1) / height != y) continue;  // a blend
            const Byte* want = &png[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            if (std::memcmp(got, want, 3) != 0) ++m.wrong;
            ++m.compared;
            seen[std::size_t(y) * std::size_t(w) + std::size_t(x)] = true;
        }
    m.unseen = long(std::count(seen.begin(), seen.end(), false));
    return m;
}

// Runs ThreeModes headless with --video PATH and --shot of three frames.
// `adjust` sets the options a test is about.
int CaptureThreeModes(const std::string& dir, const std::string& name,
                      const std::function<void(host::Options&)>& adjust = {}) {
    host::Options options;
    options.headless = true;
    options.video_path = dir + "/" + name;
    options.shots = {GraphicsShot, TextShot, CellShot};
    options.out_dir = dir;
    options.video_hold_ms = 0;  // every frame the program showed, and no more
    if (adjust) adjust(options);
    pc::MachineConfig config;
    config.directory = dir;
    return host::RunHeadless(ThreeModes, options, config);
}

TEST(VideoCapture, LosslessPicturesAreTheShotsInEveryModeAndTheToneIsInStep) {
    const std::string dir = harness::TempDir();
    ASSERT_EQ(CaptureThreeModes(dir, "three.mkv"), 0);
    const std::int64_t frames = std::int64_t(pc::FrameNumber());
    ASSERT_GE(frames, 320);
    // Display frame F is video frame F - 1: the video starts at the first.
    const File file = ReadBack(dir + "/three.mkv", {GraphicsShot - 1, TextShot - 1, CellShot - 1});
    const Stream *v = nullptr, *a = nullptr;
    ASSERT_TRUE(PicturesAndSound(file, v, a));
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->format, AV_PIX_FMT_GBRP);
    EXPECT_EQ(v->width, 1600);
    EXPECT_EQ(v->height, 1200);
    EXPECT_EQ(v->packets, frames);
    EXPECT_EQ(a->codec, "flac");
    EXPECT_EQ(a->sample_rate, 48000);
    EXPECT_EQ(a->channels, 1);  // the card is mono

    // Undoing the scaling: every output pixel that lies within one source
    // pixel (all of them at a whole multiple; each dot's middle ones in the
    // text screen) is that pixel of the PNG, and each source pixel has one.
    ASSERT_EQ(v->rgb.size(), 3u);
    const std::uint64_t shots[3] = {GraphicsShot, TextShot, CellShot};
    for (int i = 0; i < 3; ++i) {
        const Match m = CompareWithShot(v->rgb[i], 1600, 1200, 0, 1600, ShotPath(dir, shots[i]));
        ASSERT_TRUE(m.read);
        EXPECT_EQ(m.unseen, 0);
        if (m.shot_width == 320) {
            EXPECT_EQ(m.compared, 1600 * 1200);
        }
        EXPECT_EQ(m.wrong, 0) << "frame " << shots[i] << " (" << m.shot_width << " wide)";
    }

    // The sound lasts as long as the pictures, to a frame, and the tone
    // starts where the frame that opened it starts.
    const double frame_samples = 48000.0 * video::FrameRateDen / video::FrameRateNum;
    EXPECT_NEAR(double(a->samples), double(frames) * frame_samples, frame_samples);
    EXPECT_NEAR(double(a->first_sound), double(ToneOnFrame - 1) * frame_samples, 0.1 * frame_samples);
}

TEST(VideoCapture, Mp4HasTheDisplayRateAndSoundOfTheSameLength) {
    const std::string dir = harness::TempDir();
    ASSERT_EQ(CaptureThreeModes(dir, "three.MP4"), 0);
    const std::int64_t frames = std::int64_t(pc::FrameNumber());
    const File file = ReadBack(dir + "/three.MP4", {});
    const Stream *v = nullptr, *a = nullptr;
    ASSERT_TRUE(PicturesAndSound(file, v, a));
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v->packets, frames);
    // One tick of the time base is 1/125875 s: a frame is 1796 of them.
    EXPECT_EQ(av_cmp_q(v->time_base, AVRational{1, 125875}), 0);
    EXPECT_EQ(a->codec, "aac");
    EXPECT_EQ(a->channels, 1);
    // AAC decodes whole codec frames; the lengths players go by are the
    // container's.
    const double frame_seconds = double(video::FrameRateDen) / video::FrameRateNum;
    EXPECT_NEAR(v->seconds, double(frames) * frame_seconds, 1e-6);
    EXPECT_NEAR(a->seconds, v->seconds, frame_seconds);
}

// ---- The parts, the last screen, the rates and sizes ------------------------

// The names in a directory, sorted.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr std::uint64_t FirstPartAt = 40, SecondPartAt = 90, PartsEnd = 140, ExitShot = 150;
constexpr int HoldMs = 2000;
constexpr std::int64_t HoldFrames = 140;  // 2 s at 70.086 Hz

// Two parts as the trace names them, a mono card playing from the first to
// the end, and an exit screen after the parts.
void TwoPartsAndAnExitScreen() {
    tone_phase = 0;
    pc::SetVideoMode(0x13);
    for (int i = 0; i < 256; ++i) SetColour(Byte(i), Byte(i & 63), Byte((i * 5) & 63), Byte(63 - (i & 63)));
    Byte* screen = pc::VideoMemory();
    for (int i = 0; i < 64000; ++i) screen[i] = Byte(i % 320 + i / 320);
    while (pc::FrameNumber() < FirstPartAt) NextFrame();
    pc::OpenSoundOutput(ToneRate, 1, Tone);
    pc::Trace("enter RunStarfieldIntro");
    while (pc::FrameNumber() < SecondPartAt) {
        NextFrame();
        screen[pc::FrameNumber() * 7] = 0;
    }
    pc::Trace("return RunStarfieldIntro");
    pc::Trace("enter RunCredits");
    while (pc::FrameNumber() < PartsEnd) NextFrame();
    pc::Trace("return RunCredits");
    pc::SetVideoMode(0x03);
    pc::Write("\nEnd of the show. Thanks for watching.\n");
    while (pc::FrameNumber() < ExitShot) NextFrame();
    pc::Halt(0);  // the card stops with the program
}

TEST(VideoCapture, PartsAreChaptersTheTagsAreSetAndTheLastScreenIsHeldInSilence) {
    for (const char* name : {"parts.mkv", "parts.mp4"}) {
        SCOPED_TRACE(name);
        const std::string dir = harness::TempDir();
        host::Options options;
        options.headless = true;
        options.video_path = dir + "/" + name;
        options.video_hold_ms = HoldMs;
        options.shots = {ExitShot};
        options.out_dir = dir;
        pc::MachineConfig config;
        config.directory = dir;
        ASSERT_EQ(host::RunHeadless(TwoPartsAndAnExitScreen, options, config), 0);
        const std::int64_t shown = std::int64_t(pc::FrameNumber());
        ASSERT_EQ(shown, std::int64_t(ExitShot));
        const bool lossless = std::string(name).ends_with(".mkv");
        const File file = ReadBack(options.video_path, {shown - 1, shown + HoldFrames - 1});
        ASSERT_TRUE(file.ok);
        const Stream* v = Find(file, AVMEDIA_TYPE_VIDEO);
        const Stream* a = Find(file, AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(v && a);
        // Two tracks (and the MP4's chapter track), both to be played.
        EXPECT_EQ(file.streams.size(), lossless ? 2u : 3u);
        EXPECT_TRUE(v->is_default);
        EXPECT_TRUE(a->is_default);
        EXPECT_EQ(a->channels, 1);

        // Every frame shown, then the last screen for the hold.
        EXPECT_EQ(v->packets, shown + HoldFrames);
        if (lossless) {
            ASSERT_EQ(v->rgb.size(), 2u);
            for (const auto& picture : v->rgb) {
                const Match m = CompareWithShot(picture, 1600, 1200, 0, 1600, ShotPath(dir, ExitShot));
                ASSERT_TRUE(m.read);
                EXPECT_EQ(m.wrong, 0);
                EXPECT_EQ(m.unseen, 0);
            }
        }
        // The sound as long as the pictures; the card's tone up to the end
        // of the program, silence in the hold.
        const double frame_samples = 48000.0 * video::FrameRateDen / video::FrameRateNum;
        const double frame_seconds = double(video::FrameRateDen) / video::FrameRateNum;
        if (lossless) {
            EXPECT_NEAR(double(a->samples), double(shown + HoldFrames) * frame_samples, frame_samples);
        } else {
            EXPECT_NEAR(a->seconds, double(shown + HoldFrames) * frame_seconds, frame_seconds);
        }
        EXPECT_NEAR(double(a->first_sound), double(FirstPartAt - 1) * frame_samples, 0.1 * frame_samples);
        EXPECT_GT(double(a->last_sound), double(shown - 2) * frame_samples);
        EXPECT_LT(double(a->last_sound), double(shown + 1) * frame_samples);

        // The chapters: before the parts, the parts by their names, after.
        const struct {
            const char* title;
            double start;
        } want[] = {{"Sound menu", 0},
                    {"Starfield intro", double(FirstPartAt) * frame_seconds},
                    {"Credits", double(SecondPartAt) * frame_seconds},
                    {"Exit screen", double(PartsEnd) * frame_seconds}};
        ASSERT_EQ(file.chapters.size(), std::size(want));
        for (std::size_t i = 0; i < std::size(want); ++i) {
            EXPECT_EQ(file.chapters[i].title, want[i].title);
            EXPECT_NEAR(file.chapters[i].start, want[i].start, 0.001) << want[i].title;
            const double end = i + 1 < std::size(want) ? want[i + 1].start : double(shown + HoldFrames) * frame_seconds;
            EXPECT_NEAR(file.chapters[i].end, end, 0.001) << want[i].title;
        }
        // The tags players and sites show.
        EXPECT_EQ(file.tags.count("title") ? file.tags.at("title") : "", "Veldra");
        EXPECT_FALSE(file.tags.count("artist") ? file.tags.at("artist").empty() : true);
        const std::string date = file.tags.count("date") ? file.tags.at("date") : "";
        EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-') << date;
        EXPECT_NE(file.tags.count("comment") ? file.tags.at("comment").find("--video") : std::string::npos,
                  std::string::npos);
    }
}

TEST(VideoCapture, At60And50HzEachFrameShowsTheNewestPictureAndTheSoundKeepsItsLength) {
    for (const int rate : {60, 50}) {
        SCOPED_TRACE(rate);
        const std::string dir = harness::TempDir();
        ASSERT_EQ(CaptureThreeModes(dir, "rate.mkv", [&](host::Options& o) { o.video_rate = rate; }), 0);
        const std::int64_t shown = std::int64_t(pc::FrameNumber());
        // Frame k at k / rate shows the display frame begun last by then.
        const double per_display = double(rate) * video::FrameRateDen / video::FrameRateNum;
        const std::uint64_t shots[3] = {GraphicsShot, TextShot, CellShot};
        std::vector<std::int64_t> keep;
        for (const std::uint64_t shot : shots) {
            const std::int64_t k = std::int64_t(std::ceil(double(shot - 1) * per_display));
            ASSERT_EQ(std::int64_t(std::floor(double(k) / per_display)), std::int64_t(shot - 1));
            keep.push_back(k);
        }
        const File file = ReadBack(dir + "/rate.mkv", keep);
        const Stream *v = nullptr, *a = nullptr;
        ASSERT_TRUE(PicturesAndSound(file, v, a));
        EXPECT_EQ(av_cmp_q(v->frame_rate, AVRational{rate, 1}), 0);
        EXPECT_EQ(v->packets, std::int64_t(std::ceil(double(shown) * per_display)));
        ASSERT_EQ(v->rgb.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const Match m = CompareWithShot(v->rgb[std::size_t(i)], 1600, 1200, 0, 1600, ShotPath(dir, shots[i]));
            ASSERT_TRUE(m.read);
            EXPECT_EQ(m.wrong, 0) << "frame " << shots[i];
        }
        // The same sound: it starts where it started, and lasts as long as
        // the pictures (to less than one of their frames).
        const double frame_samples = 48000.0 * video::FrameRateDen / video::FrameRateNum;
        EXPECT_NEAR(double(a->first_sound), double(ToneOnFrame - 1) * frame_samples, 0.1 * frame_samples);
        EXPECT_NEAR(double(a->samples), double(v->packets) * 48000.0 / rate, 48000.0 / rate);
    }
}

TEST(VideoCapture, A16To9FileHasTheSharpPictureInTheMiddleAndBlackBars) {
    const std::string dir = harness::TempDir();
    ASSERT_EQ(CaptureThreeModes(dir, "wide.mkv",
                                [](host::Options& o) {
                                    o.video_width = 1920;
                                    o.video_height = 1080;
                                }),
              0);
    const File file = ReadBack(dir + "/wide.mkv", {GraphicsShot - 1, TextShot - 1, CellShot - 1});
    const Stream *v = nullptr, *a = nullptr;
    ASSERT_TRUE(PicturesAndSound(file, v, a));
    EXPECT_EQ(v->width, 1920);
    EXPECT_EQ(v->height, 1080);
    ASSERT_EQ(v->rgb.size(), 3u);
    const std::uint64_t shots[3] = {GraphicsShot, TextShot, CellShot};
    for (int i = 0; i < 3; ++i) {
        // The 4:3 picture is 1440 x 1080, 240 black columns on each side.
        const Match m = CompareWithShot(v->rgb[std::size_t(i)], 1920, 1080, 240, 1440, ShotPath(dir, shots[i]));
        ASSERT_TRUE(m.read);
        EXPECT_EQ(m.bars_not_black, 0) << "frame " << shots[i];
        EXPECT_EQ(m.wrong, 0) << "frame " << shots[i];
        EXPECT_EQ(m.unseen, 0) << "frame " << shots[i];
        EXPECT_GT(m.compared, 1440L * 1080 / 2);
    }
}

// Noise the lossless encoder cannot shrink, for a long stretch before a
// mono card starts: more than the pictures waiting for the file's header
// may hold in memory.
constexpr std::uint64_t NoiseUntil = 150, MonoEnd = 200;
void NoiseThenAMonoCard() {
    tone_phase = 0;
    pc::SetVideoMode(0x13);
    for (int i = 0; i < 256; ++i) SetColour(Byte(i), Byte(i & 63), Byte((i >> 2) & 63), Byte((i * 3) & 63));
    Byte* screen = pc::VideoMemory();
    std::uint32_t noise = 1;
    while (pc::FrameNumber() < MonoEnd) {
        if (pc::FrameNumber() < NoiseUntil)
            for (int i = 0; i < 64000; ++i) {
                noise = noise * 1664525u + 1013904223u;
                screen[i] = Byte(noise >> 24);
            }
        NextFrame();
        if (pc::FrameNumber() == NoiseUntil) pc::OpenSoundOutput(ToneRate, 1, Tone);
    }
    pc::Halt(0);
}

TEST(VideoCapture, AMonoCardStaysMonoHoweverMuchWasShownBeforeIt) {
    const std::string dir = harness::TempDir();
    host::Options options;
    options.headless = true;
    options.video_path = dir + "/mono.mkv";
    options.video_hold_ms = 0;
    pc::MachineConfig config;
    config.directory = dir;
    ASSERT_EQ(host::RunHeadless(NoiseThenAMonoCard, options, config), 0);
    const File file = ReadBack(options.video_path, {});
    const Stream *v = nullptr, *a = nullptr;
    ASSERT_TRUE(PicturesAndSound(file, v, a));
    EXPECT_EQ(a->channels, 1);
    EXPECT_EQ(v->packets, std::int64_t(MonoEnd));
    // What came before the card is more than the capture used to hold
    // waiting for it (64 MB, past which the sound was made stereo).
    std::int64_t before = 0;
    for (std::size_t i = 0; i + 1 < NoiseUntil && i < v->packet_bytes.size(); ++i) before += v->packet_bytes[i];
    EXPECT_GT(before, std::int64_t(64) << 20);
    // In step all the same, and nothing of the waiting is left beside it.
    const double frame_samples = 48000.0 * video::FrameRateDen / video::FrameRateNum;
    EXPECT_NEAR(double(a->first_sound), double(NoiseUntil - 1) * frame_samples, 0.1 * frame_samples);
    EXPECT_NEAR(double(a->samples), double(MonoEnd) * frame_samples, frame_samples);
    EXPECT_EQ(Files(dir), std::vector<std::string>{"mono.mkv"});
}

// ---- The program as a user runs it -------------------------------------------
// (a POSIX shell and signals; scripts/windows-test.sh runs the Windows build's
// programs under Wine)
#if !defined(_WIN32)

struct Ran {
    int status = -1;
    std::string output;  // what the command wrote on its stdout
};

Ran Shell(const std::string& command) {
    Ran ran;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ran;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) ran.output += buffer;
    const int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Whether the programs run under AddressSanitizer (and UBSan with it).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

TEST(VideoCapture, RefusedAndFailedCapturesLeaveNoFile) {
    struct Case {
        std::string args;
        std::string shell_prefix;
        int status;
        std::string says;
    };
    const std::string dir = harness::TempDir();
    // A name of the program's own archive, which the capture must not overwrite.
    fs::create_symlink(harness::DemoDir() + "/veldra.dat", dir + "/archive.mp4");
    const std::vector<Case> cases = {
        {"--video DIR/demo.avi", "", 64, ".mp4"},
        {"--video DIR/archive.mp4", "", 64, "input"},
        {"--video DIR/demo.mp4 --video-size 1600x1000", "", 64, "4:3"},
        {"--video DIR/demo.mp4 --video-size 300x225", "", 64, "4:3"},
        {"--video DIR/missing/demo.mp4", "", 73, "cannot write"},
        {"--video DIR/demo.mp4 --video-size 1920x1088", "", 64, "16:9"},
        {"--video DIR/demo.mp4 --video-rate 30", "", 64, "native, 60, 50"},
        {"--video DIR/demo.mp4 --video-hold 2s", "", 64, "SECONDS"},
        // A file size limit stands for a full disk: the writes fail.
        {"--video DIR/demo.mkv", "trap '' XFSZ; ulimit -f 4096; ", 74, "cannot write"},
        // Too little memory for the encoders at this size, said before the
        // run, in words.
        {"--video DIR/demo.mkv --video-size 5760x4320", "ulimit -v 1000000; ", 71, "out of memory"},
    };
    for (const Case& c : cases) {
        // AddressSanitizer reserves terabytes of address space for itself:
        // under ulimit -v its programs cannot start.
        if (Sanitized && c.shell_prefix.find("ulimit -v") != std::string::npos) continue;
        std::string args = c.args;
        args.replace(args.find("DIR"), 3, dir);
        const Ran ran = Shell(c.shell_prefix + "cd " + harness::DemoDir() +
                              " && ./veldra --headless --keys 70:Enter " + args + " 2>&1 >/dev/null");
        EXPECT_EQ(ran.status, c.status) << args << "\n" << ran.output;
        EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
        EXPECT_EQ(std::count(ran.output.begin(), ran.output.end(), '\n'), 1) << ran.output;
        EXPECT_EQ(Files(dir), std::vector<std::string>{"archive.mp4"}) << args;
    }
}

// A file system out of room for a new file: lost as the other outputs are
// (74), not refused as a place that cannot hold one (73). Needs a mount of
// its own (a mount namespace).
TEST(VideoCapture, NoRoomForTheFileIsALostOutput) {
    const std::string dir = harness::TempDir();
    const std::string full = dir + "/full";
    fs::create_directory(full);
    const std::string inner = "mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs " + full + " && touch " + full +
                              "/taken && cd " + harness::DemoDir() +
                              " && ./veldra --headless --keys 70:Enter --video " + full + "/demo.mp4";
    const Ran ran = Shell("unshare -m sh -c '" + inner + "' 2>&1 >/dev/null");
    if (ran.output.find("unshare:") != std::string::npos || ran.output.find("mount:") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << ran.output;
    EXPECT_EQ(ran.status, 74) << ran.output;
    EXPECT_NE(ran.output.find("No space left on device"), std::string::npos) << ran.output;
    EXPECT_EQ(std::count(ran.output.begin(), ran.output.end(), '\n'), 1) << ran.output;
}

TEST(VideoCapture, CtrlCEndsInOrderAndKeepsWhatWasCaptured) {
    const std::string dir = harness::TempDir();
    const std::string trace = dir + "/trace.txt";
    const std::string video = dir + "/demo.mkv";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);  // as at a terminal, even under a runner that ignores it
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (chdir(harness::DemoDir().c_str()) == 0)
            execl("./veldra", "veldra", "--headless", "--keys", "70:Enter", "--trace", trace.c_str(), "--video",
                  video.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto lines = [&] {
        std::ifstream in(trace);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    auto traced = [&](const std::string& event) {
        for (const std::string& line : lines())
            if (line.find(event) != std::string::npos) return true;
        return false;
    };
    // Ctrl+C once the intro is on.
    for (int i = 0; i < 1200 && !traced(" enter RunStarfieldIntro"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // The program ended in order (its end is in the trace, with the status)...
    const std::string last = lines().back();
    ASSERT_NE(last.find(" end 130"), std::string::npos) << last;
    const std::int64_t end_frame = std::stoll(last.substr(0, last.find(' ')));
    EXPECT_LT(end_frame, 1926);  // before the intro's end
    // ...and the file holds every frame up to there, with its sound, and no
    // temporary file is left.
    const File file = ReadBack(video, {});
    ASSERT_TRUE(file.ok);
    const Stream* v = Find(file, AVMEDIA_TYPE_VIDEO);
    const Stream* a = Find(file, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->packets, end_frame);
    const double frame_samples = 48000.0 * video::FrameRateDen / video::FrameRateNum;
    EXPECT_NEAR(double(a->samples), double(v->packets) * frame_samples, frame_samples);
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"demo.mkv", "trace.txt"}));
}

#endif

TEST(VideoCapture, TheLiveDeviceGetsTheCardsFramesLateAndNeverChangesThem) {
    host::LiveAudio live;
    live.Start(1, 4, 8);  // mono, a pre-roll of 4, at most 8 waiting
    std::vector<std::int16_t> out(3);
    const std::int16_t a[] = {1, 2, 3};
    live.Push(a, 3);
    EXPECT_TRUE(live.Pull(out.data(), 3));  // still gathering: silence, no underrun
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 0}));
    const std::int16_t b[] = {4, 5};
    live.Push(b, 2);
    EXPECT_TRUE(live.Pull(out.data(), 3));
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_FALSE(live.Pull(out.data(), 3));  // runs dry: an underrun
    EXPECT_EQ(out, (std::vector<std::int16_t>{4, 5, 0}));
    const std::int16_t c[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    live.Push(c, 10);  // more than 8 wait: the oldest two go
    EXPECT_TRUE(live.Pull(out.data(), 3));
    EXPECT_EQ(out, (std::vector<std::int16_t>{8, 9, 10}));
}

TEST(VideoCapture, TheRateTheHoldAndTheSizeAreReadOrRefused) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        int rate, hold_ms, width, height;
    };
    const Case cases[] = {
        {{"--video-rate", "60"}, true, 60, 8000, 1600, 1200},
        {{"--video-rate=50", "--video-hold", "0"}, true, 50, 0, 1600, 1200},
        {{"--video-rate", "native", "--video-hold=2.5"}, true, 0, 2500, 1600, 1200},
        {{"--video-hold", "600", "--video-size", "1920x1080"}, true, 0, 600000, 1920, 1080},
        {{"--video-size", "3840x2160"}, true, 0, 8000, 3840, 2160},
        {{"--video-size", "640x360"}, true, 0, 8000, 640, 360},
        {{"--video-rate", "30"}, false, 0, 0, 0, 0},
        {{"--video-rate", "70"}, false, 0, 0, 0, 0},
        {{"--video-hold", "600.001"}, false, 0, 0, 0, 0},
        {{"--video-hold", "-1"}, false, 0, 0, 0, 0},
        {{"--video-hold", "1."}, false, 0, 0, 0, 0},
        {{"--video-hold", ""}, false, 0, 0, 0, 0},
        {{"--video-size", "7680x4320"}, false, 0, 0, 0, 0},  // 16:9 up to 3840x2160
        {{"--video-size", "1280x720"}, true, 0, 8000, 1280, 720},
        {{"--video-size", "1008x567"}, false, 0, 0, 0, 0},  // 16:9, but an odd height
        {{"--video-size", "1920x1088"}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("veldra")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        host::Options o;
        std::string error;
        const bool ok = host::ParseOptions(int(argv.size()), argv.data(), o, error);
        EXPECT_EQ(ok, c.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << ": " << error;
        if (!ok || !c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.video_rate, c.rate);
        EXPECT_EQ(o.video_hold_ms, c.hold_ms);
        EXPECT_EQ(o.video_width, c.width);
        EXPECT_EQ(o.video_height, c.height);
    }
}

TEST(VideoCapture, A16To9FileInTheCrtLookHasThe4To3PictureBetweenBlackBars) {
    const pc::Frame f = harness::PatternTextFrame();
    // The planes of a 1440 x 1080 file, and of a 1920 x 1080 one.
    auto convert = [&](int width, int picture_width) {
        std::vector<Byte> planes(std::size_t(3 * width * 1080));
        const std::size_t plane = std::size_t(width) * 1080;
        video::Converter converter(width, 1080, video::PlaneFormat::Gbr444, picture_width, true);
        converter.Convert(f, video::Planes{{planes.data(), planes.data() + plane, planes.data() + 2 * plane},
                                           {width, width, width}});
        return planes;
    };
    const std::vector<Byte> narrow = convert(1440, 0), wide = convert(1920, 1440);
    long lit = 0, different = 0, bars = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                const Byte v = wide[(std::size_t(p) * 1080 + std::size_t(y)) * 1920 + std::size_t(x)];
                if (x < 240 || x >= 1680) {
                    bars += v != 0;
                    continue;
                }
                const Byte want = narrow[(std::size_t(p) * 1080 + std::size_t(y)) * 1440 + std::size_t(x - 240)];
                different += v != want;
                lit += v != 0;
            }
    EXPECT_EQ(bars, 0);
    EXPECT_EQ(different, 0);
    EXPECT_GT(lit, 1440L * 1080);  // the look drew a picture there
}

TEST(VideoCapture, ScalingIsByAreaCoverage) {
    // Whole multiples are single taps of weight one; 720 dots across 1600
    // blend only at the output pixels a source edge falls in.
    const video::AxisTaps five = video::CoverageTaps(320, 1600);
    EXPECT_TRUE(five.single);
    EXPECT_EQ(five.src[4], 0);
    EXPECT_EQ(five.src[5], 1);
    const video::AxisTaps text = video::CoverageTaps(720, 1600);
    EXPECT_FALSE(text.single);
    int blended = 0;
    for (int x = 0; x < 1600; ++x) {
        const std::uint32_t taps = text.first[std::size_t(x) + 1] - text.first[std::size_t(x)];
        EXPECT_LE(taps, 2u);
        std::uint32_t sum = 0;
        for (std::uint32_t t = text.first[std::size_t(x)]; t < text.first[std::size_t(x) + 1]; ++t)
            sum += text.weight[t];
        EXPECT_EQ(sum, video::AxisTaps::WeightOne);
        blended += taps == 2;
    }
    // One at each of the 719 inner edges, but for the 79 that fall on an
    // output pixel's boundary (every ninth).
    EXPECT_EQ(blended, 719 - 79);
}

}  // namespace
