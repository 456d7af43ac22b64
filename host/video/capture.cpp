#include "host/video/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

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
// Display frames waiting for an encoder: enough for a run ahead for every
// instance, at most this much memory (text frames are 864 KB each).
constexpr std::size_t MaxQueuedBytes = 128u << 20;
// Encoded pictures of later runs waiting for the earlier ones to be written
// (about a run each for the instances but one, 30 MB a lossless run): past
// this the encoders of later runs wait (the earliest never does).
constexpr std::size_t MaxWaitingBytes = 256u << 20;
// Encoded pictures held while the sound's channel count is not yet known
// (the file's header needs it). Past this the sound is taken as stereo.
constexpr std::size_t MaxHeldBytes = 64u << 20;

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

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av().av_strerror(code, text, sizeof text);
    return text;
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
    struct Segment {
        std::int64_t first = 0;         // index of its first frame
        std::deque<pc::Frame*> frames;  // queued for its encoder
        bool closed = false;            // no frame will be added
        bool taken = false;             // an encoder works on it
        bool encoded = false;           // its encoder is done with it
        std::deque<AVPacket*> packets;  // encoded, for the writer
    };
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
    int encoder_count = 1, encoder_threads = 0;

    // The muxer and the sound: the writer thread's after Open.
    AVFormatContext* format = nullptr;
    AVStream* video_stream = nullptr;
    AVRational video_time_base{FrameRateDen, FrameRateNum};
    const AVCodec* audio_codec = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audio_stream = nullptr;
    bool header_written = false;
    std::vector<AVPacket*> held;  // pictures before the header
    std::size_t held_bytes = 0;
    AVPacket* packet = nullptr;
    // Card frames go through the resampler into a FIFO of the encoder's
    // format and out a codec frame at a time.
    SwrContext* swr = nullptr;
    int swr_rate = 0, swr_channels = 0;
    AVAudioFifo* fifo = nullptr;
    AVFrame* audio_frame = nullptr;
    std::int64_t audio_position = 0;  // samples of the timeline produced
    std::int64_t audio_sent = 0;      // samples given to the encoder

    // Shared by all threads, under `mutex`.
    std::mutex mutex;
    std::condition_variable encoder_wake, writer_wake, freed;
    std::deque<std::unique_ptr<Segment>> segments;  // not yet written, oldest first
    std::deque<Sound> sounds;
    std::vector<std::unique_ptr<pc::Frame>> frame_pool;
    std::vector<pc::Frame*> free_frames;
    std::size_t max_frames = 0, queued_bytes = 0;
    std::int64_t pictures_out = 0;  // video packets handed to the muxer
    std::size_t waiting_bytes = 0;  // in the runs' packet lists
    bool ending = false, aborting = false;
    std::string error;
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
    void WriteFailed(int code) { Fail(Failure::WriteFailed, "cannot write " + settings.path + ": " + AvError(code)); }
    void OutOfMemory() { Fail(Failure::WriteFailed, "cannot write " + settings.path + ": out of memory"); }

    AVCodecContext* OpenVideoEncoder(int threads, std::string& reason);
    void EncoderLoop();
    void TakePackets(AVCodecContext* codec, Segment& segment);
    void ReturnFrame(pc::Frame* frame);
    void WriterLoop();
    void Release();

    // Writer thread.
    bool OpenAudio(int channels);
    bool WriteHeader();
    void Write(AVPacket* pkt, AVStream* stream, AVRational codec_time_base);
    void DrainAudio();
    void EncodeAudio(bool last);
    void Resample(const std::int16_t* samples, int frames, int rate, int channels);
    void FlushResampler();
    void PadTo(std::int64_t position);
    void Complete(std::int64_t frames);
};

AVCodecContext* Writer::State::OpenVideoEncoder(int threads, std::string& reason) {
    const bool mp4 = settings.container == Container::Mp4;
    AVCodecContext* v = av().avcodec_alloc_context3(video_codec);
    if (!v) {
        reason = "out of memory";
        return nullptr;
    }
    v->width = settings.width;
    v->height = settings.height;
    v->time_base = AVRational{FrameRateDen, FrameRateNum};
    v->framerate = AVRational{FrameRateNum, FrameRateDen};
    v->sample_aspect_ratio = AVRational{1, 1};
    v->thread_count = threads;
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
    av().av_opt_set(v->priv_data, "x264-params", "stitchable=1:bframes=4", 0);
    const PictureFormat& pictures = mp4 ? Mp4Pictures : MkvPictures;
    v->pix_fmt = pictures.pixels;
    v->colorspace = pictures.space;
    v->color_primaries = pictures.primaries;
    v->color_trc = pictures.transfer;
    v->color_range = pictures.range;
    v->chroma_sample_location = pictures.chroma;
    av().av_opt_set(v->priv_data, pictures.quality_option, pictures.quality, 0);
    const int code = av().avcodec_open2(v, video_codec, nullptr);
    if (code < 0) {
        reason = "cannot open the " + std::string(video_codec->name) + " encoder: " + AvError(code);
        av().avcodec_free_context(&v);
    }
    return v;
}

