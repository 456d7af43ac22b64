#include "host/data_dir.h"

#include <sys/stat.h>

#include "util/platform.h"

namespace host {
namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool HoldsArchive(const std::string& directory) {
    struct stat st;
    return stat((directory + "/veldra.dat").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DataDirectory(const char* argv0) {
    const std::string program = platform::ProgramPath(argv0);
    const auto slash = program.rfind('/');
    if (slash == std::string::npos) return ".";
    const std::string beside = slash == 0 ? "/" : program.substr(0, slash);
    if (HoldsArchive(beside)) return beside;
    const std::string installed = beside + "/" + VELDRA_DATA_RELATIVE;
    if (IsDirectory(installed)) return platform::RealPath(installed);
    return beside;
}

}  // namespace host
