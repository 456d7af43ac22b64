/*
 * Works out from the program's own path where its data lies; the choice and the message both start
 * from the same pair of candidates in PlacesOf, so they name the same places.
 */
#include "host/data_dir.h"

#include <sys/stat.h>

#include <filesystem>

#include "pc/machine.h"
#include "util/platform.h"

namespace host {
namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts; a failed stat reads as no.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program's directory and the installed data directory from it; both
// empty when the program's path is not known.
struct Places {
    std::string beside, installed;
};
Places PlacesOf(const char* argv0) {
    const std::string program = platform::ProgramPath(argv0);
    const auto slash = program.rfind('/');
    if (slash == std::string::npos) return {};
    // /opt/bin/demo gives /opt/bin; for /demo the slash is at 0 and substr would give an empty
    // string, which the callers take for an unknown path.
    const std::string beside = slash == 0 ? "/" : program.substr(0, slash);
    return {beside, beside + "/" + VELDRA_DATA_RELATIVE};
}

}  // namespace

bool HoldsArchive(const std::string& directory) {
    // In any case, as the machine's DOS opens it.
    const std::string archive = pc::FindFile(directory, "veldra.dat");
    struct stat st;
    // A directory of that name does not count.
    return !archive.empty() && stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DataDirectory(const char* argv0) {
    const Places places = PlacesOf(argv0);
    if (places.beside.empty()) return ".";
    if (HoldsArchive(places.beside)) return places.beside;
    // Existing is enough here: the archive is not looked for.
    if (IsDirectory(places.installed)) return platform::RealPath(places.installed);
    return places.beside;
}

std::string DataDirectoriesLookedIn(const char* argv0) {
    const Places places = PlacesOf(argv0);
    if (places.beside.empty()) return ".";
    // A missing directory is tidied as text alone: /opt/bin/../share/veldra becomes
    // /opt/share/veldra.
    const std::string installed = IsDirectory(places.installed)
                                      ? platform::RealPath(places.installed)
                                      : std::filesystem::path(places.installed).lexically_normal().generic_string();
    return places.beside + " or " + installed;
}

}  // namespace host
