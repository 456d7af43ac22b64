// Program entry shared by both programs: host options, the outputs' checks,
// the host, the exit text screen on standard output, the exit status.
#include <cstdlib>
#include <iostream>

#include "host/data_dir.h"
#include "host/echo.h"
#include "host/host.h"
#include "host/outputs.h"
#include "util/platform.h"

namespace host {

int Main(int argc, char** argv, void (*program)(), const char* name) {
    platform::PrepareStandardStreams();
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << name << ": " << OneLine(error) << " (--help lists the options)\n";
        return UsageStatus;
    }
    // The data directory is the machine's current directory; the files the
    // user names (--trace, --wav, --shot) stay relative to the user's own.
    const std::string data_dir =
        options.data_dir.empty() ? DataDirectory(argv[0]) : options.data_dir;
    pc::SetTextFontDirectory(data_dir);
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
        std::cerr << name << ": no veldra.dat in "
                  << Shown(options.data_dir.empty() ? DataDirectoriesLookedIn(argv[0]) : data_dir)
                  << " (--data DIR names the data directory)\n";
    if (const int status = CheckOutputs(options, config.directory, error); status != 0) {
        std::cerr << name << ": " << OneLine(error) << "\n";
        return status;
    }
    if (const std::string font = pc::TextFontProblem(); !font.empty())
        std::cerr << name << ": " << OneLine(font) << "\n";
    CatchStopSignals();
    int code;
    std::unique_ptr<LingeringWindow> window;  // one that keeps the last screen
    if (options.headless) {
        code = RunHeadless(program, options, config);
    } else {
        code = RunWindow(program, options, config, window);
        if (code == -1) return NoDisplayStatus;
    }
    // A run that could not begin (an output that could not be opened) has
    // said why in one line; the machine never ran.
    if (!ProgramStarted()) return code;
    // A run cut short by a signal, a lost output or a lost display has not
    // missed its shots.
    const int signal = StopSignal();
    if (signal == 0 && !OutputLost() && code != DisplayLostStatus) LoseMissedShots(options, pc::FrameNumber());
    DefaultPipeSignal();
    std::cout << TextScreenOutput(UseColour(platform::IsTerminal(1), std::getenv("NO_COLOR"), std::getenv("TERM")))
              << std::flush;
    // The window, if one is open, keeps showing the last screen until a key.
    if (window && signal == 0 && !OutputLost()) window->ShowUntilAKey();
    window.reset();
    if (StopSignal() != 0) return 128 + StopSignal();
    if (!std::cout) LoseOutput("cannot write the text screen to standard output");
    if (OutputLost() && (code & 0xFF) == 0) return OutputLostStatus;
    if (DamagedInputStatus() != 0 && (code & 0xFF) == 0) return DamagedInputStatus();
    return code & 0xFF;
}

}  // namespace host
