// Entry of the page's module, which holds both programs: argv[0] ("veldra"
// or "secret", set by the page) picks one, the rest is the command line as
// on the desktop. When the program ends, the page gets its exit code and the
// text screen DOS left behind.
#include <cstring>
#include <iostream>
#include <string>

#include "host/host.h"
#include "host/outputs.h"
#include "secret/secret.h"
#include "shell/veldra.h"

extern "C" void web_host_end(int exit_code, const char* screen);

int main(int argc, char** argv) {
    const bool secret = argc > 0 && std::strcmp(argv[0], "secret") == 0;
    const char* name = secret ? "secret" : "veldra";
    host::Options options;
    std::string error;
    if (!host::ParseOptions(argc, argv, options, error) || options.headless || options.help) {
        if (error.empty()) error = "the page offers --keys, --shot, --trace, --wav and --no-ems";
        std::cerr << name << ": " << error << "\n";
        web_host_end(64, "");
        return 64;
    }
    options.program_name = name;
    pc::MachineConfig config;
    config.directory = "/demo";  // where the module's data files are
    config.command_line.push_back(name);
    for (const auto& a : options.dos_args) config.command_line.push_back(a);
    config.ems = !options.no_ems;
    int code = host::RunWeb(secret ? SecretProgram : VeldraProgram, options, config) & 0xFF;
    // A damaged input the program carried on past ends the run as it does on the desktop.
    if (code == 0 && host::DamagedInputStatus() != 0) code = host::DamagedInputStatus();
    web_host_end(code, host::TextScreenOutput(true).c_str());
    return code;
}
