// Keys from the window to the machine: every character as typed on the
// user's layout, the keys read by position where they are, and taps too
// short for a frame still seen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/key_queue.h"
#include "host/keymap.h"
#include "pc/pc.h"
#include "secret/secret.h"
#include "tests/harness.h"

namespace {

// USB usages of the keys the cases press.
enum Usage : int {
    KeyA = 0x04, KeyE = 0x08, KeyM = 0x10, KeyQ = 0x14, KeyS = 0x16, KeyY = 0x1C,
    Digit1 = 0x1E, Digit6 = 0x23, Escape = 0x29, Space = 0x2C, Minus = 0x2D, Equal = 0x2E,
    BracketRight = 0x30, Quote = 0x34, Comma = 0x36, Period = 0x37, Slash = 0x38, CapsLock = 0x39,
    ArrowUp = 0x52, ShiftLeft = 0xE1, ShiftRight = 0xE5,
};

struct Stroke {
    int usage;
    char32_t symbol;  // the layout's unshifted character on the key
    char32_t text;    // what the press typed (0: no text came)
};

struct LayoutCase {
    const char* name;
    std::vector<int> held;  // modifier keys pressed before and released after
    Stroke key;
    std::string typed;  // what the BIOS hands the program
};

const LayoutCase LayoutCases[] = {
    {"US a", {}, {KeyA, 'a', 'a'}, "a"},
    {"US Shift+a", {ShiftLeft}, {KeyA, 'a', 'A'}, "A"},
    {"US -", {}, {Minus, '-', '-'}, "-"},
    {"US +", {ShiftRight}, {Equal, '=', '+'}, "+"},
    {"US ?", {ShiftLeft}, {Slash, '/', '?'}, "?"},
    {"German - (the US / key)", {}, {Slash, '-', '-'}, "-"},
    {"German + (the US ] key)", {}, {BracketRight, '+', '+'}, "+"},
    {"German ! (Shift+1)", {ShiftLeft}, {Digit1, '1', '!'}, "!"},
    {"German ? (Shift+ss)", {ShiftLeft}, {Minus, 0xDF, '?'}, "?"},
    {"German z (the US y key)", {}, {KeyY, 'z', 'z'}, "z"},
    {"German ss: no US key types it", {}, {Minus, 0xDF, 0xDF}, ""},
    {"German - without text", {}, {Slash, '-', 0}, "-"},
    {"German + without text", {}, {BracketRight, '+', 0}, "+"},
    {"French - (the US 6 key)", {}, {Digit6, '-', '-'}, "-"},
    {"French + (Shift+=)", {ShiftLeft}, {Equal, '=', '+'}, "+"},
    {"French ! (the US / key)", {}, {Slash, '!', '!'}, "!"},
    {"French ? (Shift+, on the US m key)", {ShiftLeft}, {KeyM, ',', '?'}, "?"},
    {"French . (Shift+; on the US , key)", {ShiftLeft}, {Comma, ';', '.'}, "."},
    {"French 1 (Shift+&)", {ShiftRight}, {Digit1, '&', '1'}, "1"},
    {"French a (the US q key)", {}, {KeyQ, 'a', 'a'}, "a"},
    {"Dvorak o (the US s key)", {}, {KeyS, 'o', 'o'}, "o"},
    {"Dvorak - (the US ' key)", {}, {Quote, '-', '-'}, "-"},
    {"Dvorak . (the US e key)", {}, {KeyE, '.', '.'}, "."},
    {"Dvorak + (Shift and the US ] key)", {ShiftLeft}, {BracketRight, '=', '+'}, "+"},
    {"space", {}, {Space, ' ', ' '}, " "},
    {"Caps Lock A", {}, {KeyA, 'a', 'A'}, "A"},  // after Caps Lock, below
    {"Escape by position", {}, {Escape, 0x1B, 0}, "\x1b"},
    {"Up by position", {}, {ArrowUp, 0, 0}, std::string("\0H", 2)},
};

// The bytes of a case through a translator, into the machine's BIOS; what
// the program reads back with the console key service.
std::string ThroughTheBios(const LayoutCase& c) {
    host::KeyTranslator keys;
    std::vector<Byte> bytes;
    auto add = [&](const std::vector<Byte>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); };
    if (std::string(c.name) == "Caps Lock A") {
        add(keys.Press({CapsLock, 0, 0, false}));
        add(keys.Release(CapsLock));
    }
    for (int held : c.held) add(keys.Press({held, 0, 0, false}));
    add(keys.Press({c.key.usage, c.key.symbol, c.key.text, false}));
    add(keys.Release(c.key.usage));
    for (int held : c.held) add(keys.Release(held));
    std::string typed;
    harness::RunOptions options;
    options.on_retrace = [&](std::uint64_t frame) {
        if (frame == 2)
            for (Byte b : bytes) pc::QueueScanCode(b);
    };
    options.stop_at_frame = 10;
    harness::Run(
        [&] {
            pc::Delay(100);  // every key is in by now
            while (pc::KeyPressed()) typed += pc::ReadKey();
            pc::Halt(0);
        },
        options);
    return typed;
}

