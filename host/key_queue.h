// Key bytes on their way from the window to the machine, handed over at each
// retrace. A key's release waits for the retrace after the one that took its
// press, so a program that looks at its key table once a frame sees every
// tap, however short: remote desktops, macro tools and `xdotool key` send a
// press and its release together.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "pc/types.h"

namespace host {

class KeyQueue {
public:
    // Any thread. `key` names the physical key (any number, the same for a
    // press and its release).
    void Press(int key, std::vector<Byte> bytes);
    void Release(int key, std::vector<Byte> bytes);

    // The bytes to deliver at retrace `frame`, in the order they came; what
    // follows a held-back release waits with it.
    std::vector<Byte> Take(std::uint64_t frame);

private:
    struct Item {
        int key;
        bool press;
        std::vector<Byte> bytes;
    };
    std::mutex mutex_;
    std::deque<Item> items_;
    std::map<int, std::uint64_t> pressed_at_;  // key -> retrace that took its last press
};

}  // namespace host
