// The PC model: clock and retrace, DAC ports, keyboard controller and BIOS
// buffer, timer, heap, files, the text screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gfx/display.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"
#include "tests/fuzz/targets.h"
#include "tests/harness.h"

namespace {

using harness::RunOptions;

TEST(Clock, RetraceComesAtTheVgaFrameRate) {
    EXPECT_NEAR(double(pc::PsPerSecond) / double(pc::FramePs), 70.0863, 0.0001);
    std::vector<long long> values;
    auto result = harness::Run([&] {
        for (int i = 0; i < 3; ++i) {
            WaitRetrace();
            values.push_back(static_cast<long long>(pc::Now()));
            values.push_back(static_cast<long long>(pc::FrameNumber()));
        }
        pc::Halt(0);
    });
    ASSERT_EQ(values.size(), 6u);
    // Each call returns at the end of the next retrace: one frame apart.
    EXPECT_EQ(values[3] - values[1], 1);
    EXPECT_EQ(values[5] - values[3], 1);
    EXPECT_EQ(values[2] - values[0], pc::FramePs);
    // The read that finds the retrace over leaves the clock at the next
    // change of the status bits: the first line of the picture.
    EXPECT_EQ(values[0] % pc::FramePs, 0);
}

TEST(Clock, StatusBitsFollowTheBeam) {
    std::vector<long long> values;
    harness::Run([&] {
        WaitRetrace();  // now at line 0
        // Each read reports the bits at its moment, then the clock moves on
        // to their next change: blanking starts after 640 of a line's 800
        // dots, and the loop that sees it stands at the next line's start.
        while (!(pc::InPort(0x3DA) & 1)) {
        }
        values.push_back(static_cast<long long>(pc::Now() % pc::FramePs));
        while (pc::InPort(0x3DA) & 1) {
        }
        values.push_back(static_cast<long long>(pc::Now() % pc::FramePs));
        // Lines 400..411 stay blank, so the next change is the sync at 412.
        while (pc::Now() % pc::FramePs < 400 * pc::LinePs) pc::InPort(0x3DA);
        values.push_back(static_cast<long long>(pc::Now() % pc::FramePs));
        values.push_back(pc::InPort(0x3DA));
        pc::Halt(0);
    });
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], pc::LinePs);
    EXPECT_EQ(values[1], pc::LinePs + pc::LinePs * 8 / 10);
    EXPECT_EQ(values[2], 412 * pc::LinePs);
    EXPECT_EQ(values[3], 0x09);  // retrace and blanking
}

TEST(Clock, StatusPollingTakesEachTickAtTheFirstReadAfterIt) {
    // Divisor 1000 (838 us): ticks fall anywhere in the frame. A loop that
    // polls the status takes each one at the first read at or after its time.
    static std::vector<pc::Picoseconds> taken;  // the handler is a plain function
    taken.clear();
    std::vector<pc::Picoseconds> reads;
    pc::Picoseconds loaded = 0;
    harness::Run([&] {
        pc::SetIntVec(pc::TimerVector, [] {
            taken.push_back(pc::Now());
            pc::OutPort(0x20, 0x20);
        });
        WaitRetrace();
        pc::OutPort(0x43, 0x34);
        pc::OutPort(0x40, 1000 & 0xFF);
        pc::OutPort(0x40, 1000 >> 8);
        loaded = pc::Now();
        while (pc::Now() < loaded + 3 * pc::FramePs) {
            reads.push_back(pc::Now());
            pc::InPort(0x3DA);
        }
        pc::Halt(0);
    });
    // A read that moves the clock past ticks raises IRQ 0 once; the next
    // read's interrupt point takes it (two ticks in one step of the vertical
    // blanking make one interrupt).
    std::vector<pc::Picoseconds> expected;
    pc::Picoseconds tick = 0;
    for (long long k = 1; tick <= reads.back(); ++k) {
        tick = loaded + pc::Picoseconds(k) * 1000 * 88'000'000 / 105;
        const auto first = std::lower_bound(reads.begin(), reads.end(), tick);
        if (first != reads.end() && (expected.empty() || expected.back() != *first))
            expected.push_back(*first);
    }
    EXPECT_GT(expected.size(), 45u);
    EXPECT_EQ(taken, expected);
}

