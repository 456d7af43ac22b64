#include "secret/secret.h"

#include "common/keyboard.h"
#include "common/settings.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/pc.h"
#include "secret/timer.h"
#include "secret/tunnel.h"
#include "sound/menu.h"
#include "sound/music.h"

namespace {

constexpr Word TicksPerSecond = 40;
// Not derived from the divisor: the BIOS clock runs about 1.61 times fast
// while the tunnel runs (40 * 48000 / 65536 old-handler calls a second).
constexpr LongInt TunnelChainStep = 48000;
constexpr Byte EscapeScanCode = 1;
// The access word and the rate word may stand in either of the first two places.
constexpr int WordPlaces = 2;

// The access word, whole and case-sensitive, as parameter 1 or 2.
bool AccessWordGiven() { return pc::ParamStr(1) == AccessWord || pc::ParamStr(2) == AccessWord; }

}  // namespace

void SecretProgram() {
    SetUpTables();

    // Without the word: gone without a trace, the video mode untouched.
    if (!AccessWordGiven()) pc::Halt(0);

    // Menu and music.
    SetGraphicsMode();
    SoundChoice = SoundMenu();
    SetTextMode();
    if (SoundChoice != SoundDevice::None) StartMusic(WordPlaces);

    // The effect runs from the timer from here on.
    SetGraphicsMode();
    InstallKeyboard();
    SetUpTunnel();
    ChainStep = TunnelChainStep;
    InstallTimer(TunnelTick, TicksPerSecond);

    // The ticks and the keys come in while the machine idles.
    while (KeyDown[EscapeScanCode] != 1) pc::Idle();

    // The timer goes first, so no tick runs without music or keys;
    // here the music stops before the keyboard is given back.
    RestoreTimer();
    if (SoundChoice != SoundDevice::None) StopMusic();
    RestoreKeyboard();

    // A blank text screen.
    SetTextMode();
    pc::Halt(0);
}
