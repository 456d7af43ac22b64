#include "host/video/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "host/frame_colours.h"
#include "host/video/ffmpeg_api.h"
#include "host/video/picture.h"
#include "util/platform.h"

namespace video {
namespace {

// Pictures are encoded in runs of SegmentFrames (1.7 s), each a closed group
// of pictures that opens with a key frame, by several encoder instances side
// by side; the writer puts the runs in order. One instance alone is held
// back by the serial part of its work on each picture; runs scale with the
// cores. Short runs keep little waiting at the end and between runs.
constexpr int SegmentFrames = 120;

// The capture's memory (MemoryBudget) in its shares. The encoders take what
// the others leave; how many instances, with how many threads, follows
// from the picture's size (EncoderBytes).
constexpr std::size_t MiB = std::size_t(1) << 20;
// Display frames waiting for an encoder: a run ahead for every instance
// (1000 graphics frames, 500 of the cell mode; a picture shown again, as
// the held last screen, is kept once).
constexpr std::size_t PictureBytes = 64 * MiB;
// Encoded pictures of later runs waiting for the earlier ones to be written
// (about a run each for the instances but one, 30 MB a lossless run at
// 1600 x 1200): past this the encoders of later runs wait (the earliest
// never does). At least WaitingBytes; up to MostWaitingBytes of what the
// planned encoders leave, so that lossless runs, large and quick to
// finish out of order, seldom wait.
constexpr std::size_t WaitingBytes = 96 * MiB;
constexpr std::size_t MostWaitingBytes = 256 * MiB;
// Encoded pictures waiting for the file's header, which needs the sound's
// channel count, known only when the card starts: past this they wait in a
// file beside the video, so a mono card stays mono however long the menu.
constexpr std::size_t HeldBytes = 16 * MiB;
// The machine, the libraries, the sound and what the heap keeps.
constexpr std::size_t OtherBytes = 112 * MiB;
constexpr std::size_t EncoderBudget = MemoryBudget - PictureBytes - WaitingBytes - HeldBytes - OtherBytes;

// The memory of one x264 instance at its peak, in bytes per pixel of the
// file's picture, as measured with x264 0.164 (ultrafast, the animation
// tune) from 1600 x 1200 to 5760 x 4320 and rounded up: the frames it holds
// grow with its frame threads and, in 4:2:0, with the B-frames it may use;
// threads that share each frame's slices hold hardly more than one.
struct EncoderPlan {
    int instances = 1, threads = 1, bframes = 0;
    bool sliced = false;  // the threads share each frame (else each its own frame)
};

std::size_t EncoderBytes(int width, int height, bool lossless, const EncoderPlan& plan) {
    const std::size_t t = std::size_t(plan.sliced ? 1 : plan.threads);
    std::size_t quarters;  // per pixel, in quarter bytes
    if (lossless)
        quarters = 4 * (18 + 8 * t);
    else if (plan.bframes == 0)
        quarters = 4 * (14 + 6 * t);
    else
        quarters = 4 * (22 + 20 * std::min<std::size_t>(t, 2) + 7 * (std::max<std::size_t>(t, 2) - 2));
    if (plan.sliced) quarters += std::size_t(plan.threads);
    return quarters * std::size_t(width) * std::size_t(height) / 4;
}

// How the pictures are encoded: as many instances as the machine takes
// and the memory allows (`budget`, and `per_thread` for each thread's
// stack where the address space is limited), each with the threads it
// allows, up to the machine's share. Frame threads are preferred to sliced
// ones (they go faster) unless the slices allow twice as many; B-frames are
// given up only where nothing else fits. No instances where none fits.
EncoderPlan PlanEncoders(const Settings& settings, int cores, std::size_t budget_bytes, std::size_t per_thread) {
    const bool lossless = settings.container == Container::Mkv;
    // A third of the cores in instances, the threads x264 would take for
    // the machine shared among them (5 of 4 threads each on 15 cores);
    // more instances gain little and each holds its own frames in memory.
    const int most_instances = std::clamp(cores / 3, 1, 6);
    const int budget = settings.threads > 0 ? settings.threads : cores * 3 / 2;
    auto fits = [&](const EncoderPlan& p) {
        // An instance's threads, its lookahead's and our own encoder thread.
        const std::size_t threads = std::size_t(p.instances) * std::size_t(p.threads + 2);
        return std::size_t(p.instances) * EncoderBytes(settings.width, settings.height, lossless, p) +
                   threads * per_thread <=
               budget_bytes;
    };
    for (const int bframes : {lossless ? 0 : 4, 0}) {
        for (int n = most_instances; n >= 1; --n) {
            const int most = std::max(2, budget / n);
            EncoderPlan frames{n, 0, bframes, false}, slices{n, 0, bframes, true};
            for (int t = most; t >= 1 && !frames.threads; --t)
                if (fits({n, t, bframes, false})) frames.threads = t;
            for (int t = most; t >= 2 && !slices.threads; --t)
                if (fits({n, t, bframes, true})) slices.threads = t;
            const EncoderPlan& plan = slices.threads > 2 * frames.threads ? slices : frames;
            if (plan.threads >= 2 || (plan.threads == 1 && n == 1)) return plan;
        }
    }
    return {0, 0, 0, false};
}

// FFmpeg's functions. Open finds them before anything else here runs.
const ffmpeg::Api& av() {
    std::string why;
    return *ffmpeg::Load(why);
}

// How each kind of file stores its pictures, and how its stream describes
// their colours.
struct PictureFormat {
    AVPixelFormat pixels;
    AVColorSpace space;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    AVColorRange range;
    AVChromaLocation chroma;
    const char* quality_option;
    const char* quality;
};
// BT.709 limited range 4:2:0, each chroma sample the mean of its 2 x 2
// block, at constant quality.
constexpr PictureFormat Mp4Pictures{AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,  AVCOL_PRI_BT709, AVCOL_TRC_BT709,
                                    AVCOL_RANGE_MPEG,   AVCHROMA_LOC_CENTER, "crf",         "18"};
// The planes hold G, B and R; the stream says so, and qp 0 keeps every
// value.
constexpr PictureFormat MkvPictures{AV_PIX_FMT_YUV444P, AVCOL_SPC_RGB,         AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1,
                                    AVCOL_RANGE_JPEG,   AVCHROMA_LOC_UNSPECIFIED, "qp",         "0"};

// What FFmpeg's libraries last said at error level on this thread (they
// report through av_log, and x264 through them): the words behind a code
// such as "Generic error in an external library". Nothing is printed; the
// capture tells failures in its own line.
thread_local std::string said;

void KeepWhatFfmpegSays(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int prefix = 0;  // without "[libx264 @ 0x...]"
    av().av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (!text.empty()) said = text;
}

bool SaysOutOfMemory(const std::string& text) {
    return text.find("malloc") != std::string::npos || text.find("memory") != std::string::npos;
}

// FFmpeg's error `code` in words: the library's own report where it gave
// one, else the code's text.
std::string AvError(int code) {
    if (code == AVERROR(ENOMEM)) return "out of memory";
    if (code == AVERROR_EXTERNAL && !said.empty()) return SaysOutOfMemory(said) ? "out of memory (" + said + ")" : said;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return text;
}

// The cause of a failed call that gave FFmpeg's error `code`, or errno `e`.
Failure FailureOfCode(int code) {
    if (code == AVERROR(ENOMEM) || (code == AVERROR_EXTERNAL && SaysOutOfMemory(said))) return Failure::OutOfMemory;
    return Failure::WriteFailed;
}
// A file that cannot be made: the place refuses it (73), or the system has
// no room or memory for it (74, 71), as for the other outputs.
Failure FailureOfCreation(int e) {
    switch (e) {
        case ENOMEM: return Failure::OutOfMemory;
        case ENOENT: case ENOTDIR: case EACCES: case EPERM: case EROFS: case EISDIR: case ENAMETOOLONG:
        case ELOOP: case EEXIST: case ETXTBSY: case EINVAL: return Failure::CannotCreate;
        default: return Failure::WriteFailed;
    }
}

}  // namespace

std::string LibraryVersions() {
    std::string why;
    if (!ffmpeg::Load(why)) return "FFmpeg (" + why + ")\n";
    const struct {
        const char* name;
        unsigned version;
    } libraries[] = {{"libavformat", av().avformat_version()},
                     {"libavcodec", av().avcodec_version()},
                     {"libswresample", av().swresample_version()},
                     {"libavutil", av().avutil_version()}};
    std::string text;
    for (const auto& l : libraries)
        text += std::string(l.name) + " " + std::to_string(AV_VERSION_MAJOR(l.version)) + "." +
                std::to_string(AV_VERSION_MINOR(l.version)) + "." + std::to_string(AV_VERSION_MICRO(l.version)) +
                "\n";
    return text;
}


struct Writer::State {
    // A display frame waiting for the encoders, shown by `uses` frames of
    // the file; `content` tells one filling of the buffer from the next.
    struct Picture {
        pc::Frame frame;
        int uses = 0;
        std::uint64_t content = 0;
        std::size_t Bytes() const { return sizeof(Picture) + frame.pixels.capacity(); }
    };
    struct Segment {
        std::int64_t first = 0;           // index of its first frame
        std::deque<Picture*> frames;      // queued for its encoder
        bool closed = false;              // no frame will be added
        bool taken = false;               // an encoder works on it
        bool encoded = false;             // its encoder is done with it
        std::deque<AVPacket*> packets;    // encoded, for the writer
    };
    // One entry in the sound queue. Padding and the end mark travel in the same queue as the
    // samples, which keeps them in the order the caller gave them.
    struct Sound {
        enum class Kind { Samples, Pad, End } kind = Kind::End;
        std::vector<std::int16_t> samples;
        int rate = 0, channels = 0;
        std::int64_t position = 0;      // Pad: 48 kHz samples; End: frames
        std::int64_t after_frames = 0;  // taken once this many pictures are
    };

