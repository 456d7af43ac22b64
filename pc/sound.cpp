// The sound card's output stream, handed to the host's audio device.
#include "pc/state.h"

namespace pc::detail {

// Does nothing when no stream is open, so the host's close runs once for each successful open.
void StopSoundOutput() {
    if (!M().sound_open) return;
    M().sound_open = false;
    if (M().host.close_audio) M().host.close_audio();
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

bool OpenSoundOutput(int rate, int channels, SoundSource source) {
    InterruptPoint();
    // The old stream is closed before the new one is tried, so a failed open leaves no output at
    // all.
    StopSoundOutput();
    if (!M().host.open_audio || !M().host.open_audio(rate, channels, source)) return false;
    M().sound_open = true;
    Trace("music output " + std::to_string(rate) + " Hz");
    return true;
}

void CloseSoundOutput() { StopSoundOutput(); }

void LockSound() {
    if (M().sound_open && M().host.lock_audio) M().host.lock_audio();
}

void UnlockSound() {
    if (M().sound_open && M().host.unlock_audio) M().host.unlock_audio();
}

}  // namespace pc
