/*
 * Works out when to wake and whether a refresh takes a picture, and holds up to eight pictures
 * until they fall due. The clock is always passed in. The schedule counts nanoseconds and the ring
 * emulated picoseconds, so a caller has to convert between them.
 */
#include "host/present.h"

#include <algorithm>
#include <utility>

namespace host {

PresentSchedule::PresentSchedule(PresentRate rate, Nanoseconds refresh, Nanoseconds origin)
    : rate_(rate), refresh_(std::max<Nanoseconds>(refresh, 1)), origin_(origin) {}

namespace {

// The number of the last refresh at or before `t` (floor division).
std::int64_t TickAt(Nanoseconds t, Nanoseconds origin, Nanoseconds period) {
    const Nanoseconds d = t - origin;
    // Plain division rounds towards zero: with a period of 10, d = -1 would give 0, where this
    // gives -(10 / 10) = -1.
    return d >= 0 ? d / period : -((-d + period - 1) / period);
}

}  // namespace

Nanoseconds PresentSchedule::NextWake(Nanoseconds now, Nanoseconds next_due) const {
    const Nanoseconds next_refresh = origin_ + (TickAt(now, origin_, refresh_) + 1) * refresh_;
    if (rate_ == PresentRate::Host) return next_refresh;
    // An overdue picture gives `now`; Never is cut to one period ahead.
    return std::min(std::max(next_due, now), now + refresh_);
}

bool PresentSchedule::Refresh(Nanoseconds now) {
    if (rate_ == PresentRate::Dos) return true;
    const std::int64_t tick = TickAt(now, origin_, refresh_);
    // Starting from -1, this also refuses times before `origin_`.
    if (tick <= last_tick_) return false;
    last_tick_ = tick;
    return true;
}

void FrameRing::Put(const pc::Frame& frame, pc::Picoseconds time) {
    Slot& slot = slots_[next_++ % Size];
    if (slot.waiting) ++dropped_;  // the ring ran full: the oldest goes
    slot.frame = frame;  // into the slot's own buffer, which it keeps
    slot.time = time;
    slot.waiting = true;
}

bool FrameRing::TakeNewestDue(pc::Picoseconds now, pc::Frame& out) {
    Slot* newest = nullptr;
    for (Slot& slot : slots_) {
        if (!slot.waiting || slot.time > now) continue;
        // Slots are not in time order once the ring wraps, so all are compared. Of equal times the
        // first slot stays.
        if (newest && newest->time < slot.time) {
            newest->waiting = false;
            ++dropped_;
        } else if (newest) {
            slot.waiting = false;
            ++dropped_;
            continue;
        }
        newest = &slot;
    }
    if (!newest) return false;
    std::swap(newest->frame, out);
    newest->waiting = false;
    return true;
}

pc::Picoseconds FrameRing::NextDue() const {
    pc::Picoseconds due = std::numeric_limits<pc::Picoseconds>::max();
    for (const Slot& slot : slots_)
        if (slot.waiting) due = std::min(due, slot.time);
    return due;
}

}  // namespace host
