// gen_music OUTPUT [--preview DIR]
// Composes the song and writes it as a GDM module to OUTPUT; with --preview
// it also writes DIR/VELDRA.wav and DIR/VELDRA.png and prints the levels.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/music/composer.h"
#include "tools/music/preview.h"

int main(int argc, char** argv) {
    std::string output, previewDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) previewDir = argv[++i];
        else if (output.empty()) output = argv[i];
        else output.clear(), i = argc;
    }
    if (output.empty()) {
        std::fprintf(stderr, "usage: gen_music OUTPUT [--preview DIR]\n");
        return 2;
    }
    try {
        const music::Song song = music::ComposeVeldra();
        const std::vector<Byte> file = music::WriteGdm(song.module);
        std::FILE* f = std::fopen(output.c_str(), "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "gen_music: cannot write %s\n", output.c_str());
            return 1;
        }
        std::error_code ignored;  // a failure shows in WritePreview
        if (!previewDir.empty()) std::filesystem::create_directories(previewDir, ignored);
        if (!previewDir.empty() && !music::WritePreview(file, song, previewDir)) {
            std::fprintf(stderr, "gen_music: cannot write the preview into %s\n", previewDir.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_music: %s\n", e.what());
        return 1;
    }
    return 0;
}