    Settings settings;
    std::string temp_path;
    bool loaded = false;  // FFmpeg's libraries were found
    bool opened = false, finished = false;
    const AVCodec* video_codec = nullptr;
    EncoderPlan plan;

    // The muxer and the sound: the writer thread's after Open.
    AVFormatContext* format = nullptr;
    AVStream* video_stream = nullptr;
    AVRational video_time_base{FrameRateDen, FrameRateNum};
    const AVCodec* audio_codec = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audio_stream = nullptr;
    bool header_written = false;
    // Pictures before the header: in memory, then (past HeldBytes) in a
    // file of their own, in order.
    std::vector<AVPacket*> held;
    std::size_t held_bytes = 0;
    std::FILE* held_file = nullptr;
    std::string held_path;
    std::int64_t held_in_file = 0;
    std::vector<Chapter> chapters;
    // Reused for each audio packet that DrainAudio receives; pictures come in packets of their
    // own.
    AVPacket* packet = nullptr;
    // Card frames go through the resampler into a FIFO of the encoder's
    // format and out a codec frame at a time.
    SwrContext* swr = nullptr;
    int swr_rate = 0, swr_channels = 0;
    AVAudioFifo* fifo = nullptr;
    AVFrame* audio_frame = nullptr;
    // While the encoder is not open yet this is only a remembered length of silence. Afterwards it
    // counts what went into the FIFO, so less `audio_sent` it gives what still waits there.
    std::int64_t audio_position = 0;  // samples of the timeline produced
    std::int64_t audio_sent = 0;      // samples given to the encoder

    // Shared by all threads, under `mutex`.
    std::mutex mutex;
    std::condition_variable encoder_wake, writer_wake, freed;
    std::deque<std::unique_ptr<Segment>> segments;  // not yet written, oldest first
    std::deque<Sound> sounds;
    std::vector<std::unique_ptr<Picture>> pictures;
    std::vector<Picture*> free_pictures;
    std::size_t picture_bytes = 0;  // of all in `pictures`
    Picture* last = nullptr;        // what the last frame added showed
    std::uint64_t contents = 0;
    std::int64_t pictures_out = 0;  // video packets handed to the muxer
    std::size_t waiting_bytes = 0;  // in the runs' packet lists
    std::size_t waiting_limit = WaitingBytes;
    bool ending = false, aborting = false;
    std::string error;
    // Atomic so that the threads can test it between steps without the lock. The text in `error`
    // does need the lock while threads run.
    std::atomic<int> failure{int(Failure::Nothing)};
    std::atomic<std::int64_t> queued{0}, encoded{0};
    std::vector<std::thread> encoders;
    std::thread writer;

