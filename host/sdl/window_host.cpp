// The window host: a resizable 4:3 window with sharp scaling (window.h), the
// keyboard as set-1 scan codes (keys.h), the sound card through an SDL audio
// device (audio_device.h), and the model held to the wall clock on a thread
// of its own (threads.h). This file puts them together: the host core's
// frontend on the emulation's thread, and the main thread's loop of
// pictures and events.
//
// Who owns what:
//
//   state                               thread
//   WindowHost::view (the window)       main
//   paused_by_minimise                  main
//   window_asked, no_display,           emulation
//   quit_passed
//   shared                              see threads.h
//   audio                               see audio_device.h
//   keys                                main (Press, Release), emulation (Take): its own lock
//
// Keys the host keeps for itself: Alt+Enter and F11 (fullscreen), F12
// (screenshot), Pause (pause), F10 (mute), Shift+F9 and Shift+F10 (volume),
// closing the window (ends the program in order, as a stop signal or a
// window destroyed from outside do). The window's settings (its size and
// place, fullscreen, look, scale, volume) come from the settings file
// (host/settings_file.h) where the command line says nothing, and go back
// into it when the window closes.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

#include "host/core.h"
#include "host/host.h"
#include "host/outputs.h"
#include "host/sdl/audio_device.h"
#include "host/sdl/keys.h"
#include "host/sdl/platform.h"
#include "host/sdl/sdl_api.h"
#include "host/sdl/threads.h"
#include "host/sdl/window.h"
#include "host/settings_file.h"
#include "soundkit/soundkit.h"
#include "util/platform.h"

namespace host {
namespace window {
namespace {

struct WindowHost {
    // `options` as the command line gave them, with what the settings file
    // remembers where it said nothing.
    WindowHost(const sdl::Api& api_, const Options& given, const Remembered& remembered)
        : api(api_), options(given), kept(remembered), audio(api_, shared) {
        ApplyRemembered(remembered, options);
        view.api = &api;
        view.options = &options;
        view.size_asked = given.window_w != 0;
        view.start_position = remembered.position;
        audio.SetVolume(options.volume);
    }

