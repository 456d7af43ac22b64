/*
 * Captures a program run into a video file through a video::Writer, on a timeline that starts at
 * the first retrace. Open creates the writer; without one, the retrace, sound and finishing calls
 * return at once. Each retrace brings the file up to the frame count due by then, while sound
 * positions come from emulated time measured from the same origin. Trace events collect chapters,
 * which Finish hands to the writer. After the program ends, HoldTheLastScreen must come before
 * Finish, since Finish releases the writer.
 */
#include "host/video/recorder.h"

#include "host/echo.h"
#include "host/outputs.h"
#include "util/platform.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace host {
namespace {

// FFmpeg's libraries, or an encoder in them, missing (sysexits'
// "unavailable"); the system out of memory for the capture ("OS error").
constexpr int NoEncoderStatus = 69;
constexpr int NoMemoryStatus = 71;

// Minutes, seconds and hundredths, cut off rather than rounded: 1000 frames at 60 a second are
// 1666 hundredths, shown as 0:16.66. Minutes run on past 59.
std::string VideoTime(std::int64_t frames, video::FrameRate rate) {
    const std::int64_t centis = frames * rate.den * 100 / rate.num;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(centis / 6000),
                  static_cast<long long>(centis / 100 % 60), static_cast<long long>(centis % 100));
    return text;
}

// The parts by the Run names the trace gives them, in the order they play.
struct Part {
    const char* run;
    const char* title;
};
// Looked up by exact name; a part without a row here is shown under its Run name.
constexpr Part Parts[] = {
    {"RunStarfieldIntro", "Starfield intro"},   {"RunObjectPart", "Shaded 3D object"},
    {"RunGradientRotozoom", "Gradient and rotozoomer"}, {"RunRipplePicture", "Rippling picture"},
    {"RunCredits", "Credits"},                 {"RunClosingPicture", "Closing picture"},
};
// What comes before the first part and after the last.
constexpr const char* BeforeTheParts = "Sound menu";
constexpr const char* AfterTheParts = "Exit screen";

// The file's tags: the program, its makers, the day of the capture, and
// how it was made.
std::vector<std::pair<std::string, std::string>> Tags(const Options& o, const video::Settings& s) {
    // The day of the capture in UTC, as ISO 8601 writes it.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()), unsigned(day.day()));
    char rate[64];
    if (s.rate.Native())
        std::snprintf(rate, sizeof rate, "every display frame at %.3f Hz", double(s.rate.num) / s.rate.den);
    else
        std::snprintf(rate, sizeof rate, "%d frames a second from the display's %.3f Hz", s.rate.num / s.rate.den,
                      double(video::FrameRateNum) / video::FrameRateDen);
    const std::string size =
        std::to_string(s.width) + "x" + std::to_string(s.height) + (s.crt ? " in the CRT look" : "");
    return {{"title", o.program_name == "secret" ? "Veldra: the hidden part" : "Veldra"},
            {"artist", VELDRA_DEVELOPER},
            {"date", date},
            {"comment", "Captured by " + o.program_name + " " + VELDRA_VERSION + " with --video: " + size + ", " +
                            rate + ", the sound card's own sound at 48 kHz"}};
}

}  // namespace

// Falls back to the given name, so a new part still gets a chapter and a progress label.
std::string PartTitle(const std::string& run) {
    for (const Part& part : Parts)
        if (run == part.run) return part.title;
    return run;
}

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() = default;

// Without a video path this succeeds and leaves writer_ null, which is what marks the recorder
// inactive. A failed open leaves it null too, as the writer is kept only after it has opened.
bool VideoRecorder::Open(const Options& options, int& status) {
    if (options.video_path.empty()) return true;
    video::Settings settings;
    settings.path = options.video_path;
    video::ContainerFor(options.video_path, settings.container);
    settings.width = options.video_width;
    settings.height = options.video_height;
    if (options.video_rate) settings.rate = {options.video_rate, 1};
    settings.crt = options.video_look == Look::Crt && LookFor(Look::Crt, settings.height) == Look::Crt;
    if (options.video_look == Look::Crt && !settings.crt)
        std::cerr << options.program_name << ": the CRT look needs a video of at least " << 200 * CrtLeastLines
                  << " lines (" << settings.height << " here); the video is sharp\n";
    // Comes after size, rate and look are settled, because the comment tag describes them.
    settings.tags = Tags(options, settings);
    auto writer = std::make_unique<video::Writer>();
    std::string error;
    if (!writer->Open(settings, error)) {
        std::cerr << options.program_name << ": " << OneLine(error) << "\n";
        status = FailureStatus(writer->failure());
        return false;
    }
    writer_ = std::move(writer);
    rate_ = settings.rate;
    // The hold time becomes a count of file frames, rounded to nearest: 3000 ms at 60 frames a
    // second is 180.
    hold_frames_ = std::llround(double(options.video_hold_ms) / 1000 * rate_.num / rate_.den);
    path_ = options.video_path;
    program_ = options.program_name;
    progress_ = platform::IsTerminal(2);
    wall_start_ = last_progress_ = std::chrono::steady_clock::now();
    return true;
}

