// A video file of the display frames and the card's sound, written with
// FFmpeg's libraries on worker threads while the program runs.
//
//   .mp4  H.264 4:2:0 at constant quality (CRF) + AAC: for players and sites
//   .mkv  H.264 lossless in GBR 4:4:4 (the exact colours) + FLAC: for archives
//
// Pictures are timed by the file's frame rate (the display's own, or 60 or
// 50 Hz); sound is converted to 48 kHz. The file is written under a
// temporary name beside the asked one and renamed when it is complete, so
// the asked name never holds half a file.
//
// Threads: every call comes from one thread (the program's). Frames are
// converted and encoded on encoder threads, in runs of consecutive frames
// side by side, and written in order on a writer thread. What waits between
// them is bounded in bytes (the capture stays within MemoryBudget at any
// size): AddFrame waits while the encoders are behind, so no frame is ever
// dropped, and pictures encoded before the file's header can be written
// wait in a file beside the video once they pass their share of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace video {

enum class Container { Mp4, Mkv };

// The container a file name asks for by its extension (either case); false
// for any other name.
bool ContainerFor(const std::string& path, Container& container);

// "WxH" of an output size: 4:3 from 320 x 240 to 5760 x 4320, or 16:9 from
// 640 x 360 to 3840 x 2160 (the 4:3 picture in the middle, black at the
// sides); the width a multiple of 8 (4:3) or 32 (16:9), so the height is
// even and so are the side bars.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error);

// The display's frame rate as an exact fraction: 25.175 MHz / (800 x 449) Hz.
inline constexpr int FrameRateNum = 125875;
inline constexpr int FrameRateDen = 1796;
inline constexpr int AudioRate = 48000;

// The file's frame rate, num / den Hz: the display's own (every display
// frame once), or a rate sites and players handle well (60, 50), whose
// frames each take the newest display frame, as a window on such a screen
// does.
struct FrameRate {
    int num = FrameRateNum, den = FrameRateDen;
    bool Native() const { return num == FrameRateNum && den == FrameRateDen; }
};

// The file's frames that have begun by the end of `display_frames` display
// frames: frame k at k / rate shows the newest display frame begun by then.
std::int64_t FramesAfter(std::int64_t display_frames, FrameRate rate);

// The audio length in 48 kHz samples of `frames` display frames, rounded;
// of `frames` frames at `rate`.
std::int64_t AudioSamplesOf(std::int64_t frames);
std::int64_t AudioSamplesOf(std::int64_t frames, FrameRate rate);

// The capture's memory at most, whatever the size: the pictures waiting for
// the encoders, the encoders themselves and the encoded pictures waiting to
// be written.
inline constexpr std::size_t MemoryBudget = std::size_t(1) << 30;

// "libavformat X.Y.Z" and the others, one a line, as the program runs with them.
std::string LibraryVersions();

struct Settings {
    std::string path;
    Container container = Container::Mp4;
    int width = 1600, height = 1200;  // the file's; a 16:9 one is pillarboxed
    FrameRate rate;
    bool crt = false;  // the pictures in the CRT look (host/scaler.h), where the size allows it
    int threads = 0;  // encoder threads in all; 0: what suits the machine
    // The file's tags ("title", "artist", "date", "comment"), in order.
    std::vector<std::pair<std::string, std::string>> tags;
};

// A chapter of the file: from `start` to the next one's (the last to the
// end), in nanoseconds of the video.
struct Chapter {
    std::int64_t start = 0;
    std::string title;
};

// Why a capture failed, each its own exit status in the hosts:
//   Unavailable   FFmpeg's libraries, an encoder or a muxer are not there
//   CannotCreate  the file cannot be made where it is asked for
//   WriteFailed   writing failed: a full disk, a write error
//   OutOfMemory   the system gave no more memory
enum class Failure { Nothing, Unavailable, CannotCreate, WriteFailed, OutOfMemory };

class Writer {
public:
    Writer();
    ~Writer();  // a file not finished is removed
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the temporary file beside settings.path and opens the video
    // encoder. False with a one-line reason.
    bool Open(const Settings& settings, std::string& error);

    // The next frame of the file shows `picture`; waits while the encoders
    // are behind. A picture the same as the one before is kept once.
    void AddFrame(const pc::Frame& picture);

    // What the card played next: `frames` interleaved 16-bit frames of
    // `channels` samples at `rate` Hz.
    void AddAudio(const std::int16_t* samples, int frames, int rate, int channels);
    // The card's sound so far is complete; silence follows up to `position`
    // (48 kHz samples from the start of the video).
    void PadAudio(std::int64_t position);

    std::int64_t FramesQueued() const;
    std::int64_t FramesEncoded() const;
    Failure failure() const;    // met by a worker thread so far
    std::string Error() const;  // its one-line reason

    // Pads the sound to the length of the pictures, drains the encoders,
    // completes the file with `chapters` (in order of their start) and gives
    // it its name. False with a reason (the temporary file is then removed).
    bool Finish(const std::vector<Chapter>& chapters, std::string& error);

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace video