void Writer::State::EncoderLoop() {
    const PlaneFormat planes_format =
        settings.container == Container::Mkv ? PlaneFormat::Gbr444 : PlaneFormat::Yuv420;
    Converter converter(settings.width, settings.height, planes_format, settings.crt);
    AVFrame* picture = av().av_frame_alloc();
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
        AVCodecContext* codec = nullptr;
        if (!Failed() && picture) {
            std::string reason;
            codec = OpenVideoEncoder(encoder_threads, reason);
            if (!codec) Fail(Failure::NoEncoder, reason);
            // Runs are joined in one stream under one header: they must agree.
            const AVCodecParameters* par = video_stream->codecpar;
            if (codec && (codec->extradata_size != par->extradata_size ||
                          std::memcmp(codec->extradata, par->extradata, std::size_t(par->extradata_size)) != 0))
                Fail(Failure::NoEncoder, "the " + std::string(video_codec->name) + " encoder's headers change between runs");
        }
        for (std::int64_t index = segment->first;; ++index) {
            pc::Frame* frame;
            {
                std::unique_lock lock(mutex);
                encoder_wake.wait(lock, [&] { return aborting || segment->closed || !segment->frames.empty(); });
                if (segment->frames.empty()) break;
                frame = segment->frames.front();
                segment->frames.pop_front();
            }
            if (codec && !Failed() && !aborting) {
                // A picture the encoder still holds is left to it.
                if (picture->buf[0] && !av().av_frame_is_writable(picture)) av().av_frame_unref(picture);
                if (!picture->buf[0]) {
                    picture->format = codec->pix_fmt;
                    picture->width = settings.width;
                    picture->height = settings.height;
                    if (av().av_frame_get_buffer(picture, 0) < 0) OutOfMemory();
                }
                if (!Failed()) {
                    converter.Convert(*frame, Planes{{picture->data[0], picture->data[1], picture->data[2]},
                                                     {picture->linesize[0], picture->linesize[1], picture->linesize[2]}});
                    picture->pts = index;
                    const int code = av().avcodec_send_frame(codec, picture);
                    if (code < 0) WriteFailed(code);
                    TakePackets(codec, *segment);
                }
            }
            ReturnFrame(frame);
        }
        if (codec && !Failed() && !aborting) {
            av().avcodec_send_frame(codec, nullptr);
            TakePackets(codec, *segment);
        }
        av().avcodec_free_context(&codec);
        {
            std::lock_guard lock(mutex);
            segment->encoded = true;
        }
        writer_wake.notify_all();
    }
    av().av_frame_free(&picture);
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
                return aborting || waiting_bytes <= MaxWaitingBytes || segments.front().get() == &segment;
            });
        }
    }
}

