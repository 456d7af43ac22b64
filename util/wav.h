// A streaming 16-bit PCM WAV writer: the sound card's output and the music
// previews go through it.
//
// The header stays true while the file grows: it is rewritten with the
// sizes of the data already on disk at least every HeaderEveryBytes, and
// finished on Close, so a recording stopped at any moment is a readable WAV
// of (nearly) all it held. A failed write, or a recording that reaches the
// format's 4 GiB, ends the recording: the file keeps what was written and
// Error() says why.
//
// Threads: Write may run on an audio thread while another thread looks at
// Failed(); Open and Close run while no Write can.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace util {

// Why a WAV is not written into a pipe or onto a terminal.
inline constexpr const char* WavNeedsSeeking =
    "a WAV file needs a file that can seek, not a pipe or a terminal";

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False when the file cannot be created or the format is not one a WAV
    // can hold (1 or 2 channels, 1 Hz up to 4 GHz); Error() says which. The
    // open never waits for a reader of a FIFO, and a file that cannot seek
    // (a pipe, a terminal) is refused before anything is written.
    bool Open(const std::string& path, int rate, int channels);
    // Interleaved frames of `channels` samples each. False once the
    // recording has failed (nothing more is written).
    bool Write(const std::int16_t* samples, std::size_t frames);
    // Finishes the header and closes the file; false when the file is not
    // complete (a write failed now or before).
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Why Open, Write or Close failed; read it after one of them has (or
    // Failed() has said so), never while a Write may run.
    const std::string& Error() const { return error_; }

    // Bytes of samples between two rewrites of the header.
    static constexpr std::uint32_t HeaderEveryBytes = 256 * 1024;

private:
    void Fail(const std::string& why);
    bool UpdateHeader();

    std::FILE* file_ = nullptr;
    std::uint32_t block_bytes_ = 0;  // bytes a frame
    std::uint32_t data_bytes_ = 0;
    std::uint32_t data_limit_ = 0;  // most data bytes the header can count
    std::uint32_t since_header_ = 0;
    std::vector<std::uint8_t> buffer_;  // little-endian samples of one Write
    std::string error_;
    std::atomic<bool> failed_{false};
};

}  // namespace util
