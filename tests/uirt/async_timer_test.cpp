// Pins the thread timer: ticks arrive on another thread with the tick event,
// stop for good once the timer is discarded, pause while disabled, end after
// a given count, and a timer cannot discard itself from its own callback.
// Shared state is atomic, so ThreadSanitizer sees only the timer's own code.
#include "platform/uirt/async_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs real timers and records what their callbacks receive. A test passes its Counter as the
// callback data; the callback updates it on the timer's thread while the test thread polls it
// through WaitFor. Build the Counter on the test thread, because main_id is taken at construction
// and is what OnTick compares against. It lives on the test's stack, so a timer must be discarded
// before its Counter goes out of scope.
struct Counter {
    std::atomic<int> ticks{0};
    std::atomic<int> bad_events{0};
    std::atomic<int> last_data1{-1};
    std::atomic<bool> other_thread{true};
    std::atomic<int> self_discard{0};
    std::thread::id main_id = std::this_thread::get_id();
};

// Problems are counted rather than asserted here, and the test thread checks the totals
// afterwards.
int OnTick(int reserved, int id, int event, void* data, int d1, int d2) {
    auto* c = static_cast<Counter*>(data);
    if (event != uirt::kEventTimerTick || reserved != 0 || d2 != 0 || id <= 0) ++c->bad_events;
    if (std::this_thread::get_id() == c->main_id) c->other_thread = false;
    // Stored before the tick is counted, so a test that has seen the count also sees the data1 of
    // that tick.
    c->last_data1 = d1;
    ++c->ticks;
    return 0;
}

int DiscardSelf(int, int id, int, void* data, int, int) {
    auto* c = static_cast<Counter*>(data);
    // The status is stored before the tick is counted, because the test reads it as soon as
    // WaitFor sees that tick.
    c->self_discard = static_cast<int>(uirt::DiscardAsyncTimer(id));
    ++c->ticks;
    return 0;
}

bool WaitFor(const std::atomic<int>& v, int at_least, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (v.load() < at_least && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    // Reading once more lets a tick that arrived right at the deadline still count.
    return v.load() >= at_least;
}

TEST(AsyncTimer, TicksOnItsOwnThreadUntilDiscarded) {
    Counter c;
    // An interval of 2 ms with no limit on the count, which is what -1 stands for.
    const int id = uirt::NewAsyncTimer(0.002, -1, true, &OnTick, &c);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitFor(c.ticks, 5));
    EXPECT_EQ(uirt::DiscardAsyncTimer(id), uirt::Status::kOk);
    // Read only after the discard, since ticks may go on arriving until then. The 30 ms that
    // follow would hold about 15 more.
    const int after = c.ticks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(c.ticks.load(), after);  // no tick once discard has returned
    EXPECT_EQ(c.bad_events.load(), 0);
    EXPECT_TRUE(c.other_thread.load());
    // If five ticks were seen, the last one carried 4.
    EXPECT_EQ(c.last_data1.load(), after - 1);  // data1 counts the earlier ticks
    EXPECT_EQ(uirt::DiscardAsyncTimer(id), uirt::Status::kBadArgument);
}

TEST(AsyncTimer, CountLimitsTheTicks) {
    Counter c;
    const int id = uirt::NewAsyncTimer(0.001, 3, true, &OnTick, &c);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitFor(c.ticks, 3));
    // Time for about 20 more ticks at 1 ms, so a count that was not enforced would show.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.ticks.load(), 3);
    // A timer that has used up its count still keeps its id until it is discarded.
    EXPECT_EQ(uirt::DiscardAsyncTimer(id), uirt::Status::kOk);
}

TEST(AsyncTimer, DisabledTimerWaits) {
    Counter c;
    const int id = uirt::NewAsyncTimer(0.001, -1, false, &OnTick, &c);
    ASSERT_GT(id, 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.ticks.load(), 0);
    EXPECT_EQ(uirt::SetAsyncTimerEnabled(id, true), uirt::Status::kOk);
    ASSERT_TRUE(WaitFor(c.ticks, 2));
    EXPECT_EQ(uirt::SetAsyncTimerEnabled(id, false), uirt::Status::kOk);
    std::this_thread::sleep_for(10ms);  // a tick in progress may still finish
    const int paused = c.ticks.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.ticks.load(), paused);
    EXPECT_EQ(uirt::DiscardAsyncTimer(id), uirt::Status::kOk);
}

TEST(AsyncTimer, CannotDiscardItselfFromItsCallback) {
    Counter c;
    // A count of 1 limits the callback to a single attempt.
    const int id = uirt::NewAsyncTimer(0.001, 1, true, &DiscardSelf, &c);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitFor(c.ticks, 1));
    EXPECT_EQ(c.self_discard.load(), static_cast<int>(uirt::Status::kBadArgument));
    // The refused attempt leaves the timer in place, so the test thread can still discard it.
    EXPECT_EQ(uirt::DiscardAsyncTimer(id), uirt::Status::kOk);
}

TEST(AsyncTimer, BadArgumentsAndDiscardAll) {
    Counter c;
    // Errors come back in the same int as ids, which is why valid ids are checked to be above 0. A
    // zero interval, a null callback and a zero count are each refused.
    EXPECT_EQ(uirt::NewAsyncTimer(0, -1, true, &OnTick, &c),
              static_cast<int>(uirt::Status::kBadArgument));
    EXPECT_EQ(uirt::NewAsyncTimer(0.02, -1, true, nullptr, &c),
              static_cast<int>(uirt::Status::kBadArgument));
    EXPECT_EQ(uirt::NewAsyncTimer(0.02, 0, true, &OnTick, &c),
              static_cast<int>(uirt::Status::kBadArgument));
    EXPECT_EQ(uirt::SetAsyncTimerEnabled(123456, true), uirt::Status::kBadArgument);
    const int a = uirt::NewAsyncTimer(0.001, -1, true, &OnTick, &c);
    const int b = uirt::NewAsyncTimer(0.02, -1, true, &OnTick, &c);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    ASSERT_TRUE(WaitFor(c.ticks, 3));
    uirt::DiscardAllAsyncTimers();
    const int after = c.ticks.load();
    // 30 ms is longer than the 20 ms interval of b, so either timer would show a tick if it were
    // still running.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(c.ticks.load(), after);
    EXPECT_EQ(uirt::DiscardAsyncTimer(a), uirt::Status::kBadArgument);
}

}  // namespace
