// What the audio device's callbacks tell about the sound that reaches the
// speaker: when it ran dry (an underrun) and how far the music has fallen
// behind the wall clock.
//
// A device plays `rate` frames a second and is fed `period` frames a
// callback. Since it started, it cannot have played more than it was fed;
// when the wall clock says it should have played more, the music reached
// the listener that much later: the device ran dry (a callback that came
// too late for what it held), or the source had less ready than asked for,
// or the device itself plays slower than the wall clock. The window host
// holds the pictures back by as much, so that they stay in step with what
// is heard. An underrun is a callback that found more than half a period
// missing, or a source that fell short.
#pragma once

#include <cstdint>

namespace host {

class AudioClock {
public:
    AudioClock(int rate, int period);

    // The device (re)starts: nothing fed, nothing late.
    void Restart();

    // A callback at wall time `now_ns` asked for `asked` frames and the
    // source had `got`. Returns the nanoseconds by which the music fell
    // further behind (0 when all is well).
    std::int64_t Callback(std::int64_t now_ns, int asked, int got);

    long Underruns() const { return underruns_; }

private:
    int rate_;
    int period_;
    bool started_ = false;
    std::int64_t start_ns_ = 0;  // when the device would have begun, had it never fallen behind
    double fed_ = 0;             // frames fed since
    long underruns_ = 0;
};

}  // namespace host
