// The window's keys: those the host keeps for itself, and every other one
// as set-1 bytes for the machine, by position or by the character it typed
// (host/keymap.h), on their way through a KeyQueue.
//
// Threads: the main thread takes SDL's key events; the KeyQueue hands the
// bytes to the emulation at each retrace.
#pragma once

#include "host/key_queue.h"
#include "host/keymap.h"
#include "host/sdl/sdl_api.h"

namespace host::window {

// The keys the host keeps: Alt+Enter and F11 (fullscreen), F12
// (screenshot), Pause (pause), F10 (mute), Shift+F9 and Shift+F10 (the
// sound down and up: the programs read no function key); they never reach
// the machine. Other: a key of the machine.
enum class HostKey { Other, Fullscreen, Screenshot, Pause, Mute, Quieter, Louder };
HostKey HostKeyOf(const SDL_Keysym& key);

// A key event that is not the host's, to the machine: a press with the text
// it typed (the text input event right behind it, taken from SDL's queue),
// or a release.
void KeyToMachine(const sdl::Api& api, const SDL_KeyboardEvent& e, KeyTranslator& translator,
                  KeyQueue& keys);

// Whether a key only modifies others (Shift, Ctrl, Alt, the locks): it does
// not close the last screen.
bool ModifierKey(SDL_Scancode c);

}  // namespace host::window
