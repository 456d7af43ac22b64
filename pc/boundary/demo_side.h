// The boundary of the demo's own code (shell, parts, gfx, sound, soundkit,
// secret, common), which the build reads before each of its files
// (veldra_demo_side in boundary.cmake): the demo takes its time, its random
// numbers, its files and its environment from the emulated machine alone
// (pc/pc.h), and any other way fails to compile.
//
// First the standard headers that declare the host's ways, or use them in
// their own code, are read while the refused headers (refused/, first on
// the demo's include path) still let them through. Then the names of the
// host's ways are poisoned: any later use of one is an error. From then on
// an #include of <chrono>, <thread>, <random>, <fstream> or <filesystem>
// stops with the refused header's message. A standard header that the demo
// begins to use and that includes a refused one itself is stopped too: add
// it to the list below.
#pragma once

#define VELDRA_BOUNDARY_PASS
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <map>
#include <mutex>
#include <numbers>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#undef VELDRA_BOUNDARY_PASS

// Windows' C library makes popen a macro; a macro's own name cannot be poisoned.
#undef popen

// The host's clock: the demo's time is the emulated clock.
#pragma GCC poison chrono time clock clock_gettime gettimeofday timespec_get localtime gmtime mktime
// The host's random numbers: the demo's come from pc::Random.
#pragma GCC poison rand srand rand_r random srandom drand48 lrand48 random_device mt19937
// The host's files: the demo opens its files through the emulated DOS.
#pragma GCC poison fopen freopen fdopen fclose fread fwrite fgetc fgets fputc fputs fprintf fscanf
#pragma GCC poison fseek ftell fgetpos fsetpos rewind tmpfile tmpnam popen
// The host's environment, its programs and its threads.
#pragma GCC poison getenv secure_getenv setenv putenv system thread jthread this_thread
