// The platform's calls on POSIX systems (Linux; the web build's C library).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/resource.h>
#endif
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "util/platform.h"

namespace platform {

// OnSignal hands the raw signal number to the stop handler, so the constants must equal the
// system's.
static_assert(SIGINT == StopInterrupt && SIGHUP == StopHangUp && SIGTERM == StopTerminate);

const char* const NullDevice = "/dev/null";

std::string FoldedName(const std::string& name) { return name; }

bool IdentifyFile(const std::string& path, FileId& id) {
    struct stat st;
    // stat follows links, so a link and its target get the same id.
    if (stat(path.c_str(), &st) != 0) return false;
    id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a link that leads nowhere still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    // The names stand in readdir's order, which is not sorted.
    return names;
}

std::FILE* OpenRegularFile(const std::string& path, int& error) {
    // Non-blocking, so a FIFO does not wait for a writer; the flag goes once
    // the file is known to be a regular one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st;
    std::FILE* f = nullptr;
    // From here on 0 means "no regular file"; a failed fstat, or a regular file that fcntl or
    // fdopen fails on, replaces it with errno before close can change that.
    error = 0;
    const bool stated = fstat(fd, &st) == 0;
    if (stated && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0) f = fdopen(fd, "rb");
    if (!f) {
        if (!stated || S_ISREG(st.st_mode)) error = errno;  // a regular file that failed
        close(fd);
    }
    return f;
}

std::FILE* CreateNewFile(const std::string& path) {
    // O_EXCL makes the check and the creation one step, and refuses even a dangling link.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        close(fd);
        // The open above created this file, so removing it cannot take another writer's.
        unlink(path.c_str());
        errno = error;
    }
    return file;
}

