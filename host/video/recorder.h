// --video FILE: what both hosts call to capture a run as a video file.
//
// The video starts at the first retrace; every retrace adds its picture
// (at --video-rate 60 or 50, the file's frames take the newest picture
// begun by their time). The card's sound goes in on the same timeline
// (emulated time), and the time it does not play is silence, so the sound
// stays in step with the pictures whatever the host's own audio device
// does. When the program ends by itself, its last screen (the exit screen,
// a message) stays for --video-hold seconds, with silence. The parts the
// trace names become the file's chapters and the progress line's. A stop
// signal ends the program in order (host/outputs.h), and the file keeps
// what was captured; a write that fails is a lost output and ends the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/video/capture.h"
#include "pc/machine.h"

namespace host {

// The name a viewer reads for a part the trace names by its Run function
// (the chapters', the progress line's); an unknown one keeps its own.
std::string PartTitle(const std::string& run);

class VideoRecorder {
public:
    VideoRecorder();
    ~VideoRecorder();

    // Opens the file when the options ask for one. False after one line on
    // stderr, with the exit status the host returns in `status`.
    bool Open(const Options& options, int& status);
    bool Active() const { return writer_ != nullptr; }

    // At every retrace: the picture of this frame, the progress line, and
    // the end of the run after a failed write.
    void AtRetrace(std::uint64_t frame, const pc::Frame& picture);
    // Trace events at display frame `frame` name the parts: the chapters
    // and the part the progress line shows.
    void OnTrace(std::uint64_t frame, const std::string& event);
    // Before a line of the host's own on stderr: the progress line goes.
    void ClearProgress();

    // The card starts playing `rate` Hz with `channels` at pc::Now(); the
    // frames it plays follow in order; it stops at pc::Now().
    void AudioOpened(int rate, int channels);
    void AddAudio(const std::int16_t* samples, int frames);
    void AudioClosed();

    // After the program ended with `status`: the screen it left, held for
    // --video-hold seconds, unless the run was stopped (a signal, a lost
    // output, a key that never came).
    void HoldTheLastScreen(const pc::Frame& picture, int status);

    // After the program ended: completes the file. Returns the exit status:
    // `status` (the program's), or the capture's own after a failure. A
    // capture that got no picture writes no file and is a lost output.
    int Finish(int status);

private:
    std::int64_t AudioPosition(pc::Picoseconds t) const;
    std::int64_t VideoNs(std::uint64_t after_frame) const;
    void Add(const pc::Frame& picture, std::int64_t until);
    void Progress(bool last);
    int FailureStatus(video::Failure failure) const;

    std::unique_ptr<video::Writer> writer_;
    std::string path_, program_;
    video::FrameRate rate_;
    std::int64_t hold_frames_ = 0;
    bool started_ = false;
    pc::Picoseconds origin_ = 0;  // emulated time of the first frame
    std::uint64_t first_frame_ = 0;
    std::uint64_t frame_ = 0;
    std::int64_t display_frames_ = 0;  // retraces captured
    std::int64_t frames_ = 0;          // frames of the file added
    bool card_open_ = false;
    int card_rate_ = 0, card_channels_ = 0;
    pc::Picoseconds card_start_ = 0;
    std::int64_t card_frames_ = 0;  // frames the card played since it opened
    std::string part_;
    std::vector<video::Chapter> chapters_;
    std::int64_t after_parts_ = -1;  // where the last part returned, when none followed
    bool lost_ = false;
    bool progress_ = false, shown_ = false;
    std::chrono::steady_clock::time_point wall_start_, last_progress_;
};

}  // namespace host