// What a run of status waits sees: each wait's value and end time, and the
// times the timer and keyboard handlers run, for waits made either way.
std::vector<long long> StatusWaits(bool poll) {
    // The handlers are plain functions, as the vector table holds them.
    static std::vector<long long> values;
    values.clear();
    RunOptions options;
    options.keys = "3:A 3:B 4:Enter 6:Space";
    harness::Run([&] {
        static pc::InterruptHandler bios_keyboard;
        bios_keyboard = pc::GetIntVec(pc::KeyboardVector);
        pc::SetIntVec(pc::TimerVector, [] {
            values.push_back(static_cast<long long>(-pc::Now()));
            pc::OutPort(0x20, 0x20);
        });
        pc::SetIntVec(pc::KeyboardVector, [] {
            values.push_back(static_cast<long long>(-pc::Now() - 1));
            pc::CallInterruptHandler(bios_keyboard);
        });
        pc::OutPort(0x43, 0x34);
        pc::OutPort(0x40, 1000 & 0xFF);
        pc::OutPort(0x40, 1000 >> 8);
        const Byte waits[][2] = {{8, 8}, {8, 0}, {1, 0}, {1, 1}, {9, 1}, {9, 9}, {9, 0}};
        for (int round = 0; round < 120; ++round) {
            const Byte mask = waits[round % 7][0], expected = waits[round % 7][1];
            Byte v;
            if (poll) {
                v = pc::PollPort(0x3DA, mask, expected);
            } else {
                do v = pc::InPort(0x3DA);
                while ((v & mask) != expected);
            }
            values.push_back(v);
            values.push_back(static_cast<long long>(pc::Now()));
            if (round % 5 == 0) pc::Delay(1);  // lands anywhere in a line
        }
        pc::Halt(0);
    }, options);
    return values;
}

TEST(Clock, PollPortIsTheLoopOfReads) {
    const auto reads = StatusWaits(false);
    const auto polls = StatusWaits(true);
    EXPECT_GT(reads.size(), 400u);
    EXPECT_EQ(polls, reads);
}

TEST(Clock, ThePictureStartsAfterAVerticalBlankEnteredAnywhere) {
    // Land the clock late in a line of the vertical blank (by delays, which
    // leave the beam to be found anew), then follow the status to line 0.
    int line0_status = -1;
    harness::Run([&] {
        for (int i = 0; i < 2000; ++i) {
            const pc::Picoseconds t = pc::Now() % pc::FramePs;
            if (t >= 400 * pc::LinePs && t < 411 * pc::LinePs && t % pc::LinePs >= pc::LinePs * 9 / 10) break;
            pc::Delay(1);
        }
        while (pc::Now() % pc::FramePs != 0) pc::InPort(0x3DA);
        line0_status = pc::InPort(0x3DA);
        pc::Halt(0);
    });
    EXPECT_EQ(line0_status, 0);
}

TEST(Dac, IndexAdvancesAfterEveryThirdAccessAndKeepsSixBits) {
    std::vector<long long> values;
    harness::Run([&] {
        pc::OutPort(0x3C8, 10);
        for (int v : {1, 2, 3, 64, 65, 255}) pc::OutPort(0x3C9, Byte(v));
        pc::OutPort(0x3C7, 10);
        for (int i = 0; i < 6; ++i) values.push_back(pc::InPort(0x3C9));
        pc::OutPort(0x3C8, 255);  // the index wraps from 255 to 0
        for (int i = 0; i < 6; ++i) pc::OutPort(0x3C9, 7);
        Byte r, g, b;
        GetColor(0, r, g, b);
        values.push_back(r);
        pc::Halt(0);
    });
    EXPECT_EQ(values, (std::vector<long long>{1, 2, 3, 0, 1, 63, 7}));
}