std::FILE* OpenForWriting(const std::string& path, bool seekable) {
    // Without O_NONBLOCK the open of a FIFO waits until a reader comes,
    // which may be never; with it, it fails at once with ENXIO.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // Stays 0 until a step fails. Asking for the current position moves nothing but fails on a
    // pipe; O_NONBLOCK is then cleared, since with it a write to a full pipe would fail with
    // EAGAIN instead of waiting.
    int error = 0;
    if (seekable && lseek(fd, 0, SEEK_CUR) < 0)
        error = errno;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    std::FILE* file = error ? nullptr : fdopen(fd, "wb");
    if (!file) {
        if (!error) error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool DeviceSeeks(const std::string& path) {
    // Without O_CREAT and O_TRUNC the probe neither makes nor empties anything.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool seeks = lseek(fd, 0, SEEK_CUR) >= 0;
    close(fd);
    return seeks;
}

bool IsSocket(unsigned mode) { return S_ISSOCK(mode); }

bool ReadLink(const std::string& path, std::string& to) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    to.assign(4096, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    // readlink cuts a long target short without an error and adds no null, so a result that fills
    // the buffer may be incomplete and is refused: 4095 bytes is the longest accepted.
    if (n <= 0 || std::size_t(n) >= to.size()) return false;
    to.resize(std::size_t(n));
    return true;
}

// Making an entry in a directory takes both write and search permission.
bool MayCreateIn(const std::string& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string MakeTempDirectory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so pattern then holds the finished name.
    return mkdtemp(pattern.data()) ? pattern : "";
}

std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must go back through
    // free.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string ProgramPath(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // As in ReadLink, a full buffer may hold a cut path; the search by argv0 then takes over.
    if (n > 0 && std::size_t(n) < sizeof buffer) return std::string(buffer, std::size_t(n));
    std::string name = argv0 ? argv0 : "";
    if (!name.empty() && name.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        std::string dir, found;
        while (found.empty() && std::getline(dirs, dir, ':')) {
            // An empty PATH element means the current directory: for "/usr/bin::/bin" and the name
            // x, the tries are /usr/bin/x, ./x and /bin/x. The first executable one ends the
            // search, and with none the name becomes empty.
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) found = candidate;
        }
        name = found;
    }
    return name.empty() ? name : RealPath(name);
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool OneTerminal() {
    struct stat out, err;
    // st_rdev is the number of the terminal device itself, whereas st_dev would only name the file
    // system its node lies on.
    return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
           fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

bool StandardStreamFile(int fd, FileId& id) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Built from the same fields as in IdentifyFile, so the two ids can be compared.
    id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

void PrepareStandardStreams() {}

std::string KnownPicturesFolder() { return ""; }

namespace {

// Makes every folder of `dir` that is missing.
bool MakeFolders(const std::string& dir, std::string& why) {
    // Starting at 1 skips a leading '/', and the step at dir.size() makes the last folder:
    // "/home/u/.config" gives "/home", "/home/u" and "/home/u/.config". A doubled slash only
    // repeats a folder, which EEXIST lets pass.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ConfigHome(const std::function<const char*(const char*)>& env) {
    const char* config = env("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    const char* home = env("HOME");
    if (home && *home) return std::string(home) + "/.config";
    return "";
}

bool ReplaceWholeFile(const std::string& path, const std::string& contents, std::string& why) {
    const std::size_t slash = path.rfind('/');
    // With the only slash at 0 the file lies in the root, and there is no folder to make.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), why))
        return false;
    // Beside the target, so both are on one file system, which rename needs to replace the file in
    // one step.
    std::string temporary = path + ".XXXXXX";
    // mkstemp fills in the X's and creates the file for its owner alone; the mode is widened only
    // after the contents are written.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        // A write may take only part of the data, so done moves on by what was accepted and the
        // next turn sends the rest.
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    // The new contents are on the disk before the name points at them.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    const int error = errno;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    why = path + ": " + std::strerror(ok ? errno : error);
    unlink(temporary.c_str());
    return false;
}

void GiveBackLargeBlocks() {
#if defined(__GLIBC__)
    // Blocks from 256 KB up are mapped for each use and unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
}

std::size_t AddressSpaceLeft(std::size_t& stack) {
#if defined(__linux__)
    rlimit space{}, stack_limit{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return 0;
    // 8 MB stands in when the stack limit is unlimited or cannot be read.
    stack = std::size_t(8) << 20;
    if (getrlimit(RLIMIT_STACK, &stack_limit) == 0 && stack_limit.rlim_cur != RLIM_INFINITY)
        stack = std::size_t(stack_limit.rlim_cur);
    std::size_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the whole mapped size in pages, which is what RLIMIT_AS
        // counts.
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    std::size_t arenas = 0;
#if defined(__GLIBC__)
    // Holds for the whole process from here on; the sum below relies on this cap.
    mallopt(M_ARENA_MAX, 4);
    arenas = 4 * (std::size_t(64) << 20);
#endif
    const std::size_t used = pages * std::size_t(sysconf(_SC_PAGESIZE)) + arenas;
    // With a limit of 1 GB, 50000 pages of 4 KB and the four arenas, 1073741824 - (204800000 +
    // 268435456) leaves 600506368. The comparison comes first because the unsigned subtraction
    // would wrap, and 1 keeps "nothing left" apart from the 0 of "no limit".
    return space.rlim_cur > used ? std::size_t(space.rlim_cur) - used : 1;
#else
    (void)stack;
    return 0;
#endif
}

namespace {

// OnSignal calls this without a null check, so it must be set before any signal is routed there.
void (*stop_handler)(int) = nullptr;

extern "C" void OnSignal(int signal) { stop_handler(signal); }

}  // namespace

void OnStopRequests(void (*handler)(int stop)) {
    // Set before the sigaction calls, since a signal may arrive as soon as the first one returns.
    stop_handler = handler;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a stop makes a blocking call return EINTR, which the write loop in
    // ReplaceWholeFile repeats.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// _exit runs no atexit handlers or destructors and flushes no stdio buffers, so text still
// buffered is lost.
void EndAtOnce(int status) { _exit(status); }

// An ignored SIGPIPE stays ignored across exec, so a program started meanwhile inherits it.
void BrokenPipesEndTheProcess(bool end) { std::signal(SIGPIPE, end ? SIG_DFL : SIG_IGN); }

std::int64_t MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
    // Widened before the multiplication, so a 32-bit time_t cannot overflow; 12 s and 345678901 ns
    // give 12345.
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace platform
