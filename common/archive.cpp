#include "common/archive.h"

#include <string>

#include "pc/pc.h"

namespace archive {
namespace {

std::string Describe(int code) {
    switch (code) {
        case pc::FileNotFound: return "file not found";
        case pc::AccessDenied: return "access denied (not a regular file)";
        case pc::DiskReadError: return "the file is shorter than the demo needs";
        default: return "DOS error " + std::to_string(code);
    }
}

void Check(int code, std::string_view place, std::string_view what) {
    if (code == 0) return;
    pc::RunError(code, place,
                 std::string(FileName) + ": " + std::string(what) + ": " + Describe(code) + ".");
}

}  // namespace

std::uint32_t Read(std::string_view place, std::uint32_t offset,
                   std::initializer_list<Piece> pieces, ShortRead rule) {
    pc::FileHandle file;
    Check(pc::FileOpen(FileName, file), place, "cannot open");
    if (offset != 0) Check(pc::FileSeek(file, offset), place, "cannot seek");
    std::uint32_t total = 0;
    for (const Piece& piece : pieces) {
        std::size_t got = 0;
        Check(pc::FileRead(file, piece.destination, piece.length, got), place, "cannot read");
        total += std::uint32_t(got);
        if (got < piece.length) {
            if (rule == ShortRead::Fatal) {
                pc::FileClose(file);
                Check(pc::DiskReadError, place, "short read");
            }
            break;
        }
    }
    Check(pc::FileClose(file), place, "cannot close");
    return total;
}

}  // namespace archive
