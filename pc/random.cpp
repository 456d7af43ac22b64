// Uniform random numbers: a 32-bit linear congruential generator seeded from
// the time of day, its high bits scaled to the range asked for.
#include "pc/state.h"

namespace pc {

using namespace detail;

void Randomize() { machine.random_seed = BiosTicks() * 2654435761u + std::uint32_t(Now() / 1000); }

Word Random(Word range) {
    std::uint32_t& seed = machine.random_seed;
    seed = seed * 1664525u + 1013904223u;
    return Word((std::uint64_t(seed) * range) >> 32);
}

}  // namespace pc
