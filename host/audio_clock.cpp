#include "host/audio_clock.h"

#include <algorithm>

namespace host {

AudioClock::AudioClock(int rate, int period) : rate_(std::max(rate, 1)), period_(std::max(period, 1)) {}

void AudioClock::Restart() { started_ = false; }

std::int64_t AudioClock::Callback(std::int64_t now_ns, int asked, int got) {
    if (!started_) {
        started_ = true;
        start_ns_ = now_ns;
        fed_ = 0;
    }
    // Frames the device should have played by now, less those it was given.
    double missing = double(now_ns - start_ns_) * rate_ / 1e9 - fed_;
    // A device that asks ahead (filling its buffers, or playing faster than
    // the wall clock) is not ahead in time: it goes on from four periods.
    if (missing < -4.0 * period_) {
        start_ns_ -= std::int64_t((-4.0 * period_ - missing) * 1e9 / rate_);
        missing = -4.0 * period_;
    }
    bool underrun = missing > 0.5 * period_;
    const std::int64_t device_late_ns = std::int64_t(std::max(missing, 0.0) * 1e9 / rate_);
    start_ns_ += device_late_ns;  // the device goes on from here
    // The frames the source could not fill are played as silence: the
    // device keeps its time, the music falls behind.
    const int short_frames = got < asked ? asked - std::max(got, 0) : 0;
    if (short_frames > 0) underrun = true;
    if (underrun) ++underruns_;
    fed_ += asked;
    return device_late_ns + std::int64_t(double(short_frames) * 1e9 / rate_);
}

}  // namespace host
