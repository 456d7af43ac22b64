/*
 * Streams 16-bit samples into a WAV file and patches the sizes in its header as the data grows.
 * Open writes a header that counts no data, Write appends samples and now and then calls
 * UpdateHeader, and Close calls it a last time. The first failure during a recording goes through
 * Fail and sticks: Write then refuses samples until Open starts another recording.
 */
#include "util/wav.h"

#include <cerrno>
#include <cstring>
#include "util/bytes.h"
#include "util/files.h"

namespace util {
namespace {

// 12 bytes of RIFF and WAVE tags, 24 of format chunk and 8 of data chunk header.
constexpr std::uint32_t HeaderBytes = 44;
constexpr long RiffSizeAt = 4;
constexpr long DataSizeAt = 40;

void MakeHeader(std::uint8_t h[HeaderBytes], std::uint32_t rate, std::uint16_t channels,
                std::uint32_t data_bytes) {
    // Bytes in one frame: stereo gives 4, so 44100 Hz makes a byte rate of 176400.
    const std::uint16_t block = std::uint16_t(channels * 2);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the tag and the size field themselves, hence the 8 bytes less.
    PutLe32(h + RiffSizeAt, HeaderBytes - 8 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);  // PCM
    PutLe16(h + 22, channels);
    PutLe32(h + 24, rate);
    PutLe32(h + 28, rate * block);
    PutLe16(h + 32, block);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + DataSizeAt, data_bytes);
}

// Call this right after the failing call, before another library call can change errno.
std::string Reason() { return std::strerror(errno); }

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
    Close();
    error_.clear();
    failed_.store(false, std::memory_order_release);
    // The header's byte rate is a 32-bit field, so the product is checked in 64 bits; stereo
    // passes up to 1073741823 Hz.
    if ((channels != 1 && channels != 2) || rate <= 0 ||
        std::uint64_t(rate) * std::uint64_t(channels) * 2 > 0xFFFFFFFFu) {
        error_ = "no WAV holds " + std::to_string(channels) + " channels at " +
                 std::to_string(rate) + " Hz";
        return false;
    }
    // The header is rewritten as the file grows, so the file must seek.
    file_ = OpenForWriting(path, true);
    if (!file_) {
        error_ = errno == ESPIPE ? WavNeedsSeeking : FileErrorText(errno, path);
        return false;
    }
    block_bytes_ = std::uint32_t(channels) * 2;
    data_bytes_ = 0;
    since_header_ = 0;
    // The RIFF size (data + 36) must fit 32 bits, in whole frames.
    data_limit_ = (0xFFFFFFFFu - (HeaderBytes - 8)) / block_bytes_ * block_bytes_;
    std::uint8_t header[HeaderBytes];
    MakeHeader(header, std::uint32_t(rate), std::uint16_t(channels), 0);
    if (std::fwrite(header, 1, HeaderBytes, file_) != HeaderBytes || std::fflush(file_) != 0) {
        error_ = Reason();
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

// Keeps the first reason and ignores later ones. The text is stored before the flag is released,
// so a thread that sees Failed() return true also sees the finished text.
void WavWriter::Fail(const std::string& why) {
    if (Failed()) return;
    error_ = why;
    failed_.store(true, std::memory_order_release);
}

// Flushes the samples, then counts them in the header: the header never
// counts more than the file holds.
bool WavWriter::UpdateHeader() {
    since_header_ = 0;
    std::uint8_t riff[4], data[4];
    PutLe32(riff, HeaderBytes - 8 + data_bytes_);
    PutLe32(data, data_bytes_);
    // The chain stops at the first step that fails. The last seek matters as much as the writes:
    // without it the next samples would land just after the data size, over the sound at byte 44.
    const bool ok = std::fflush(file_) == 0 && std::fseek(file_, RiffSizeAt, SEEK_SET) == 0 &&
                    std::fwrite(riff, 1, 4, file_) == 4 &&
                    std::fseek(file_, DataSizeAt, SEEK_SET) == 0 &&
                    std::fwrite(data, 1, 4, file_) == 4 && std::fflush(file_) == 0 &&
                    std::fseek(file_, 0, SEEK_END) == 0;
    if (!ok) Fail(Reason());
    return ok;
}

bool WavWriter::Write(const std::int16_t* samples, std::size_t frames) {
    if (!file_ || Failed()) return false;
    std::uint64_t bytes = std::uint64_t(frames) * block_bytes_;
    // data_bytes_ never passes data_limit_, so the subtraction can't wrap. The limit is a multiple
    // of the frame size, so samples cut here end on a whole frame.
    const bool full = bytes > data_limit_ - data_bytes_;
    if (full) bytes = data_limit_ - data_bytes_;
    std::vector<std::uint8_t>& out = buffer_;
    out.resize(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < out.size() / 2; ++i)
        PutLe16(&out[2 * i], std::uint16_t(samples[i]));
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) {
        Fail(Reason());
        return false;
    }
    // Counted only once fwrite has taken the whole block; after a short write the header keeps the
    // earlier count.
    data_bytes_ += std::uint32_t(bytes);
    since_header_ += std::uint32_t(bytes);
    if (full) {
        // The header goes first, while the file still counts as good; if that fails, its reason is
        // the one kept.
        UpdateHeader();
        Fail("a WAV file holds at most 4 GiB of sound");
        return false;
    }
    // At 44100 Hz stereo this comes round about every 1.5 seconds of sound.
    if (since_header_ >= HeaderEveryBytes) return UpdateHeader();
    return true;
}

bool WavWriter::Close() {
    // With no file open there is nothing to finish, so a second Close repeats the verdict of the
    // first.
    if (!file_) return !Failed();
    // A failed recording still gets a header that counts what it holds.
    const bool header = UpdateHeader();
    const bool closed = std::fclose(file_) == 0;
    if (!closed) Fail(Reason());
    // Cleared even when fclose fails, since the stream can't be used after it either way.
    file_ = nullptr;
    return header && closed && !Failed();
}

}  // namespace util
