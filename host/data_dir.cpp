#include "host/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "pc/machine.h"

namespace host {
namespace {

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The running program's path with every link resolved: /proc/self/exe, or
// argv[0] (found along PATH when it is a bare name).
std::string ExecutablePath(const char* argv0) {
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

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program's directory and the installed data directory from it; both
// empty when the program's path is not known.
struct Places {
    std::string beside, installed;
};
Places PlacesOf(const char* argv0) {
    const std::string program = ExecutablePath(argv0);
    const auto slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string beside = slash == 0 ? "/" : program.substr(0, slash);
    return {beside, beside + "/" + VELDRA_DATA_RELATIVE};
}

}  // namespace

bool HoldsArchive(const std::string& directory) {
    // In any case, as the machine's DOS opens it.
    const std::string archive = pc::FindFile(directory, "veldra.dat");
    struct stat st;
    return !archive.empty() && stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DataDirectory(const char* argv0) {
    const Places places = PlacesOf(argv0);
    if (places.beside.empty()) return ".";
    if (HoldsArchive(places.beside)) return places.beside;
    if (IsDirectory(places.installed)) return RealPath(places.installed);
    return places.beside;
}

std::string DataDirectoriesLookedIn(const char* argv0) {
    const Places places = PlacesOf(argv0);
    if (places.beside.empty()) return ".";
    const std::string installed = IsDirectory(places.installed)
                                      ? RealPath(places.installed)
                                      : std::filesystem::path(places.installed).lexically_normal().string();
    return places.beside + " or " + installed;
}

}  // namespace host