    const sdl::Api& api;
    Options options;
    Remembered kept;            // what the settings file held
    std::string settings_path;  // "" when there is none, or it is broken
    Shared shared;
    KeyQueue keys;
    KeyTranslator translator;
    AudioDevice audio;
    Window view;
    bool paused_by_minimise = false;
    // The emulation's own.
    bool window_asked = false;
    bool no_display = false;
    bool quit_passed = false;
};

// ---- The main thread ----------------------------------------------------------

void ShowTitle(WindowHost& h) { ShowTitle(h.view, h.shared.paused, h.audio.Muted()); }

// Pause stops the machine's clock and the device; so does minimising the
// window.
void Pause(WindowHost& h) {
    if (!PauseClock(h.shared)) return;
    h.audio.Pause();
    ShowTitle(h);
}

void Resume(WindowHost& h) {
    if (!ResumeClock(h.shared)) return;
    h.audio.Resume();
    h.paused_by_minimise = false;
    ShowTitle(h);
}

// The host's own keys; true when `e` was one.
bool HostKeyPressed(WindowHost& h, const SDL_KeyboardEvent& e) {
    const HostKey key = HostKeyOf(e.keysym);
    if (key == HostKey::Other) return false;
    if (e.type != SDL_KEYDOWN || e.repeat) return true;
    switch (key) {
        case HostKey::Screenshot: Screenshot(h.view); break;
        case HostKey::Pause:
            if (!h.view.ended) {
                if (h.shared.paused)
                    Resume(h);
                else
                    Pause(h);
            }
            break;
        case HostKey::Mute:
            h.audio.ToggleMute();
            ShowTitle(h);
            h.view.redraw = true;
            break;
        case HostKey::Quieter:
        case HostKey::Louder: {
            // In steps of a tenth; turning the sound up or down unmutes it.
            const int step = key == HostKey::Louder ? 10 : -10;
            const int volume =
                std::clamp((h.audio.Volume() + (step > 0 ? 0 : 9)) / 10 * 10 + step, 0, 100);
            h.audio.SetVolume(volume);
            h.audio.SetMuted(false);
            h.view.note.Tell("volume " + std::to_string(volume) + " %", WallNow());
            ShowTitle(h);
            h.view.redraw = true;
            break;
        }
        case HostKey::Fullscreen: ToggleFullscreen(h.view); break;
        case HostKey::Other: break;
    }
    return true;
}

// What the window system says of the window; true when `e` was that.
bool WindowSystemEvent(WindowHost& h, const SDL_Event& e) {
    Visibility visible;
    if (!WindowSystemEvent(h.view, e, visible)) return false;
    if (visible == Visibility::Hidden && !h.shared.paused && !h.view.ended) {
        Pause(h);
        h.paused_by_minimise = true;
    } else if (visible == Visibility::Shown && h.paused_by_minimise) {
        Resume(h);
    }
    return true;
}

void PumpEvents(WindowHost& h) {
    if (!h.shared.quit) {
        if (DisplayLost()) {
            // Only this program cut off (xkill): a close from outside. The
            // display gone: a status of its own.
            h.view.closed = true;
            EndTheProgram(h.shared, DisplayStillThere() ? 0 : DisplayLostStatus);
        } else if (WindowGone() || StopSignal() != 0) {
            h.view.closed = WindowGone();
            EndTheProgram(h.shared);
        }
    }
    if (DisplayLost()) return;  // nothing more comes
    SDL_Event e;
    while (h.api.PollEvent(&e)) {
        if (WindowSystemEvent(h, e)) continue;
        if (e.type == SDL_QUIT) {
            h.view.closed = true;
            EndTheProgram(h.shared);
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            if (!HostKeyPressed(h, e.key)) KeyToMachine(h.api, e.key, h.translator, h.keys);
        }
    }
}

bool PacedByDisplay(const WindowHost& h) { return PacedByDisplay(h.view) && !h.shared.paused; }

// At a refresh: the newest picture that is due, if it is new.
void Refresh(WindowHost& h, Nanoseconds now) {
    Window& v = h.view;
    {
        std::lock_guard lock(h.shared.mutex);
        if (h.shared.frames.TakeNewestDue(SeenTime(h.shared, now), v.shown))
            v.have_picture = v.new_picture = true;
    }
    if (v.new_picture || v.redraw || PacedByDisplay(h) || NoteChanged(v)) Draw(v);
}

// Shows pictures and looks at the window's events until the program ends.
void PresentUntilTheEnd(WindowHost& h) {
    Shared& sh = h.shared;
    Window& v = h.view;
    std::unique_lock lock(sh.mutex);
    for (;;) {
        RunTasks(sh, lock);
        if (sh.program_done) return;
        if (!v.window) {
            sh.main_wake.wait(lock, [&] { return !sh.tasks.empty() || sh.program_done; });
            continue;
        }
        const Nanoseconds now = WallNow();
        if (!PacedByDisplay(h)) {
            const pc::Picoseconds due = sh.frames.NextDue();
            const Nanoseconds next_due =
                sh.paused || due == std::numeric_limits<pc::Picoseconds>::max()
                    ? Never
                    : sh.wall_start + Nanoseconds((due + 999) / 1000);
            const Nanoseconds wake = v.schedule.NextWake(now, next_due);
            const bool dos = h.options.present == PresentRate::Dos;
            sh.main_wake.wait_until(lock, WallPoint(wake), [&] {
                return !sh.tasks.empty() || sh.program_done || (dos && sh.picture_waiting);
            });
            sh.picture_waiting = false;
            RunTasks(sh, lock);
            if (sh.program_done) return;
        }
        lock.unlock();
        PumpEvents(h);
        const Nanoseconds at = WallNow();
        if (!DisplayLost() &&
            (v.schedule.Refresh(at) || v.redraw || PacedByDisplay(h) || NoteChanged(v)))
            Refresh(h, at);
        lock.lock();
    }
}

// ---- The emulation's side -------------------------------------------------------

// What the window host does for the core, on the emulation's thread: the
// window opened with the first picture, the window's keys, the pictures
// handed to the main thread, the wall clock, the audio device.
class WindowFrontend final : public Frontend {
public:
    explicit WindowFrontend(WindowHost& h) : h_(h) {}
    void Attach(Core& core) { core_ = &core; }

