/*
 * Sets text mode before printing, since a mode change clears the screen.
 */
#include "common/fatal.h"

#include "gfx/display.h"
#include "pc/pc.h"

void FatalError(std::string_view message) {
    SetTextMode();
    pc::WriteLn();
    pc::WriteLn(message);
    pc::Halt(FatalExitCode);
}
