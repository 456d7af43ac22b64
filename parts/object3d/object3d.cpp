#include "parts/object3d/object3d.h"

#include "gfx/vga.h"

// Placeholder until the part is built: a blank screen for a moment.
void RunObjectPart() {
    SetGraphicsMode();
    for (int i = 0; i < 70; ++i) WaitRetrace();
}
