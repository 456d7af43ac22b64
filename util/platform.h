// What the operating system is asked for, in one place: the few calls that
// differ between POSIX (Linux, the web build's C library) and Windows
// (util/platform_posix.cpp, util/platform_windows.cpp). Paths are UTF-8
// strings with '/' as the separator (Windows takes it too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Creates `path` as a new empty file open for writing ("wb"), failing
// (EEXIST) when anything has the name, so that no other writer can take
// it. nullptr with errno set.
std::FILE* CreateNewFile(const std::string& path);

// Opens `path` for writing: a regular file is created or emptied; a FIFO
// with a reader or a device is written as it is. Never waits: a FIFO that no
// process reads fails at once (errno ENXIO); the writes wait as usual.
// With `seekable`, a file that cannot be positioned (a pipe, a terminal) is
// refused before anything is written (errno ESPIPE). nullptr with errno on
// failure.
std::FILE* OpenForWriting(const std::string& path, bool seekable);

// Whether the device at `path` can be positioned, as a WAV's header needs
// (/dev/null and NUL can, a terminal or console cannot). Opened without
// waiting and without becoming the process's terminal; true when it cannot
// be opened (the writer then says why).
bool DeviceSeeks(const std::string& path);

// Whether a file's mode (stat's st_mode) is a socket's; Windows keeps no
// sockets in its file system.
bool IsSocket(unsigned mode);

// Where the symbolic link `path` leads (its text, relative to the link's
// directory unless absolute); false when `path` is no link (always on
// Windows, whose links the file calls follow by themselves).
bool ReadLink(const std::string& path, std::string& to);

// Whether the program may create files in the directory `dir`. False with
// errno set.
bool MayCreateIn(const std::string& dir);

// Gives the file `from` the name `to`, in place of any file of that name.
// False with errno set.
bool RenameFile(const std::string& from, const std::string& to);

// Removes the file `path`; false with errno set.
bool RemoveFile(const std::string& path);

// A new directory of the caller's own in the system's temporary directory,
// named PREFIX-XXXXXX; "" when none can be made.
std::string MakeTempDirectory(const std::string& prefix);

// The device that takes any write and keeps nothing.
extern const char* const NullDevice;

// What separates the folders of a path a user typed: '/' on POSIX; on
// Windows '\' as well, which its users type.
#if defined(_WIN32)
inline constexpr const char* PathSeparators = "/\\";
#else
inline constexpr const char* PathSeparators = "/";
#endif

// A file's name as the file system tells names apart, so that two
// spellings of one new file compare equal: the name itself on POSIX; in
// capitals on Windows, whose names ignore case.
std::string FoldedName(const std::string& name);

// ---- The program and its surroundings ---------------------------------------

// The running program's file, with every link resolved; "" when it cannot
// be told (argv[0] is the last resort on POSIX, looked for along PATH when
// it is a bare name).
std::string ProgramPath(const char* argv0);

#if defined(_WIN32)
// The directory holding the program's file ("." when unknown): where the
// zip's programs find the font they carry (a POSIX build knows the font's
// place when it is built).
std::string ProgramDirectory();
#endif

// What the system's program files end in: veldra is veldra.exe on Windows.
#if defined(_WIN32)
inline constexpr const char* ProgramSuffix = ".exe";
#else
inline constexpr const char* ProgramSuffix = "";
#endif

// A path with every link and ".." resolved; "" when it names nothing.
std::string RealPath(const std::string& path);

// Whether standard output (1) or standard error (2) goes to a terminal that
// takes ANSI escapes (on Windows: a console, from Windows 10 on).
bool IsTerminal(int fd);

// Whether standard output and standard error show on one terminal (the
// same console, on Windows), so a line on both would be seen twice.
bool OneTerminal();

// Whether standard output (1) or standard error (2) goes to a regular file,
// and which (`id`).
bool StandardStreamFile(int fd, FileId& id);

// Readies standard output and error for the program's lines: on Windows, a
// program started from a console writes to it (UTF-8 text and ANSI colours
// arrive as such); on POSIX there is nothing to do. Called once, first.
void PrepareStandardStreams();

// The user's own pictures folder as the system names it; "" where the
// system has no such notion (POSIX: the desktop's XDG settings say it).
std::string KnownPicturesFolder();

// Large heap blocks (a video encoder's frames, its pictures) come from
// pages of their own and go back to the system when freed, so that what one
// encoder frees is not kept in the heap beside what the next one takes.
void GiveBackLargeBlocks();

// Under a limit of the process's memory (POSIX: its address space, ulimit
// -v; Windows: its job's limit of committed memory): what is left of it for
// the program to take, at least 1; 0 when there is no such limit. `stack`
// is then what each new thread takes of it for its stack. On POSIX, where
// every arena of the heap reserves 64 MB, the heap keeps to four of them
// from then on, counted as taken.
std::size_t AddressSpaceLeft(std::size_t& stack);

// ---- Settings ---------------------------------------------------------------

// The folder a user's programs keep their settings in, one folder a
// program: on POSIX $XDG_CONFIG_HOME (when absolute), else $HOME/.config;
// on Windows the user's roaming application data, as the system names it.
// "" when there is none. `env` is getenv or a test's own.
std::string ConfigHome(const std::function<const char*(const char*)>& env);

// Replaces the file at `path` with `contents`, so that it holds either what
// it held or all of the new: written beside it under a temporary name, on
// the disk, then renamed over it. The folders on the way are made (for the
// user alone). False with the reason. (Not ReplaceFile: windows.h makes
// that name a macro.)
bool ReplaceWholeFile(const std::string& path, const std::string& contents, std::string& why);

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

// Whether a write to a pipe nobody reads any more ends the process (POSIX's
// default, which the end of a shell pipeline relies on) or fails with
// EPIPE, as the outputs want while the program runs. On Windows such a
// write only fails.
void BrokenPipesEndTheProcess(bool end);

}  // namespace platform
