// The composer of VELDRA.GDM: twelve channels of an early-1990s tracker
// tune whose sections change where the demo's parts begin.
#pragma once

#include <string>
#include <vector>

#include "tools/music/gdm.h"

namespace music {

// Channels of the song, left to right in the pattern. Kick, snare (and
// toms) and bass sit in the centre; the crash has a channel of its own so no
// hat cuts it; the pads take turns on two channels, one left and one right,
// so a chord change crossfades instead of retriggering; the counter channel
// answers the arpeggio from the other side or doubles the lead; the effects
// channel carries the risers into the cuts.
enum Channel {
    ChKick, ChSnare, ChHats, ChCrash, ChBass, ChLead, ChEcho, ChPadA, ChPadB, ChArp,
    ChCounter, ChFx, ChannelCount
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
