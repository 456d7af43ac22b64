#include "host/audio_clock.h"

#include <algorithm>

namespace host {

AudioClock::AudioClock(int rate, int period) : rate_(std::max(rate, 1)), period_(std::max(period, 1)) {}

void AudioClock::Restart() {
    started_ = false;
    buffered_ = 0;
}

std::int64_t AudioClock::Callback(std::int64_t now_ns, int asked, int got) {
    double silent_frames = 0;
    if (started_) {
        buffered_ -= double(now_ns - last_ns_) * rate_ / 1e9;
        // Half a period of slack for a callback that wakes a little late.
        if (buffered_ < -0.5 * period_) silent_frames += -buffered_;
        buffered_ = std::max(buffered_, 0.0);
    }
    started_ = true;
    last_ns_ = now_ns;
    // The frames the source could not fill are played as silence.
    if (got < asked) silent_frames += asked - std::max(got, 0);
    if (silent_frames > 0) ++underruns_;
    buffered_ = std::min(buffered_ + asked, 2.0 * period_);
    return std::int64_t(silent_frames * 1e9 / rate_);
}

}  // namespace host
