// gen_archive OUTPUT: paints veldra.dat into OUTPUT. The pictures are seen
// as the demo shows them through scripts/previews.sh.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/archive/archive_gen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_archive OUTPUT\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::vector<std::uint8_t> archive = tools::PaintArchive();
    // Write to a temporary name first so a failed run leaves no short archive.
    const std::string tmp = output + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(archive.data(), 1, archive.size(), f) != archive.size()) {
        std::fprintf(stderr, "gen_archive: cannot write %s\n", tmp.c_str());
        if (f) std::fclose(f);
        return 1;
    }
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "gen_archive: cannot write %s\n", tmp.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, output, ec);
    if (ec) {
        std::fprintf(stderr, "gen_archive: cannot rename to %s\n", output.c_str());
        return 1;
    }
    return 0;
}
