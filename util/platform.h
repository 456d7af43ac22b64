// What the operating system is asked for, in one place: the few calls that
// differ between POSIX (Linux, the web build's C library) and Windows
// (util/platform_posix.cpp, util/platform_windows.cpp). Paths are UTF-8
// strings with '/' as the separator (Windows takes it too).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// ---- Files ------------------------------------------------------------------

// Which file a path names, whatever the spelling, link or case: two paths
// name the same file when their ids are equal (device and inode; volume and
// file index on Windows). The output checks compare outputs with inputs.
struct FileId {
    std::uint64_t device = 0, file = 0;
    bool operator<(const FileId& o) const {
        return device != o.device ? device < o.device : file < o.file;
    }
    bool operator==(const FileId& o) const { return device == o.device && file == o.file; }
};
// False when the path names nothing (or cannot be looked at).
bool IdentifyFile(const std::string& path, FileId& id);

// Whether anything (a file, a directory, a dangling link) has this name.
bool PathExists(const std::string& path);

// The names in a directory, "." and ".." left out; none when it cannot be read.
std::vector<std::string> DirectoryEntries(const std::string& dir);

// Opens a regular file to read it, never waiting on what is no file (a FIFO
// without a writer, a terminal): nullptr when it cannot be opened (`error`,
// an errno value) or is no regular file to read (`error` = 0). The DOS
// files of the model and the text font open so.
std::FILE* OpenRegularFile(const std::string& path, int& error);

// Creates `path` as a new empty file, failing (EEXIST) when anything has the
// name, so that no other writer can take it. False with errno set.
bool CreateNewFile(const std::string& path);

// Whether the program may create files in the directory `dir`. False with
// errno set.
bool MayCreateIn(const std::string& dir);

// Gives the file `from` the name `to`, in place of any file of that name.
// False with errno set.
bool RenameFile(const std::string& from, const std::string& to);

// A new directory of the caller's own in the system's temporary directory,
// named PREFIX-XXXXXX; "" when none can be made.
std::string MakeTempDirectory(const std::string& prefix);

// The device that takes any write and keeps nothing.
extern const char* const NullDevice;

// ---- The program and its surroundings ---------------------------------------

// The running program's file, with every link resolved; "" when it cannot
// be told (argv[0] is the last resort on POSIX, looked for along PATH when
// it is a bare name).
std::string ProgramPath(const char* argv0);

// The directory holding the program's file ("." when unknown).
std::string ProgramDirectory();

// A path with every link and ".." resolved; "" when it names nothing.
std::string RealPath(const std::string& path);

// Whether standard output (1) or standard error (2) goes to a terminal that
// takes ANSI escapes (on Windows: a console, from Windows 10 on).
bool IsTerminal(int fd);

// Readies standard output and error for the program's lines: on Windows, a
// program started from a console writes to it (UTF-8 text and ANSI colours
// arrive as such); on POSIX there is nothing to do. Called once, first.
void PrepareStandardStreams();

// The user's own pictures folder as the system names it; "" where the
// system has no such notion (POSIX: the desktop's XDG settings say it).
std::string KnownPicturesFolder();

// A freed heap block stays with the program for its next request of that
// size (a video encoder's frame buffers), not returned to the system.
void KeepFreedMemory();

// ---- Stop requests ----------------------------------------------------------

// The stops from outside, by the numbers POSIX gives their signals (the exit
// status is 128 + the number): an interrupt (Ctrl+C), a closed terminal or
// console window, a request to terminate (on Windows: logging off, shutting
// down).
inline constexpr int StopInterrupt = 2;
inline constexpr int StopHangUp = 1;
inline constexpr int StopTerminate = 15;

// Calls `handler` with the stop's number whenever one comes (from a signal
// handler on POSIX, from the console's own thread on Windows: the handler
// may only set atomics and end the process). On Windows, where the system
// ends the process soon after the handler returns on a closed console, the
// handler's return waits for the program to finish in order.
void OnStopRequests(void (*handler)(int stop));

// Ends the process at once with `status`: nothing more runs (safe in a
// signal handler).
[[noreturn]] void EndAtOnce(int status);

// Milliseconds of a clock that never jumps (safe in a signal handler).
std::int64_t MonotonicMs();

}  // namespace platform