TEST(Dac, StringOutMatchesSingleOuts) {
    // Starts mid-entry, wraps past 255 and runs on: the same DAC both ways.
    std::vector<Byte> bytes;
    for (int i = 0; i < 800; ++i) bytes.push_back(Byte(i * 37));
    Byte singly[256][3], string[256][3];
    harness::Run([&] {
        pc::OutPort(0x3C8, 250);
        pc::OutPort(0x3C9, 1);
        for (Byte b : bytes) pc::OutPort(0x3C9, b);
        pc::ReadDac(singly);
        pc::OutPort(0x3C8, 250);
        pc::OutPort(0x3C9, 1);
        pc::OutPortBytes(0x3C9, bytes.data(), bytes.size());
        pc::ReadDac(string);
        pc::Halt(0);
    });
    EXPECT_EQ(0, std::memcmp(singly, string, sizeof singly));
    EXPECT_EQ(string[250][1], (37 * 0) & 63);
    EXPECT_EQ(string[0][0], Byte(37 * 17) & 63);  // after 2 + 5 * 3 bytes
}

// A whole palette from entry 0, as the parts send it, then one more entry:
// the string leaves the index where single writes leave it.
TEST(Dac, WholePaletteStringMatchesSingleOuts) {
    std::vector<Byte> bytes;
    for (int i = 0; i < 768; ++i) bytes.push_back(Byte(i * 37));
    Byte singly[256][3], string[256][3];
    harness::Run([&] {
        pc::OutPort(0x3C8, 0);
        for (Byte b : bytes) pc::OutPort(0x3C9, b);
        for (Byte b : {Byte(1), Byte(2), Byte(3)}) pc::OutPort(0x3C9, b);
        pc::ReadDac(singly);
        pc::OutPort(0x3C8, 0);
        pc::OutPortBytes(0x3C9, bytes.data(), bytes.size());
        for (Byte b : {Byte(1), Byte(2), Byte(3)}) pc::OutPort(0x3C9, b);
        pc::ReadDac(string);
        pc::Halt(0);
    });
    EXPECT_EQ(0, std::memcmp(singly, string, sizeof singly));
    EXPECT_EQ(string[0][0], 1);
    EXPECT_EQ(string[255][2], Byte(767 * 37) & 63);
}

