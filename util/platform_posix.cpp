#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/platform.h"

namespace util {
namespace {

// Makes every folder of `dir` that is missing.
bool MakeFolders(const std::string& dir, std::string& why) {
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

bool ReplaceFile(const std::string& path, const std::string& contents, std::string& why) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), why)) return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    // The new contents are on the disk before the name points at them.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    const int error = errno;
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    why = path + ": " + std::strerror(ok ? errno : error);
    unlink(temporary.c_str());
    return false;
}

}  // namespace util
