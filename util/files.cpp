/*
 * Writes a file under a temporary name and renames it into place once it closes without error.
 * Open drops any earlier attempt and tries a new random tag while the name is taken. Discard,
 * which the destructor also runs, does nothing once file_ is null and temp_path_ is empty.
 */
#include "util/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace util {

FileBeside::~FileBeside() { Discard(); }

std::FILE* FileBeside::Open(const std::string& path) {
    Discard();
    path_ = path;
    std::random_device random;
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08x.part", unsigned(random()));
        temp_path_ = path + tag;
        file_ = platform::CreateNewFile(temp_path_);
        if (!file_ && errno != EEXIST) break;
    }
    // Otherwise a later Discard would remove a file this object did not create.
    if (!file_) temp_path_.clear();
    return file_;
}

bool FileBeside::Commit() {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    const bool renamed = closed && platform::RenameFile(temp_path_, path_);
    if (renamed) {
        temp_path_.clear();
        return true;
    }
    // Discard's own calls may change errno, so the first failure's value is put back after it.
    const int error = errno;
    Discard();
    errno = error;
    return false;
}

void FileBeside::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_path_.empty()) platform::RemoveFile(temp_path_);
    temp_path_.clear();
}

std::string FileErrorText(int error, const std::string& path) {
    struct stat st;
    if (error == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return "no process reads the pipe";
    return std::strerror(error);
}

}  // namespace util
