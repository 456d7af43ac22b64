/*
 * Puts a message on the screen and in the host's report, then halts.
 */
#include "common/fatal.h"

#include "gfx/display.h"
#include "pc/pc.h"

void FatalError(std::string_view message, std::string_view file) {
    SetTextMode();
    pc::WriteLn();
    pc::WriteLn(message);
    pc::Report(message, file);
    pc::Halt(FatalExitCode);
}