// The BIOS default 256-colour DAC, RRGGBB per entry, 16 a line.
const char* const DefaultDac[16] = {
    "000000 00002A 002A00 002A2A 2A0000 2A002A 2A1500 2A2A2A 151515 15153F 153F15 153F3F 3F1515 3F153F 3F3F15 3F3F3F",
    "000000 050505 080808 0B0B0B 0E0E0E 111111 141414 181818 1C1C1C 202020 242424 282828 2D2D2D 323232 383838 3F3F3F",
    "00003F 10003F 1F003F 2F003F 3F003F 3F002F 3F001F 3F0010 3F0000 3F1000 3F1F00 3F2F00 3F3F00 2F3F00 1F3F00 103F00",
    "003F00 003F10 003F1F 003F2F 003F3F 002F3F 001F3F 00103F 1F1F3F 271F3F 2F1F3F 371F3F 3F1F3F 3F1F37 3F1F2F 3F1F27",
    "3F1F1F 3F271F 3F2F1F 3F371F 3F3F1F 373F1F 2F3F1F 273F1F 1F3F1F 1F3F27 1F3F2F 1F3F37 1F3F3F 1F373F 1F2F3F 1F273F",
    "2D2D3F 312D3F 362D3F 3A2D3F 3F2D3F 3F2D3A 3F2D36 3F2D31 3F2D2D 3F312D 3F362D 3F3A2D 3F3F2D 3A3F2D 363F2D 313F2D",
    "2D3F2D 2D3F31 2D3F36 2D3F3A 2D3F3F 2D3A3F 2D363F 2D313F 00001C 07001C 0E001C 15001C 1C001C 1C0015 1C000E 1C0007",
    "1C0000 1C0700 1C0E00 1C1500 1C1C00 151C00 0E1C00 071C00 001C00 001C07 001C0E 001C15 001C1C 00151C 000E1C 00071C",
    "0E0E1C 110E1C 150E1C 180E1C 1C0E1C 1C0E18 1C0E15 1C0E11 1C0E0E 1C110E 1C150E 1C180E 1C1C0E 181C0E 151C0E 111C0E",
    "0E1C0E 0E1C11 0E1C15 0E1C18 0E1C1C 0E181C 0E151C 0E111C 14141C 16141C 18141C 1A141C 1C141C 1C141A 1C1418 1C1416",
    "1C1414 1C1614 1C1814 1C1A14 1C1C14 1A1C14 181C14 161C14 141C14 141C16 141C18 141C1A 141C1C 141A1C 14181C 14161C",
    "000010 040010 080010 0C0010 100010 10000C 100008 100004 100000 100400 100800 100C00 101000 0C1000 081000 041000",
    "001000 001004 001008 00100C 001010 000C10 000810 000410 080810 0A0810 0C0810 0E0810 100810 10080E 10080C 10080A",
    "100808 100A08 100C08 100E08 101008 0E1008 0C1008 0A1008 081008 08100A 08100C 08100E 081010 080E10 080C10 080A10",
    "0B0B10 0C0B10 0D0B10 0F0B10 100B10 100B0F 100B0D 100B0C 100B0B 100C0B 100D0B 100F0B 10100B 0F100B 0D100B 0C100B",
    "0B100B 0B100C 0B100D 0B100F 0B1010 0B0F10 0B0D10 0B0C10 000000 000000 000000 000000 000000 000000 000000 000000",
};

TEST(Vga, ModeSetClearsMemoryAndLoadsTheDefaultColours) {
    std::vector<long long> values;
    auto result = harness::Run([&] {
        SetGraphicsMode();
        pc::VideoMemory()[100] = 5;
        SetColor(1, 9, 9, 9);
        SetGraphicsMode();
        values.push_back(pc::VideoMemory()[100]);
        for (int i = 0; i < 256; ++i) {
            Byte r, g, b;
            GetColor(Byte(i), r, g, b);
            values.push_back((r << 16) | (g << 8) | b);
        }
        pc::Halt(0);
    });
    ASSERT_EQ(values.size(), 257u);
    EXPECT_EQ(values[0], 0);
    for (int i = 0; i < 256; ++i) {
        const long long expected = std::stoll(std::string(DefaultDac[i / 16]).substr(7 * (i % 16), 6), nullptr, 16);
        EXPECT_EQ(values[1 + i], expected) << "entry " << i;
    }
    EXPECT_EQ(harness::TraceFrame(result, "mode 0x13"), 0u);
}


TEST(Keyboard, BiosBufferGivesAsciiAndScanCodes) {
    std::vector<long long> values;
    RunOptions options;
    options.keys = "2:a 5:A 8:Up 11:Enter 14:Plus 17:Minus 20:8";
    harness::Run([&] {
        while (pc::FrameNumber() < 30) WaitRetrace();
        while (pc::KeyPressed()) values.push_back(static_cast<unsigned char>(pc::ReadKey()));
        pc::Halt(0);
    }, options);
    // Up arrives as 0 then its scan code.
    EXPECT_EQ(values, (std::vector<long long>{'a', 'A', 0, 0x48, 13, '+', '-', '8'}));
}

TEST(Keyboard, BufferHoldsFifteenKeys) {
    std::vector<long long> values;
    RunOptions options;
    for (int i = 0; i < 20; ++i) options.keys += std::to_string(2 + 3 * i) + ":x ";
    harness::Run([&] {
        while (pc::FrameNumber() < 80) WaitRetrace();
        long long n = 0;
        while (pc::KeyPressed()) pc::ReadKey(), ++n;
        values.push_back(n);
        pc::Halt(0);
    }, options);
    EXPECT_EQ(values, (std::vector<long long>{15}));
}

