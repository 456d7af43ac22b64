// The inputs the programs read, each as a fuzz target: a function that takes
// any bytes, feeds them through the programs' own code the way the file or
// option would reach it, and aborts (a finding) when the code breaks a rule
// of its own; sanitizer reports are findings too. Each target makes its own
// seeds from the generated demo directory and the generators.
//
// The libFuzzer programs (fuzzer.cpp, built with -DVELDRA_FUZZ=ON) call
// them; fuzz_test.cpp replays every seed and every finding kept in
// tests/fuzz/regressions/TARGET/ in the normal tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Target {
    const char* name;
    // Runs one input; returns 0 (libFuzzer's convention).
    int (*run)(const std::uint8_t* data, std::size_t size);
    // Seeds made from `demo_dir` (the built demo directory) and the generators.
    std::vector<Bytes> (*seeds)(const std::string& demo_dir);
};

// driver: a driver file (GUS.MSE) through the sound section, the card's
// rates and the WAV writer. module: VELDRA.GDM through the kit's open path,
// the pan table and the player, a few frames of sound. archive: one table
// of veldra.dat (the 3D object's vertices or faces, the font strip, the exit
// screen; the first byte picks it, the rest is its content, a short one
// cuts the file there) through the part that reads it. pictures: the same
// for a picture, palette or the overlay strip. options: host options (each
// argument ended by a zero byte) through the option parser, whose reason
// for a refusal must be one printable line, and a --keys script.
// font: a text-mode font file through its decoder.
extern const Target Targets[6];

const Target* FindTarget(const std::string& name);

// `plain` as a gzip stream (for the font seeds and the font tests).
Bytes Gzip(const Bytes& plain);

}  // namespace fuzz