    void Fail(Failure why, const std::string& reason) {
        std::lock_guard lock(mutex);
        if (failure.load() != int(Failure::Nothing)) return;
        error = reason;
        failure = int(why);
    }
    bool Failed() const { return failure.load() != int(Failure::Nothing); }
    void WriteFailed(int code) { Fail(FailureOfCode(code), "cannot write " + settings.path + ": " + AvError(code)); }
    void OutOfMemory() { Fail(Failure::OutOfMemory, "cannot write " + settings.path + ": out of memory"); }

    AVCodecContext* OpenVideoEncoder(Failure& why, std::string& reason);
    void EncoderLoop();
    void Encode(Segment& segment, AVFrame* picture, Converter* converter);
    void TakePackets(AVCodecContext* codec, Segment& segment);
    Picture* TakePicture(std::unique_lock<std::mutex>& lock, std::size_t bytes);
    void ReturnPicture(Picture* picture);
    void WriterLoop();
    void Release();

    // Writer thread.
    bool OpenAudio(int channels);
    bool WriteHeader();
    void Hold(AVPacket* pkt);
    void WriteHeld(std::int64_t silence);
    void Write(AVPacket* pkt, AVStream* stream, AVRational codec_time_base);
    void DrainAudio();
    void EncodeAudio(bool last);
    void Resample(const std::int16_t* samples, int frames, int rate, int channels);
    void FlushResampler();
    void PadTo(std::int64_t position);
    bool AddChapters(std::int64_t frames);
    void Complete(std::int64_t frames);
};

AVCodecContext* Writer::State::OpenVideoEncoder(Failure& why, std::string& reason) {
    const bool mp4 = settings.container == Container::Mp4;
    AVCodecContext* v = av().avcodec_alloc_context3(video_codec);
    if (!v) {
        why = Failure::OutOfMemory;
        reason = "out of memory";
        return nullptr;
    }
    v->width = settings.width;
    v->height = settings.height;
    v->time_base = video_time_base;
    v->framerate = AVRational{settings.rate.num, settings.rate.den};
    v->sample_aspect_ratio = AVRational{1, 1};
    v->thread_count = plan.threads;
    // One key frame, at the start of each run.
    v->gop_size = SegmentFrames;
    v->keyint_min = SegmentFrames;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fastest preset; the animation tune and more B-frames suit pictures
    // of flat areas with sharp edges that move in steps (a smaller file at
    // the same speed).
    av().av_opt_set(v->priv_data, "preset", "ultrafast", 0);
    av().av_opt_set(v->priv_data, "tune", "animation", 0);
    // Headers that do not depend on the pictures, the same for every run.
    const std::string params = "stitchable=1:bframes=" + std::to_string(plan.bframes) +
                               (plan.sliced ? ":sliced-threads=1" : "");
    av().av_opt_set(v->priv_data, "x264-params", params.c_str(), 0);
    const PictureFormat& pictures = mp4 ? Mp4Pictures : MkvPictures;
    v->pix_fmt = pictures.pixels;
    v->colorspace = pictures.space;
    v->color_primaries = pictures.primaries;
    v->color_trc = pictures.transfer;
    v->color_range = pictures.range;
    v->chroma_sample_location = pictures.chroma;
    av().av_opt_set(v->priv_data, pictures.quality_option, pictures.quality, 0);
    said.clear();
    const int code = av().avcodec_open2(v, video_codec, nullptr);
    if (code < 0) {
        // x264 tells FFmpeg no more than that it failed. With these
        // settings, which it takes on any machine, that is a lack of memory
        // (or of threads) when a block of the instance's size cannot be had
        // either.
        bool memory = FailureOfCode(code) == Failure::OutOfMemory;
        if (!memory && code == AVERROR_EXTERNAL && said.empty()) {
            void* probe = std::malloc(EncoderBytes(settings.width, settings.height, !mp4, plan));
            memory = probe == nullptr;
            std::free(probe);
        }
        why = memory ? Failure::OutOfMemory : Failure::Unavailable;
        reason = memory ? "out of memory (the " + std::string(video_codec->name) + " encoder cannot start)"
                        : "cannot open the " + std::string(video_codec->name) + " encoder: " + AvError(code);
        av().avcodec_free_context(&v);
    }
    return v;
}

void Writer::State::EncoderLoop() {
    const PlaneFormat planes_format =
        settings.container == Container::Mkv ? PlaneFormat::Gbr444 : PlaneFormat::Yuv420;
    std::unique_ptr<Converter> converter;
    AVFrame* picture = av().av_frame_alloc();
    try {
        // A 16:9 file: the 4:3 picture at its full height in the middle.
        converter = std::make_unique<Converter>(settings.width, settings.height, planes_format,
                                                std::min(settings.width, settings.height / 3 * 4), settings.crt);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    if (!picture) OutOfMemory();
    for (;;) {
        Segment* segment = nullptr;
        {
            std::unique_lock lock(mutex);
            encoder_wake.wait(lock, [&] {
                if (aborting || ending) return true;
                for (const auto& s : segments)
                    if (!s->taken) return true;
                return false;
            });
            for (const auto& s : segments)
                if (!s->taken) {
                    segment = s.get();
                    break;
                }
            if (!segment) break;  // ending, every run taken
            segment->taken = true;
        }
        Encode(*segment, picture, converter.get());
        {
            std::lock_guard lock(mutex);
            segment->encoded = true;
        }
        writer_wake.notify_all();
    }
    av().av_frame_free(&picture);
}

// One run: its frames through a fresh encoder instance. After a failure the
// frames are still taken (and given back), so nothing waits for them.
void Writer::State::Encode(Segment& segment, AVFrame* picture, Converter* converter) {
    AVCodecContext* codec = nullptr;
    if (!Failed() && picture && converter) {
        Failure why = Failure::Nothing;
        std::string reason;
        codec = OpenVideoEncoder(why, reason);
        if (!codec) Fail(why, "cannot write " + settings.path + ": " + reason);
        // Runs are joined in one stream under one header: they must agree.
        const AVCodecParameters* par = video_stream->codecpar;
        if (codec && (codec->extradata_size != par->extradata_size ||
                      std::memcmp(codec->extradata, par->extradata, std::size_t(par->extradata_size)) != 0))
            Fail(Failure::Unavailable, "cannot write " + settings.path + ": the " + std::string(video_codec->name) +
                                           " encoder's headers change between runs");
    }
    // The picture's planes hold this content already (a frame shown again).
    std::uint64_t converted = 0;
    for (std::int64_t index = segment.first;; ++index) {
        Picture* frame;
        {
            std::unique_lock lock(mutex);
            encoder_wake.wait(lock, [&] { return aborting || segment.closed || !segment.frames.empty(); });
            if (segment.frames.empty()) break;
            frame = segment.frames.front();
            segment.frames.pop_front();
        }
        if (codec && !Failed() && !aborting) {
            // A picture the encoder still holds is left to it.
            if (picture->buf[0] && !av().av_frame_is_writable(picture)) av().av_frame_unref(picture);
            if (!picture->buf[0]) {
                converted = 0;
                picture->format = codec->pix_fmt;
                picture->width = settings.width;
                picture->height = settings.height;
                if (av().av_frame_get_buffer(picture, 0) < 0) OutOfMemory();
            }
            if (!Failed()) {
                if (converted != frame->content)
                    converter->Convert(frame->frame,
                                      Planes{{picture->data[0], picture->data[1], picture->data[2]},
                                             {picture->linesize[0], picture->linesize[1], picture->linesize[2]}});
                converted = frame->content;
                picture->pts = index;
                said.clear();
                const int code = av().avcodec_send_frame(codec, picture);
                if (code < 0) WriteFailed(code);
                TakePackets(codec, segment);
            }
        }
        ReturnPicture(frame);
    }
    if (codec && !Failed() && !aborting) {
        av().avcodec_send_frame(codec, nullptr);
        TakePackets(codec, segment);
    }
    av().avcodec_free_context(&codec);
}

void Writer::State::TakePackets(AVCodecContext* codec, Segment& segment) {
    for (;;) {
        AVPacket* pkt = av().av_packet_alloc();
        if (!pkt) return OutOfMemory();
        const int code = av().avcodec_receive_packet(codec, pkt);
        if (code < 0) {
            av().av_packet_free(&pkt);
            if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) WriteFailed(code);
            return;
        }
        ++encoded;
        {
            std::unique_lock lock(mutex);
            segment.packets.push_back(pkt);
            waiting_bytes += std::size_t(pkt->size);
            writer_wake.notify_all();
            encoder_wake.wait(lock, [&] {
                return aborting || waiting_bytes <= waiting_limit || segments.front().get() == &segment;
            });
        }
    }
}

// A buffer for a picture of `bytes` pixels, taken once the pictures waiting
// leave room for it (under `lock`): a free one of about that size, else a
// new one within PictureBytes; free ones of another size go first (a
// stretch of one display mode has pictures of one size), and when no
// picture waits at all, one is made whatever its size. nullptr when the
// capture aborts.
Writer::State::Picture* Writer::State::TakePicture(std::unique_lock<std::mutex>& lock, std::size_t bytes) {
    const std::size_t need = sizeof(Picture) + bytes;
    auto fits = [&](const Picture* p) {
        return p->frame.pixels.capacity() >= bytes && p->frame.pixels.capacity() <= 2 * bytes + 4096;
    };
    freed.wait(lock, [&] {
        if (aborting) return true;
        while (!free_pictures.empty() && !fits(free_pictures.back())) {
            const Picture* drop = free_pictures.back();
            free_pictures.pop_back();
            picture_bytes -= drop->Bytes();
            pictures.erase(std::find_if(pictures.begin(), pictures.end(),
                                        [&](const std::unique_ptr<Picture>& p) { return p.get() == drop; }));
        }
        return !free_pictures.empty() || picture_bytes + need <= PictureBytes || pictures.empty();
    });
    if (aborting) return nullptr;
    Picture* taken;
    if (!free_pictures.empty()) {
        taken = free_pictures.back();
        free_pictures.pop_back();
    } else {
        pictures.push_back(std::make_unique<Picture>());
        taken = pictures.back().get();
        taken->frame.pixels.reserve(bytes);
        picture_bytes += taken->Bytes();
    }
    taken->uses = 1;
    return taken;
}

void Writer::State::ReturnPicture(Picture* picture) {
    {
        std::lock_guard lock(mutex);
        if (--picture->uses > 0) return;
        free_pictures.push_back(picture);
    }
    freed.notify_one();
}

void Writer::State::WriterLoop() {
    for (;;) {
        AVPacket* pkt = nullptr;
        Sound sound;
        bool have_sound = false;
        {
            std::unique_lock lock(mutex);
            writer_wake.wait(lock, [&] {
                if (aborting) return true;
                // A run written to its end makes way for the next.
                while (!segments.empty() && segments.front()->closed && segments.front()->encoded &&
                       segments.front()->packets.empty())
                    segments.pop_front();
                if (!segments.empty() && !segments.front()->packets.empty()) return true;
                return !sounds.empty() && (sounds.front().after_frames <= pictures_out ||
                                           (ending && segments.empty()));
            });
            if (aborting) return;
            if (!segments.empty() && !segments.front()->packets.empty()) {
                pkt = segments.front()->packets.front();
                segments.front()->packets.pop_front();
                waiting_bytes -= std::size_t(pkt->size);
                ++pictures_out;
            } else {
                sound = std::move(sounds.front());
                sounds.pop_front();
                have_sound = true;
            }
        }
        if (pkt) {
            if (!Failed()) Write(pkt, video_stream, video_time_base);
            av().av_packet_free(&pkt);
            encoder_wake.notify_all();
            continue;
        }
        if (!have_sound) continue;
        switch (sound.kind) {
            case Sound::Kind::Samples:
                if (!Failed())
                    Resample(sound.samples.data(), int(sound.samples.size() / std::size_t(sound.channels)),
                             sound.rate, sound.channels);
                break;
            case Sound::Kind::Pad:
                if (!Failed()) PadTo(sound.position);
                break;
            case Sound::Kind::End:
                if (!Failed()) Complete(sound.position);
                return;
        }
    }
}

bool Writer::State::OpenAudio(int channels) {
    audio = av().avcodec_alloc_context3(audio_codec);
    if (!audio) {
        OutOfMemory();
        return false;
    }
    const bool aac = audio_codec->id == AV_CODEC_ID_AAC;
    audio->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    audio->sample_rate = AudioRate;
    av().av_channel_layout_default(&audio->ch_layout, channels);
    audio->time_base = AVRational{1, AudioRate};
    if (aac) audio->bit_rate = 96000 * channels;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    said.clear();
    int code = av().avcodec_open2(audio, audio_codec, nullptr);
    if (code < 0) {
        Fail(FailureOfCode(code) == Failure::OutOfMemory ? Failure::OutOfMemory : Failure::Unavailable,
             "cannot write " + settings.path + ": cannot open the " + audio_codec->name + " encoder: " +
                 AvError(code));
        return false;
    }
    code = av().avcodec_parameters_from_context(audio_stream->codecpar, audio);
    fifo = av().av_audio_fifo_alloc(audio->sample_fmt, channels, 8192);
    audio_frame = av().av_frame_alloc();
    if (code < 0 || !fifo || !audio_frame) {
        OutOfMemory();
        return false;
    }
    audio_stream->time_base = audio->time_base;
    if (!WriteHeader()) return false;
    // The pictures held for the header, with the silence of the time before
    // the card played among them, so the streams stay interleaved.
    const std::int64_t silence = audio_position;
    audio_position = 0;
    WriteHeld(silence);
    PadTo(silence);
    return !Failed();
}

bool Writer::State::WriteHeader() {
    AVDictionary* options = nullptr;
    // The index at the front, so players and sites can start at once.
    if (settings.container == Container::Mp4) av().av_dict_set(&options, "movflags", "+faststart", 0);
    said.clear();
    const int code = av().avformat_write_header(format, &options);
    av().av_dict_free(&options);
    if (code < 0) {
        WriteFailed(code);
        return false;
    }
    header_written = true;
    return true;
}

// A picture before the header: kept in memory up to HeldBytes, then in the
// held pictures' file (its data and the fields the muxer reads).
void Writer::State::Hold(AVPacket* pkt) {
    if (held_bytes + std::size_t(pkt->size) <= HeldBytes && !held_file) {
        AVPacket* keep = av().av_packet_alloc();
        if (!keep) return OutOfMemory();
        av().av_packet_move_ref(keep, pkt);
        held.push_back(keep);
        held_bytes += std::size_t(keep->size);
        return;
    }
    if (!held_file) {
        held_path = temp_path + ".held";
        held_file = std::fopen(held_path.c_str(), "w+b");
        if (!held_file) {
            Fail(FailureOfCreation(errno), "cannot write " + settings.path + ": " + std::strerror(errno));
            return;
        }
        // Gone from the directory at once where the system allows it, so
        // even a killed run leaves nothing of it.
        if (platform::RemoveFile(held_path)) held_path.clear();
    }
    const std::int64_t fields[5] = {pkt->pts, pkt->dts, pkt->duration, pkt->flags, pkt->size};
    if (std::fwrite(fields, sizeof fields, 1, held_file) != 1 ||
        std::fwrite(pkt->data, std::size_t(pkt->size), 1, held_file) != 1) {
        Fail(Failure::WriteFailed, "cannot write " + settings.path + ": " + std::strerror(errno));
        return;
    }
    ++held_in_file;
}

// The held pictures in order, each after the silence of the time before
// it (up to `silence`, the 48 kHz samples before the card played).
void Writer::State::WriteHeld(std::int64_t silence) {
    auto before = [&](const AVPacket* pkt) {
        const std::int64_t at = AudioSamplesOf(std::max<std::int64_t>(pkt->dts, 0), settings.rate);
        PadTo(std::min(silence, at));
    };
    for (AVPacket* pkt : held) {
        if (!Failed()) {
            before(pkt);
            Write(pkt, video_stream, video_time_base);
        }
        av().av_packet_free(&pkt);
    }
    held.clear();
    held_bytes = 0;
    if (!held_file) return;
    std::rewind(held_file);
    AVPacket* pkt = av().av_packet_alloc();
    if (!pkt) OutOfMemory();
    for (std::int64_t i = 0; i < held_in_file && !Failed(); ++i) {
        std::int64_t fields[5];
        const bool read = std::fread(fields, sizeof fields, 1, held_file) == 1;
        if (read && av().av_new_packet(pkt, int(fields[4])) < 0) {
            OutOfMemory();
            break;
        }
        if (!read || std::fread(pkt->data, std::size_t(fields[4]), 1, held_file) != 1) {
            Fail(Failure::WriteFailed, "cannot write " + settings.path +
                                           ": the pictures held for its header cannot be read back: " +
                                           (std::ferror(held_file) ? std::strerror(errno) : "the file is short"));
            break;
        }
        pkt->pts = fields[0];
        pkt->dts = fields[1];
        pkt->duration = fields[2];
        pkt->flags = int(fields[3]);
        before(pkt);
        Write(pkt, video_stream, video_time_base);
        av().av_packet_unref(pkt);
    }
    av().av_packet_free(&pkt);
    std::fclose(held_file);
    held_file = nullptr;
    if (!held_path.empty()) platform::RemoveFile(held_path);
}

void Writer::State::Write(AVPacket* pkt, AVStream* stream, AVRational codec_time_base) {
    if (!header_written) return Hold(pkt);
    pkt->stream_index = stream->index;
    av().av_packet_rescale_ts(pkt, codec_time_base, stream->time_base);
    said.clear();
    const int code = av().av_interleaved_write_frame(format, pkt);
    if (code < 0) WriteFailed(code);
}

void Writer::State::DrainAudio() {
    for (;;) {
        const int code = av().avcodec_receive_packet(audio, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
        if (code < 0) return WriteFailed(code);
        Write(packet, audio_stream, audio->time_base);
        av().av_packet_unref(packet);
        if (Failed()) return;
    }
}

void Writer::State::EncodeAudio(bool last) {
    if (!audio) return;
    const int frame_size = audio->frame_size > 0 ? audio->frame_size : 4096;
    while (!Failed()) {
        const int available = av().av_audio_fifo_size(fifo);
        if (available == 0 || (available < frame_size && !last)) return;
        const int n = std::min(available, frame_size);
        av().av_frame_unref(audio_frame);
        audio_frame->format = audio->sample_fmt;
        audio_frame->sample_rate = AudioRate;
        audio_frame->nb_samples = n;
        av().av_channel_layout_copy(&audio_frame->ch_layout, &audio->ch_layout);
        if (av().av_frame_get_buffer(audio_frame, 0) < 0) return OutOfMemory();
        av().av_audio_fifo_read(fifo, reinterpret_cast<void**>(audio_frame->data), n);
        audio_frame->pts = audio_sent;
        audio_sent += n;
        const int code = av().avcodec_send_frame(audio, audio_frame);
        if (code < 0) return WriteFailed(code);
        DrainAudio();
    }
}

void Writer::State::Resample(const std::int16_t* samples, int frames, int rate, int channels) {
    if (!audio && !OpenAudio(channels)) return;
    if (!swr || swr_rate != rate || swr_channels != channels) {
        FlushResampler();
        AVChannelLayout in{};
        av().av_channel_layout_default(&in, channels);
        av().swr_alloc_set_opts2(&swr, &audio->ch_layout, audio->sample_fmt, AudioRate, &in, AV_SAMPLE_FMT_S16,
                            rate, 0, nullptr);
        if (!swr || av().swr_init(swr) < 0) {
            Fail(Failure::Unavailable, "cannot write " + settings.path + ": cannot convert " + std::to_string(rate) +
                                           " Hz sound to 48 kHz");
            return;
        }
        swr_rate = rate;
        swr_channels = channels;
    }
    const int room = av().swr_get_out_samples(swr, frames);
    std::uint8_t* planes[8] = {};
    if (av().av_samples_alloc(planes, nullptr, audio->ch_layout.nb_channels, room, audio->sample_fmt, 0) < 0)
        return OutOfMemory();
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
    const int got = av().swr_convert(swr, planes, room, in, frames);
    if (got > 0) {
        av().av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got);
        audio_position += got;
    }
    av().av_freep(&planes[0]);
    EncodeAudio(false);
}

void Writer::State::FlushResampler() {
    if (!swr) return;
    const int room = av().swr_get_out_samples(swr, 0);
    if (room > 0) {
        std::uint8_t* planes[8] = {};
        if (av().av_samples_alloc(planes, nullptr, audio->ch_layout.nb_channels, room, audio->sample_fmt, 0) >= 0) {
            const int got = av().swr_convert(swr, planes, room, nullptr, 0);
            if (got > 0) {
                av().av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), got);
                audio_position += got;
            }
            av().av_freep(&planes[0]);
        }
    }
    av().swr_free(&swr);
    swr_rate = swr_channels = 0;
    EncodeAudio(false);
}