TEST(Timer, TicksAtTheProgrammedRateAndKeepsTheTimeOfDay) {
    std::vector<long long> values;
    harness::Run([&] {
        const std::uint32_t start = pc::BiosTicks();
        // One emulated second at the power-on rate: 18.2 ticks.
        while (pc::Now() < pc::PsPerSecond) pc::Idle();
        values.push_back(pc::BiosTicks() - start);
        // Divisor 29829: 40.0007 ticks a second.
        pc::OutPort(0x43, 0x34);
        pc::OutPort(0x40, 29829 & 0xFF);
        pc::OutPort(0x40, 29829 >> 8);
        const std::uint32_t before = pc::BiosTicks();
        const pc::Picoseconds t0 = pc::Now();
        while (pc::Now() < t0 + 10 * pc::PsPerSecond) pc::Idle();
        values.push_back(pc::BiosTicks() - before);
        pc::Halt(0);
    });
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 18);
    EXPECT_EQ(values[1], 400);
}

// The exact time of tick k after a count was loaded at `loaded`.
pc::Picoseconds TickAt(pc::Picoseconds loaded, std::uint32_t divisor, long long k) {
    return loaded + pc::Picoseconds(k) * divisor * 88'000'000 / 105;
}

// Every tick of idling for `span` after loading `divisor` (65536: the
// power-on count, loaded at 0): how many came, how many should have come by
// the end, how many came at another time than their own.
struct TickCount {
    long long ticks = 0, due = 0, off_time = 0;
};
TickCount IdleFor(std::uint32_t divisor, pc::Picoseconds span) {
    // The handler is a plain function, as the vector table holds them.
    static std::uint32_t d;
    static pc::Picoseconds loaded;
    static TickCount count;
    d = divisor;
    count = {};
    harness::Run([&] {
        pc::SetIntVec(pc::TimerVector, [] {
            ++count.ticks;
            if (pc::Now() != TickAt(loaded, d, count.ticks)) ++count.off_time;
            pc::OutPort(0x20, 0x20);
        });
        if (d != 65536) {
            pc::OutPort(0x43, 0x34);
            pc::OutPort(0x40, Byte(d & 0xFF));
            pc::OutPort(0x40, Byte(d >> 8));
        }
        loaded = d == 65536 ? 0 : pc::Now();
        while (pc::Now() < loaded + span) pc::Idle();
        // The last k whose time, rounded down to a picosecond, is not after now.
        count.due = static_cast<long long>(((pc::Now() - loaded + 1) * 105 - 1) /
                                           (pc::Picoseconds(d) * 88'000'000));
        pc::Halt(0);
    });
    return count;
}

TEST(Timer, ThirtyHoursAtEitherRateKeepEveryTickOnTime) {
    // A 64-bit product of ticks and counts would overflow after 24 hours at
    // the power-on rate; the next tick would then lie in the past for good.
    constexpr pc::Picoseconds Hours = pc::Picoseconds(3600) * pc::PsPerSecond;
    for (std::uint32_t divisor : {65536u, 29829u}) {
        const TickCount c = IdleFor(divisor, 30 * Hours);
        EXPECT_EQ(c.ticks, c.due) << "divisor " << divisor;
        EXPECT_GE(c.ticks, 30LL * 3600 * 1193182 / divisor) << "divisor " << divisor;
        EXPECT_EQ(c.off_time, 0) << "divisor " << divisor;
    }
}

// Moves every time the machine holds `frames` frames ahead, as if it had run
// that long: the beam keeps its place in the frame, the timer its phase.
void SkipFrames(std::uint64_t frames) {
    const pc::Picoseconds span = pc::Picoseconds(frames) * pc::FramePs;
    auto& m = pc::detail::machine;
    m.clock.now += span;
    m.clock.next_retrace += span;
    m.beam.valid_at += span;
    m.beam.line_start += span;
    m.timer.base += span;
    m.timer.next_tick += span;
}

