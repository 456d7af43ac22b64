#include "util/wav.h"

namespace util {
namespace {

void Put32(std::FILE* f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
}
void Put16(std::FILE* f, std::uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
}

void WriteHeader(std::FILE* f, int rate, int channels, std::uint32_t data_bytes) {
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, std::uint16_t(channels));
    Put32(f, std::uint32_t(rate));
    Put32(f, std::uint32_t(rate * channels * 2));
    Put16(f, std::uint16_t(channels * 2));
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, data_bytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    channels_ = channels;
    data_bytes_ = 0;
    rate_ = rate;
    WriteHeader(file_, rate, channels, 0);
    return true;
}

void WavWriter::Write(const std::int16_t* samples, std::size_t frames) {
    if (!file_) return;
    for (std::size_t i = 0; i < frames * std::size_t(channels_); ++i)
        Put16(file_, std::uint16_t(samples[i]));
    data_bytes_ += std::uint32_t(frames * std::size_t(channels_) * 2);
}

void WavWriter::Close() {
    if (!file_) return;
    std::fseek(file_, 0, SEEK_SET);
    WriteHeader(file_, rate_, channels_, data_bytes_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace util
