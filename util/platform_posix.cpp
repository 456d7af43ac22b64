// The platform's calls on POSIX systems (Linux; the web build's C library).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "util/platform.h"

namespace platform {

static_assert(SIGINT == StopInterrupt && SIGHUP == StopHangUp && SIGTERM == StopTerminate);

const char* const NullDevice = "/dev/null";

bool IdentifyFile(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st;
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
    error = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
        f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

bool CreateNewFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool MayCreateIn(const std::string& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string MakeTempDirectory(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string ProgramPath(const char* argv0) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0 && std::size_t(n) < sizeof buffer) return std::string(buffer, std::size_t(n));
    std::string name = argv0 ? argv0 : "";
    if (!name.empty() && name.find('/') == std::string::npos) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        std::string dir, found;
        while (found.empty() && std::getline(dirs, dir, ':')) {
            const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) found = candidate;
        }
        name = found;
    }
    return name.empty() ? name : RealPath(name);
}

std::string ProgramDirectory() {
    const std::string program = ProgramPath(nullptr);
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : program.substr(0, slash);
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

void PrepareStandardStreams() {}

std::string KnownPicturesFolder() { return ""; }

void KeepFreedMemory() {
#if defined(__GLIBC__)
    // Blocks up to 32 MB come from the heap, not from pages of their own,
    // and the heap gives back nothing below 1 GB free at its top.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

namespace {

void (*stop_handler)(int) = nullptr;

extern "C" void OnSignal(int signal) { stop_handler(signal); }

}  // namespace

void OnStopRequests(void (*handler)(int stop)) {
    stop_handler = handler;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void EndAtOnce(int status) { _exit(status); }

std::int64_t MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace platform
