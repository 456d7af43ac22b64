// What the audio device's callbacks tell about the sound that reaches the
// speaker: when it ran dry (an underrun) and how much time the music lost.
//
// An underrun is a callback that found less sound ready than the device
// asked for, or one that came too late: the device, fed `period` frames a
// callback and holding at most two periods, played out everything it had
// before it was fed again. Either way the listener heard a gap and the music
// is that much later than it was; the window host delays the pictures by as
// much, so that they stay in step with what is heard.
#pragma once

#include <cstdint>

namespace host {

class AudioClock {
public:
    AudioClock(int rate, int period);

    // The device (re)starts: nothing is buffered, nothing is late.
    void Restart();

    // A callback at wall time `now_ns` asked for `asked` frames and the
    // source had `got`. Returns the nanoseconds of silence the listener got
    // in the music's place (0 when all is well).
    std::int64_t Callback(std::int64_t now_ns, int asked, int got);

    long Underruns() const { return underruns_; }

private:
    int rate_;
    int period_;
    bool started_ = false;
    std::int64_t last_ns_ = 0;
    double buffered_ = 0;  // frames the device still held, as far as is known
    long underruns_ = 0;
};

}  // namespace host
