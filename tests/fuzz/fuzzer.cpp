// One libFuzzer program per target: VELDRA_FUZZ_TARGET names it.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Looked up once, at the first input; an unknown name aborts at once instead of letting a run
    // go on that tests nothing.
    static const fuzz::Target* const target = fuzz::FindTarget(VELDRA_FUZZ_TARGET);
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", VELDRA_FUZZ_TARGET);
        std::abort();
    }
    return target->run(data, size);
}