void Writer::State::PadTo(std::int64_t position) {
    FlushResampler();
    if (!audio) {  // no encoder yet: remembered, written when it opens
        audio_position = std::max(audio_position, position);
        return;
    }
    while (audio_position < position && !Failed()) {
        const int n = int(std::min<std::int64_t>(position - audio_position, 4096));
        std::uint8_t* planes[8] = {};
        if (av().av_samples_alloc(planes, nullptr, audio->ch_layout.nb_channels, n, audio->sample_fmt, 0) < 0)
            return OutOfMemory();
        av().av_samples_set_silence(planes, 0, n, audio->ch_layout.nb_channels, audio->sample_fmt);
        av().av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), n);
        av().av_freep(&planes[0]);
        audio_position += n;
        EncodeAudio(false);
    }
}

// The chapters into the muxer, which writes them with the trailer (as the
// MP4 chapter track, as Matroska's chapters); each ends where the next
// starts, the last at the end of the `frames` pictures.
bool Writer::State::AddChapters(std::int64_t frames) {
    const AVRational ns{1, 1000000000};
    const std::int64_t end = std::int64_t(__int128(frames) * settings.rate.den * 1000000000 / settings.rate.num);
    std::vector<const Chapter*> kept;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::int64_t next = i + 1 < chapters.size() ? chapters[i + 1].start : end;
        if (chapters[i].start < std::min(next, end)) kept.push_back(&chapters[i]);
    }
    if (kept.empty()) return true;
    format->chapters = static_cast<AVChapter**>(av().av_calloc(kept.size(), sizeof(AVChapter*)));
    if (!format->chapters) return false;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av().av_mallocz(sizeof(AVChapter)));
        if (!chapter) return false;
        format->chapters[i] = chapter;
        format->nb_chapters = unsigned(i + 1);
        chapter->id = std::int64_t(i + 1);
        chapter->time_base = ns;
        chapter->start = kept[i]->start;
        chapter->end = i + 1 < kept.size() ? kept[i + 1]->start : end;
        if (av().av_dict_set(&chapter->metadata, "title", kept[i]->title.c_str(), 0) < 0) return false;
    }
    return true;
}

