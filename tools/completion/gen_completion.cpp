// Writes the bash completion of one installed program from the table --help
// prints: its host options, the words an option takes (as the parser names
// them when it refuses a value), files and directories where an option
// names one, and the program's own arguments after the host options.
//
//   gen_completion COMMAND PROGRAM OUTPUT   COMMAND: the installed name;
//                                           PROGRAM: veldra or secret
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/options.h"

namespace {

bool Consists(const std::string& text, const char* of) { return text.find_first_not_of(of) == std::string::npos; }

// The words the parser takes for `option`'s value, from its refusal of one
// it cannot take ("--scale takes sharp, nearest, integer, not ..."); none
// when the value is not one of a few words.
std::vector<std::string> Words(const std::string& option) {
    std::string arg0 = "veldra", arg1 = "--" + option + "=?";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    host::Options options;
    std::string error;
    std::vector<std::string> words;
    if (host::ParseOptions(2, argv, options, error)) return words;
    const auto from = error.find(" takes "), to = error.rfind(", not \"");
    if (from == std::string::npos || to == std::string::npos || to < from) return words;
    std::istringstream in(error.substr(from + 7, to - from - 7));
    for (std::string word; std::getline(in, word, ',');) {
        word.erase(0, word.find_first_not_of(' '));
        if (word.empty() || !Consists(word, "abcdefghijklmnopqrstuvwxyz0123456789:.-")) return {};
        words.push_back(word);
    }
    return words;
}

// The extensions of the file names a help text shows as FILE.EXT.
std::vector<std::string> Extensions(const std::string& help) {
    std::vector<std::string> extensions;
    for (auto at = help.find("FILE."); at != std::string::npos; at = help.find("FILE.", at + 1)) {
        const std::size_t start = at + 5;
        std::size_t end = start;
        while (end < help.size() && std::isalnum(static_cast<unsigned char>(help[end]))) ++end;
        if (end > start) extensions.push_back(help.substr(start, end - start));
    }
    return extensions;
}

// The program's own arguments that are fixed words ("22, 11" of --help's
// "program arguments:"), not placeholders such as WORD.
std::vector<std::string> ProgramWords(const std::string& program) {
    std::istringstream text(host::UsageText(program.c_str(), ""));
    std::vector<std::string> words;
    bool in_arguments = false;
    for (std::string line; std::getline(text, line);) {
        if (line == "program arguments:") {
            in_arguments = true;
        } else if (in_arguments && line.empty()) {
            break;
        } else if (in_arguments) {
            std::istringstream items(line.substr(0, line.find("  ", 2)));
            for (std::string item; items >> item;) {
                if (item.back() == ',') item.pop_back();
                if (Consists(item, "0123456789")) words.push_back(item);
            }
        }
    }
    return words;
}

std::string Join(const std::vector<std::string>& words, const char* between = " ") {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

std::string Script(const std::string& command, const std::string& program) {
    std::string function = "_" + command;
    for (char& c : function)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    std::vector<std::string> options, with_value;
    std::string cases;
    for (const host::OptionHelp& o : host::HostOptionHelp()) {
        options.push_back("--" + o.name);
        if (o.value.empty()) continue;
        with_value.push_back("--" + o.name);
        std::string action;
        const std::vector<std::string> words = Words(o.name), extensions = Extensions(o.help);
        if (!words.empty()) {
            action = "COMPREPLY=($(compgen -W '" + Join(words) + "' -- \"$cur\"))";
        } else if (o.value == "DIR") {
            action = "_filedir -d";
        } else if (o.value == "FILE" && !extensions.empty()) {
            action = "_filedir '@(" + Join(extensions, "|") + ")'";
        } else if (o.value == "FILE") {
            action = "_filedir";
        }
        // Any other value (frames, keys, sizes) is the user's to type.
        cases += "        --" + o.name + ")\n";
        if (!action.empty()) cases += "            " + action + "\n";
        cases += "            return ;;\n";
    }
    return "# bash completion for " + command +
           ": its host options (the table --help prints),\n# then its own arguments\n" + function +
           "() {\n"
           "    local cur prev words cword split\n"
           "    _init_completion -s -n : || return\n"
           "    case $prev in\n" +
           cases +
           "    esac\n"
           "    $split && return\n"
           "    # Host options end at a lone -- or at the first argument that is none.\n"
           "    local i\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "            --) i=-1; break ;;\n"
           "            " + Join(with_value, "|") + ")\n"
           "                ((i++)) ;;\n"
           "            -*) ;;\n"
           "            *) i=-1; break ;;\n"
           "        esac\n"
           "    done\n"
           "    if ((i != -1)) && [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + Join(options) + "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -W '" + Join(ProgramWords(program)) + "' -- \"$cur\"))\n"
           "} &&\n"
           "    complete -F " + function + " " + command + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: gen_completion COMMAND PROGRAM OUTPUT\n";
        return 64;
    }
    std::ofstream out(argv[3]);
    out << Script(argv[1], argv[2]);
    out.close();
    if (!out) {
        std::cerr << "gen_completion: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
