// The web host (a browser page) and its table of keys by position.
#pragma once

#include <span>

#include "host/host.h"

namespace host {

// A key by its position as the page names it (KeyboardEvent.code) and its
// set-1 make code; extended keys come after an 0xE0 prefix.
struct DomKey {
    const char* code;
    Byte set1;
    bool extended;
};

// Every key the model knows but the letters and digits, which go by the
// user's layout (LetterScanCode, DigitScanCode).
std::span<const DomKey> DomKeys();

// The canvas, the page's keys and an AudioWorklet, the model held to the
// wall clock. Returns the program's exit code.
int RunWeb(void (*program)(), const Options& options, const pc::MachineConfig& config);

}  // namespace host