TEST(Clock, RetracesTicksAndDelaysStayExactAfterACentury) {
    // 64-bit picoseconds end after 106 days; the clock must not.
    std::vector<long long> values;
    harness::Run([&] {
        // The handler is a plain function, as the vector table holds them.
        static pc::Picoseconds loaded;
        static long long ticks, off_time;
        SkipFrames(100ull * 365 * 86400 * 70);  // about a century
        WaitRetrace();
        const pc::Picoseconds first = pc::Now();
        for (int i = 0; i < 700; ++i) WaitRetrace();
        values.push_back(static_cast<long long>((pc::Now() - first) / pc::FramePs));
        values.push_back(static_cast<long long>(pc::Now() % pc::FramePs));
        const pc::Picoseconds before = pc::Now();
        pc::Delay(1000);
        values.push_back(static_cast<long long>(pc::Now() - before));
        ticks = off_time = 0;
        pc::SetIntVec(pc::TimerVector, [] {
            ++ticks;
            if (pc::Now() != TickAt(loaded, 29829, ticks)) ++off_time;
            pc::OutPort(0x20, 0x20);
        });
        pc::OutPort(0x43, 0x34);
        pc::OutPort(0x40, 29829 & 0xFF);
        pc::OutPort(0x40, 29829 >> 8);
        loaded = pc::Now();
        while (pc::Now() < loaded + 10 * pc::PsPerSecond) pc::Idle();
        values.push_back(ticks);
        values.push_back(off_time);
        pc::Halt(0);
    });
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0], 700);  // one frame a retrace
    EXPECT_EQ(values[1], 0);    // each wait ends at the picture's first line
    EXPECT_EQ(values[2], 1'000'000'000'000);
    EXPECT_EQ(values[3], 400);  // 10 s at 40.0007 Hz
    EXPECT_EQ(values[4], 0);
}

TEST(Heap, ExhaustionIsRuntimeError203) {
    auto result = harness::Run([&] {
        for (int i = 0; i < 5; ++i) pc::GetMem(64000);  // 320000 of 375008 bytes
        pc::GetMem(64000);
        pc::Halt(0);
    });
    EXPECT_EQ(result.exit_code, 203);
    EXPECT_NE(result.text.find("Runtime error 203"), std::string::npos);
}

TEST(Heap, BlocksAreFollowedByZeroPadding) {
    std::vector<long long> values;
    harness::Run([&] {
        Byte* block = pc::GetMem(64000);
        long long sum = 0;
        for (std::size_t i = 64000; i < 64000 + pc::PicturePadding; ++i) sum += block[i];
        values.push_back(sum);
        pc::FreeMem(block);
        values.push_back(static_cast<long long>(pc::HeapInUse()));
        pc::Halt(0);
    });
    EXPECT_EQ(values, (std::vector<long long>{0, 0}));
}

TEST(Dos, NamesMatchCaseInsensitivelyInTheCurrentDirectoryOnly) {
    const std::string dir = harness::TempDir();
    std::ofstream(dir + "/Data.BIN") << "hello";
    std::vector<long long> values;
    RunOptions options;
    options.directory = dir;
    harness::Run([&] {
        pc::FileHandle h;
        for (const char* name : {"data.bin", "DATA.BIN", "missing.bin", "../x", "/etc/passwd"})
            values.push_back(pc::FileOpen(name, h));
        char buf[8] = {};
        std::size_t got = 0;
        pc::FileOpen("data.bin", h);
        pc::FileSeek(h, 1);
        values.push_back(pc::FileRead(h, buf, 8, got));
        values.push_back(static_cast<long long>(got));
        values.push_back(buf[0]);
        pc::Halt(0);
    }, options);
    EXPECT_EQ(values, (std::vector<long long>{0, 0, 2, 2, 2, 0, 4, 'e'}));
}

