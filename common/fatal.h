// The one-line fatal message of the sound start-up: text mode, an empty line,
// the message, program end with exit code 1 (so the exit hooks still run and
// a caller sees that the music could not start).
#pragma once

#include <string_view>

inline constexpr int FatalExitCode = 1;

[[noreturn]] void FatalError(std::string_view message);
