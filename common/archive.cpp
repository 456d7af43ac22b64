/*
 * Reads one stretch of the data file into several destinations, opening and closing the file on
 * every call, so no handle or position is kept between calls. Each DOS result goes through Check,
 * which returns on 0 and otherwise ends the program through Fail with the words from Describe.
 */
#include "common/archive.h"

#include <string>

#include "pc/pc.h"

namespace archive {
namespace {

// A DOS code in words, with the machine's reason when it has one.
std::string Describe(int code) {
    std::string words;
    switch (code) {
        case pc::FileNotFound: words = "file not found"; break;
        case pc::TooManyOpenFiles: words = "too many open files"; break;
        case pc::AccessDenied: words = "access denied"; break;
        case pc::DiskReadError: words = "disk read error"; break;
        default: words = "DOS error " + std::to_string(code); break;
    }
    const std::string problem = pc::FileProblem();
    // Gives "access denied" alone, or "access denied (reason)" when the machine has one.
    return problem.empty() ? words : words + " (" + problem + ")";
}

[[noreturn]] void Fail(int code, std::string_view place, std::string_view what,
                       const std::string& why) {
    pc::RunError(code, place, std::string(FileName) + ": " + std::string(what) + ": " + why + ".",
                 FileName);
}

void Check(int code, std::string_view place, std::string_view what) {
    if (code != 0) Fail(code, place, what, Describe(code));
}

}  // namespace

std::uint32_t Read(std::string_view place, std::uint32_t offset,
                   std::initializer_list<Piece> pieces, ShortRead rule) {
    pc::FileHandle file;
    Check(pc::FileOpen(FileName, file), place, "cannot open");
    // A newly opened file already stands at 0.
    if (offset != 0) Check(pc::FileSeek(file, offset), place, "cannot seek");
    std::uint32_t total = 0, wanted = 0;
    // Summed beforehand, because the loop below may stop before the last piece.
    for (const Piece& piece : pieces) wanted += piece.length;
    for (const Piece& piece : pieces) {
        std::size_t got = 0;
        Check(pc::FileRead(file, piece.destination, piece.length, got), place, "cannot read");
        total += std::uint32_t(got);
        // With pieces of 768 and 64000 bytes and 1000 bytes left in the file, the second piece
        // gets 232 and total ends at 1000 of 64768.
        if (got < piece.length) {
            if (rule == ShortRead::Fatal) {
                // Fail does not return, so the handle is closed first.
                pc::FileClose(file);
                Fail(pc::DiskReadError, place, "short read",
                     "the file is shorter than the demo needs");
            }
            // Later pieces are not attempted, and their destinations stay untouched.
            break;
        }
    }
    Check(pc::FileClose(file), place, "cannot close");
    // What arrived is used, and the run goes on; the user hears of the
    // damaged file, and the run ends with the short read's status.
    if (total < wanted)
        pc::ReportDamagedFile(std::string(FileName) + " is shorter than the demo needs: " +
                                  std::string(place) + " read " + std::to_string(total) + " of " +
                                  std::to_string(wanted) + " bytes at " + std::to_string(offset),
                              FileName, pc::DiskReadError);
    return total;
}

}  // namespace archive
