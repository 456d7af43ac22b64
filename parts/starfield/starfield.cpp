#include "parts/starfield/starfield.h"

#include "gfx/vga.h"

// Placeholder until the part is built: a blank screen for a moment.
void RunStarfieldIntro() {
    SetGraphicsMode();
    for (int i = 0; i < 70; ++i) WaitRetrace();
}
