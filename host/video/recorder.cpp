#include "host/video/recorder.h"

#include "host/echo.h"
#include "host/outputs.h"
#include "util/platform.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace host {
namespace {

// An encoder missing from the installed libraries (sysexits' "unavailable").
constexpr int NoEncoderStatus = 69;

std::string VideoTime(std::int64_t frames) {
    const std::int64_t centis = frames * video::FrameRateDen * 100 / video::FrameRateNum;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(centis / 6000),
                  static_cast<long long>(centis / 100 % 60), static_cast<long long>(centis % 100));
    return text;
}

}  // namespace

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::Open(const Options& options, int& status) {
    if (options.video_path.empty()) return true;
    video::Settings settings;
    settings.path = options.video_path;
    video::ContainerFor(options.video_path, settings.container);
    settings.width = options.video_width;
    settings.height = options.video_height;
    settings.crt = options.video_look == Look::Crt && LookFor(Look::Crt, settings.height) == Look::Crt;
    if (options.video_look == Look::Crt && !settings.crt)
        std::cerr << options.program_name << ": the CRT look needs a video of at least " << 200 * CrtLeastLines
                  << " lines (" << settings.height << " here); the video is sharp\n";
    auto writer = std::make_unique<video::Writer>();
    std::string error;
    if (!writer->Open(settings, error)) {
        std::cerr << options.program_name << ": " << OneLine(error) << "\n";
        status = FailureStatus(writer->failure());
        return false;
    }
    writer_ = std::move(writer);
    path_ = options.video_path;
    program_ = options.program_name;
    progress_ = platform::IsTerminal(2);
    wall_start_ = last_progress_ = std::chrono::steady_clock::now();
    return true;
}

int VideoRecorder::FailureStatus(video::Failure failure) const {
    switch (failure) {
        case video::Failure::CannotCreate: return CannotCreateStatus;
        case video::Failure::NoEncoder: return NoEncoderStatus;
        default: return OutputLostStatus;
    }
}

std::int64_t VideoRecorder::AudioPosition(pc::Picoseconds t) const {
    if (t <= origin_) return 0;
    return std::int64_t((__int128(t - origin_) * video::AudioRate + pc::PsPerSecond / 2) / pc::PsPerSecond);
}

void VideoRecorder::AtRetrace(std::uint64_t frame, const pc::Frame& picture) {
    if (!writer_) return;
    if (!started_) {
        started_ = true;
        origin_ = pc::Now();
    }
    frame_ = frame;
    if (writer_->failure() != video::Failure::Nothing && !lost_) {
        lost_ = true;  // the run ends
        ClearProgress();
        LoseOutput(writer_->Error());
    }
    // Silence while the card is silent, a frame at a time, so the file's
    // streams stay interleaved.
    if (!card_open_) writer_->PadAudio(AudioPosition(pc::Now()));
    pc::Frame* copy = writer_->NextFrame();
    *copy = picture;
    writer_->AddFrame(copy);
    Progress(false);
}

void VideoRecorder::OnTrace(const std::string& event) {
    if (event.rfind("enter ", 0) == 0) part_ = event.substr(6);
    else if (event.rfind("return ", 0) == 0) part_.clear();
}

void VideoRecorder::AudioOpened(int rate, int channels) {
    if (!writer_) return;
    if (started_) writer_->PadAudio(AudioPosition(pc::Now()));
    card_open_ = true;
    card_rate_ = rate;
    card_channels_ = channels;
    card_start_ = pc::Now();
    card_frames_ = 0;
}

void VideoRecorder::AddAudio(const std::int16_t* samples, int frames) {
    if (!writer_ || !card_open_ || frames <= 0) return;
    // Frames the card played before the first picture are not in the video.
    std::int64_t skip = 0;
    if (!started_) {
        skip = frames;
    } else if (card_start_ < origin_) {
        const std::int64_t before = std::int64_t(
            (__int128(origin_ - card_start_) * card_rate_ + pc::PsPerSecond - 1) / pc::PsPerSecond);
        skip = std::clamp<std::int64_t>(before - card_frames_, 0, frames);
    }
    card_frames_ += frames;
    if (skip < frames)
        writer_->AddAudio(samples + skip * card_channels_, int(frames - skip), card_rate_, card_channels_);
}

void VideoRecorder::AudioClosed() {
    if (!writer_ || !card_open_) return;
    card_open_ = false;
    if (started_) writer_->PadAudio(AudioPosition(pc::Now()));
}

void VideoRecorder::Progress(bool last) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - last_progress_ < std::chrono::milliseconds(500)) return;
    last_progress_ = now;
    const std::int64_t written = writer_->FramesEncoded();
    const double wall = std::chrono::duration<double>(now - wall_start_).count();
    const double speed = wall > 0 ? double(written) * video::FrameRateDen / video::FrameRateNum / wall : 0;
    char line[160];
    // The cursor goes back to the line's start, so a message of the host's
    // after ClearProgress takes the line.
    std::snprintf(line, sizeof line, "\x1b[Kframe %llu  %s  %s written  %.1fx real time",
                  static_cast<unsigned long long>(frame_), part_.empty() ? "-" : part_.c_str(),
                  VideoTime(written).c_str(), speed);
    std::cerr << line << (last ? "\n" : "\r") << std::flush;
    shown_ = !last;
}

void VideoRecorder::ClearProgress() {
    if (!shown_) return;
    std::cerr << "\x1b[K" << std::flush;
    shown_ = false;
}

int VideoRecorder::Finish(int status) {
    if (!writer_) return status;
    if (!started_) {
        // Asked for and never made: a lost output, as an unreached --shot is.
        writer_.reset();
        ClearProgress();
        LoseOutput(Shown(path_) + " not written: the program showed no picture");
        return status;
    }
    std::string error;
    const bool ok = writer_->Finish(error);
    Progress(true);
    const video::Failure failure = writer_->failure();
    const std::int64_t frames = writer_->FramesQueued();
    writer_.reset();
    if (!ok) {
        if (!lost_) LoseOutput(error);
        return FailureStatus(failure);
    }
    if (StopSignal() != 0)
        std::cerr << program_ << ": stopped; " << Shown(path_) << " holds the " << frames << " frames shown\n";
    return status;
}

}  // namespace host
