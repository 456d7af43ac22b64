/*
 * Sorts SDL key events into those the host acts on and those for the machine, and turns the latter
 * into bytes. KeyToMachine joins a press with the text event queued right behind it, lets the
 * translator choose the bytes and puts them in the key queue. It has to run while that text event
 * is still in SDL's queue, before the event loop takes it.
 */
#include "host/sdl/keys.h"

#include <utility>
#include <vector>

namespace host::window {
namespace {

// The one character of a UTF-8 text, or 0.
char32_t OneCharacter(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    char32_t c;
    int more;
    // The lead byte tells how many bytes follow. For C3 A9 it leaves 3 with one to come, and (3 <<
    // 6) | 0x29 gives 0xE9.
    if (p[0] < 0x80)
        c = p[0], more = 0;
    else if ((p[0] & 0xE0) == 0xC0)
        c = p[0] & 0x1F, more = 1;
    else if ((p[0] & 0xF0) == 0xE0)
        c = p[0] & 0x0F, more = 2;
    else if ((p[0] & 0xF8) == 0xF0)
        c = p[0] & 0x07, more = 3;
    else
        return 0;
    for (int i = 1; i <= more; ++i) {
        // The terminating zero fails this test too, so a text cut short ends the loop before
        // anything behind it is read.
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Text with more than one character counts as none.
    return p[more + 1] == 0 ? c : 0;
}

}  // namespace

HostKey HostKeyOf(const SDL_Keysym& k) {
    switch (k.scancode) {
        case SDL_SCANCODE_F11: return HostKey::Fullscreen;
        case SDL_SCANCODE_F12: return HostKey::Screenshot;
        case SDL_SCANCODE_PAUSE: return HostKey::Pause;
        // Without Shift, F9 is an ordinary key of the machine, while F10 stays with the host
        // either way.
        case SDL_SCANCODE_F9: return k.mod & KMOD_SHIFT ? HostKey::Quieter : HostKey::Other;
        case SDL_SCANCODE_F10: return k.mod & KMOD_SHIFT ? HostKey::Louder : HostKey::Mute;
        case SDL_SCANCODE_RETURN: return k.mod & KMOD_ALT ? HostKey::Fullscreen : HostKey::Other;
        default: return HostKey::Other;
    }
}

void KeyToMachine(const sdl::Api& api, const SDL_KeyboardEvent& e, KeyTranslator& translator,
                  KeyQueue& keys) {
    const SDL_Keysym& k = e.keysym;
    if (e.type == SDL_KEYUP) {
        std::vector<Byte> bytes = translator.Release(k.scancode);
        // A release that translates to no bytes leaves the queue untouched.
        if (!bytes.empty()) keys.Release(k.scancode, std::move(bytes));
        return;
    }
    KeyEvent event;
    // SDL's scancodes are numbered as the USB keyboard usages, so no table is needed.
    event.usb_usage = k.scancode;
    // Keys without a character have SDL's scancode bit set, and control codes such as Return
    // (0x0D) lie below 0x20; both give 0. The A key gives 0x61.
    event.symbol = k.sym >= 0x20 && !(k.sym & SDLK_SCANCODE_MASK) ? char32_t(k.sym) : 0;
    // Right Alt is left out, since as AltGr it types characters on many layouts.
    event.command = k.mod & (KMOD_CTRL | KMOD_LALT | KMOD_GUI);
    // The text a press typed comes right behind it.
    SDL_Event next;
    // The first call looks at the head of the queue whatever its type, and the second removes it
    // only if it is text. Asking for text straight away could skip over a later key press and take
    // that key's character for this one.
    if (api.PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        next.type == SDL_TEXTINPUT &&
        api.PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
        event.text = OneCharacter(next.text.text);
    // Held keys repeat their make code, as a PC keyboard's typematic does.
    std::vector<Byte> bytes = translator.Press(event);
    if (!bytes.empty()) keys.Press(k.scancode, std::move(bytes));
}

bool ModifierKey(SDL_Scancode c) {
    // The left and right Ctrl, Shift, Alt and GUI keys have consecutive scancodes, so one range
    // covers all eight.
    return (c >= SDL_SCANCODE_LCTRL && c <= SDL_SCANCODE_RGUI) || c == SDL_SCANCODE_CAPSLOCK ||
           c == SDL_SCANCODE_NUMLOCKCLEAR || c == SDL_SCANCODE_SCROLLLOCK;
}

}  // namespace host::window