void Writer::State::ReturnFrame(pc::Frame* frame) {
    {
        std::lock_guard lock(mutex);
        queued_bytes -= frame->pixels.size();
        free_frames.push_back(frame);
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
    int code = av().avcodec_open2(audio, audio_codec, nullptr);
    if (code < 0) {
        Fail(Failure::NoEncoder, std::string("cannot open the ") + audio_codec->name + " encoder: " + AvError(code));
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
    // The silence of the time before the card played.
    const std::int64_t silence = audio_position;
    audio_position = 0;
    PadTo(silence);
    return !Failed();
}

bool Writer::State::WriteHeader() {
    AVDictionary* options = nullptr;
    // The index at the front, so players and sites can start at once.
    if (settings.container == Container::Mp4) av().av_dict_set(&options, "movflags", "+faststart", 0);
    const int code = av().avformat_write_header(format, &options);
    av().av_dict_free(&options);
    if (code < 0) {
        WriteFailed(code);
        return false;
    }
    header_written = true;
    for (AVPacket* pkt : held) {
        if (!Failed()) Write(pkt, video_stream, video_time_base);
        av().av_packet_free(&pkt);
    }
    held.clear();
    held_bytes = 0;
    return !Failed();
}

void Writer::State::Write(AVPacket* pkt, AVStream* stream, AVRational codec_time_base) {
    if (!header_written) {
        AVPacket* keep = av().av_packet_alloc();
        if (!keep) return OutOfMemory();
        av().av_packet_move_ref(keep, pkt);
        held.push_back(keep);
        held_bytes += std::size_t(keep->size);
        if (held_bytes > MaxHeldBytes) OpenAudio(2);
        return;
    }
    pkt->stream_index = stream->index;
    av().av_packet_rescale_ts(pkt, codec_time_base, stream->time_base);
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
            Fail(Failure::WriteFailed, "cannot convert " + std::to_string(rate) + " Hz sound to 48 kHz");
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

void Writer::State::Complete(std::int64_t frames) {
    if (!audio && !OpenAudio(2)) return;
    PadTo(AudioSamplesOf(frames));
    EncodeAudio(true);
    if (Failed()) return;
    av().avcodec_send_frame(audio, nullptr);
    DrainAudio();
    if (Failed()) return;
    int code = av().av_write_trailer(format);
    if (code < 0) return WriteFailed(code);
    code = av().avio_closep(&format->pb);
    if (code < 0) WriteFailed(code);
}

void Writer::State::Release() {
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
    if (s.writer.joinable()) s.writer.join();
    for (auto& t : s.encoders) t.join();
    s.Release();
    if (s.opened && !s.finished) std::remove(s.temp_path.c_str());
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
    if (!ffmpeg::Load(missing)) return fail(Failure::NoEncoder, missing);
    s.loaded = true;
    av().av_log_set_level(AV_LOG_ERROR);  // failures are told in our own words
    const bool mp4 = settings.container == Container::Mp4;
    const char* video_name = "libx264";
    const char* audio_name = mp4 ? "aac" : "flac";
    s.video_codec = av().avcodec_find_encoder_by_name(video_name);
    s.audio_codec = av().avcodec_find_encoder_by_name(audio_name);
    if (!s.video_codec || !s.audio_codec)
        return fail(Failure::NoEncoder, "cannot write " + settings.path + ": the installed FFmpeg libraries have no " +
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
    if (!created) return fail(Failure::CannotCreate, "cannot write " + settings.path + ": " + std::strerror(errno));
    s.opened = true;

    av().avformat_alloc_output_context2(&s.format, nullptr, mp4 ? "mp4" : "matroska", s.temp_path.c_str());
    if (!s.format) return fail(Failure::NoEncoder, "cannot write " + settings.path + ": no muxer for it");
    int code = av().avio_open(&s.format->pb, s.temp_path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) return fail(Failure::CannotCreate, "cannot write " + settings.path + ": " + AvError(code));
    s.packet = av().av_packet_alloc();
    s.video_stream = av().avformat_new_stream(s.format, nullptr);
    s.audio_stream = av().avformat_new_stream(s.format, nullptr);
    if (!s.packet || !s.video_stream || !s.audio_stream) return fail(Failure::WriteFailed, "out of memory");

    // Encoder instances, each with threads of its own; a first one opened
    // here gives the stream its parameters and tells at once if it fails.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // A third of the cores in instances, the threads x264 would take for
    // the machine shared among them (5 of 4 threads each on 15 cores);
    // more instances gain little and each holds its own frames in memory.
    s.encoder_count = std::clamp(cores / 3, 1, 6);
    const int budget = settings.threads > 0 ? settings.threads : cores * 3 / 2;
    s.encoder_threads = std::max(2, budget / s.encoder_count);
    std::string reason;
    AVCodecContext* first = s.OpenVideoEncoder(s.encoder_threads, reason);
    if (!first) return fail(Failure::NoEncoder, reason);
    av().avcodec_parameters_from_context(s.video_stream->codecpar, first);
    av().avcodec_free_context(&first);
    s.video_stream->time_base = s.video_time_base;
    s.video_stream->avg_frame_rate = AVRational{FrameRateNum, FrameRateDen};

    // An encoder instance lives for one run; the next takes over its frame
    // buffers (a few MB each) from the heap rather than new pages that the
    // system has to clear.
    platform::KeepFreedMemory();

    s.max_frames = std::size_t(s.encoder_count) * SegmentFrames + 16;
    for (int i = 0; i < s.encoder_count; ++i) s.encoders.emplace_back([&s] { s.EncoderLoop(); });
    s.writer = std::thread([&s] { s.WriterLoop(); });
    return true;
}

pc::Frame* Writer::NextFrame() {
    State& s = *s_;
    std::unique_lock lock(s.mutex);
    s.freed.wait(lock, [&] {
        return (!s.free_frames.empty() || s.frame_pool.size() < s.max_frames) && s.queued_bytes < MaxQueuedBytes;
    });
    if (s.free_frames.empty()) {
        s.frame_pool.push_back(std::make_unique<pc::Frame>());
        return s.frame_pool.back().get();
    }
    pc::Frame* frame = s.free_frames.back();
    s.free_frames.pop_back();
    return frame;
}

void Writer::AddFrame(pc::Frame* frame) {
    State& s = *s_;
    {
        std::lock_guard lock(s.mutex);
        const std::int64_t index = s.queued++;
        if (s.segments.empty() || index >= s.segments.back()->first + SegmentFrames) {
            if (!s.segments.empty()) s.segments.back()->closed = true;
            auto segment = std::make_unique<State::Segment>();
            segment->first = index;
            s.segments.push_back(std::move(segment));
        }
        s.segments.back()->frames.push_back(frame);
        s.queued_bytes += frame->pixels.size();
    }
    s.encoder_wake.notify_all();
}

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
        sound.after_frames = s.queued;
        s.sounds.push_back(std::move(sound));
    }
    s.writer_wake.notify_all();
}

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
    std::lock_guard lock(s_->mutex);
    return s_->error;
}

bool Writer::Finish(std::string& error) {
    State& s = *s_;
    {
        std::lock_guard lock(s.mutex);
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
        s.failure = int(Failure::CannotCreate);
        return false;
    }
    s.finished = true;
    return true;
}

}  // namespace video