TEST(Program, ExitHooksRunLastFirstOnEveryWayOut) {
    static std::vector<long long> values;  // exit hooks are plain functions
    values.clear();
    auto result = harness::Run([&] {
        pc::AddExitHook([] { values.push_back(1); });
        pc::AddExitHook([] { values.push_back(2); });
        pc::RunError(100, "Somewhere", "detail line");
    });
    EXPECT_EQ(result.exit_code, 100);
    EXPECT_EQ(values, (std::vector<long long>{2, 1}));
    EXPECT_EQ(result.text, "Runtime error 100 at Somewhere.\ndetail line\n");
}

TEST(TextMode, ScanOutDrawsNineDotCellsWithTheLineDrawingRule) {
    RunOptions options;
    options.shots = {2};
    auto result = harness::Run([&] {
        SetTextMode();
        Byte* text = pc::TextMemory();
        text[0] = 0xC4;  // horizontal line: its 8th dot carries into the 9th
        text[1] = 0x1F;  // white on blue
        text[2] = 0xB3;  // vertical line: outside the rule
        text[3] = 0x1F;
        pc::GotoXY(10, 10);
        for (int i = 0; i < 3; ++i) WaitRetrace();
        pc::Halt(0);
    }, options);
    ASSERT_EQ(result.frames.count(2), 1u);
    const pc::Frame& f = result.frames[2];
    ASSERT_EQ(f.kind, pc::Frame::Kind::Text);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    if (!pc::TextFontLoaded()) GTEST_SKIP() << "console-data font not installed";
    auto pixel = [&](int x, int y) { return f.pixels[(std::size_t(y) * 720 + x) * 3]; };
    // Row 7 of the line glyph is lit across all 9 dots of cell 0.
    int lit = 0;
    for (int x = 0; x < 9; ++x) lit += pixel(x, 7) == 0xFF;
    EXPECT_EQ(lit, 9);
    // The 9th dot of cell 1 stays background (blue has no red).
    EXPECT_EQ(pixel(9 + 3, 7), 0xFF);
    EXPECT_EQ(pixel(9 + 8, 7), 0x00);
}

TEST(TextMode, FontFilesArePsf1Of8x16GlyphsPlainOrGzipped) {
    // A plain PSF1 file: magic, mode, height 16, then 256 glyphs.
    std::vector<Byte> plain = {0x36, 0x04, 0x00, 16};
    for (int i = 0; i < 256 * 16; ++i) plain.push_back(Byte(i * 7));
    std::vector<Byte> glyphs;
    std::string why;
    ASSERT_TRUE(pc::DecodeTextFont(plain.data(), plain.size(), glyphs, why)) << why;
    EXPECT_EQ(glyphs.size(), 4096u);
    EXPECT_EQ(glyphs[17], Byte(17 * 7));
    const std::string installed = pc::TextFontPath();
    std::ifstream in(installed, std::ios::binary);
    const std::vector<Byte> gz((std::istreambuf_iterator<char>(in)), {});
    struct Bad {
        const char* why;
        std::vector<Byte> file;
    };
    std::vector<Bad> bad = {
        {"empty", {}},
        {"8x14 glyphs", {0x36, 0x04, 0x00, 14}},
        {"not a PSF1 magic", {0x72, 0xB5, 0x4A, 0x86}},
        {"a glyph short", std::vector<Byte>(plain.begin(), plain.end() - 16)},
    };
    if (!gz.empty()) {
        glyphs.clear();
        EXPECT_TRUE(pc::DecodeTextFont(gz.data(), gz.size(), glyphs, why)) << why;
        EXPECT_EQ(glyphs.size(), 4096u);
        bad.push_back({"a truncated gzip stream", std::vector<Byte>(gz.begin(), gz.begin() + 200)});
        // The stream's checksum is what says its glyphs came through whole.
        std::vector<Byte> wrong_sum = gz;
        wrong_sum[gz.size() - 8] ^= 0x5A;
        bad.push_back({"a gzip stream whose checksum is wrong", wrong_sum});
        std::vector<Byte> damaged = gz;
        damaged[gz.size() / 2] ^= 0x01;
        bad.push_back({"a gzip stream with a damaged byte", damaged});
    }
    // A font of 512 glyphs, whole and with its stream's checksum wrong: the
    // 256 glyphs taken come before the end, where the checksum is.
    std::vector<Byte> wide = {0x36, 0x04, 0x01, 16};
    for (int i = 0; i < 512 * 16; ++i) wide.push_back(Byte(i * 5));
    std::vector<Byte> wide_gz = fuzz::Gzip(wide);
    glyphs.clear();
    EXPECT_TRUE(pc::DecodeTextFont(wide_gz.data(), wide_gz.size(), glyphs, why)) << why;
    EXPECT_EQ(glyphs.size(), 4096u);
    wide_gz[wide_gz.size() - 8] ^= 0x5A;
    bad.push_back({"512 glyphs whose stream's checksum is wrong", wide_gz});
    for (const Bad& b : bad) {
        why.clear();
        EXPECT_FALSE(pc::DecodeTextFont(b.file.data(), b.file.size(), glyphs, why)) << b.why;
        EXPECT_FALSE(why.empty()) << b.why;
    }
}

