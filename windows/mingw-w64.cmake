# The cross build for 64-bit Windows with Debian's mingw-w64 toolchain, in
# its POSIX-threads variant (std::thread, std::mutex). The libraries the
# programs link are looked for only in the mingw-w64 root and in the prefix
# scripts/windows-build.sh built them into (VELDRA_WINDOWS_PREFIX); programs
# (pkg-config, the native generators) are the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# The prefix travels through the environment: CMake reads this file again
# for every check it compiles, where the cache variable is not set.
if(VELDRA_WINDOWS_PREFIX)
  set(ENV{VELDRA_WINDOWS_PREFIX} "${VELDRA_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{VELDRA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
