// The keyboard state handler: the table follows press and release codes, and
// every key is passed on to the BIOS.
#include <gtest/gtest.h>

#include "common/keyboard.h"
#include "gfx/display.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

void Wait(int frames) {
    for (int i = 0; i < frames; ++i) WaitRetrace();
}

TEST(KeyboardHandler, AKeySetsItsEntryWhileDownAndTheE0PrefixClearsEntry96) {
    std::vector<int> seen;
    harness::RunOptions options;
    options.keys = "3:a 10:Up";
    harness::Run([&] {
        InstallKeyboard();
        Wait(4);
        seen.push_back(KeyDown[0x1E]);  // A held (frame 3 .. 5)
        Wait(3);
        seen.push_back(KeyDown[0x1E]);  // released at frame 5
        Wait(4);
        // Grey Up: 0xE0 clears entry 0x60, then 0x48 sets the keypad entry.
        seen.push_back(KeyDown[0x48]);
        seen.push_back(KeyDown[0x60]);
        RestoreKeyboard();
        pc::Halt(0);
    }, options);
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}

TEST(KeyboardHandler, CodeEightyIsAPressAndFFReleasesEntry127) {
    std::vector<int> seen;
    harness::Run([&] {
        InstallKeyboard();
        KeyDown[127] = 1;
        pc::QueueScanCode(0x80);
        pc::QueueScanCode(0xFF);
        Wait(2);
        seen.push_back(KeyDown[128]);
        seen.push_back(KeyDown[127]);
        RestoreKeyboard();
        pc::Halt(0);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
}

TEST(KeyboardHandler, InstallClearsTheTableAndKeysStillReachTheBios) {
    std::vector<int> seen;
    harness::RunOptions options;
    options.keys = "3:x 20:y";
    harness::Run([&] {
        KeyDown[5] = 1;
        InstallKeyboard();
        seen.push_back(KeyDown[5]);
        Wait(10);
        seen.push_back(pc::KeyPressed() ? pc::ReadKey() : 0);
        RestoreKeyboard();
        Wait(15);
        seen.push_back(pc::KeyPressed() ? pc::ReadKey() : 0);
        seen.push_back(KeyDown[0x15]);  // y came after the restore
        pc::Halt(0);
    }, options);
    EXPECT_EQ(seen, (std::vector<int>{0, 'x', 'y', 0}));
}

}  // namespace
