/*
 * Plays sound through an SDL device and accounts for what was lost on the way. Open creates the
 * device paused; Start or Resume lets it run, and from then on SDL's audio thread enters through
 * Callback into Fill. Fill either drains the frames PlayLive pushed, or pulls fresh ones, times
 * them and hands them to the core; the volume comes last on both paths. The clock and the live
 * queue are shared with that thread, so the others touch them under the device's lock or while no
 * callback can run.
 */
#include "host/sdl/audio_device.h"

#include <algorithm>

#include "host/sdl/platform.h"

namespace host::window {

void AudioDevice::Callback(void* device, Uint8* stream, int len) {
    // SDL hands back the userdata set in Open. Its length is in bytes: 4096 bytes of 16-bit stereo
    // are 4096 / (2 * 2) = 1024 frames.
    auto& a = *static_cast<AudioDevice*>(device);
    a.Fill(reinterpret_cast<std::int16_t*>(stream), len / (2 * a.channels_));
}

void AudioDevice::Level(std::int16_t* out, int frames) const {
    // Both atomics are read once, so a change from the main thread takes effect between buffers
    // and not inside one.
    const int volume = muted_ ? 0 : volume_.load();
    if (volume >= 100) return;
    const std::size_t n = std::size_t(frames) * std::size_t(channels_);
    if (volume <= 0) {
        std::fill(out, out + n, std::int16_t(0));
        return;
    }
    // Q15 gain: a level at 100 % goes out as it came.
    const std::int32_t gain = volume * 32768 / 100;
    // At 50 % the gain is 16384, and a sample of 10000 becomes 5000. The gain stays below 32768
    // here, so the product fits in 32 bits.
    for (std::size_t i = 0; i < n; ++i) out[i] = std::int16_t((std::int32_t(out[i]) * gain) >> 15);
}

void AudioDevice::Fill(std::int16_t* out, int frames) {
    if (live_) {
        // Live frames skip the clock and the core: a short pull only counts as an underrun.
        if (!frames_.Pull(out, frames)) ++underruns_;
        Level(out, frames);
        return;
    }
    // The clamp keeps the fill below inside the buffer whatever the pull returns; without a pull
    // the whole buffer is silence. With 600 of 1024 stereo frames got, samples 1200 to 2047 are
    // zeroed.
    const int got = pull_ ? std::clamp(pull_(out, frames), 0, frames) : 0;
    std::fill(out + got * channels_, out + frames * channels_, std::int16_t(0));
    const Nanoseconds now = WallNow();
    shared_.last_callback = now;
    const std::int64_t lost = clock_.Callback(now, frames, got);
    // The flag is tested only once there is a loss, so it outlasts punctual callbacks and excuses
    // just the next gap.
    if (lost > 0 && !shared_.ignore_next_gap.exchange(false)) shared_.audio_lost += lost;
    // The core takes the samples before Level changes them, so mute and volume do not reach it.
    // Attach must have been called by now.
    core_->DeviceTook(out, frames);
    Level(out, frames);
}

bool AudioDevice::Open(int rate, int channels, SoundPull pull, bool live, std::string& why) {
    {
        QuietStderr quiet;
        if (!api_.WasInit(SDL_INIT_AUDIO) && api_.InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = api_.GetError();
            return false;
        }
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    // About 23 ms a callback at any rate: 1024 frames at 44.1 kHz.
    Uint16 samples = 256;
    while (samples < 4096 && samples * 2 * 43 <= rate) samples = Uint16(samples * 2);
    // At 44100 Hz, 256 and 512 still double (512 * 86 = 44032), but 1024 * 86 = 88064 is too much,
    // so 1024 stays. At 8000 Hz it remains 256.
    want.samples = samples;
    want.callback = Callback;
    want.userdata = this;
    pull_ = pull;
    channels_ = channels;
    {
        QuietStderr quiet;
        device_ = api_.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!device_) {
        why = api_.GetError();
        pull_ = nullptr;
        return false;
    }
    // The device is still paused, so the clock, the live flag and the queue can be set without its
    // lock. The clock follows the buffer size SDL granted, which may differ from the one asked
    // for.
    clock_ = AudioClock(have.freq, have.samples);
    live_ = live;
    // Two device buffers and a frame ahead; at most a quarter second.
    if (live) frames_.Start(channels, 2 * have.samples + rate / 70, 2 * have.samples + rate / 4);
    // What is heard lags what is made by about one and a half periods: the
    // wait for the next callback, then the period the device still holds
    // (and in a capture the frames gathered ahead).
    const Nanoseconds latency =
        live
            ? 0
            : std::min<Nanoseconds>(60 * Ms, Nanoseconds(have.samples) * 1'500'000'000 / have.freq);
    const Nanoseconds half_frame = Nanoseconds(pc::FramePs / 2000);
    std::lock_guard lock(shared_.mutex);
    // 1024 frames at 44100 Hz give a latency of about 34.8 ms, less half a frame. A live device
    // has latency 0, and the maximum keeps its lead from going negative.
    shared_.lead = std::max<Nanoseconds>(0, latency - half_frame);
    shared_.sound_device = true;
    return true;
}

void AudioDevice::Start() {
    if (!device_) return;
    bool paused;
    {
        // The flag is copied so that the mutex is released before the call into SDL.
        std::lock_guard lock(shared_.mutex);
        paused = shared_.paused;
    }
    api_.PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioDevice::Close() {
    if (!device_) return;
    api_.CloseAudioDevice(device_);  // no callback runs after this
    device_ = 0;
    pull_ = nullptr;
    live_ = false;
    // With the callback ended, the clock's count can be read without the lock. A second Close
    // returns above and does not add it again.
    underruns_ += clock_.Underruns();
    std::lock_guard lock(shared_.mutex);
    shared_.lead = 0;
    shared_.sound_device = false;
}

void AudioDevice::Pause() {
    if (device_) api_.PauseAudioDevice(device_, 1);
}

void AudioDevice::Resume() {
    if (!device_) return;
    // Callbacks use the clock under this lock. It restarts before the device is let go, so the
    // first callback does not measure the pause as a gap.
    api_.LockAudioDevice(device_);
    clock_.Restart();
    api_.UnlockAudioDevice(device_);
    api_.PauseAudioDevice(device_, 0);
}

void AudioDevice::Lock() {
    // SDL holds this same lock around the callback, so Fill waits until Unlock.
    if (device_) api_.LockAudioDevice(device_);
}

void AudioDevice::Unlock() {
    if (device_) api_.UnlockAudioDevice(device_);
}

void AudioDevice::PlayLive(const std::int16_t* samples, int frames) {
    // Fill pulls from the same queue, so the push must not overlap a callback.
    api_.LockAudioDevice(device_);
    frames_.Push(samples, frames);
    api_.UnlockAudioDevice(device_);
}

}  // namespace host::window
