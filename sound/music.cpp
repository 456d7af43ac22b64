#include "sound/music.h"

#include <string>

#include "common/fatal.h"
#include "pc/pc.h"

SoundDevice SoundChoice = SoundDevice::None;
Word MixRate = 45;
Byte ChannelCount = 0;

namespace {

// The driver file of each card, in the order of SoundDevice.
constexpr const char* DriverFiles[] = {"GUS.MSE",   "SB16.MSE", "PAS.MSE",
                                       "SBPRO.MSE", "SB2X.MSE", "SB1X.MSE"};
constexpr const char* ModuleFile = "VELDRA.GDM";
constexpr Word MixingBufferBytes = 4096;
// Port, IRQ and DMA values that ask the kit to detect the card itself.
constexpr Word DetectPort = 0xFFFF;
constexpr Byte DetectLine = 255;

Word Port;
Byte Irq;
Byte Dma;
Word UseEms;
ModuleHeader Header;

// The driver load's failures, by code (0 and 5 have no message).
const char* DeviceMessage(Word code) {
    switch (code) {
        case 1: return "Base I/O address autodetection failure";
        case 2: return "IRQ level autodetection failure";
        case 3: return "DMA channel autodetection failure";
        case 4: return "DMA channel not supported";
        case 6: return "Sound device does not respond";
        case 7: return "Memory control blocks destroyed";
        case 8: return "Insufficient memory for mixing buffers";
        case 9: return "Insufficient memory for MSE file";
        case 10: return "MSE has invalid identification string";
        case 11: return "MSE disk read failure";
        case 12: return "MVSOUND.SYS not loaded";
        default: return nullptr;
    }
}

// The module load's failures, by code.
const char* ModuleMessage(Word code) {
    switch (code) {
        case 1: return "Module is corrupt";
        case 2: return "Could not autodetect module type (N/A)";
        case 3: return "Bad file format ID string";
        case 4: return "Insufficient memory to load module";
        case 5: return "Can not unpack samples";
        case 6: return "AdLib instruments not supported";
        default: return nullptr;
    }
}

// A result the kit has no message for still ends the program, with its number.
[[noreturn]] void Fail(const char* message, const char* what, Word code, const char* file) {
    if (message != nullptr) FatalError(message, file);
    FatalError(std::string(what) + " error " + std::to_string(code), file);
}

// 45 kHz, or 22 or 11 when one of the first `rate_words` parameters is
// exactly that word; "11" wins over "22".
Word RateFromCommandLine(int rate_words) {
    Word rate = 45;
    for (int i = 1; i <= rate_words; ++i)
        if (pc::ParamStr(i) == "22") rate = 22;
    for (int i = 1; i <= rate_words; ++i)
        if (pc::ParamStr(i) == "11") rate = 11;
    return rate;
}

}  // namespace

Byte CountChannels(const ModuleHeader& header) {
    Byte count = 0;
    for (int i = 0; i < PanTableBytes; ++i)
        if (header[PanTableOffset + i] != UnusedChannel) ++count;
    return count;
}

void StartMusic(int rate_words) {
    if (SoundChoice == SoundDevice::None) return;

    // Only the GUS mixes in its own memory; every other card needs EMS.
    if (!EmsAvailable() && SoundChoice != SoundDevice::GravisUltraSound)
        FatalError("EMS needed for SB/PAS music.");

    // Rate word and "detect the card".
    MixRate = RateFromCommandLine(rate_words);
    Port = DetectPort;
    Irq = DetectLine;
    Dma = DetectLine;

    // Driver load.
    const char* driver = DriverFiles[Byte(SoundChoice) - 1];
    const Word device =
        OpenSoundDevice(driver, 0, Byte(MixRate), MixingBufferBytes, Port, Irq, Dma);
    if (device != 0) Fail(DeviceMessage(device), "Sound device", device, driver);

    // From here the driver is released however the program ends.
    pc::AddExitHook(CloseSoundDevice);

    // Module load.
    UseEms = EmsAvailable() ? 1 : 0;
    pc::FileHandle file;
    if (pc::FileOpen(ModuleFile, file) != 0) FatalError("Module does not exist", ModuleFile);
    const Word module = OpenModule(file, 0, UseEms, Header);
    if (module != 0) Fail(ModuleMessage(module), "Module", module, ModuleFile);
    if (const int code = pc::FileClose(file); code != 0)
        pc::RunError(code, "StartMusic", std::string(ModuleFile) + ": cannot close.", ModuleFile);

    // Output and music.
    ChannelCount = CountChannels(Header);
    MixRate = BeginMixing(ChannelCount, 0);
    BeginPlayback();
}

void StopMusic() {
    EndPlayback();
    EndMixing();
    ReleaseModule();
    CloseSoundDevice();
}
