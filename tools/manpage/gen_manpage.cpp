// Writes a manual page from its template: the line ".\" HOST OPTIONS" becomes
// one entry for each host option, from the table --help prints, so the page
// and --help cannot disagree. With --text the template is plain text (the
// Windows README.txt) and the line "HOST OPTIONS" becomes the table as
// --help prints it.
//
//   gen_manpage [--text] TEMPLATE OUTPUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/options.h"

namespace {

constexpr const char* Marker = ".\\\" HOST OPTIONS";

// Text as roff reads it literally: backslashes and dashes escaped, a line
// that would start with a control character guarded.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string OptionEntries() {
    std::string out;
    for (const host::OptionHelp& o : host::HostOptionHelp()) {
        out += ".TP\n\\fB" + Roff("--" + o.name) + "\\fR";
        if (!o.value.empty()) out += " \\fI" + Roff(o.value) + "\\fR";
        out += "\n";
        // --help's lines stay lines of the source, each short; the page
        // fills them as it likes.
        std::istringstream help(o.help);
        for (std::string line; std::getline(help, line);)
            out += Roff(line) + (help.peek() == EOF ? ".\n" : "\n");
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const bool text = argc == 4 && std::string(argv[1]) == "--text";
    if (text) ++argv, --argc;
    if (argc != 3) {
        std::cerr << "usage: gen_manpage [--text] TEMPLATE OUTPUT\n";
        return 64;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "gen_manpage: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    bool replaced = false;
    const std::string marker = text ? "HOST OPTIONS" : Marker;
    for (std::string line; std::getline(in, line);) {
        if (line == marker) {
            page << (text ? host::HostOptionTable() : OptionEntries());
            replaced = true;
        } else {
            page << line << "\n";
        }
    }
    if (!replaced) {
        std::cerr << "gen_manpage: " << argv[1] << " has no line " << marker << "\n";
        return 1;
    }
    std::ofstream out(argv[2]);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "gen_manpage: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
