// The card's frames on their way to a live audio device during a capture.
//
// In a capture the card plays on emulated time, rendered on the program's
// thread as it goes, so the file gets every frame in step with the
// pictures. The device takes the same frames from here a little later, at
// its own pace: when it runs dry it plays silence (an underrun) and waits
// for a new pre-roll, when it lags the oldest frames are dropped. Neither
// changes what the card played.
//
// Not thread-safe: the host serializes Push and Pull (the device's lock).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace host {

class LiveAudio {
public:
    // `preroll` frames are gathered before the device gets any; at most
    // `most` frames wait.
    void Start(int channels, int preroll, int most) {
        channels_ = channels;
        preroll_ = preroll;
        most_ = std::max(most, preroll);
        samples_.clear();
        head_ = 0;
        waiting_ = true;
    }

    void Push(const std::int16_t* frames, int count) {
        samples_.insert(samples_.end(), frames, frames + std::size_t(count) * std::size_t(channels_));
        const std::size_t most = std::size_t(most_) * std::size_t(channels_);
        if (samples_.size() - head_ > most) head_ = samples_.size() - most;
        if (head_ > samples_.size() / 2) {
            samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
    }

    // Fills `count` frames. False when the frames ran out (the rest is
    // silence): an underrun. The pre-roll's silence is none.
    bool Pull(std::int16_t* out, int count) {
        const std::size_t want = std::size_t(count) * std::size_t(channels_);
        const std::size_t have = samples_.size() - head_;
        if (waiting_ && have < std::size_t(preroll_) * std::size_t(channels_)) {
            std::fill(out, out + want, std::int16_t(0));
            return true;
        }
        waiting_ = false;
        const std::size_t n = std::min(want, have);
        std::copy(samples_.begin() + std::ptrdiff_t(head_), samples_.begin() + std::ptrdiff_t(head_ + n), out);
        head_ += n;
        if (n == want) return true;
        std::fill(out + n, out + want, std::int16_t(0));
        waiting_ = true;
        return false;
    }

private:
    int channels_ = 1, preroll_ = 0, most_ = 0;
    std::vector<std::int16_t> samples_;
    std::size_t head_ = 0;
    bool waiting_ = true;
};

}  // namespace host
