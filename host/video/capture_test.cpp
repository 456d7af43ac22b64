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

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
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
    std::vector<std::vector<Byte>> rgb;  // decoded pictures asked for
};

struct File {
    bool ok = false;
    std::vector<Stream> streams;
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
        file.streams.push_back(s);
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, par);
        dec->thread_count = 4;
        avcodec_open2(dec, codec, nullptr);
        decoders.push_back(dec);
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
                for (int i = 0; i < frame->nb_samples && s.first_sound < 0; ++i) {
                    const double v = frame->format == AV_SAMPLE_FMT_S16
                                         ? reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.0
                                         : reinterpret_cast<const float*>(frame->data[0])[i];
                    if (std::abs(v) > 0.1) s.first_sound = s.samples + i;
                }
                s.samples += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        ++file.streams[index].packets;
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

// Runs ThreeModes headless with --video PATH and --shot of three frames.
int CaptureThreeModes(const std::string& dir, const std::string& name) {
    host::Options options;
    options.headless = true;
    options.video_path = dir + "/" + name;
    options.shots = {GraphicsShot, TextShot, CellShot};
    options.out_dir = dir;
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
        int w = 0, h = 0;
        const std::vector<Byte> png =
            util::ReadPngRgb(dir + "/frame-" + std::to_string(shots[i]) + ".png", w, h);
        ASSERT_FALSE(png.empty());
        long wrong = 0, compared = 0;
        std::vector<bool> seen(std::size_t(w) * std::size_t(h));
        for (int oy = 0; oy < 1200; ++oy)
            for (int ox = 0; ox < 1600; ++ox) {
                const int x = ox * w / 1600, y = oy * h / 1200;
                if (((ox + 1) * w - 1) / 1600 != x || ((oy + 1) * h - 1) / 1200 != y) continue;  // a blend
                const Byte* got = &v->rgb[i][(std::size_t(oy) * 1600 + std::size_t(ox)) * 3];
                const Byte* want = &png[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                if (std::memcmp(got, want, 3) != 0) ++wrong;
                ++compared;
                seen[std::size_t(y) * std::size_t(w) + std::size_t(x)] = true;
            }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
        if (w == 320) {
            EXPECT_EQ(compared, 1600 * 1200);
        }
        EXPECT_EQ(wrong, 0) << "frame " << shots[i] << " (" << w << "x" << h << ")";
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

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
        // A file size limit stands for a full disk: the writes fail.
        {"--video DIR/demo.mkv", "trap '' XFSZ; ulimit -f 4096; ", 74, "cannot write"},
    };
    for (const Case& c : cases) {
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
