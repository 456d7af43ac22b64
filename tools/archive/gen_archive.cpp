// gen_archive OUTPUT [--preview DIR]: paints veldra.dat into OUTPUT and, with
// --preview, a PNG of every picture into DIR.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/archive/archive_gen.h"

#ifndef VELDRA_TEXT_FONT
#define VELDRA_TEXT_FONT "/usr/share/consolefonts/def2_8x16.psf.gz"
#endif

int main(int argc, char** argv) {
    std::string output;
    std::string preview;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
            preview = argv[++i];
        } else if (output.empty()) {
            output = argv[i];
        } else {
            std::fprintf(stderr, "usage: gen_archive OUTPUT [--preview DIR]\n");
            return 2;
        }
    }
    if (output.empty()) {
        std::fprintf(stderr, "usage: gen_archive OUTPUT [--preview DIR]\n");
        return 2;
    }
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
    if (!preview.empty()) {
        std::filesystem::create_directories(preview, ec);
        if (!tools::WritePreviews(archive, preview, VELDRA_TEXT_FONT)) {
            std::fprintf(stderr, "gen_archive: cannot write previews to %s\n", preview.c_str());
            return 1;
        }
    }
    return 0;
}
