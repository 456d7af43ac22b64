#include "host/core.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "host/echo.h"
#include "host/frame_colours.h"
#include "host/outputs.h"

namespace host {

Core::Core(const Options& options, Frontend& frontend, Capture* capture)
    : options_(options), frontend_(frontend), capture_(capture) {
    for (const ScriptedKey& key : options.keys) {
        key_bytes_.emplace(key.frame, key.press);
        key_bytes_.emplace(key.frame + 2, key.release);
    }
}

int Core::Begin() {
    BeginOutputs(options_.program_name);
    return options_.trace_path.empty() ? 0 : trace_.Open(options_.trace_path);
}

void Core::GiveUpAfterTheLastKey() {
    std::uint64_t last_key = 0;
    for (const ScriptedKey& key : options_.keys) last_key = std::max(last_key, key.frame);
    give_up_frame_ = last_key + 10 * 60 * 70;
}

void Core::PowerOn(const pc::MachineConfig& config) {
    directory_ = config.directory;
    pc::PowerOn(config, *this);
}

int Core::RunProgram(const std::function<void()>& program) {
    int code = 0;
    if (!video_.Open(options_, code)) return code;
    ProgramStarts();
    code = pc::RunProgram(program);
    CloseAudio();  // the machine closes it at the program's end; this is for sure
    // A --wav that no card ever played into (no sound chosen) was asked for
    // and never made: a lost output, unless the run was stopped first.
    if (!options_.wav_path.empty() && !wav_tried_ && StopSignal() == 0 && !OutputLost())
        LoseOutput(Shown(options_.wav_path) +
                   " not written: no sound card played (\"no sound\" was chosen, or the program "
                   "ended before its music)");
    if (video_.Active()) video_.HoldTheLastScreen(LastPicture(), code);
    return video_.Finish(code);
}

void Core::TraceLine(const std::string& event) { trace_.Write(pc::FrameNumber(), event); }

void Core::End() { trace_.Close(); }

// ---- Each retrace -------------------------------------------------------------

void Core::Retrace(std::uint64_t frame) {
    picture_ = nullptr;
    frontend_.BeginRetrace(frame);
    ObeyStopSignal();
    CheckWav();
    ReplayScript(frame);
    MakeSound(pc::Now());
    if (frontend_.ShowsPictures()) Show(frame);
    if (video_.Active()) video_.AtRetrace(frame, Picture());
    if (give_up_frame_ && frame == give_up_frame_) {
        // Nobody is left to press a key: a run that still goes on is waiting
        // for one (the menu, or the hidden part's Escape).
        video_.ClearProgress();
        std::cerr
            << "headless run stopped: still running ten minutes after the last key of --keys\n";
        pc::RequestQuit(GaveUpStatus);
    }
    if (capture_) {
        if (capture_->on_retrace) capture_->on_retrace(frame);
        if (capture_->stop_at_frame && frame >= capture_->stop_at_frame) pc::RequestQuit(-1);
    }
    frontend_.HoldTo(pc::Now(), Frontend::Wait::Retrace);
}

void Core::Idle(pc::Picoseconds until) {
    ObeyStopSignal();
    frontend_.HoldTo(until, Frontend::Wait::Idle);
}

// The keys of --keys due now, and the picture of a --shot frame (written as
// DIR/frame-F.png, or kept for a test; one that cannot be written is a lost
// output).
void Core::ReplayScript(std::uint64_t frame) {
    auto [first, last] = key_bytes_.equal_range(frame);
    for (auto it = first; it != last; ++it)
        for (Byte b : it->second) pc::QueueScanCode(b);
    if (!options_.shots.count(frame)) return;
    if (capture_) {
        capture_->frames[frame] = Picture();
        return;
    }
    const std::string path = ShotPath(options_, frame);
    errno = 0;
    if (!WriteFramePng(Picture(), path))
        LoseOutput("cannot write " + path +
                   (errno ? std::string(": ") + std::strerror(errno) : ""));
}

const pc::Frame& Core::Picture() {
    if (!picture_) {
        pc::ScanOut(pictures_[scan_]);
        picture_ = &pictures_[scan_];
    }
    return *picture_;
}

const pc::Frame& Core::LastPicture() {
    picture_ = nullptr;
    return Picture();
}

// This retrace's picture to the host, unless it is the one before.
void Core::Show(std::uint64_t frame) {
    const pc::Frame& picture = Picture();
    if (shown_any_ && SamePicture(picture, pictures_[1 - scan_])) return;
    shown_any_ = true;
    frontend_.ShowPicture(picture, frame);
    scan_ = 1 - scan_;  // the next retrace scans into the other buffer
}

void Core::ShowTheLastPicture() {
    LastPicture();
    if (frontend_.ShowsPictures()) Show(pc::FrameNumber());
}

void Core::Trace(std::uint64_t frame, const std::string& event) {
    trace_.Write(frame, event);
    video_.OnTrace(frame, event);
    if (capture_) capture_->trace.push_back(std::to_string(frame) + " " + event);
    frontend_.Traced(frame, event);
}

// The program's message, with the path of the file it concerns: the name
// as the machine's DOS found it in its directory, or would have.
void Core::Report(const std::string& message, const std::string& file, int status) {
    video_.ClearProgress();
    std::string line = message;
    if (!file.empty()) {
        if (!line.empty() && line.back() == '.') line.pop_back();
        const std::string found = pc::FindFile(directory_, file);
        line += " (" + Shown(found.empty() ? directory_ + "/" + file : found) + ")";
    }
    SayReport(line, status == 0);
    if (status != 0) DamageInput(status);
}

// ---- The card's sound -----------------------------------------------------------

// The emulated card always answers, unless the host's own output refuses
// it: without an audio output the music plays on unheard (the user is told
// once why there is no sound), made on emulated time as the headless host
// makes it. In a capture the card plays on emulated time for the file, and
// the device (if any) plays the same frames a little later.
bool Core::OpenAudio(int rate, int channels, SoundPull pull) {
    const bool capture = video_.Active();
    std::string why;
    const Frontend::Sound sound = frontend_.OpenSound(rate, channels, pull, capture, why);
    if (sound == Frontend::Sound::Refused) return false;
    if (sound == Frontend::Sound::Emulated && !why.empty() && !told_silent_) {
        video_.ClearProgress();
        std::cerr << options_.program_name << ": no audio output (" << why
                  << "); playing without sound\n";
        told_silent_ = true;
    }
    sound_open_ = true;
    live_ = sound == Frontend::Sound::Device && capture;
    if (sound == Frontend::Sound::Emulated || capture) {
        emulated_.Open(pull, rate, channels);
        video_.AudioOpened(rate, channels);
    }
    // Before the device plays: it writes what it takes.
    if (!options_.wav_path.empty()) wav_tried_ = true;
    if (!options_.wav_path.empty() && !wav_.Open(options_.wav_path, rate, channels))
        LoseSoundFile(options_.wav_path, wav_.Error());
    frontend_.StartSound();
    return true;
}

void Core::CloseAudio() {
    if (!sound_open_) return;
    sound_open_ = false;
    if (emulated_.IsOpen()) {
        MakeSound(pc::Now());
        video_.AudioClosed();
        emulated_.Close();
    }
    frontend_.CloseSound();  // the device takes no more after this
    live_ = false;
    CheckWav();
    if (wav_.IsOpen() && !wav_.Close() && !wav_lost_) {
        wav_lost_ = true;
        LoseSoundOnTheWay(options_.wav_path, wav_.Error());
    }
}

// Makes all the card's sound that is due by emulated time `now`, when no
// device pulls it, for the test, the video, the WAV and a live device.
void Core::MakeSound(pc::Picoseconds now) {
    emulated_.MakeUntil(now, [this](const std::int16_t* samples, int frames) {
        if (capture_ && capture_->on_audio)
            capture_->on_audio(samples, frames, emulated_.Channels(), emulated_.Rate());
        video_.AddAudio(samples, frames);
        WriteWav(samples, frames);
        if (live_) frontend_.PlayLive(samples, frames);
    });
}

void Core::WriteWav(const std::int16_t* samples, int frames) {
    if (wav_.IsOpen() && !wav_.Failed()) wav_.Write(samples, std::size_t(frames));
    CheckWav();
}

void Core::DeviceTook(const std::int16_t* samples, int frames) {
    if (wav_.IsOpen() && !wav_.Failed()) wav_.Write(samples, std::size_t(frames));
}

// A recording that could not be written ends the run (once). On the
// program's thread, which alone may end the program.
void Core::CheckWav() {
    if (wav_.Failed() && !wav_lost_) {
        wav_lost_ = true;
        LoseSoundOnTheWay(options_.wav_path, wav_.Error());
    }
}

}  // namespace host