    void BeginRetrace(std::uint64_t frame) override {
        if (!h_.window_asked) {
            h_.window_asked = true;
            bool opened = false;
            OnMainThread(h_.shared, [&] { opened = OpenWindow(h_.view); });
            if (!opened) {
                h_.no_display = true;
                pc::Halt(0);
            }
        }
        for (Byte b : h_.keys.Take(frame)) pc::QueueScanCode(b);
    }

    bool ShowsPictures() const override { return true; }

    // Hands the picture over to the main thread, due at the time it was
    // scanned out.
    void ShowPicture(const pc::Frame& picture, std::uint64_t) override {
        {
            std::lock_guard lock(h_.shared.mutex);
            h_.shared.frames.Put(picture, pc::Now());
            h_.shared.picture_waiting = true;
        }
        if (h_.options.present == PresentRate::Dos) h_.shared.main_wake.notify_one();
    }

    // At a retrace: the machine makes two pictures a sleep (waking costs
    // more than a picture), each handed over with the time it is due at, so
    // what is seen does not change; what it plays runs half a frame early on
    // the average, which the lead allows for. In an idle wait (a program
    // that polls the keyboard waits a scan line at a time, and sleeping for
    // each would cost more than the program) it may run a little ahead:
    // keys come in at retraces only. The window's close goes on to the
    // program.
    void HoldTo(pc::Picoseconds t, Wait wait) override {
        const Nanoseconds slack = wait == Wait::Retrace ? Nanoseconds(pc::FramePs / 1000) : 4 * Ms;
        if (!HoldToWallClock(h_.shared, t, slack) || h_.quit_passed) return;
        h_.quit_passed = true;
        if (StopSignal() != 0) return ObeyStopSignal();
        const int status = QuitStatus(h_.shared);
        if (status == DisplayLostStatus) {
            core_->ClearProgress();
            std::cerr << h_.options.program_name << ": the display went away; the program ends\n";
        }
        pc::RequestQuit(status);
    }