TEST(KeyLayouts, EveryCharacterArrivesAsTypedAndPositionKeysKeepTheirPlace) {
    for (const LayoutCase& c : LayoutCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThroughTheBios(c), c.typed);
    }
}

TEST(KeyLayouts, KeysReadByPositionSendTheirOwnCodes) {
    host::KeyTranslator keys;
    EXPECT_EQ(keys.Press({Escape, 0x1B, 0, false}), (std::vector<Byte>{0x01}));
    EXPECT_EQ(keys.Release(Escape), (std::vector<Byte>{0x81}));
    EXPECT_EQ(keys.Press({ArrowUp, 0, 0, false}), (std::vector<Byte>{0xE0, 0x48}));
    EXPECT_EQ(keys.Release(ArrowUp), (std::vector<Byte>{0xE0, 0xC8}));
    // A German "+" goes in with a Shift of its own, let go at once; its
    // release is that of the US key.
    EXPECT_EQ(keys.Press({BracketRight, '+', '+', false}), (std::vector<Byte>{0x2A, 0x0D, 0xAA}));
    EXPECT_EQ(keys.Release(BracketRight), (std::vector<Byte>{0x8D}));
    // With Ctrl a letter is a command: by the layout's letter, no Shift games.
    EXPECT_EQ(keys.Press({KeyQ, 'a', 0, true}), (std::vector<Byte>{0x1E}));
}

TEST(KeyQueue, AReleaseWaitsForTheRetraceAfterItsPress) {
    host::KeyQueue queue;
    // A tap in one batch, then two more taps behind it.
    queue.Press(Escape, {0x01});
    queue.Release(Escape, {0x81});
    queue.Press(KeyA, {0x1E});
    queue.Release(KeyA, {0x9E});
    EXPECT_EQ(queue.Take(10), (std::vector<Byte>{0x01}));
    EXPECT_EQ(queue.Take(11), (std::vector<Byte>{0x81, 0x1E}));
    EXPECT_EQ(queue.Take(12), (std::vector<Byte>{0x9E}));
    EXPECT_TRUE(queue.Take(13).empty());
    // A key held over several retraces is let go as soon as it comes.
    queue.Press(Space, {0x39});
    EXPECT_EQ(queue.Take(20), (std::vector<Byte>{0x39}));
    queue.Release(Space, {0xB9});
    EXPECT_EQ(queue.Take(25), (std::vector<Byte>{0xB9}));
}

TEST(KeyQueue, AQuickEscapeTapEndsTheHiddenPartEveryTime) {
    // Taps at ten different moments of the tunnel, each pressed and
    // released in one batch as remote desktops and macro tools send them.
    for (std::uint64_t tap = 400; tap < 410; ++tap) {
        SCOPED_TRACE(tap);
        host::KeyQueue queue;
        harness::RunOptions options;
        options.command_line = {"C:\\SECRET.EXE", "dudo"};
        options.keys = "70:Down 100:Enter";  // the Sound Blaster 16
        options.on_retrace = [&](std::uint64_t frame) {
            if (frame == tap) {
                queue.Press(Escape, {0x01});
                queue.Release(Escape, {0x81});
            }
            for (Byte b : queue.Take(frame)) pc::QueueScanCode(b);
        };
        options.stop_at_frame = 600;
        const auto r = harness::Run(SecretProgram, options);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_LE(harness::TraceFrame(r, "end 0"), tap + 2);
    }
}

}  // namespace
