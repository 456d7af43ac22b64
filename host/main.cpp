// Program entry shared by both programs: host options, the host, the exit
// text screen on standard output.
#include <unistd.h>

#include <iostream>

#include "host/data_dir.h"
#include "host/host.h"

namespace host {

int Main(int argc, char** argv, void (*program)(), const char* name) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << name << ": " << error << " (--help lists the options)\n";
        return 64;
    }
    // The data directory is the machine's current directory; the files the
    // user names (--trace, --wav, --shot) stay relative to the user's own.
    const std::string data_dir =
        options.data_dir.empty() ? DataDirectory(argv[0]) : options.data_dir;
    if (options.help) {
        std::cout << UsageText(name, data_dir);
        return 0;
    }
    if (options.version) {
        std::cout << VersionText(name, SdlLibraryVersions());
        return 0;
    }
    options.program_name = name;
    pc::MachineConfig config;
    // ParamStr(0) is the path the program was started by, so a renamed copy
    // shows its new name.
    config.command_line.push_back(argc > 0 && argv[0][0] ? argv[0] : name);
    for (const auto& a : options.dos_args) config.command_line.push_back(a);
    config.ems = !options.no_ems;
    config.directory = data_dir;
    if (!HoldsArchive(data_dir))
        std::cerr << name << ": no veldra.dat in " << data_dir
                  << " (--data DIR names the data directory)\n";
    int code;
    if (options.headless) {
        code = RunHeadless(program, options, config);
    } else {
        code = RunSdl(program, options, config);
        if (code == -1) return 69;
    }
    std::cout << TextScreenOutput(isatty(STDOUT_FILENO)) << std::flush;
    return code & 0xFF;
}

}  // namespace host
