/*
 * Runs the demo from start to finish: tables first, then the sound menu, then the visual parts,
 * each returning before the next starts. SoundChoice decides at both ends whether music is started
 * and stopped. The keyboard handler goes in only after the menu, which reads its keys through
 * pc::ReadKey, and comes out before the exit screen.
 */
#include "shell/veldra.h"

#include <string>

#include "common/archive.h"
#include "common/keyboard.h"
#include "common/settings.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "parts/closing/closing.h"
#include "parts/credits/credits.h"
#include "parts/object3d/object3d.h"
#include "parts/ripple/ripple.h"
#include "parts/rotozoom/gradient.h"
#include "parts/starfield/starfield.h"
#include "pc/pc.h"
#include "sound/menu.h"
#include "sound/music.h"

namespace {

// 2880 bytes at 160 a row fill rows 1 to 18, so this is the last filled row.
constexpr int ExitScreenCursorRow = 18;

// Runs one visual part between two trace lines.
void Play(const char* name, void (*part)()) {
    pc::Trace(std::string("enter ") + name);
    part();
    pc::Trace(std::string("return ") + name);
}

// A program started as DUDO2.EXE only tells about the hidden part.
void TellAboutHiddenPart() {
    pc::WriteLn("I was going to put in here a secret part, but I ran out of memory first.. :(");
    pc::WriteLn("To see what it was like, rename the veldra.001 to secret.exe or something");
    pc::WriteLn("and run it. Use the \"" + std::string(AccessWord) +
                "\" as a parameter though. :)");
    pc::Halt(0);
}

void ShowExitScreen() {
    // A short archive is tolerated: cells that get no bytes keep what the preceding SetTextMode
    // left.
    archive::Read("ShowExitScreen", archive::ExitScreen.offset,
                  {{pc::TextMemory(), archive::ExitScreen.length}}, archive::ShortRead::CarryOn);
    pc::GotoXY(1, ExitScreenCursorRow);
}

}  // namespace

void VeldraProgram() {
    SetUpTables();
    SetUpLongCosTable();

    // Esc in the menu halts with code 1, so nothing below runs.
    SoundChoice = SoundMenu();
    SetTextMode();
    if (SoundChoice != SoundDevice::None) StartMusic(1);

    // Case-sensitive: dudo2.exe plays the demo.
    if (pc::ParamStr(0).find("DUDO2.EXE") != std::string::npos) TellAboutHiddenPart();

    SetTextMode();
    InstallKeyboard();
    Play("RunStarfieldIntro", RunStarfieldIntro);
    Play("RunObjectPart", RunObjectPart);
    Play("RunGradientRotozoom", RunGradientRotozoom);
    Play("RunRipplePicture", RunRipplePicture);
    SetTextMode();
    Play("RunCredits", RunCredits);
    Play("RunClosingPicture", RunClosingPicture);
    RestoreKeyboard();
    if (SoundChoice != SoundDevice::None) StopMusic();

    SetTextMode();
    ShowExitScreen();
    pc::Halt(0);
}
