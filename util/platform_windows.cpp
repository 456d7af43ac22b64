// The platform's calls on Windows. Paths arrive as UTF-8 and go to the wide
// (UTF-16) functions, so a name in any script works whatever the system's
// code page; the paths given back use '/' like every other path here.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <shlobj.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

#include "util/platform.h"

namespace platform {
namespace {

std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string Narrow(const wchar_t* w, int length = -1) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, length, s.data(), n, nullptr, nullptr);
    if (length < 0) s.pop_back();  // the terminating null
    return s;
}

std::string ForwardSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// The errno value nearest to a Windows error.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

bool Failed() {
    errno = ErrnoOf(GetLastError());
    return false;
}

}  // namespace

const char* const NullDevice = "NUL";

std::string FoldedName(const std::string& name) {
    // The invariant locale's capitals, as the file system's own table has
    // them for every name a user may type.
    std::wstring wide = Widen(name);
    if (wide.empty()) return name;
    std::wstring upper(wide.size() * 2, L'\0');
    const int n =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), int(wide.size()),
                      upper.data(), int(upper.size()), nullptr, nullptr, 0);
    return n > 0 ? Narrow(upper.c_str(), n) : name;
}

bool IdentifyFile(const std::string& path, FileId& id) {
    // No access asked for: only the file's attributes are read, and a
    // directory opens too.
    const HANDLE h =
        CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok)
        id = {info.dwVolumeSerialNumber,
              (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return ok;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((Widen(dir) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

std::FILE* OpenRegularFile(const std::string& path, int& error) {
    std::FILE* f = _wfopen(Widen(path).c_str(), L"rb");
    if (!f) {
        // A directory does not open as a file at all.
        const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
        const bool directory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        error = directory ? 0 : errno;
        return nullptr;
    }
    // A device (CON, NUL, COM1 exist in every directory) or a pipe is no file.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
        std::fclose(f);
        error = 0;
        return nullptr;
    }
    return f;
}

std::FILE* CreateNewFile(const std::string& path) {
    const HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Failed();
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        if (fd < 0)
            CloseHandle(h);
        else
            _close(fd);
        DeleteFileW(Widen(path).c_str());
        errno = error;
    }
    return file;
}

namespace {

// Whether writes can be positioned: a file on a disk, or a device that
// takes it (NUL does, a console does not). A pipe never.
bool HandleSeeks(HANDLE h) {
    const DWORD type = GetFileType(h);
    LARGE_INTEGER here{};
    return type == FILE_TYPE_DISK ||
           (type == FILE_TYPE_CHAR && SetFilePointerEx(h, here, nullptr, FILE_CURRENT) != 0);
}

}  // namespace

std::FILE* OpenForWriting(const std::string& path, bool seekable) {
    // Windows never waits here: a named pipe with no server to take the
    // file fails at once.
    std::FILE* file = _wfopen(Widen(path).c_str(), L"wb");
    if (file && seekable && !HandleSeeks(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) {
        std::fclose(file);
        errno = ESPIPE;
        return nullptr;
    }
    return file;
}

bool DeviceSeeks(const std::string& path) {
    const HANDLE h =
        CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;
    const bool seeks = HandleSeeks(h);
    CloseHandle(h);
    return seeks;
}

bool IsSocket(unsigned) { return false; }

bool ReadLink(const std::string&, std::string&) { return false; }

bool MayCreateIn(const std::string& dir) {
    // Windows keeps no write permission of a directory that could be asked
    // for: a file is made there, and goes when closed.
    const std::wstring probe = Widen(dir) + L"\\.veldra-" + std::to_wstring(GetCurrentProcessId()) +
                               L"-" + std::to_wstring(GetTickCount64());
    const HANDLE h = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Failed();
    CloseHandle(h);
    return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0 ||
           Failed();
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Widen(path).c_str()) != 0 || Failed();
}

std::string MakeTempDirectory(const std::string& prefix) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return "";
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t state = GetTickCount64() * 6364136223846793005u + GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 6; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            name += digits[(state >> 33) % 36];
        }
        const std::wstring path = std::wstring(temp) + Widen(name);
        if (CreateDirectoryW(path.c_str(), nullptr)) return ForwardSlashes(Narrow(path.c_str()));
        if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
    }
    return "";
}

std::string RealPath(const std::string& path) {
    const std::wstring wide = Widen(path);
    std::vector<wchar_t> full(32768);
    const DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size() || GetFileAttributesW(full.data()) == INVALID_FILE_ATTRIBUTES)
        return "";
    return ForwardSlashes(Narrow(full.data()));
}

std::string ProgramPath(const char*) {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0 || n >= path.size()) return "";
    return ForwardSlashes(Narrow(path.data(), int(n)));
}

std::string ProgramDirectory() {
    const std::string program = ProgramPath(nullptr);
    const auto slash = program.rfind('/');
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

namespace {

HANDLE StandardHandle(int fd) {
    return GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// The console shows UTF-16: the C library's bytes would arrive one
// character each. Whole UTF-8 characters are turned into UTF-16 and written
// with WriteConsoleW; a character cut off at the end of the buffer waits
// for the rest.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const int bytes = int(pptr() - pbase());
        int whole = bytes;  // up to the last complete character
        for (int back = 1; back <= 3 && back <= bytes; ++back) {
            const unsigned char c = static_cast<unsigned char>(pbase()[bytes - back]);
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back) whole = bytes - back;  // cut off
            break;
        }
        bool ok = true;
        if (whole > 0) {
            const std::wstring text = Widen(std::string(pbase(), std::size_t(whole)));
            DWORD written = 0;
            ok = WriteConsoleW(console_, text.data(), DWORD(text.size()), &written, nullptr) != 0;
        }
        const int rest = bytes - whole;
        std::memmove(buffer_, pbase() + whole, std::size_t(rest));
        setp(buffer_, buffer_ + sizeof buffer_);
        pbump(rest);
        return ok ? 0 : -1;
    }

private:
    HANDLE console_;
    char buffer_[4096];
};

