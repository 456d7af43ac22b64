// The host core: what every host does for a run of the program, written
// once. At each retrace it replays the --keys script and takes the --shot
// pictures, makes the card's sound on emulated time (or leaves it to the
// host's audio device), hands each new picture to the host, feeds the
// --video recorder, writes the trace and --wav, applies the lost-output rule
// (host/outputs.h) and obeys a stop signal; a headless run gives up when
// nobody is left to press a key. The picture is scanned out once a retrace,
// and only when something wants it.
//
// A host supplies only what differs: a Frontend, with its clock (virtual,
// the wall clock held by sleeping, the browser's frames) and where its
// pictures and sound go. The Frontend's own defaults are the headless
// machine: a virtual clock, no pictures, the sound made on emulated time.
//
// Threads: everything runs on the thread that runs the program, except
// DeviceTook (the host's audio device, under its lock) and what a host does
// before the program starts and after it ended (Begin, TraceLine, End).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/emulated_audio.h"
#include "host/host.h"
#include "host/options.h"
#include "host/video/recorder.h"
#include "pc/machine.h"
#include "util/wav.h"

namespace host {

// The card's sound source, as the machine hands it to the host.
using SoundPull = int (*)(std::int16_t* out, int frames);

// What one host does differently from the others. Every call comes from the
// core, on the thread that runs the program.
class Frontend {
public:
    virtual ~Frontend() = default;

    // At each retrace, before the core's work: what the host does for itself
    // (the window opens with the first picture) and the keys typed on it
    // since the last retrace, queued with pc::QueueScanCode.
    virtual void BeginRetrace(std::uint64_t frame) { (void)frame; }

    // Whether the host shows pictures. Then ShowPicture gets every picture
    // that differs from the one before it, at the retrace it was scanned out
    // at (`frame`).
    virtual bool ShowsPictures() const { return false; }
    virtual void ShowPicture(const pc::Frame& picture, std::uint64_t frame) {
        (void)picture;
        (void)frame;
    }

    // The host's clock: the machine has come to emulated time `t`, at a
    // retrace or where an idle wait ends. A host on the wall clock sleeps
    // until `t` is due there; a virtual clock goes on at once.
    enum class Wait { Retrace, Idle };
    virtual void HoldTo(pc::Picoseconds t, Wait wait) {
        (void)t;
        (void)wait;
    }

    // The card starts playing `rate` Hz with `channels` samples a frame.
    //   Device:   a device plays it: it pulls `pull` itself (and hands the
    //             core what it took, DeviceTook), or in a capture (`live`)
    //             it plays the frames the core makes on emulated time, which
    //             come through PlayLive.
    //   Emulated: no device: the core makes the sound on emulated time for
    //             the files; `why`, when the host sets it, tells the user
    //             once why nothing is heard.
    //   Refused:  the card does not respond.
    enum class Sound { Device, Emulated, Refused };
    virtual Sound OpenSound(int rate, int channels, SoundPull pull, bool live, std::string& why) {
        (void)rate;
        (void)channels;
        (void)pull;
        (void)live;
        (void)why;
        return Sound::Emulated;
    }
    // The device may begin to play (the core's files are ready for it).
    virtual void StartSound() {}
    virtual void CloseSound() {}
    // Excludes the device's pulls while the program changes what it plays.
    virtual void LockSound() {}
    virtual void UnlockSound() {}
    // In a capture: the next frames the card made, for the device to play.
    virtual void PlayLive(const std::int16_t* samples, int frames) {
        (void)samples;
        (void)frames;
    }

    // A line of the trace, as it is written.
    virtual void Traced(std::uint64_t frame, const std::string& event) {
        (void)frame;
        (void)event;
    }
};

class Core final : public pc::Host {
public:
    // `capture`: what a test keeps of the run (nullptr: nothing).
    Core(const Options& options, Frontend& frontend, Capture* capture = nullptr);

    // Starts the run's outputs: the lost-output bookkeeping and the trace.
    // 0, or (after a line on stderr) the status the host returns at once,
    // the machine never powered on, when the trace cannot be written.
    int Begin();
    // A run nobody watches: ten minutes of emulated time after the last key
    // of --keys it stops with GaveUpStatus, as it is waiting for a key that
    // will not come.
    void GiveUpAfterTheLastKey();
    // Powers the machine on with this core as its host.
    void PowerOn(const pc::MachineConfig& config);
    // Runs the program (inside the --video capture, when one is asked for)
    // and returns its exit status, or the capture's own after a failure.
    // A capture that cannot start returns its status before the program
    // runs (ProgramStarted() stays false).
    int RunProgram(const std::function<void()>& program);
    // A trace line of the host's own, at the machine's last frame; then End
    // closes the trace.
    void TraceLine(const std::string& event);
    void End();

    // The picture of this retrace, scanned out at the first call.
    const pc::Frame& Picture();
    // After the program ended: the screen it left, scanned out now.
    const pc::Frame& LastPicture();
    // The screen the program left to a host that shows pictures, when it
    // differs from the last one it got.
    void ShowTheLastPicture();

    // Frames the host's audio device took from the card (any thread, under
    // the device's lock), for --wav.
    void DeviceTook(const std::int16_t* samples, int frames);
    // Before a line of the host's own on stderr: the capture's progress line
    // goes.
    void ClearProgress() { video_.ClearProgress(); }

    // pc::Host
    void Retrace(std::uint64_t frame) override;
    void Idle(pc::Picoseconds until) override;
    void Trace(std::uint64_t frame, const std::string& event) override;
    bool OpenAudio(int rate, int channels, SoundPull pull) override;
    void CloseAudio() override;
    void LockAudio() override { frontend_.LockSound(); }
    void UnlockAudio() override { frontend_.UnlockSound(); }
    void Report(const std::string& message, const std::string& file, int status) override;

private:
    void ReplayScript(std::uint64_t frame);
    void Show(std::uint64_t frame);
    void MakeSound(pc::Picoseconds now);
    void WriteWav(const std::int16_t* samples, int frames);
    void CheckWav();

    const Options& options_;
    Frontend& frontend_;
    std::string directory_;  // the machine's current directory
    Capture* capture_;
    TraceFile trace_;
    std::multimap<std::uint64_t, std::vector<Byte>> key_bytes_;  // frame -> bytes of --keys
    std::uint64_t give_up_frame_ = 0;                            // 0: run to the end
    // This retrace's picture (nullptr: not scanned yet) and the two buffers
    // it is scanned into: the other holds the last picture shown.
    const pc::Frame* picture_ = nullptr;
    pc::Frame pictures_[2];
    int scan_ = 0;
    bool shown_any_ = false;
    VideoRecorder video_;  // --video
    // The card's sound.
    bool sound_open_ = false;
    bool live_ = false;       // the device plays what the core makes
    EmulatedAudio emulated_;  // when no device pulls the card itself
    bool told_silent_ = false;
    util::WavWriter wav_;     // --wav: written by the device (DeviceTook) or on emulated time
    bool wav_tried_ = false;  // a card opened, so the WAV was made (or could not be)
    bool wav_lost_ = false;
};

}  // namespace host
