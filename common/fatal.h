// The one-line fatal message of the sound start-up: text mode, an empty line,
// the message, exit code 0 (so the exit hooks still run).
#pragma once

#include <string_view>

[[noreturn]] void FatalError(std::string_view message);