TEST(Graphics, CoarseUnchainedLayoutShowsCellsFourWideSevenTall) {
    RunOptions options;
    options.shots = {3};
    auto result = harness::Run([&] {
        SetGraphicsMode();
        pc::OutPortWord(0x3C4, 0x0604);
        pc::OutPortWord(0x3D4, 0x4609);
        pc::OutPortWord(0x3D4, 0x0014);
        pc::OutPortWord(0x3D4, 0xE317);
        for (int i = 0; i < 80 * 60; ++i) pc::VideoMemory()[i] = Byte(i / 80 * 2 + (i % 80 == 1));
        for (int i = 0; i < 4; ++i) WaitRetrace();
        pc::Halt(0);
    }, options);
    const pc::Frame& f = result.frames[3];
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 400);
    auto at = [&](int x, int y) { return f.pixels[std::size_t(y) * 320 + x]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(4, 6), 1);    // cell (1, 0)
    EXPECT_EQ(at(8, 6), 0);    // cell (2, 0)
    EXPECT_EQ(at(0, 7), 2);    // cell row 1 starts at scan line 7
    EXPECT_EQ(at(0, 398), 112);  // row 56, its last line
    EXPECT_EQ(at(0, 399), 114);  // the one visible line of row 57
}

// Every pixel of the unchained picture shows the byte at its address: rows
// of offset * 2 addresses, max scan line + 1 lines tall, each address 4
// pixels wide, addresses wrapping at 64 KiB (the second case's rows 129 on).
TEST(Graphics, UnchainedPictureShowsEveryAddressFourPixelsWide) {
    const struct {
        Word max_scan_line, offset;  // CRTC index in the low byte
        int row_lines, stride;
    } cases[] = {{0x4609, 0x2813, 7, 80}, {0x4009, 0xFF13, 1, 510}};
    auto pattern = [](std::size_t address) { return Byte(address * 7 + address / 256); };
    for (const auto& c : cases) {
        RunOptions options;
        options.shots = {3};
        auto result = harness::Run(
            [&] {
                SetGraphicsMode();
                pc::OutPortWord(0x3C4, 0x0604);
                pc::OutPortWord(0x3D4, c.max_scan_line);
                pc::OutPortWord(0x3D4, c.offset);
                for (std::size_t i = 0; i < 65536; ++i) pc::VideoMemory()[i] = pattern(i);
                for (int i = 0; i < 4; ++i) WaitRetrace();
                pc::Halt(0);
            },
            options);
        const pc::Frame& f = result.frames[3];
        ASSERT_EQ(f.height, 400);
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::size_t address = std::size_t(y / c.row_lines * c.stride + x / 4) % 65536;
                if (f.pixels[std::size_t(y) * 320 + std::size_t(x)] != pattern(address)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.row_lines << " lines, " << c.stride << " addresses a row";
    }
}

}  // namespace
