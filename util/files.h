// Opening the files a user asks the programs to write, the two ways their
// writers need: at once, never waiting for a reader of a pipe, and for a
// picture, under a temporary name that becomes the asked one only when the
// file is complete.
//
// The system's calls are util/platform.h's.
#pragma once

#include <cstdio>
#include <string>

#include "util/platform.h"

namespace util {

// Opens `path` for writing at once, never waiting for a reader of a pipe
// (util/platform.h says how).
using platform::OpenForWriting;

// A file written under the name PATH.xxxxxxxx.part beside `path`, which
// takes `path` by Commit when it is complete: a run stopped at any moment,
// even killed outright, leaves the whole file or none under the asked name.
class FileBeside {
public:
    FileBeside() = default;
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    // Removes the temporary file when it was not committed.
    ~FileBeside();

    // Creates the temporary file; nullptr with errno when it cannot be.
    std::FILE* Open(const std::string& path);
    // Closes the file and gives it the asked name; false with errno (the
    // temporary file removed) when either fails.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    std::FILE* file_ = nullptr;
    std::string path_, temp_path_;
};

// Why opening `path` failed with `error` (an errno value): the system's
// words, or this program's for a FIFO nobody reads.
std::string FileErrorText(int error, const std::string& path);

}  // namespace util
