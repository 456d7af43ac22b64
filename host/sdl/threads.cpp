/*
 * Lets the emulation thread and the main thread hand work over and keep emulated time in step with
 * the wall clock, all through one mutex in Shared. Work queued by the emulation is run by the main
 * thread while its caller blocks. Pausing freezes the seen time, and resuming shifts wall_start so
 * that none of the pause counts.
 */
#include "host/sdl/threads.h"

namespace host::window {

Nanoseconds WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

Clock::time_point WallPoint(Nanoseconds t) {
    return Clock::time_point(std::chrono::nanoseconds(t));
}

void OnMainThread(Shared& s, const std::function<void()>& work) {
    // The queue holds only a pointer into this stack frame, which stays valid because the wait
    // below ends only once done is set.
    Shared::Task task{work};
    std::unique_lock lock(s.mutex);
    s.tasks.push_back(&task);
    s.main_wake.notify_one();
    s.emulation_wake.wait(lock, [&] { return task.done; });
}

void RunTasks(Shared& s, std::unique_lock<std::mutex>& lock) {
    while (!s.tasks.empty()) {
        Shared::Task* task = s.tasks.front();
        s.tasks.pop_front();
        // Work runs unlocked, so it may take the mutex itself.
        lock.unlock();
        task->work();
        lock.lock();
        task->done = true;
        s.emulation_wake.notify_all();
    }
}

void EndTheProgram(Shared& s, int status) {
    std::lock_guard lock(s.mutex);
    s.quit = true;
    s.quit_status = status;
    s.emulation_wake.notify_all();
}

int QuitStatus(Shared& s) {
    std::lock_guard lock(s.mutex);
    return s.quit_status;
}

pc::Picoseconds SeenTime(const Shared& s, Nanoseconds now) {
    return pc::Picoseconds((s.paused ? s.paused_since : now) - s.wall_start) * 1000;
}

bool PauseClock(Shared& s) {
    std::lock_guard lock(s.mutex);
    if (s.paused) return false;
    s.paused = true;
    s.paused_since = WallNow();
    return true;
}

bool ResumeClock(Shared& s) {
    std::lock_guard lock(s.mutex);
    if (!s.paused) return false;
    // Started at 100, paused at 150, resumed at 180: the start becomes 130 and the seen time is
    // still 50.
    s.wall_start += WallNow() - s.paused_since;
    s.paused = false;
    s.emulation_wake.notify_all();
    return true;
}

bool HoldToWallClock(Shared& s, pc::Picoseconds t, Nanoseconds slack) {
    const Nanoseconds t_ns = Nanoseconds(t / 1000);
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.quit) return true;
        if (s.paused) {
            s.emulation_wake.wait(lock);
            continue;
        }
        // The exchange empties the counter, so each gap moves the clock once.
        s.wall_start += s.audio_lost.exchange(0);
        const Nanoseconds now = WallNow();
        const Nanoseconds target = s.wall_start + t_ns - s.lead;
        if (target <= now + slack) {
            const Nanoseconds behind = now - target;
            // With t at 1000 ms, lead 20, start 200 and now 1500, the target is 1180; moving the
            // start to 520 makes it 1500, exactly now.
            if (!s.sound_device && behind > 250 * Ms) {
                // No sound to keep in step with: go on from here rather than race.
                s.wall_start = now - t_ns + s.lead;
            } else if (s.sound_device && behind > 1000 * Ms && now - s.last_callback > 1000 * Ms) {
                // The whole process stood still (stopped, suspended): the sound
                // stood with it and goes on where it was, and so do the pictures.
                s.wall_start = now - t_ns + s.lead;
                s.ignore_next_gap = true;
            }
            return false;
        }
        // Any wake loops back, since a pause or quit may have changed the target.
        s.emulation_wake.wait_until(lock, WallPoint(target));
    }
}

}  // namespace host::window
