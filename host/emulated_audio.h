// The sound card's music made as emulated time passes, where no device's
// clock takes it: always in the headless host; in the window when there is
// no audio output, or for a video. It comes in blocks of at most 4096 frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace host {

class EmulatedAudio {
public:
    using Pull = int (*)(std::int16_t*, int);

    // The card's output starts now.
    void Open(Pull pull, int rate, int channels) {
        pull_ = pull;
        rate_ = rate;
        channels_ = channels;
        made_ = 0;
        start_ = pc::Now();
    }
    void Close() { pull_ = nullptr; }
    bool IsOpen() const { return pull_ != nullptr; }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }

    // Makes all that is due by emulated time `now`, handing each block to
    // `use(samples, frames)`.
    template <typename Use>
    void MakeUntil(pc::Picoseconds now, Use use) {
        if (!pull_) return;
        const std::int64_t due = std::int64_t((now - start_) * rate_ / pc::PsPerSecond);
        while (made_ < due) {
            const int frames = int(std::min<std::int64_t>(due - made_, 4096));
            buffer_.assign(std::size_t(frames) * std::size_t(channels_), 0);
            pull_(buffer_.data(), frames);
            use(buffer_.data(), frames);
            made_ += frames;
        }
    }

private:
    Pull pull_ = nullptr;
    int rate_ = 0, channels_ = 0;
    std::int64_t made_ = 0;  // frames
    pc::Picoseconds start_ = 0;
    std::vector<std::int16_t> buffer_;
};

}  // namespace host