    Sound OpenSound(int rate, int channels, SoundPull pull, bool live, std::string& why) override {
        bool device = false;
        OnMainThread(h_.shared, [&] { device = h_.audio.Open(rate, channels, pull, live, why); });
        return device ? Sound::Device : Sound::Emulated;
    }
    void StartSound() override {
        if (h_.audio.IsOpen()) OnMainThread(h_.shared, [&] { h_.audio.Start(); });
    }
    void CloseSound() override {
        if (h_.audio.IsOpen()) OnMainThread(h_.shared, [&] { h_.audio.Close(); });
    }
    void LockSound() override { h_.audio.Lock(); }
    void UnlockSound() override { h_.audio.Unlock(); }
    void PlayLive(const std::int16_t* samples, int frames) override {
        h_.audio.PlayLive(samples, frames);
    }

private:
    WindowHost& h_;
    Core* core_ = nullptr;
};

// ---- After the run ------------------------------------------------------------

// The window's settings into the settings file, when they changed (before
// the window goes).
void KeepSettings(WindowHost& h) {
    if (h.settings_path.empty() || !h.view.window || DisplayLost()) return;
    Remembered now = h.kept;
    RememberWindow(h.view, now);
    now.look = h.options.look;
    now.scale = h.options.scale;
    now.volume = h.audio.Volume();
    if (now == h.kept) return;
    std::string why;
    if (!platform::ReplaceWholeFile(h.settings_path, FormatSettings(now), why))
        std::cerr << h.options.program_name << ": cannot keep the window's settings (" << why
                  << ")\n";
    h.kept = now;
}

// The program has ended: the window keeps its last screen (the exit screen,
// a message) until a key or the close button, as the monitor of the
// program's machine would. Not when the user closed the window, nor with
// --quit-at-end, nor when the screen holds nothing.
bool StaysOpenAfterTheEnd(const WindowHost& h) {
    const Window& v = h.view;
    if (!v.window || v.closed || h.options.quit_at_end || h.no_display || WindowGone() ||
        DisplayLost())
        return false;
    return TextScreenOutput(false).find_first_not_of(" \n") != std::string::npos;
}

// The window after the run, with the screen the program left.
class Lingering final : public LingeringWindow {
public:
    Lingering(std::unique_ptr<WindowHost> h, const pc::Frame& last)
        : h_(std::move(h)), last_(last) {}
    ~Lingering() override {
        KeepSettings(*h_);
        CloseWindow(h_->view);
    }
    void ShowUntilAKey() override;

private:
    std::unique_ptr<WindowHost> h_;
    pc::Frame last_;
};

// Shows the screen the program left until a key that is not a
// modifier, the close button, a window destroyed from outside or a stop
// signal.
void Lingering::ShowUntilAKey() {
    WindowHost& h = *h_;
    Window& v = h.view;
    v.shown = last_;
    v.have_picture = v.new_picture = true;
    v.ended = true;
    if (h.shared.paused) Resume(h);
    ShowTitle(h);
    Draw(v);
    for (;;) {
        if (WindowGone() || DisplayLost() || StopSignal() != 0) return;
        SDL_Event e;
        while (h.api.PollEvent(&e)) {
            if (e.type == SDL_QUIT) return;
            if (WindowSystemEvent(h, e)) continue;
            if (e.type != SDL_KEYDOWN || e.key.repeat) continue;
            if (HostKeyPressed(h, e.key)) continue;
            if (!ModifierKey(e.key.keysym.scancode)) return;
        }
        if (v.redraw) Draw(v);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace window

std::string SdlLibraryVersions() {
    std::string why;
    const sdl::Api* sdl = sdl::Load(why);
    if (!sdl) return "SDL (" + why + ")\n";
    SDL_version v;
    sdl->GetVersion(&v);
    return "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.patch) + "\n";
}

int RunWindow(const std::function<void()>& program, const Options& options,
              const pc::MachineConfig& config, std::unique_ptr<LingeringWindow>& lingering) {
    using namespace window;
    std::string why;
    const sdl::Api* api = sdl::Load(why);
    if (!api) {
        std::cerr << options.program_name << ": no display available (" << why
                  << "); --headless runs without one\n";
        return -1;
    }
    // The settings the window was left with; a broken file is said and left
    // as it is.
    const std::string settings_path =
        SettingsPath([](const char* name) { return std::getenv(name); });
    Remembered remembered;
    std::string broken;
    const bool readable = settings_path.empty() || ReadSettings(settings_path, remembered, broken);
    if (!readable) std::cerr << options.program_name << ": " << broken << "\n";
    auto h = std::make_unique<WindowHost>(*api, options, remembered);
    if (readable) h->settings_path = settings_path;
    WindowFrontend frontend(*h);
    Core core(options, frontend);
    h->audio.Attach(core);
    frontend.Attach(core);
    if (const int status = core.Begin(); status != 0) return status;
    // The module player takes a while to start the first time; it gets ready
    // while the menu runs.
    std::thread prepare(PreparePlayer);
    h->shared.wall_start = WallNow();
    core.PowerOn(config);
    int code = 0;
    std::exception_ptr failure;
    std::thread emulation([&] {
        try {
            code = core.RunProgram(program);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(h->shared.mutex);
        h->shared.program_done = true;
        h->shared.main_wake.notify_one();
    });
    PresentUntilTheEnd(*h);
    emulation.join();
    prepare.join();
    // The window's own figures, once both threads are done with them.
    core.TraceLine("audio underruns " + std::to_string(h->audio.Underruns()));
    core.TraceLine("pictures shown " + std::to_string(h->view.pictures) + ", dropped " +
                   std::to_string(h->shared.frames.Dropped()));
    core.End();
    if (failure) {
        CloseWindow(h->view);
        std::rethrow_exception(failure);
    }
    const int status = h->no_display ? -1 : code;
    if (StaysOpenAfterTheEnd(*h)) {
        lingering = std::make_unique<Lingering>(std::move(h), core.LastPicture());
    } else {
        KeepSettings(*h);
        CloseWindow(h->view);
    }
    return status;
}

}  // namespace host