int VideoRecorder::FailureStatus(video::Failure failure) const {
    switch (failure) {
        case video::Failure::CannotCreate: return CannotCreateStatus;
        case video::Failure::Unavailable: return NoEncoderStatus;
        case video::Failure::OutOfMemory: return NoMemoryStatus;
        default: return OutputLostStatus;
    }
}

// The sample position on the video's timeline, rounded to nearest: 1 ms after the origin is 48 at
// 48 kHz. Times up to the origin give 0. The product needs 128 bits, since picoseconds times 48000
// passes the 64-bit range after about 192 seconds.
std::int64_t VideoRecorder::AudioPosition(pc::Picoseconds t) const {
    if (t <= origin_) return 0;
    return std::int64_t((__int128(t - origin_) * video::AudioRate + pc::PsPerSecond / 2) / pc::PsPerSecond);
}

// The video's time, in nanoseconds, of what the program shows after
// display frame `after_frame` (the first frame of a part entered there).
std::int64_t VideoRecorder::VideoNs(std::uint64_t after_frame) const {
    // Adding 1 before comparing avoids an unsigned subtraction below zero. If the first captured
    // frame is 10, an event after frame 9 is at time 0 and one after frame 69 has 60 display
    // frames before it.
    if (!started_ || after_frame + 1 < first_frame_) return 0;
    const std::int64_t frames = video::FramesAfter(std::int64_t(after_frame + 1 - first_frame_), rate_);
    return std::int64_t(__int128(frames) * rate_.den * 1000000000 / rate_.num);
}

// Frames of the file showing `picture` until there are `until` of them.
void VideoRecorder::Add(const pc::Frame& picture, std::int64_t until) {
    // `until` is a total, not an amount to add: when the file already has that many frames the
    // picture is left out, and when it is two short the picture goes in twice.
    for (; frames_ < until; ++frames_) writer_->AddFrame(picture);
}

void VideoRecorder::AtRetrace(std::uint64_t frame, const pc::Frame& picture) {
    if (!writer_) return;
    if (!started_) {
        started_ = true;
        // The origin for sound and the first frame for chapters are taken at the same retrace,
        // which keeps both on one timeline.
        origin_ = pc::Now();
        first_frame_ = frame;
    }
    frame_ = frame;
    // lost_ makes sure the failure is reported once, although retraces may go on arriving before
    // the run ends.
    if (writer_->failure() != video::Failure::Nothing && !lost_) {
        lost_ = true;  // the run ends
        ClearProgress();
        LoseOutput(writer_->Error());
    }
    // Silence while the card is silent, a frame at a time, so the file's
    // streams stay interleaved.
    if (!card_open_) writer_->PadAudio(AudioPosition(pc::Now()));
    // The count is raised first, so the total asked for includes this picture's own display time.
    Add(picture, video::FramesAfter(++display_frames_, rate_));
    Progress(false);
}

void VideoRecorder::OnTrace(std::uint64_t frame, const std::string& event) {
    // rfind with position 0 tests for a prefix; substr(6) then drops "enter " and leaves the Run
    // name.
    if (event.rfind("enter ", 0) == 0) {
        part_ = PartTitle(event.substr(6));
        const std::int64_t start = VideoNs(frame);
        // Covers the stretch before the first part, and is left out when that part starts at time
        // 0.
        if (chapters_.empty() && start > 0) chapters_.push_back({0, BeforeTheParts});
        chapters_.push_back({start, part_});
        // A part that follows cancels the end noted by the last return, so just the final return
        // yields the exit screen chapter.
        after_parts_ = -1;
    } else if (event.rfind("return ", 0) == 0) {
        part_.clear();
        after_parts_ = VideoNs(frame);
    }
}