void Writer::State::Complete(std::int64_t frames) {
    if (!audio && !OpenAudio(2)) return;
    PadTo(AudioSamplesOf(frames, settings.rate));
    EncodeAudio(true);
    if (Failed()) return;
    av().avcodec_send_frame(audio, nullptr);
    DrainAudio();
    if (Failed()) return;
    if (!AddChapters(frames)) return OutOfMemory();
    said.clear();
    int code = av().av_write_trailer(format);
    if (code < 0) return WriteFailed(code);
    code = av().avio_closep(&format->pb);
    if (code < 0) WriteFailed(code);
}

void Writer::State::Release() {
    if (held_file) {
        std::fclose(held_file);
        held_file = nullptr;
        if (!held_path.empty()) platform::RemoveFile(held_path);
    }
    if (!loaded) return;  // nothing was made
    for (AVPacket* pkt : held) av().av_packet_free(&pkt);
    held.clear();
    for (auto& segment : segments)
        for (AVPacket* pkt : segment->packets) av().av_packet_free(&pkt);
    segments.clear();
    av().swr_free(&swr);
    if (fifo) av().av_audio_fifo_free(fifo);
    fifo = nullptr;
    av().av_frame_free(&audio_frame);
    av().av_packet_free(&packet);
    av().avcodec_free_context(&audio);
    if (format) {
        if (format->pb) av().avio_closep(&format->pb);
        av().avformat_free_context(format);
        format = nullptr;
    }
}

