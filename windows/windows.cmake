# The Windows build (scripts/windows-build.sh): the programs and the unit
# tests cross-built with mingw-w64 (windows/mingw-w64.cmake) and linked
# statically against the libraries windows/libraries.sh built into
# VELDRA_WINDOWS_PREFIX. The data files, the icon and the text font come
# from a native build (VELDRA_WINDOWS_NATIVE_DIR), whose generators made them.
set(VELDRA_WINDOWS_PREFIX "" CACHE PATH "The libraries built by windows/libraries.sh")
set(VELDRA_WINDOWS_NATIVE_DIR "" CACHE PATH "A native build directory (its generators made the data files)")
if(NOT EXISTS "${VELDRA_WINDOWS_PREFIX}/lib/pkgconfig/libavcodec.pc")
  message(FATAL_ERROR "VELDRA_WINDOWS_PREFIX holds no libraries (scripts/windows-build.sh builds them)")
endif()
foreach(made demo/veldra.dat dist/icons/veldra.ico dist/windows/README.txt)
  if(NOT EXISTS "${VELDRA_WINDOWS_NATIVE_DIR}/${made}")
    message(FATAL_ERROR "VELDRA_WINDOWS_NATIVE_DIR holds no ${made} (a native build's generators make it)")
  endif()
endforeach()

# Statically linked: the programs need no DLL beyond Windows' own, not even
# the compiler's (libstdc++, libgcc, libwinpthread). The checked string and
# memory calls of _FORTIFY_SOURCE come from libssp there.
add_link_options(-static)
link_libraries(ssp)

# The prefix's pkg-config files only, with everything a static link needs.
set(ENV{PKG_CONFIG_LIBDIR} ${VELDRA_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)

# SDL is linked into the programs, not loaded: Windows has no SDL of its own
# to load, and one file is what a zip should hold. Its own main() wrapper
# (SDL2main) is left out; the window host calls SDL_SetMainReady.
add_library(windows_sdl2 INTERFACE)
target_link_libraries(windows_sdl2 INTERFACE ${VELDRA_WINDOWS_PREFIX}/lib/libSDL2.a
  user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32 dinput8)

# FFmpeg is linked in, statically, as every library here: there is no
# system copy to load (host/video/ffmpeg_api.h).
set(VELDRA_FFMPEG linked CACHE STRING "FFmpeg's libraries: linked (the only way on Windows)" FORCE)

include(${PROJECT_SOURCE_DIR}/tests/googletest.cmake)
