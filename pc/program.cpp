// The machine's life and the program's: power-on, running a program, its end
// by Halt with the exit-hook chain, the run-time error report, the command
// line and the host's trace.
//
// Program end unwinds to RunProgram with a ProgramEnd exception, so the exit
// hooks run however the program ends; DOS then takes back the program's
// files and memory.
#include "pc/state.h"

namespace pc::detail {

Machine machine;

}  // namespace pc::detail

namespace pc {

using namespace detail;

void PowerOn(const MachineConfig& config, Host& host) {
    PowerOn(config);
    machine.host = &host;
}

Host::~Host() {
    if (machine.host == this) machine.host = nullptr;
}

void PowerOn(const MachineConfig& config) {
    Machine& m = machine;
    // The power-on mode set is not the program's: nobody hears of it.
    m.host = nullptr;
    CloseAllFiles();
    FreeAllMemory();
    m.clock = Clock{};
    m.clock.next_retrace = Picoseconds(RetraceStartLine) * LinePs;
    m.pic = InterruptController{};
    m.keyboard = Keyboard{};
    m.timer = Timer{};
    m.files.directory = config.directory;
    m.program = Program{};
    m.program.command_line = config.command_line;
    if (m.program.command_line.empty()) m.program.command_line.push_back("PROGRAM.EXE");
    m.ems = config.ems;
    m.random_seed = 0;
    m.cursor_x = m.cursor_y = 0;
    m.sound_open = false;
    TimerReset();
    // 18.2065 ticks a second since midnight.
    m.timer.bios_ticks = std::uint32_t(std::uint64_t(config.start_seconds) * 1193182 / 65536);
    m.pic.vectors[TimerVector] = BiosTimerHandler;
    m.pic.vectors[KeyboardVector] = BiosKeyboardHandler;
    VgaReset();
}

int RunProgram(const std::function<void()>& program) {
    Program& p = machine.program;
    p.running = true;
    int code = 0;
    Trace("start");
    try {
        program();
    } catch (const ProgramEnd& end) {
        code = end.exit_code;
    }
    // Exit hooks, last added first; a hook that ends the program again only
    // ends itself.
    p.quit_requested = false;
    while (!p.exit_hooks.empty()) {
        void (*hook)() = p.exit_hooks.back();
        p.exit_hooks.pop_back();
        try {
            hook();
        } catch (const ProgramEnd&) {
        }
    }
    StopSoundOutput();
    p.running = false;
    Trace("end " + std::to_string(code));
    CloseAllFiles();
    FreeAllMemory();
    return code;
}

void RequestQuit(int exit_code) {
    machine.program.quit_requested = true;
    machine.program.quit_code = exit_code;
}

void Halt(int exit_code) { throw ProgramEnd{exit_code}; }

void AddExitHook(void (*hook)()) { machine.program.exit_hooks.push_back(hook); }

void RunError(int code, std::string_view place, std::string_view detail, std::string_view file) {
    // The keyboard and the timer go back to the BIOS, so the report can be
    // read and the machine keeps time.
    machine.pic.vectors[KeyboardVector] = BiosKeyboardHandler;
    machine.pic.vectors[TimerVector] = BiosTimerHandler;
    machine.pic.interrupts_enabled = true;
    if (!InTextMode()) SetVideoMode(0x03);
    const std::string report =
        "Runtime error " + std::to_string(code) + " at " + std::string(place) + ".";
    WriteLn(report);
    if (!detail.empty()) WriteLn(detail);
    Report(detail.empty() ? report : report + " " + std::string(detail), file);
    Trace("runtime error " + std::to_string(code));
    Halt(code);
}

std::string ParamStr(int index) {
    const auto& args = machine.program.command_line;
    if (index < 0 || index >= int(args.size())) return {};
    return args[std::size_t(index)];
}

bool EmsInstalled() { return machine.ems; }

void Report(std::string_view message, std::string_view file) {
    if (machine.host) machine.host->Report(std::string(message), std::string(file), 0);
}

void ReportDamagedFile(std::string_view message, std::string_view file, int status) {
    if (machine.host) machine.host->Report(std::string(message), std::string(file), status);
}

void Trace(std::string_view event) {
    if (machine.host) machine.host->Trace(machine.clock.frame, std::string(event));
}

}  // namespace pc
