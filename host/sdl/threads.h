// The window host's threads and its time.
//
// The program runs on a thread of its own (the emulation), so that nothing
// the window does ever holds it up; the main thread owns the window: it
// opens it, looks at its events and shows the newest picture at every
// display refresh (host/present.h). The emulation hands pictures over
// through a FrameRing and asks the main thread for the window and the audio
// device (OnMainThread); keys go the other way through a KeyQueue. SDL's
// audio thread pulls the sound.
//
// Time. Emulated time t is due on the wall clock at wall_start + t; the
// emulation runs ahead of that by the audio output's latency (`lead`), so
// the sound it makes is heard when its picture is seen. Pauses (the Pause
// key, a minimised window) and gaps in the sound (underruns) move
// wall_start on; nothing else does while sound plays, so pictures never
// drift from it: when the machine is slow, pictures are dropped, not time.
//
// Who owns what in Shared:
//
//   state                                     written by           read by            under
//   tasks, program_done                       emulation, main      main, emulation    mutex
//   frames, picture_waiting                   emulation (Put)      main (Take)        mutex
//   wall_start, paused, paused_since          main (pause),        both               mutex
//                                             emulation (catch-up)
//   lead, sound_device                        main (the device)    emulation          mutex
//   quit, quit_status                         main                 emulation          mutex
//   audio_lost, last_callback,                SDL's audio thread,  emulation          atomic
//   ignore_next_gap                           emulation
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "host/present.h"
#include "pc/machine.h"

namespace host::window {

using Clock = std::chrono::steady_clock;
inline constexpr Nanoseconds Ms = 1'000'000;

// The wall clock, in nanoseconds, and as a point to wait until.
Nanoseconds WallNow();
Clock::time_point WallPoint(Nanoseconds t);

struct Shared {
    std::mutex mutex;
    std::condition_variable main_wake;       // the main thread waits on it
    std::condition_variable emulation_wake;  // the emulation waits on it
    struct Task {
        std::function<void()> work;
        bool done = false;
    };
    std::deque<Task*> tasks;  // work the emulation wants done on the main thread
    bool program_done = false;
    FrameRing frames;
    bool picture_waiting = false;  // a picture came since the main thread last looked
    Nanoseconds wall_start = 0;    // the wall time emulated time 0 is due at
    Nanoseconds lead = 0;          // how far the emulation runs ahead: the audio latency
    bool paused = false;
    Nanoseconds paused_since = 0;
    bool sound_device = false;                  // the sound plays on a device
    std::atomic<bool> quit{false};              // the program is to end (the window went)
    int quit_status = 0;                        // with this status, unless a stop signal came
    std::atomic<std::int64_t> audio_lost{0};    // ns of gaps in the sound, not yet applied
    std::atomic<Nanoseconds> last_callback{0};  // wall time of the audio device's last call
    std::atomic<bool> ignore_next_gap{false};   // the clock was moved on for it already
};

// Runs `work` on the main thread and waits for it (from the emulation).
void OnMainThread(Shared& s, const std::function<void()>& work);
// The main thread's side: runs what waits, with `lock` held between tasks.
void RunTasks(Shared& s, std::unique_lock<std::mutex>& lock);

// The program is to end with `status` (the window was closed or destroyed,
// its display went away, a stop signal came): the emulation hears of it at
// once, even while paused. Main thread.
void EndTheProgram(Shared& s, int status = 0);
int QuitStatus(Shared& s);

// Emulated time as the viewer sees it now (held while paused). Under the
// mutex.
pc::Picoseconds SeenTime(const Shared& s, Nanoseconds now);

// The clock stops (false: it stood already) and goes on again (false: it
// ran). Main thread.
bool PauseClock(Shared& s);
bool ResumeClock(Shared& s);

// On the emulation: sleeps until the wall clock has come to emulated time
// `t` (less the lead; not at all when that is at most `slack` away), and
// through a pause. True (at once) when the program is to end.
bool HoldToWallClock(Shared& s, pc::Picoseconds t, Nanoseconds slack);

}  // namespace host::window
