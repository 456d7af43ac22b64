// Beam timing and input status register 1 (port 0x3DA): bit 3 during the
// vertical sync, bit 0 during any blanking (the last 160 dots of a picture
// line, and the whole vertical blank from line 400).
//
// A read reports the bits at its moment, then moves the clock to the next
// change of either bit, so polling loops cost a few hundred reads a frame
// and always end.
//
// Quick reads: inside the picture lines, a read made while nothing is
// pending (SomethingPending) whose bits change before the next event only
// moves the beam and the clock; it gives what a full read would, without
// its interrupt point. Whether a read may be quick is decided from the
// machine's state at the read itself, so no other entry has to keep it.
#include "pc/state.h"

namespace pc::detail {

namespace {

// The start of the frame holding `t`. Frames start at multiples of
// FramePs; the next retrace (always ahead of the clock) names the frame
// without a 128-bit division.
Picoseconds FrameStart(Picoseconds t) {
    Picoseconds start = machine.clock.next_retrace - Picoseconds(RetraceStartLine) * LinePs;
    if (start > t) start -= FramePs;
    if (start > t || t - start >= FramePs) start = t - t % FramePs;
    return start;
}

void LocateBeam(Beam& beam, Picoseconds t) {
    const Picoseconds frame_start = FrameStart(t);
    beam.line = int(std::int64_t(t - frame_start) / std::int64_t(LinePs));
    beam.line_start = frame_start + Picoseconds(beam.line) * LinePs;
    // Only picture lines have a picture part; the vertical blank is blank
    // throughout, and the first line after it starts with its picture.
    beam.past_picture = beam.line < ActiveLines && t - beam.line_start >= ActiveEndPs;
    beam.valid_at = t;
}

// Moves the beam to the next change of either status bit; returns its time.
// Outside the picture lines the horizontal flag is left as it was.
Picoseconds StepBeam(Beam& beam) {
    int next;
    if (beam.line < ActiveLines) {
        if (!beam.past_picture) {
            beam.past_picture = true;
            return beam.valid_at = beam.line_start + ActiveEndPs;
        }
        beam.past_picture = false;
        next = beam.line + 1 < ActiveLines ? beam.line + 1 : RetraceStartLine;
    } else if (beam.line < RetraceStartLine) {
        next = RetraceStartLine;
    } else if (beam.line < RetraceEndLine) {
        next = RetraceEndLine;
    } else {
        next = LinesPerFrame;  // line 0 of the next frame
    }
    beam.line_start += Picoseconds(next - beam.line) * LinePs;
    beam.line = next == LinesPerFrame ? 0 : next;
    return beam.valid_at = beam.line_start;
}

// The time before which reads may be quick: the next event while nothing is
// pending, otherwise none.
Picoseconds QuickReadsUntil() { return SomethingPending() ? 0 : NextEvent(); }

// A quick read on `b` at `now`: inside the picture lines, when the bits
// change before `until`, the read only moves the beam and the clock. False
// when a full read is needed.
bool QuickStatusRead(Beam& b, Picoseconds& now, Picoseconds until, Byte& status) {
    if (now >= until || b.valid_at != now || b.line >= ActiveLines - 1) return false;
    const Picoseconds next = b.past_picture ? b.line_start + LinePs : b.line_start + ActiveEndPs;
    if (next >= until) return false;
    status = b.past_picture ? 0x01 : 0x00;
    if (b.past_picture) {
        ++b.line;
        b.line_start = next;
    }
    b.past_picture = !b.past_picture;
    b.valid_at = now = next;
    return true;
}

// Passes whole picture lines of quick reads at once, for a poll that neither
// value of a quick read (0 or 1) can end: from the picture part of line l,
// its two reads are quick while l < 399 and line l + 1 starts before `until`.
void SkipQuickLines(Beam& b, Picoseconds& now, Picoseconds until) {
    if (b.valid_at != now || b.past_picture || b.line >= ActiveLines - 1 || now >= until) return;
    // The span is cut to a frame first, so the division is a 64-bit one.
    const std::int64_t span =
        std::int64_t(std::min<Picoseconds>(until - 1 - b.line_start, FramePs));
    const int lines = std::min(ActiveLines - 1 - b.line, int(span / std::int64_t(LinePs)));
    if (lines <= 0) return;
    b.line += lines;
    b.line_start += Picoseconds(lines) * LinePs;
    b.valid_at = now = b.line_start;
}

// The full read: an interrupt point, the bits at this moment, the clock to
// their next change.
Byte FullStatusRead() {
    InterruptPoint();
    Beam& beam = machine.beam;
    const Picoseconds t = machine.clock.now;
    if (t != beam.valid_at) LocateBeam(beam, t);
    Byte status = 0;
    if (beam.line >= ActiveLines || beam.past_picture) status |= 0x01;
    if (beam.line >= RetraceStartLine && beam.line < RetraceEndLine) status |= 0x08;
    AdvanceTo(StepBeam(beam));
    return status;
}

}  // namespace

void ResetBeam() { machine.beam = Beam{}; }

Byte ReadInputStatus() {
    Byte status = 0;
    if (QuickStatusRead(machine.beam, machine.clock.now, QuickReadsUntil(), status)) return status;
    return FullStatusRead();
}

Byte PollInputStatus(Byte mask, Byte expected) {
    const bool quick_reads_end_it = (0x00 & mask) == expected || (0x01 & mask) == expected;
    Byte status;
    for (;;) {
        // Quick reads in a row with the beam and the clock held locally.
        Beam b = machine.beam;
        Picoseconds now = machine.clock.now;
        const Picoseconds until = QuickReadsUntil();
        bool found = false;
        if (!quick_reads_end_it) {
            if (b.past_picture) QuickStatusRead(b, now, until, status);
            SkipQuickLines(b, now, until);
        }
        while (QuickStatusRead(b, now, until, status))
            if ((status & mask) == expected) {
                found = true;
                break;
            }
        machine.beam = b;
        machine.clock.now = now;
        if (found) return status;
        status = FullStatusRead();
        if ((status & mask) == expected) return status;
    }
}

}  // namespace pc::detail