bool virtual_terminal[3] = {false, false, false};

void PrepareStream(int fd, DWORD which, std::FILE* stream, std::ostream& out, bool attached) {
    // A window program has no standard output unless it was given one (a
    // redirect) or took its parent's console: then the C library's stream
    // is opened on the console; with neither, what it writes goes nowhere.
    if (_get_osfhandle(fd) < 0) {
        if (!std::freopen(attached ? "CONOUT$" : NullDevice, "w", stream)) return;
        if (attached)
            SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    }
    const HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) return;
    virtual_terminal[fd] =
        SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    static ConsoleBuffer* buffers[3] = {nullptr, nullptr, nullptr};
    out.flush();
    buffers[fd] = new ConsoleBuffer(h);  // kept to the process's end, like the stream
    out.rdbuf(buffers[fd]);
}

}  // namespace

bool IsTerminal(int fd) {
    DWORD mode = 0;
    return (fd == 1 || fd == 2) && virtual_terminal[fd] &&
           GetConsoleMode(StandardHandle(fd), &mode);
}

bool OneTerminal() {
    // A process has one console at most.
    DWORD mode = 0;
    return GetConsoleMode(StandardHandle(1), &mode) && GetConsoleMode(StandardHandle(2), &mode);
}

bool StandardStreamFile(int fd, FileId& id) {
    const HANDLE h = StandardHandle(fd);
    BY_HANDLE_FILE_INFORMATION info{};
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h, &info))
        return false;
    id = {info.dwVolumeSerialNumber,
          (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

void PrepareStandardStreams() {
    // Started from a console, the window program writes there too.
    const bool attached = GetConsoleWindow() != nullptr || AttachConsole(ATTACH_PARENT_PROCESS);
    PrepareStream(1, STD_OUTPUT_HANDLE, stdout, std::cout, attached);
    PrepareStream(2, STD_ERROR_HANDLE, stderr, std::cerr, attached);
}

// The Windows heap gives each block from about 512 KB up pages of its own
// (VirtualAlloc) and releases them when it is freed.
void GiveBackLargeBlocks() {}

std::size_t AddressSpaceLeft(std::size_t& stack) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                   nullptr) ||
        (job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) == 0)
        return 0;
    // A thread reserves its stack but commits only what it uses.
    stack = std::size_t(256) << 10;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const std::size_t used =
        K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
            ? counters.PagefileUsage
            : 0;
    const std::size_t limit = job.ProcessMemoryLimit;
    return limit > used ? limit - used : 1;
}

namespace {

std::string KnownFolder(REFKNOWNFOLDERID which) {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(which, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = ForwardSlashes(Narrow(path));
    CoTaskMemFree(path);
    return folder;
}

std::string Why(const std::string& path) {
    return path + ": " + std::strerror(ErrnoOf(GetLastError()));
}

// Makes every folder of `dir` that is missing (either slash separates); a
// drive or a share that is there counts as made.
bool MakeFolders(const std::string& dir, std::string& why) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/' && dir[at] != '\\') continue;
        const std::wstring part = Widen(dir.substr(0, at));
        if (CreateDirectoryW(part.c_str(), nullptr)) continue;
        const DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        why = dir.substr(0, at) + ": " +
              (attributes != INVALID_FILE_ATTRIBUTES ? std::strerror(ENOTDIR)
                                                     : std::strerror(ErrnoOf(GetLastError())));
        return false;
    }
    return true;
}

}  // namespace

std::string KnownPicturesFolder() { return KnownFolder(FOLDERID_Pictures); }

std::string ConfigHome(const std::function<const char*(const char*)>&) {
    return KnownFolder(FOLDERID_RoamingAppData);
}

bool ReplaceWholeFile(const std::string& path, const std::string& contents, std::string& why) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), why))
        return false;
    const std::wstring temporary = Widen(path) + L".new-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = Why(path);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(contents.size() - done, 1u << 20));
        ok = WriteFile(h, contents.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    // The new contents are on the disk before the name points at them.
    ok = ok && FlushFileBuffers(h);
    if (!ok) why = Why(path);
    CloseHandle(h);
    if (ok && MoveFileExW(temporary.c_str(), Widen(path).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (ok) why = Why(path);
    DeleteFileW(temporary.c_str());
    return false;
}

namespace {

void (*stop_handler)(int) = nullptr;

// Runs on a thread of its own, which the console starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: stop_handler(StopInterrupt); return TRUE;
        case CTRL_CLOSE_EVENT: stop_handler(StopHangUp); break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: stop_handler(StopTerminate); break;
        default: return FALSE;
    }
    // The system ends the process as soon as this returns (or after five
    // seconds): the program's orderly end, which ends the process, comes
    // first.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void OnStopRequests(void (*handler)(int stop)) {
    stop_handler = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAtOnce(int status) {
    TerminateProcess(GetCurrentProcess(), UINT(status));
    std::abort();
}

std::int64_t MonotonicMs() { return std::int64_t(GetTickCount64()); }

void BrokenPipesEndTheProcess(bool) {}  // a write to a closed pipe only fails

}  // namespace platform
