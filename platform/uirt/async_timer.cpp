/*
 * Runs each timer on its own thread and keeps the timers in a process-wide map keyed by id.
 * Creating a timer starts its thread, enabling or disabling it changes a flag under the timer's
 * mutex and wakes the thread, and discarding takes it out of the map before stopping and joining
 * it. Where both locks are held, the map's mutex is taken before the timer's. The thread holds
 * neither lock during the callback, so a callback may switch timers on or off.
 */
#include "platform/uirt/async_timer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace uirt {

namespace {

using Clock = std::chrono::steady_clock;

// One timer. `stop` and the wake-up go through `mutex`/`wake`; `enabled` is
// read by the thread and written by any thread, so it is guarded likewise.
struct AsyncTimer {
    int id = 0;
    Clock::duration period{};
    int count = -1;
    AsyncTimerCallback callback = nullptr;
    void* callback_data = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool enabled = true;
    std::thread thread;

    void Run() {
        int ticks = 0;
        Clock::time_point next = Clock::now() + period;
        std::unique_lock lock(mutex);
        while (!stop && (count < 0 || ticks < count)) {
            if (!enabled) {
                wake.wait(lock, [this] { return stop || enabled; });
                // Resuming starts a fresh period, so the first tick comes a full period after the
                // timer is enabled, not at once.
                next = Clock::now() + period;
                continue;
            }
            // True means stop or disable came before the deadline, and the loop tests them again;
            // false means the tick is due.
            if (wake.wait_until(lock, next, [this] { return stop || !enabled; })) continue;
            lock.unlock();
            callback(0, id, kEventTimerTick, callback_data, ticks, 0);
            ++ticks;
            const Clock::time_point now = Clock::now();
            next += period;
            // With a 10 ms period and a deadline at 100, a callback ending at 103 leaves the next
            // at 110; one ending at 125 moves it to 135.
            if (next <= now) next = now + period;  // overran: skip the missed ticks
            lock.lock();
        }
    }
};

struct AsyncTimerState {
    std::mutex mutex;
    std::map<int, std::unique_ptr<AsyncTimer>> timers;
    int next_id = 1;
};

AsyncTimerState& State() {
    static AsyncTimerState state;
    return state;
}

// A std::thread destroyed while joinable ends the process, so a started timer has to pass through
// here before its object goes.
void StopAndJoin(std::unique_ptr<AsyncTimer> timer) {
    {
        std::lock_guard lock(timer->mutex);
        timer->stop = true;
    }
    timer->wake.notify_all();
    if (timer->thread.joinable()) timer->thread.join();
}

}  // namespace

int NewAsyncTimer(double interval_seconds, int count, bool enabled, AsyncTimerCallback callback,
                  void* callback_data) {
    // Written as a negation so that NaN is refused too.
    if (!(interval_seconds > 0) || interval_seconds > 1e6 || callback == nullptr || count == 0) {
        return static_cast<int>(Status::kBadArgument);
    }
    auto timer = std::make_unique<AsyncTimer>();
    timer->period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(interval_seconds));
    timer->count = count;
    timer->callback = callback;
    timer->callback_data = callback_data;
    timer->enabled = enabled;

    AsyncTimerState& s = State();
    std::lock_guard lock(s.mutex);
    timer->id = s.next_id++;
    AsyncTimer* raw = timer.get();
    try {
        // The thread only starts once the timer is complete; it takes its
        // own lock before reading anything.
        std::lock_guard timer_lock(raw->mutex);
        raw->thread = std::thread([raw] { raw->Run(); });
    } catch (const std::system_error&) {
        return static_cast<int>(Status::kBadArgument);
    }
    const int id = raw->id;
    s.timers.emplace(id, std::move(timer));
    return id;
}

Status DiscardAsyncTimer(int timer_id) {
    std::unique_ptr<AsyncTimer> timer;
    {
        AsyncTimerState& s = State();
        std::lock_guard lock(s.mutex);
        auto it = s.timers.find(timer_id);
        if (it == s.timers.end()) return Status::kBadArgument;
        if (it->second->thread.get_id() == std::this_thread::get_id()) {
            return Status::kBadArgument;  // would join itself
        }
        timer = std::move(it->second);
        s.timers.erase(it);
    }
    // Joined after the map's mutex is released: a callback still running may be waiting for that
    // mutex in SetAsyncTimerEnabled, and joining under it would deadlock.
    StopAndJoin(std::move(timer));
    return Status::kOk;
}

Status SetAsyncTimerEnabled(int timer_id, bool enabled) {
    AsyncTimerState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.timers.find(timer_id);
    if (it == s.timers.end()) return Status::kBadArgument;
    AsyncTimer& t = *it->second;
    {
        std::lock_guard timer_lock(t.mutex);
        t.enabled = enabled;
    }
    t.wake.notify_all();
    return Status::kOk;
}

void DiscardAllAsyncTimers() {
    std::map<int, std::unique_ptr<AsyncTimer>> timers;
    {
        AsyncTimerState& s = State();
        std::lock_guard lock(s.mutex);
        timers.swap(s.timers);
    }
    for (auto& [id, timer] : timers) StopAndJoin(std::move(timer));
}

}  // namespace uirt
