// A picture for the effect benchmarks: every colour index in a varied
// pattern, with the zeroed padding the heap puts after a picture.
#pragma once

#include <vector>

#include "gfx/draw.h"
#include "pc/pc.h"

inline std::vector<Byte> PatternPicture() {
    std::vector<Byte> picture(PictureBytes + pc::PicturePadding, 0);
    for (std::size_t i = 0; i < PictureBytes; ++i) picture[i] = Byte(i * 7 / 3);
    return picture;
}
