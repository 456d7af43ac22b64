// The composer of VELDRA.GDM: eight channels of an early-1990s tracker
// tune whose sections change where the demo's parts begin.
#pragma once

#include <string>
#include <vector>

#include "tools/music/gdm.h"

namespace music {

// Channels of the song, left to right in the pattern.
enum Channel {
    ChKick, ChSnare, ChHats, ChBass, ChLead, ChPad, ChArp, ChEcho, ChannelCount
};

struct Section {
    std::string name;       // the part of the demo it plays under
    double targetSeconds;   // when that part begins after the music starts
    int firstOrder;         // the order the section starts at
    int rows;
    double startSeconds;    // when it starts, from its rows, speeds and BPMs
};

struct Song {
    Module module;
    std::vector<Section> sections;
    double seconds = 0;     // one pass through the orders
    std::vector<double> rowSeconds;  // when each row of the song starts, and the end
};

// The whole song. Deterministic: the same module on every call.
Song ComposeVeldra();

}  // namespace music
