// Reading the ranges of "veldra.dat": open, seek, read, close in one go, with
// the I/O check after every step. I/O failures end the program with the
// run-time error report and a line naming the file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/archive_layout.h"
#include "pc/types.h"

namespace archive {

struct Piece {
    void* destination;
    std::uint32_t length;
};

// What a read that ends early does: carry on with what arrived (the rest of
// the destination keeps its contents; the host is told of the damaged file,
// and the run ends with status 100 where it would end with 0), or end with
// run-time error 100.
enum class ShortRead { CarryOn, Fatal };

// Reads the pieces one after another from `offset` (no seek for offset 0).
// `place` names the reader in the error report. Returns the bytes read.
std::uint32_t Read(std::string_view place, std::uint32_t offset,
                   std::initializer_list<Piece> pieces, ShortRead rule);

}  // namespace archive
