// A streaming 16-bit PCM WAV writer: the sound card's output and the music
// previews go through it. The header is patched with the real sizes on Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace util {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() { Close(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, int rate, int channels);
    // Interleaved frames of `channels` samples each.
    void Write(const std::int16_t* samples, std::size_t frames);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    std::uint32_t data_bytes_ = 0;
};

}  // namespace util
