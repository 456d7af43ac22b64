// DOS files (INT 21h open, seek, read, close): the current directory only,
// read-only. A failed call gives DOS's code (2 file not found, 4 too many
// open files, 5 access denied, 100 a read error) and keeps the host's reason
// for the report's detail line (FileProblem).
//
// A name matches exactly, or case-insensitively when no exact match exists,
// as on a DOS disk. Names with a path separator or a drive are refused as not
// found, so nothing outside the directory can be reached. Only regular files
// open: a directory, a FIFO or a device of a matching name is refused as
// DOS refuses a directory (access denied), and opening one never blocks.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "pc/state.h"
#include "util/platform.h"

namespace pc::detail {

void CloseAllFiles() {
    for (auto& [handle, file] : machine.files.open) std::fclose(file);
    machine.files.open.clear();
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

std::string FindFile(const std::string& directory, std::string_view name) {
    std::string exact = directory + "/" + std::string(name);
    if (platform::PathExists(exact)) return exact;
    for (const std::string& entry : platform::DirectoryEntries(directory))
        if (strcasecmp(entry.c_str(), std::string(name).c_str()) == 0)
            return directory + "/" + entry;
    return "";
}

namespace {

// The DOS code for a failed open, and the reason the report names: a
// missing file or path is 2, no handle left 4, anything else that keeps the
// file from being read 5 (access denied).
int OpenError(int error) {
    machine.files.problem.clear();
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return FileNotFound;
        case EMFILE:
        case ENFILE: return TooManyOpenFiles;
        case EACCES:
        case EPERM: machine.files.problem = "no permission to read it"; return AccessDenied;
        default: machine.files.problem = std::strerror(error); return AccessDenied;
    }
}

int ReadError() {
    machine.files.problem = std::strerror(errno);
    return DiskReadError;
}

}  // namespace

int FileOpen(std::string_view name, FileHandle& handle) {
    InterruptPoint();
    machine.files.problem.clear();
    if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return FileNotFound;
    const std::string path = FindFile(machine.files.directory, name);
    if (path.empty()) return FileNotFound;
    int error = 0;
    std::FILE* f = platform::OpenRegularFile(path, error);
    if (!f && error == 0) {
        machine.files.problem = "not a regular file";
        return AccessDenied;
    }
    if (!f) return OpenError(error);
    handle = machine.files.next_handle++;
    machine.files.open[handle] = f;
    return 0;
}

int FileSeek(FileHandle handle, std::uint32_t offset) {
    InterruptPoint();
    machine.files.problem.clear();
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    return std::fseek(it->second, long(offset), SEEK_SET) == 0 ? 0 : ReadError();
}

int FileRead(FileHandle handle, void* destination, std::size_t bytes, std::size_t& transferred) {
    InterruptPoint();
    machine.files.problem.clear();
    transferred = 0;
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    transferred = std::fread(destination, 1, bytes, it->second);
    return std::ferror(it->second) ? ReadError() : 0;
}

int FileSize(FileHandle handle, std::uint32_t& bytes) {
    InterruptPoint();
    machine.files.problem.clear();
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    struct stat st;
    if (fstat(fileno(it->second), &st) != 0) return ReadError();
    // A DOS size is 32 bits; a larger file reports the largest.
    bytes = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), 0xFFFFFFFFu));
    return 0;
}

int FileClose(FileHandle handle) {
    InterruptPoint();
    machine.files.problem.clear();
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    std::fclose(it->second);
    machine.files.open.erase(it);
    return 0;
}

std::string FileProblem() { return machine.files.problem; }

}  // namespace pc
