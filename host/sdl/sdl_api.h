// The SDL library, loaded when a window is wanted: a run without one
// (--headless, --help, a bad option) never loads SDL or the many libraries
// behind it. SDL's headers give the types and constants; every call goes
// through the table below.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

// On Windows SDL_syswm.h brings in windows.h, whose CreateWindow macro
// would stand for the table's entry of that name.
#undef CreateWindow

#include <string>

namespace host::sdl {

// Every SDL function the window host calls: result, name (without "SDL_"),
// parameters.
#define VELDRA_SDL_FUNCTIONS(X)                                                                       \
    X(int, Init, (Uint32))                                                                             \
    X(int, InitSubSystem, (Uint32))                                                                    \
    X(Uint32, WasInit, (Uint32))                                                                       \
    X(void, Quit, (void))                                                                              \
    X(const char*, GetError, (void))                                                                   \
    X(void, GetVersion, (SDL_version*))                                                                \
    X(SDL_bool, SetHint, (const char*, const char*))                                                   \
    X(const char*, GetCurrentVideoDriver, (void))                                                      \
    X(SDL_Window*, CreateWindow, (const char*, int, int, int, int, Uint32))                            \
    X(void, DestroyWindow, (SDL_Window*))                                                              \
    X(Uint32, GetWindowFlags, (SDL_Window*))                                                           \
    X(SDL_bool, GetWindowWMInfo, (SDL_Window*, SDL_SysWMinfo*))                                        \
    X(void, PumpEvents, (void))                                                                        \
    X(int, SetWindowFullscreen, (SDL_Window*, Uint32))                                                 \
    X(void, SetWindowTitle, (SDL_Window*, const char*))                                                \
    X(SDL_Surface*, GetWindowSurface, (SDL_Window*))                                                   \
    X(void, GetWindowSize, (SDL_Window*, int*, int*))                                                  \
    X(void, GetWindowPosition, (SDL_Window*, int*, int*))                                              \
    X(int, GetNumVideoDisplays, (void))                                                                \
    X(int, GetDisplayBounds, (int, SDL_Rect*))                                                         \
    X(int, UpdateWindowSurfaceRects, (SDL_Window*, const SDL_Rect*, int))                              \
    X(int, GetWindowDisplayIndex, (SDL_Window*))                                                       \
    X(int, GetDisplayUsableBounds, (int, SDL_Rect*))                                                   \
    X(int, GetCurrentDisplayMode, (int, SDL_DisplayMode*))                                             \
    X(int, ShowCursor, (int))                                                                          \
    X(int, PollEvent, (SDL_Event*))                                                                    \
    X(int, PeepEvents, (SDL_Event*, int, SDL_eventaction, Uint32, Uint32))                             \
    X(void, StartTextInput, (void))                                                                    \
    X(int, ConvertPixels, (int, int, Uint32, const void*, int, Uint32, void*, int))                    \
    X(SDL_bool, PixelFormatEnumToMasks, (Uint32, int*, Uint32*, Uint32*, Uint32*, Uint32*))            \
    X(SDL_Renderer*, CreateRenderer, (SDL_Window*, int, Uint32))                                       \
    X(void, DestroyRenderer, (SDL_Renderer*))                                                          \
    X(int, GetRendererInfo, (SDL_Renderer*, SDL_RendererInfo*))                                        \
    X(int, GetRendererOutputSize, (SDL_Renderer*, int*, int*))                                         \
    X(SDL_Texture*, CreateTexture, (SDL_Renderer*, Uint32, int, int, int))                             \
    X(void, DestroyTexture, (SDL_Texture*))                                                            \
    X(int, LockTexture, (SDL_Texture*, const SDL_Rect*, void**, int*))                                 \
    X(void, UnlockTexture, (SDL_Texture*))                                                             \
    X(int, SetTextureScaleMode, (SDL_Texture*, SDL_ScaleMode))                                         \
    X(int, SetRenderTarget, (SDL_Renderer*, SDL_Texture*))                                             \
    X(int, SetRenderDrawColor, (SDL_Renderer*, Uint8, Uint8, Uint8, Uint8))                            \
    X(int, RenderClear, (SDL_Renderer*))                                                               \
    X(int, RenderCopy, (SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*))                \
    X(int, RenderGeometry, (SDL_Renderer*, SDL_Texture*, const SDL_Vertex*, int, const int*, int))     \
    X(SDL_BlendMode, ComposeCustomBlendMode, (SDL_BlendFactor, SDL_BlendFactor, SDL_BlendOperation,   \
                                              SDL_BlendFactor, SDL_BlendFactor, SDL_BlendOperation))  \
    X(int, SetTextureBlendMode, (SDL_Texture*, SDL_BlendMode))                                         \
    X(void, RenderPresent, (SDL_Renderer*))                                                            \
    X(void*, GL_GetProcAddress, (const char*))                                                         \
    X(SDL_AudioDeviceID, OpenAudioDevice, (const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int)) \
    X(void, CloseAudioDevice, (SDL_AudioDeviceID))                                                     \
    X(void, PauseAudioDevice, (SDL_AudioDeviceID, int))                                                \
    X(void, LockAudioDevice, (SDL_AudioDeviceID))                                                      \
    X(void, UnlockAudioDevice, (SDL_AudioDeviceID))

// One function pointer for each entry of the list above, so a new SDL call needs only a new line
// there. Its signature must match SDL's header exactly: a linked build rejects a wrong one when
// compiling, but the run-time lookup casts whatever address it finds and would call it wrongly.
// Each entry is also a requirement, since Load refuses a library that lacks even one; adding a
// recent function raises the oldest SDL 2 the program runs with. The table is static inside Load,
// so references to it stay valid while the program runs.
struct Api {
// The entry for Init becomes "int(*Init) (Uint32) = nullptr;", called as api.Init(flags). The
// parameter list brings its own parentheses, which also make its commas pass through the macro as
// one argument.
#define VELDRA_SDL_POINTER(result, name, parameters) result(*name) parameters = nullptr;
    // Members stand in the order of the list, and the linked table's initializer relies on that.
    // Until Load fills them they are null, so calls go only through the pointer it returns, once
    // that is known not to be nullptr.
    VELDRA_SDL_FUNCTIONS(VELDRA_SDL_POINTER)
#undef VELDRA_SDL_POINTER
};

// Loads SDL 2 on the first call. nullptr (and why) when it cannot be had.
const Api* Load(std::string& why);

}  // namespace host::sdl
