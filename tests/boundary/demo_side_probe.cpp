// Demo-side code that reaches past the emulated machine, one case for each
// way the boundary refuses (tests/boundary/CMakeLists.txt compiles one object
// per case with the demo's flags and expects the compiler's refusal). With no
// case chosen it is the control: demo code on pc/pc.h alone, which compiles.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pc/pc.h"

#if defined(VELDRA_PROBE_CHRONO)
#include <chrono>
long long Probe() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
#elif defined(VELDRA_PROBE_THREAD)
#include <thread>
void Probe() {
    std::thread([] {}).join();
}
#elif defined(VELDRA_PROBE_RANDOM)
#include <random>
unsigned Probe() { return std::random_device{}(); }
#elif defined(VELDRA_PROBE_FSTREAM)
#include <fstream>
bool Probe() { return std::ifstream("veldra.dat").good(); }
#elif defined(VELDRA_PROBE_GETENV)
const char* Probe() { return std::getenv("HOME"); }
#elif defined(VELDRA_PROBE_TIME)
long Probe() { return long(std::time(nullptr)); }
#elif defined(VELDRA_PROBE_RAND)
int Probe() { return std::rand() % 6; }
#elif defined(VELDRA_PROBE_FOPEN)
bool Probe() { return std::fopen("veldra.dat", "rb") != nullptr; }
#elif defined(VELDRA_PROBE_CHRONO_UNNAMED)
// <mutex> brings the clock's declarations along; naming them is refused all the same.
long long Probe() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
#elif defined(VELDRA_PROBE_STATE)
#include "pc/state.h"
#elif defined(VELDRA_PROBE_MACHINE)
#include "pc/machine.h"
#else
Word Probe() { return pc::Random(6); }
#endif
