// How the hosts' messages show what a user typed (option values, file
// names): a message goes to a terminal, where a control character or an
// escape sequence in a value would act instead of being read, and a
// value of any length would flood it.
//
// What is shown is printable: the C0 and C1 control characters, DEL, the
// characters that turn a line's direction or break it (U+2028, U+2029,
// U+200E, U+200F, U+061C, U+202A..U+202E, U+2066..U+2069) and every byte
// that is no part of a UTF-8 character are written as escapes (\n, \t, \r,
// \xNN, \u{NNNN}); the rest of UTF-8 stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Bytes of a value, and of a file's name, shown before it is cut short.
inline constexpr std::size_t ShownValueBytes = 120;
inline constexpr std::size_t ShownPathBytes = 300;
// Bytes of a whole message line at most.
inline constexpr std::size_t MessageLineBytes = 1000;

// A value as a message quotes it: in double quotes, with `"` and `\` and
// what is not printable escaped; one longer than ShownValueBytes is cut
// there with "..." and its length after the quotes.
std::string Quoted(std::string_view value);

// A file's name in a message, unquoted: the same escapes, cut after
// ShownPathBytes.
std::string Shown(std::string_view path);

// A whole line of the host's own for the terminal: what is not printable
// escaped (backslashes and quotes stay), cut at MessageLineBytes.
std::string OneLine(std::string_view line);

// Whether `text` holds nothing OneLine would escape (for the fuzz targets).
bool Printable(std::string_view text);

}  // namespace host
