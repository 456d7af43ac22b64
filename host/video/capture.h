// A video file of the display frames and the card's sound, written with
// FFmpeg's libraries on worker threads while the program runs.
//
//   .mp4  H.264 4:2:0 at constant quality (CRF) + AAC: for players and sites
//   .mkv  H.264 lossless in GBR 4:4:4 (the exact colours) + FLAC: for archives
//
// Pictures are timed by the display's own rate; sound is converted to
// 48 kHz. The file is written under a temporary name beside the asked one
// and renamed when it is complete, so the asked name never holds half a file.
//
// Threads: every call comes from one thread (the program's). Frames are
// converted and encoded on encoder threads, in runs of consecutive frames
// side by side, and written in order on a writer thread; a bounded queue
// makes NextFrame wait while the encoders are behind, so no frame is ever
// dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"

namespace video {

enum class Container { Mp4, Mkv };

// The container a file name asks for by its extension (either case); false
// for any other name.
bool ContainerFor(const std::string& path, Container& container);

// "WxH" of an output size: 4:3, even, at least 320 x 240, at most 5760 x 4320.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error);

// The display's frame rate as an exact fraction: 25.175 MHz / (800 x 449) Hz.
inline constexpr int FrameRateNum = 125875;
inline constexpr int FrameRateDen = 1796;
inline constexpr int AudioRate = 48000;

// The audio length in 48 kHz samples of `frames` display frames, rounded.
std::int64_t AudioSamplesOf(std::int64_t frames);

// "libavformat X.Y.Z" and the others, one a line, as the program runs with them.
std::string LibraryVersions();

struct Settings {
    std::string path;
    Container container = Container::Mp4;
    int width = 1600, height = 1200;
    bool crt = false;  // the pictures in the CRT look (host/scaler.h), where the size allows it
    int threads = 0;  // encoder threads in all; 0: what suits the machine
};

// Why a capture failed (each its own exit status in the hosts).
enum class Failure { Nothing, CannotCreate, NoEncoder, WriteFailed };

class Writer {
public:
    Writer();
    ~Writer();  // a file not finished is removed
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the temporary file beside settings.path and opens the video
    // encoder. False with a one-line reason.
    bool Open(const Settings& settings, std::string& error);

    // A frame buffer for pc::ScanOut; waits while the encoder is behind.
    pc::Frame* NextFrame();
    // Queues the buffer NextFrame gave as the next display frame.
    void AddFrame(pc::Frame* frame);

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
    // completes the file and gives it its name. False with a reason (the
    // temporary file is then removed).
    bool Finish(std::string& error);

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace video
