// DOS files (INT 21h open, seek, read, close): the current directory only,
// read-only.
//
// A name matches exactly, or case-insensitively when no exact match exists,
// as on a DOS disk. Names with a path separator or a drive are refused as not
// found, so nothing outside the directory can be reached. Only regular files
// open: a directory, a FIFO or a device of a matching name is refused as
// DOS refuses a directory (access denied), and opening one never blocks.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include "pc/state.h"
#include "util/platform.h"

namespace pc::detail {

void CloseAllFiles() {
    for (auto& [handle, file] : machine.files.open) std::fclose(file);
    machine.files.open.clear();
}

namespace {

std::string Resolve(std::string_view name) {
    const std::string& dir = machine.files.directory;
    std::string exact = dir + "/" + std::string(name);
    if (platform::PathExists(exact)) return exact;
    for (const std::string& entry : platform::DirectoryEntries(dir))
        if (strcasecmp(entry.c_str(), std::string(name).c_str()) == 0) return dir + "/" + entry;
    return "";
}

}  // namespace

}  // namespace pc::detail

namespace pc {

using namespace detail;

int FileOpen(std::string_view name, FileHandle& handle) {
    InterruptPoint();
    if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return FileNotFound;
    const std::string path = Resolve(name);
    if (path.empty()) return FileNotFound;
    int error = 0;
    std::FILE* f = platform::OpenRegularFile(path, error);
    if (!f) return error == 0 || error == EACCES || error == EISDIR ? AccessDenied : FileNotFound;
    handle = machine.files.next_handle++;
    machine.files.open[handle] = f;
    return 0;
}

int FileSeek(FileHandle handle, std::uint32_t offset) {
    InterruptPoint();
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    return std::fseek(it->second, long(offset), SEEK_SET) == 0 ? 0 : DiskReadError;
}

int FileRead(FileHandle handle, void* destination, std::size_t bytes, std::size_t& transferred) {
    InterruptPoint();
    transferred = 0;
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    transferred = std::fread(destination, 1, bytes, it->second);
    return std::ferror(it->second) ? DiskReadError : 0;
}

int FileSize(FileHandle handle, std::uint32_t& bytes) {
    InterruptPoint();
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    struct stat st;
    if (fstat(fileno(it->second), &st) != 0) return DiskReadError;
    // A DOS size is 32 bits; a larger file reports the largest.
    bytes = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), 0xFFFFFFFFu));
    return 0;
}

int FileClose(FileHandle handle) {
    InterruptPoint();
    auto it = machine.files.open.find(handle);
    if (it == machine.files.open.end()) return InvalidHandle;
    std::fclose(it->second);
    machine.files.open.erase(it);
    return 0;
}

}  // namespace pc
