#include "parts/credits/credits.h"

#include "gfx/vga.h"

// Placeholder until the part is built: a blank screen for a moment.
void RunCredits() {
    SetGraphicsMode();
    for (int i = 0; i < 70; ++i) WaitRetrace();
}
