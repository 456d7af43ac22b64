#include "parts/ripple/ripple.h"

#include "gfx/vga.h"

// Placeholder until the part is built: a blank screen for a moment.
void RunRipplePicture() {
    SetGraphicsMode();
    for (int i = 0; i < 70; ++i) WaitRetrace();
}
