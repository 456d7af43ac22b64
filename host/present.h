// When the window shows which picture. The rule of the window host's
// presentation thread, kept apart from the clock and the window so that a
// test can run it against a made-up display.
//
// The emulation runs a little ahead of what is seen (by the audio output's
// latency, so that a picture and its sound meet at the viewer) and puts each
// new picture into a FrameRing with the emulated time it belongs to. The
// presentation thread wakes when the PresentSchedule says and shows the
// newest picture that has fallen due: at every display refresh (host rate),
// or as soon as each picture falls due (DOS rate, for displays that follow
// the program's own 70 Hz). Pictures that are overtaken are dropped; time
// is never dropped.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "pc/machine.h"

namespace host {

enum class PresentRate { Host, Dos };

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds Never = std::numeric_limits<Nanoseconds>::max();

class PresentSchedule {
public:
    // `refresh`: the display's refresh period; refreshes fall at `origin`
    // plus whole periods.
    PresentSchedule(PresentRate rate, Nanoseconds refresh, Nanoseconds origin = 0);

    // When to wake after `now`. `next_due`: when the oldest picture not yet
    // shown falls due (Never when none waits). Wakes at least once a
    // refresh period, so the window's events are looked at.
    Nanoseconds NextWake(Nanoseconds now, Nanoseconds next_due) const;

    // At `now`: does the display take a picture? At host rate once per
    // refresh period (the first call after each refresh), at DOS rate always.
    bool Refresh(Nanoseconds now);

    Nanoseconds Period() const { return refresh_; }

private:
    PresentRate rate_;
    Nanoseconds refresh_;
    Nanoseconds origin_;
    std::int64_t last_tick_ = -1;
};

// The last few pictures of the emulation with the emulated time each belongs
// to. Not locked: the window host guards it with its own mutex.
class FrameRing {
public:
    // A copy of `frame`, shown from emulated time `time` on.
    void Put(const pc::Frame& frame, pc::Picoseconds time);

    // The newest picture due by emulated time `now` that is newer than the
    // last one taken, swapped into `out` (which gives the ring its buffer);
    // false when there is none. Older due pictures are dropped.
    bool TakeNewestDue(pc::Picoseconds now, pc::Frame& out);

    // The emulated time the oldest picture not yet taken falls due at, or
    // the largest time when none waits.
    pc::Picoseconds NextDue() const;

    // How many pictures were overtaken before they were shown.
    std::uint64_t Dropped() const { return dropped_; }

private:
    struct Slot {
        pc::Frame frame;
        pc::Picoseconds time = 0;
        bool waiting = false;
    };
    static constexpr std::size_t Size = 8;
    std::array<Slot, Size> slots_;
    std::uint64_t next_ = 0;  // serial of the next Put; slot = serial % Size
    std::uint64_t dropped_ = 0;
};

}  // namespace host
