// The window's note: a small box over the picture's top left corner that
// says what the window is in (paused, muted) and, for two seconds, what just
// happened (the volume set, the screenshot written). The host draws it over
// what the scaler drew, in the window alone: never into the machine's
// frame, so no --shot picture, F12 screenshot or video holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_colours.h"
#include "host/present.h"
#include "host/scaler.h"

namespace host {

class Note {
public:
    // How long a passing line stays.
    static constexpr Nanoseconds Shown = 2'000'000'000;

    void SetPaused(bool on) { paused_ = on; }
    void SetMuted(bool on) { muted_ = on; }
    // A line for two seconds from `now`, in place of the last one.
    void Tell(const std::string& line, Nanoseconds now);
    // What the note says at `now`, one line each (none: no note).
    std::vector<std::string> Lines(Nanoseconds now) const;

private:
    bool paused_ = false, muted_ = false;
    std::string passing_;
    Nanoseconds until_ = 0;
};

// Where a note of `lines` goes over a picture at `picture` (its top left
// corner, a little in), in 8 x 16 glyphs `scale` times over; w = 0 when
// there is nothing to say.
Rect NoteRect(const std::vector<std::string>& lines, int scale, Rect picture);
// How large the glyphs are over a picture `picture_h` lines tall.
int NoteScale(int picture_h);

// Draws the note into `out` (a target `pitch` pixels a row apart, clipped
// to `w` x `h`) at `where` (NoteRect's): a dark box, a light rim, the lines
// in the text mode's 8 x 16 glyphs (`font`: 256 glyphs of 16 rows; nullptr
// draws the box alone). Characters outside printable ASCII show as '?'.
void DrawNote(const std::vector<std::string>& lines, int scale, Rect where, const Byte* font,
              const PixelLayout& layout, std::uint32_t* out, std::ptrdiff_t pitch, int w, int h);

}  // namespace host
