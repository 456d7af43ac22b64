// What a program needs of the system beyond the C++ library: where a user's
// settings live and how a file is replaced whole. platform_posix.cpp has it
// for Linux and other POSIX systems; another system's file stands beside it.
#pragma once

#include <functional>
#include <string>

namespace util {

// The folder a user's programs keep their settings in, one folder a
// program: $XDG_CONFIG_HOME (when absolute), else $HOME/.config. "" when
// there is none. `env` is getenv or a test's own.
std::string ConfigHome(const std::function<const char*(const char*)>& env);

// Replaces the file at `path` with `contents`, so that it holds either what
// it held or all of the new: written beside it under a temporary name, on
// the disk, then renamed over it. The folders on the way are made (for the
// user alone). False with the reason.
bool ReplaceFile(const std::string& path, const std::string& contents, std::string& why);

}  // namespace util