void VideoRecorder::HoldTheLastScreen(const pc::Frame& picture, int status) {
    if (!writer_ || !started_ || lost_ || hold_frames_ == 0) return;
    if (StopSignal() != 0 || OutputLost() || status == GaveUpStatus) return;
    if (after_parts_ >= 0) part_ = AfterTheParts;
    // Frames go in by batches of up to 64, so a failed write stops the hold early and the progress
    // line keeps moving. A hold of 180 frames is added as 64, 64 and 52.
    const std::int64_t until = frames_ + hold_frames_;
    while (frames_ < until && writer_->failure() == video::Failure::Nothing) {
        Add(picture, std::min(until, frames_ + 64));
        Progress(false);
    }
}

void VideoRecorder::AudioOpened(int rate, int channels) {
    if (!writer_) return;
    // Fills the silence up to the moment the card starts; from then on the retraces stop padding
    // and the card's own samples carry the sound.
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
    // Before the first picture whole blocks are dropped, yet still counted in card_frames_,
    // because the skip below is measured from the card's start.
    if (!started_) {
        skip = frames;
    } else if (card_start_ < origin_) {
        // Rounded up, so a sample that began before the first picture is dropped too. A card
        // opened 10 ms earlier at 44100 Hz has 441 frames to lose: with 300 already counted, a
        // block of 256 skips 141 and passes on 115.
        const std::int64_t before = std::int64_t(
            (__int128(origin_ - card_start_) * card_rate_ + pc::PsPerSecond - 1) / pc::PsPerSecond);
        skip = std::clamp<std::int64_t>(before - card_frames_, 0, frames);
    }
    card_frames_ += frames;
    // Samples are interleaved, so skipping a frame means stepping over one sample per channel.
    if (skip < frames)
        writer_->AddAudio(samples + skip * card_channels_, int(frames - skip), card_rate_, card_channels_);
}

void VideoRecorder::AudioClosed() {
    if (!writer_ || !card_open_) return;
    card_open_ = false;
    // Pads up to the closing time if the card delivered less than it should have lasted; after
    // that the retraces add the silence.
    if (started_) writer_->PadAudio(AudioPosition(pc::Now()));
}

void VideoRecorder::Progress(bool last) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most two updates a second, except for the last line, which is printed whatever the time.
    if (!last && now - last_progress_ < std::chrono::milliseconds(500)) return;
    last_progress_ = now;
    const std::int64_t written = writer_->FramesEncoded();
    const double wall = std::chrono::duration<double>(now - wall_start_).count();
    // Seconds of video per second of wall time: 1200 frames at 60 a second, written in 10 seconds,
    // give 2.0.
    const double speed = wall > 0 ? double(written) * rate_.den / rate_.num / wall : 0;
    char line[160];
    // The cursor goes back to the line's start, so a message of the host's
    // after ClearProgress takes the line.
    std::snprintf(line, sizeof line, "\x1b[Kframe %llu  %s  %s written  %.1fx real time",
                  static_cast<unsigned long long>(frame_), part_.empty() ? "-" : part_.c_str(),
                  VideoTime(written, rate_).c_str(), speed);
    std::cerr << line << (last ? "\n" : "\r") << std::flush;
    shown_ = !last;
}

void VideoRecorder::ClearProgress() {
    // The cursor already stands at the start of the progress line, so erasing to the line's end is
    // enough.
    if (!shown_) return;
    std::cerr << "\x1b[K" << std::flush;
    shown_ = false;
}

int VideoRecorder::Finish(int status) {
    if (!writer_) return status;
    // The writer is released without being finished, and the program's status goes back unchanged;
    // the loss is reported through LoseOutput.
    if (!started_) {
        // Asked for and never made: a lost output, as an unreached --shot is.
        writer_.reset();
        ClearProgress();
        LoseOutput(Shown(path_) + " not written: the program showed no picture");
        return status;
    }
    if (after_parts_ >= 0) chapters_.push_back({after_parts_, AfterTheParts});
    std::string error;
    const bool ok = writer_->Finish(chapters_, error);
    // Runs after the writer has finished, so the closing line shows the final count, and before
    // the reset, because Progress reads the writer.
    Progress(true);
    // Failure and frame count are read here because the writer is gone after the next step.
    const video::Failure failure = writer_->failure();
    const std::int64_t frames = writer_->FramesQueued();
    writer_.reset();
    if (!ok) {
        // A loss already reported at a retrace is not reported again, but its exit status still
        // replaces the program's.
        if (!lost_) LoseOutput(error);
        return FailureStatus(failure);
    }
    if (StopSignal() != 0)
        std::cerr << program_ << ": stopped; " << Shown(path_) << " holds the " << frames << " frames shown\n";
    return status;
}

}  // namespace host
