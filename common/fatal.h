// The one-line fatal message of the sound start-up: text mode, an empty line,
// the message, program end with exit code 1 (so the exit hooks still run and
// a caller sees that the music could not start).
#pragma once

#include <string_view>

inline constexpr int FatalExitCode = 1;

// `file`: the file the message is about ("": none), for the host's line.
[[noreturn]] void FatalError(std::string_view message, std::string_view file = {});
