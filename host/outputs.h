// What both hosts do for the files a user asks for (--trace, --wav, --shot,
// --video) and for a stop from outside (SIGINT, SIGTERM, SIGHUP).
//
// Outputs are checked before the program starts: one that would overwrite
// an input of the program is refused, one that cannot be created too. An
// output that fails while the program runs (a write error, a full disk, a
// picture of a frame that never came) ends the run with a line naming what
// was lost and a status that says so. A stop signal ends the program in
// order, as closing the window does: the exit hooks run and every file is
// finished, then the process exits with 128 + the signal's number.
#pragma once

#include <cstdint>
#include <string>

#include "host/options.h"

namespace host {

// The hosts' own exit statuses; every other status is the program's.
inline constexpr int UsageStatus = 64;         // a bad option, an output onto an input
inline constexpr int NoDisplayStatus = 69;     // the window host has no display
inline constexpr int CannotCreateStatus = 73;  // an output cannot be created
inline constexpr int OutputLostStatus = 74;    // an output failed or never came
inline constexpr int DisplayLostStatus = 75;   // the window's display went away
inline constexpr int GaveUpStatus = 124;       // a headless run waits for a key

// Whether `path` names one of the program's input files: the data files in
// `data_dir` (by the names the program opens them, in any case), the text
// mode's font or the program itself. Compared by device and inode, so a
// link or another spelling of the path is caught; a path that does not
// exist is no input.
bool IsProgramInput(const std::string& path, const std::string& data_dir);

// Checks every output of `options` before the run: 0 when all can be
// written, else the status to exit with and a one-line `error`.
int CheckOutputs(const Options& options, const std::string& data_dir, std::string& error);

// Starts a run's bookkeeping of lost outputs; `program` prefixes the lines.
void BeginOutputs(const std::string& program);
// The program starts: the outputs are open. A host that returns before
// this has said in one line why the run could not begin, and the process
// ends with its status: no text screen, no word of pictures not taken.
void ProgramStarts();
bool ProgramStarted();

// An output failed: says so on stderr ("PROGRAM: LINE") and asks the running
// program to end with OutputLostStatus. Main thread only.
void LoseOutput(const std::string& line);
bool OutputLost();

// The --wav file `path` lost as an output: it could not be written at all,
// or sound went missing on the way; `why` is the writer's error.
void LoseSoundFile(const std::string& path, const std::string& why);
void LoseSoundOnTheWay(const std::string& path, const std::string& why);

// A message of the program for the user, said in one line on stderr
// ("PROGRAM: LINE"). `on_screen`: the program shows it on the text screen
// too, which goes to standard output at the end; when that is the terminal
// stderr goes to, the line is not said twice.
void SayReport(const std::string& line, bool on_screen);
// An input the program carried on past was damaged (a short archive): the
// run ends with `status` where it would end with 0 (the first such status
// counts).
void DamageInput(int status);
int DamagedInputStatus();  // 0: none

// Where --shot writes frame `frame`: DIR/frame-F.png.
std::string ShotPath(const Options& options, std::uint64_t frame);
// The --shot frames the run never reached, each a lost output.
void LoseMissedShots(const Options& options, std::uint64_t last_frame);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP. A second signal ends
// the process at once, should the orderly end itself hang. While the
// program runs, a write to a pipe whose reader has gone (a trace into a
// FIFO) fails, a lost output, instead of ending the process unfinished.
void CatchStopSignals();
// After the run: SIGPIPE ends the process again, so the text screen goes to
// standard output as any filter's output does (`| head` ends it quietly).
void DefaultPipeSignal();
// The stop signal that came, or 0.
int StopSignal();
// Asks the running program to end when a stop signal has come; the hosts
// call it at every retrace and idle wait.
void ObeyStopSignal();

}  // namespace host
