#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace util {

std::FILE* OpenForWriting(const std::string& path, bool seekable) {
    // Without O_NONBLOCK the open of a FIFO waits until a reader comes,
    // which may be never; with it, it fails at once with ENXIO.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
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

FileBeside::~FileBeside() { Discard(); }

std::FILE* FileBeside::Open(const std::string& path) {
    Discard();
    path_ = path;
    std::random_device random;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08x.part", unsigned(random()));
        temp_path_ = path + tag;
        fd = open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temp_path_.clear();
        return nullptr;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        close(fd);
        unlink(temp_path_.c_str());
        temp_path_.clear();
        errno = error;
    }
    return file_;
}

bool FileBeside::Commit() {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    const bool renamed = closed && std::rename(temp_path_.c_str(), path_.c_str()) == 0;
    if (renamed) {
        temp_path_.clear();
        return true;
    }
    const int error = errno;
    Discard();
    errno = error;
    return false;
}

void FileBeside::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) unlink(temp_path_.c_str());
    temp_path_.clear();
}

std::string FileErrorText(int error, const std::string& path) {
    struct stat st;
    if (error == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return "no process reads the pipe";
    if (error == ESPIPE) return "it cannot seek (a pipe or a terminal)";
    return std::strerror(error);
}

}  // namespace util
