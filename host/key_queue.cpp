/*
 * Both sides share one deque under one mutex: Press and Release append to it, and Take drains it
 * from the front until it meets a release that must wait.
 */
#include "host/key_queue.h"

#include <utility>

namespace host {

void KeyQueue::Press(int key, std::vector<Byte> bytes) {
    std::lock_guard lock(mutex_);
    items_.push_back({key, true, std::move(bytes)});
}

void KeyQueue::Release(int key, std::vector<Byte> bytes) {
    std::lock_guard lock(mutex_);
    items_.push_back({key, false, std::move(bytes)});
}

std::vector<Byte> KeyQueue::Take(std::uint64_t frame) {
    std::lock_guard lock(mutex_);
    std::vector<Byte> out;
    while (!items_.empty()) {
        Item& item = items_.front();
        if (item.press) {
            pressed_at_[item.key] = frame;
        } else {
            auto it = pressed_at_.find(item.key);
            // A press taken at frame 7 holds its release until Take is given another frame number.
            if (it != pressed_at_.end() && it->second == frame) break;
        }
        out.insert(out.end(), item.bytes.begin(), item.bytes.end());
        items_.pop_front();
    }
    return out;
}

}  // namespace host