Writer::Writer() : s_(std::make_unique<State>()) {}

Writer::~Writer() {
    State& s = *s_;
    {
        std::lock_guard lock(s.mutex);
        s.aborting = true;
    }
    s.encoder_wake.notify_all();
    s.writer_wake.notify_all();
    s.freed.notify_all();
    if (s.writer.joinable()) s.writer.join();
    for (auto& t : s.encoders) t.join();
    s.Release();
    if (s.opened && !s.finished) platform::RemoveFile(s.temp_path);
}

bool Writer::Open(const Settings& settings, std::string& error) {
    State& s = *s_;
    s.settings = settings;
    auto fail = [&](Failure why, const std::string& reason) {
        error = reason;
        s.failure = int(why);
        return false;
    };
    std::string missing;
    if (!ffmpeg::Load(missing)) return fail(Failure::Unavailable, missing);
    s.loaded = true;
    av().av_log_set_callback(KeepWhatFfmpegSays);  // failures are told in our own words
    const bool mp4 = settings.container == Container::Mp4;
    const char* video_name = "libx264";
    const char* audio_name = mp4 ? "aac" : "flac";
    s.video_codec = av().avcodec_find_encoder_by_name(video_name);
    s.audio_codec = av().avcodec_find_encoder_by_name(audio_name);
    if (!s.video_codec || !s.audio_codec)
        return fail(Failure::Unavailable, "cannot write " + settings.path + ": the installed FFmpeg libraries have no " +
                                              (s.video_codec ? audio_name : video_name) + " encoder");
    struct stat st {};
    if (stat(settings.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return fail(Failure::CannotCreate, "cannot write " + settings.path + ": it is a directory");
    // The temporary name: the asked one with a random part and ".part".
    std::random_device random;
    bool created = false;
    for (int attempt = 0; attempt < 16 && !created; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08x.part", unsigned(random()));
        s.temp_path = settings.path + tag;
        std::FILE* file = platform::CreateNewFile(s.temp_path);
        created = file != nullptr;
        if (file) std::fclose(file);  // FFmpeg opens it again by its name
        if (!created && errno != EEXIST) break;
    }
    if (!created)
        return fail(FailureOfCreation(errno), "cannot write " + settings.path + ": " + std::strerror(errno));
    s.opened = true;

    said.clear();
    int code = av().avformat_alloc_output_context2(&s.format, nullptr, mp4 ? "mp4" : "matroska", s.temp_path.c_str());
    if (!s.format)
        return code == AVERROR(ENOMEM) ? fail(Failure::OutOfMemory, "cannot write " + settings.path + ": out of memory")
                                       : fail(Failure::Unavailable, "cannot write " + settings.path + ": no muxer for it");
    code = av().avio_open(&s.format->pb, s.temp_path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        const Failure why = code == AVERROR(ENOMEM) ? Failure::OutOfMemory : FailureOfCreation(AVUNERROR(code));
        return fail(why, "cannot write " + settings.path + ": " + AvError(code));
    }
    s.packet = av().av_packet_alloc();
    s.video_stream = av().avformat_new_stream(s.format, nullptr);
    s.audio_stream = av().avformat_new_stream(s.format, nullptr);
    if (!s.packet || !s.video_stream || !s.audio_stream)
        return fail(Failure::OutOfMemory, "cannot write " + settings.path + ": out of memory");
    // Both tracks are the ones to play (Matroska says so of each).
    s.video_stream->disposition = AV_DISPOSITION_DEFAULT;
    s.audio_stream->disposition = AV_DISPOSITION_DEFAULT;
    for (const auto& [key, value] : settings.tags)
        if (av().av_dict_set(&s.format->metadata, key.c_str(), value.c_str(), 0) < 0)
            return fail(Failure::OutOfMemory, "cannot write " + settings.path + ": out of memory");

    // Encoder instances, each with threads of its own; a first one opened
    // here gives the stream its parameters and tells at once if it fails.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    s.plan = PlanEncoders(settings, cores, EncoderBudget, 0);
    if (s.plan.instances == 0) s.plan = {1, 1, 0, false};  // every size fits; for sure
    std::size_t stack = 0;
    const std::size_t space_left = platform::AddressSpaceLeft(stack);
    if (const std::size_t left = space_left) {
        // The queues, the muxer and what the libraries map besides; each
        // thread's stack and a little of the encoder's own beside it.
        const std::size_t queues = PictureBytes + WaitingBytes + HeldBytes + 128 * MiB;
        s.plan = PlanEncoders(settings, cores, std::min(EncoderBudget, left > queues ? left - queues : 0),
                              stack + 8 * MiB);
        if (s.plan.instances == 0)
            return fail(Failure::OutOfMemory, "cannot write " + settings.path + ": out of memory: the address " +
                                                  "space left under its limit (ulimit -v) is " +
                                                  std::to_string(left / MiB) + " MB, too little for a capture at " +
                                                  std::to_string(settings.width) + "x" +
                                                  std::to_string(settings.height));
    }
    if (space_left == 0) {  // else the queues keep to their least
        const std::size_t encoders =
            std::size_t(s.plan.instances) *
            EncoderBytes(settings.width, settings.height, settings.container == Container::Mkv, s.plan);
        const std::size_t left = EncoderBudget + WaitingBytes > encoders ? EncoderBudget + WaitingBytes - encoders : 0;
        s.waiting_limit = std::clamp(left, WaitingBytes, MostWaitingBytes);
    }
    s.video_time_base = AVRational{settings.rate.den, settings.rate.num};
    Failure why = Failure::Nothing;
    std::string reason;
    AVCodecContext* first = s.OpenVideoEncoder(why, reason);
    if (!first) return fail(why, "cannot write " + settings.path + ": " + reason);
    code = av().avcodec_parameters_from_context(s.video_stream->codecpar, first);
    av().avcodec_free_context(&first);
    if (code < 0) return fail(Failure::OutOfMemory, "cannot write " + settings.path + ": out of memory");
    s.video_stream->time_base = s.video_time_base;
    s.video_stream->avg_frame_rate = AVRational{settings.rate.num, settings.rate.den};

    // Large blocks (pictures, the encoders' frames) are mapped for each use
    // and given back when freed, so what one run's encoder instance leaves
    // in the heap is not kept beside the next one's.
    platform::GiveBackLargeBlocks();

    try {
        for (int i = 0; i < s.plan.instances; ++i) s.encoders.emplace_back([&s] { s.EncoderLoop(); });
        s.writer = std::thread([&s] { s.WriterLoop(); });
    } catch (const std::system_error&) {
        return fail(Failure::OutOfMemory, "cannot write " + settings.path + ": no memory for its threads");
    }
    return true;
}

void Writer::AddFrame(const pc::Frame& shown) {
    State& s = *s_;
    State::Picture* picture = nullptr;
    bool again = false;
    {
        std::unique_lock lock(s.mutex);
        // A picture shown again (a still screen, the held last one) is kept once.
        State::Picture* last = s.last;
        if (last && host::SamePicture(last->frame, shown)) {
            if (last->uses++ == 0)
                s.free_pictures.erase(std::find(s.free_pictures.begin(), s.free_pictures.end(), last));
            picture = last;
            again = true;
        } else {
            s.last = nullptr;
            try {
                picture = s.TakePicture(lock, shown.pixels.size());
            } catch (const std::bad_alloc&) {
                lock.unlock();
                s.OutOfMemory();
                return;
            }
            if (!picture) return;  // the capture aborts
        }
    }
    if (!again) {
        // Copied outside the lock, so the encoders go on meanwhile; nobody
        // else holds this buffer yet.
        picture->frame = shown;
        std::lock_guard lock(s.mutex);
        picture->content = ++s.contents;
        s.last = picture;
    }
    {
        std::lock_guard lock(s.mutex);
        const std::int64_t index = s.queued++;
        if (s.segments.empty() || index >= s.segments.back()->first + SegmentFrames) {
            if (!s.segments.empty()) s.segments.back()->closed = true;
            auto segment = std::make_unique<State::Segment>();
            segment->first = index;
            s.segments.push_back(std::move(segment));
        }
        s.segments.back()->frames.push_back(picture);
    }
    s.encoder_wake.notify_all();
}

// Queues interleaved samples, with `frames` counted per channel. They are copied, so the caller's
// buffer is free again on return. Rate and channels may change from call to call.
void Writer::AddAudio(const std::int16_t* samples, int frames, int rate, int channels) {
    State& s = *s_;
    if (frames <= 0) return;
    {
        std::lock_guard lock(s.mutex);
        State::Sound sound;
        sound.kind = State::Sound::Kind::Samples;
        sound.samples.assign(samples, samples + std::size_t(frames) * std::size_t(channels));
        sound.rate = rate;
        sound.channels = channels;
        // Ties the sound to the pictures queued so far, so that the two reach the file in about
        // the order they were made.
        sound.after_frames = s.queued;
        s.sounds.push_back(std::move(sound));
    }
    s.writer_wake.notify_all();
}

// Asks for silence up to `position`, counted in 48 kHz samples from the start of the recording. It
// waits its turn behind the sounds queued earlier, as it depends on how far they reach.
void Writer::PadAudio(std::int64_t position) {
    State& s = *s_;
    {
        std::lock_guard lock(s.mutex);
        State::Sound sound;
        sound.kind = State::Sound::Kind::Pad;
        sound.position = position;
        sound.after_frames = s.queued;
        s.sounds.push_back(std::move(sound));
    }
    s.writer_wake.notify_all();
}

std::int64_t Writer::FramesQueued() const { return s_->queued.load(); }

std::int64_t Writer::FramesEncoded() const { return s_->encoded.load(); }

Failure Writer::failure() const { return Failure(s_->failure.load()); }

std::string Writer::Error() const {
    // An encoder or the writer may be setting the text at this moment.
    std::lock_guard lock(s_->mutex);
    return s_->error;
}

bool Writer::Finish(const std::vector<Chapter>& chapters, std::string& error) {
    State& s = *s_;
    {
        std::lock_guard lock(s.mutex);
        s.chapters = chapters;
        if (!s.segments.empty()) s.segments.back()->closed = true;
        s.ending = true;
        State::Sound end;
        end.kind = State::Sound::Kind::End;
        end.position = s.queued;
        end.after_frames = s.queued;
        s.sounds.push_back(std::move(end));
    }
    s.encoder_wake.notify_all();
    s.writer_wake.notify_all();
    s.writer.join();
    for (auto& t : s.encoders) t.join();
    s.encoders.clear();
    s.Release();
    if (s.Failed()) {
        error = s.error;
        return false;
    }
    if (!platform::RenameFile(s.temp_path, s.settings.path)) {
        error = "cannot write " + s.settings.path + ": " + std::strerror(errno);
        s.failure = int(FailureOfCreation(errno));
        return false;
    }
    s.finished = true;
    return true;
}

}  // namespace video
