// Writes every fuzz target's seeds: make_seeds DEMO_DIR OUT_DIR makes
// OUT_DIR/TARGET/seed-N from the built demo directory and the generators.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/targets.h"

int main(int argc, char** argv) {
    // The exit status tells the failures apart: 2 for a wrong call, 1 for a seed that could not be
    // written.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DEMO_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    for (const fuzz::Target& t : fuzz::Targets) {
        const fs::path dir = fs::path(argv[2]) / t.name;
        fs::create_directories(dir);
        int n = 0;
        for (const fuzz::Bytes& seed : t.seeds(argv[1])) {
            // Numbering starts at 1, since n is raised before use. A rerun overwrites seeds of the
            // same number but leaves higher-numbered ones from an earlier, longer set in place.
            const fs::path path = dir / ("seed-" + std::to_string(++n));
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
            if (!out) {
                std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
