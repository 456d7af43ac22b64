// The window's audio device: the sound card through an SDL audio device at
// the rate the card asks for. The device pulls the card itself and hands the
// host core what it took (for --wav), telling the wall clock of the gaps in
// the sound (host/audio_clock.h); in a capture it plays, a little later, the
// frames the core made on emulated time (host/video/live_audio.h).
//
// Who owns what:
//
//   state                   written by                    read by          under
//   device, pull,           main (Open, Close)            audio thread     the device's start
//   channels, live
//   clock, live frames      audio thread, main (Resume),  audio thread     the device's lock
//                           emulation (PlayLive)
//   muted, volume           main (F10, Shift+F9/F10)      audio thread     atomic
//   underruns               audio thread (live), main     main             the device's close
//   last_callback,          audio thread                  emulation        Shared's atomics
//   audio_lost (Shared)
//
// Open, Start, Close, Pause and Resume run on the main thread; Lock, Unlock
// and PlayLive on the emulation; the callback on SDL's audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/audio_clock.h"
#include "host/core.h"
#include "host/sdl/sdl_api.h"
#include "host/sdl/threads.h"
#include "host/video/live_audio.h"

namespace host::window {

class AudioDevice {
public:
    AudioDevice(const sdl::Api& api, Shared& shared) : api_(api), shared_(shared) {}
    // Who gets what the device took from the card.
    void Attach(Core& core) { core_ = &core; }

    // Opens a device for `rate` Hz and `channels`, paused. False (and why)
    // when there is no audio output. `live`: a capture's, which plays what
    // the core makes on emulated time.
    bool Open(int rate, int channels, SoundPull pull, bool live, std::string& why);
    // Begins to play, unless the machine is paused.
    void Start();
    void Close();
    bool IsOpen() const { return device_ != 0; }

    void Pause();
    // Plays again: what it fed before the pause is not taken for late.
    void Resume();
    void ToggleMute() { muted_ = !muted_; }
    void SetMuted(bool on) { muted_ = on; }
    bool Muted() const { return muted_; }
    // What is heard of the card, in percent (what the files get is the
    // card's own).
    void SetVolume(int percent) { volume_ = percent; }
    int Volume() const { return volume_; }

    // The emulation excludes the pulls while the program changes what it
    // plays, and hands over a capture's frames.
    void Lock();
    void Unlock();
    void PlayLive(const std::int16_t* samples, int frames);

    // Callbacks that found too little or came too late, of the devices
    // closed so far.
    long Underruns() const { return underruns_; }

private:
    static void Callback(void* device, Uint8* stream, int len);
    void Fill(std::int16_t* out, int frames);

    const sdl::Api& api_;
    Shared& shared_;
    Core* core_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    SoundPull pull_ = nullptr;
    int channels_ = 0;
    AudioClock clock_{44100, 1024};
    long underruns_ = 0;  // of devices closed before
    std::atomic<bool> muted_{false};
    std::atomic<int> volume_{100};
    // Muted or at its volume, what the device plays.
    void Level(std::int16_t* out, int frames) const;
    // In a capture the device plays what the emulation made, from here.
    bool live_ = false;
    LiveAudio frames_;
};

}  // namespace host::window
