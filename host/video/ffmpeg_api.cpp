/*
 * Builds one process-wide table of FFmpeg function pointers and hands it out, or a reason why it
 * can't. The build picks one of two Fill versions: one takes the addresses of linked functions and
 * can't fail, the other opens the shared libraries and looks up each name. Load runs Fill once and
 * keeps its result, failure included, so installing a package helps only after a restart.
 */
#include "host/video/ffmpeg_api.h"

#if !VELDRA_FFMPEG_LINKED
#include <dlfcn.h>

#include <iterator>
#endif

namespace video::ffmpeg {
namespace {

struct Table {
    // May be partly filled when `failure` is set, so test `failure` first.
    Api api;
    std::string failure;  // empty: every function is in `api`
};

#if VELDRA_FFMPEG_LINKED

Table Fill() {
    Table t;
#define VELDRA_FFMPEG_LINK(library, name) t.api.name = &::name;
    VELDRA_FFMPEG_FUNCTIONS(VELDRA_FFMPEG_LINK)
#undef VELDRA_FFMPEG_LINK
    return t;
}

#else

struct Shared {
    const char* name;  // without "lib"
    int major;         // of the headers built against: the soname's number
};
constexpr Shared Libraries[] = {{"avutil", LIBAVUTIL_VERSION_MAJOR},
                                {"swresample", LIBSWRESAMPLE_VERSION_MAJOR},
                                {"avcodec", LIBAVCODEC_VERSION_MAJOR},
                                {"avformat", LIBAVFORMAT_VERSION_MAJOR}};
// Checks only the count (avformat is 3, so 4 entries); the order must match Library by hand, since
// its values index `handles`.
static_assert(std::size(Libraries) == std::size_t(Library::avformat) + 1);

// For example, {"avcodec", 61} gives "libavcodec.so.61" here and "libavcodec61" from Package.
std::string SharedObject(const Shared& l) { return "lib" + std::string(l.name) + ".so." + std::to_string(l.major); }
// Debian names a library's package by its soname.
std::string Package(const Shared& l) { return "lib" + std::string(l.name) + std::to_string(l.major); }

Table Fill() {
    Table t;
    void* handles[std::size(Libraries)] = {};
    std::string missing, first_error;
    // Goes on after a failure so that one message names every missing package. Handles are never
    // closed, as the table's pointers need the libraries loaded.
    for (std::size_t i = 0; i < std::size(Libraries); ++i) {
        handles[i] = dlopen(SharedObject(Libraries[i]).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handles[i]) continue;
        missing += " " + Package(Libraries[i]);
        if (first_error.empty()) {
            // Read before the next dlopen, which could replace the message; dlerror may return
            // null.
            const char* error = dlerror();
            first_error = error ? error : SharedObject(Libraries[i]) + " not found";
        }
    }
    if (!missing.empty()) {
        t.failure = "--video needs FFmpeg's libraries: install" + missing + " (" + first_error + ")";
        return t;
    }
// The `return` leaves Fill at the first missing function. decltype doesn't evaluate its operand,
// so it needs no linked symbol.
#define VELDRA_FFMPEG_RESOLVE(library, name)                                                             \
    t.api.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[int(Library::library)], #name));     \
    if (!t.api.name) {                                                                                  \
        const Shared& l = Libraries[int(Library::library)];                                             \
        t.failure = "--video needs a newer " + SharedObject(l) + " (it lacks " #name "): upgrade " +      \
                    Package(l);                                                                         \
        return t;                                                                                       \
    }
    VELDRA_FFMPEG_FUNCTIONS(VELDRA_FFMPEG_RESOLVE)
#undef VELDRA_FFMPEG_RESOLVE
    return t;
}

#endif

}  // namespace

// `why` is written only on failure.
const Api* Load(std::string& why) {
    // Filled once, whichever thread asks first.
    static const Table table = Fill();
    if (!table.failure.empty()) {
        why = table.failure;
        return nullptr;
    }
    return &table.api;
}

}  // namespace video::ffmpeg
