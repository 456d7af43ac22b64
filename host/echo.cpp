#include "host/echo.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// A character of UTF-8 text: its code point and its length in bytes; 0
// bytes for a byte that begins no well-formed character (a stray
// continuation byte, a cut or overlong sequence, a surrogate).
struct Char {
    char32_t code;
    std::size_t bytes;
};

Char Decode(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    std::size_t n = 0;
    char32_t c = 0, least = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07u, least = 0x10000;
    } else {
        return {b, 0};
    }
    if (i + n > s.size()) return {b, 0};
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) return {b, 0};
        c = (c << 6) | (next & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {b, 0};
    return {c, n};
}

// Characters a terminal acts on, or that reorder or break the line.
bool Unprintable(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E ||
           c == 0x200F || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

enum class Marks { Kept, Escaped };

// `s` with what is not printable escaped (and, with Marks::Escaped, `\` and
// `"` too), cut after `limit` bytes of it; `cut` says whether it was.
std::string Escape(std::string_view s, Marks marks, std::size_t limit, bool& cut) {
    std::string out;
    cut = false;
    for (std::size_t i = 0; i < s.size();) {
        const Char ch = Decode(s, i);
        // Cut before the character that would pass the limit, never inside one.
        if (i + std::max<std::size_t>(ch.bytes, 1) > limit) {
            cut = true;
            break;
        }
        char escape[16];
        if (ch.bytes == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(ch.code));
            out += escape;
            ++i;
            continue;
        }
        if (Unprintable(ch.code)) {
            if (ch.code == '\n')
                out += "\\n";
            else if (ch.code == '\t')
                out += "\\t";
            else if (ch.code == '\r')
                out += "\\r";
            else if (ch.code < 0x100)
                std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(ch.code)), out += escape;
            else
                std::snprintf(escape, sizeof escape, "\\u{%04x}", unsigned(ch.code)), out += escape;
        } else if (marks == Marks::Escaped && (ch.code == '\\' || ch.code == '"')) {
            out += '\\';
            out += char(ch.code);
        } else {
            out.append(s.substr(i, ch.bytes));
        }
        i += ch.bytes;
    }
    return out;
}

}  // namespace

std::string Quoted(std::string_view value) {
    bool cut = false;
    const std::string body = Escape(value, Marks::Escaped, ShownValueBytes, cut);
    if (!cut) return "\"" + body + "\"";
    return "\"" + body + "...\" (" + std::to_string(value.size()) + " bytes)";
}

std::string Shown(std::string_view path) {
    bool cut = false;
    const std::string body = Escape(path, Marks::Escaped, ShownPathBytes, cut);
    if (!cut) return body;
    return body + "... (" + std::to_string(path.size()) + " bytes)";
}

std::string OneLine(std::string_view line) {
    bool cut = false;
    const std::string body = Escape(line, Marks::Kept, MessageLineBytes, cut);
    return cut ? body + "..." : body;
}

bool Printable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Char ch = Decode(text, i);
        if (ch.bytes == 0 || Unprintable(ch.code)) return false;
        i += ch.bytes;
    }
    return true;
}

}  // namespace host
