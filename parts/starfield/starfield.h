// The starfield intro: stars, the web of lines over the strip, the whiteout, the picture and the wave band.
#pragma once

void RunStarfieldIntro();
