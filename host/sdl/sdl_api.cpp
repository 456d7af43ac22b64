/*
 * Fills the table of SDL functions that the window host calls through, either with the addresses
 * of a linked SDL or by looking each name up in the shared library at run time. Both ways expand
 * the same function list, and callers share one static table.
 */
#include "host/sdl/sdl_api.h"

#if !VELDRA_SDL_LINKED
#include <dlfcn.h>
#endif

namespace host::sdl {

#if VELDRA_SDL_LINKED
// SDL is linked into the program (Windows): the table holds its functions.
const Api* Load(std::string&) {
    // The entries are matched to the members by position, which holds because both come from the
    // same list.
    static const Api api = {
#define VELDRA_SDL_LINKED_ENTRY(result, name, parameters) &SDL_##name,
        VELDRA_SDL_FUNCTIONS(VELDRA_SDL_LINKED_ENTRY)
#undef VELDRA_SDL_LINKED_ENTRY
    };
    return &api;
}
#else
const Api* Load(std::string& why) {
    static Api api;
    static bool loaded = false;
    // A failure is kept, so later calls give the same reason without trying the library again.
    static std::string failure;
    if (loaded) return &api;
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    // The handle is not closed after success: the table's pointers lead into this library.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        why = failure = std::string("cannot load SDL 2: ") + (error ? error : "libSDL2-2.0.so.0 not found");
        return nullptr;
    }
// For Init this looks up "SDL_Init". The first name not found leaves Load at once, with the table
// only partly filled and not returned.
#define VELDRA_SDL_RESOLVE(result, name, parameters)                                     \
    api.name = reinterpret_cast<result(*) parameters>(dlsym(library, "SDL_" #name));     \
    if (!api.name) {                                                                     \
        why = failure = "the SDL 2 library is too old (it lacks SDL_" #name ")";       \
        return nullptr;                                                                  \
    }
    VELDRA_SDL_FUNCTIONS(VELDRA_SDL_RESOLVE)
#undef VELDRA_SDL_RESOLVE
    loaded = true;
    return &api;
}
#endif

}  // namespace host::sdl
