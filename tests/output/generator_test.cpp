// The output generator on the driver stand-in: both DAC rate searches (and
// that they end, with a log line, whatever the driver answers), the start
// of the output (record 8's rate, both halves prefilled, prestage, the
// timer, and the slot given up when no timer can be made), the output
// timer's refill and stop handshake, and the output thread's log queue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/generator.h"
#include "config/module_programming.h"
#include "tests/output/output_fixture.h"

namespace ostrel::output_test {
namespace {

using tvk_standin::Named;

// A driver that answers `above` Hz over every request (or an error).
DacRateCall Answering(double above, std::vector<double>* requests, std::int32_t result = 0) {
    // The answer is written even when result is an error, so a search can still report an actual
    // rate after a failure. With above = 2500, a request for 1e6 is answered with 1002500. The
    // list is held by pointer and must outlive the returned call.
    return [=](double request, double* actual) {
        requests->push_back(request);
        *actual = request + above;
        return result;
    };
}

TEST(RateSearch, SineSearchStepsDownAndEndsWhateverTheDriverAnswers) {
    struct Case {
        const char* name;
        double r;
        double above;
        std::int32_t result;
        std::vector<double> first;  // the first requests
        int requests;
        bool found;
    };
    const Case cases[] = {
        {"no channel on: from 1e6 in steps of 1000", 1e6, 2500, 0,
         {1e6, 999000, 998000, 997000}, 4, true},
        {"total above 1e6: from 1e6", 3.5e6, 0, 0, {1e6}, 1, true},
        {"a total of 20 kHz, answered exactly", 20000, 0, 0, {20000}, 1, true},
        {"at or below 4 kHz: one request, not examined", 4000, 1e9, -3, {4000}, 1, true},
        {"always above: ends before a request of 0", 20500, 1e9, 0,
         {20500, 19500, 18500}, 21, false},
        {"always above from 1e6: at most 1000 requests", 5e6, 1e9, 0, {1e6, 999000}, 1000,
         false},
        {"driver error on every request: steps down to the bound", 1e6, 0, -2,
         {1e6, 999000, 998000}, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> requests;
        int checks = 0;
        const RateSearch s =
            SearchSineDacRate(c.r, Answering(c.above, &requests, c.result), [&] { ++checks; });
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.requests));
        EXPECT_EQ(s.requests, c.requests);
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(requests[i], c.first[i]);
        EXPECT_EQ(s.found, c.found);
        EXPECT_EQ(s.actual, c.result < 0 && c.r > 4000 ? 0.0 : requests.back() + c.above);
        EXPECT_EQ(s.driver_error, c.result < 0 && c.r > 4000);
        EXPECT_EQ(checks, c.r > 4000 ? c.requests : 0);
    }
}

// The closing repeat makes the count one higher than the search itself. For a target of 8000
// answered 15 too high, 8000 gives 8015, 7990 gives 8005 and 7980 gives 7995, which ends the
// search; 7980 is then sent a second time. A driver error does not suppress the repeat.
TEST(RateSearch, FileSearchStepsByTenAndProgramsTheLastRequestAgain) {
    struct Case {
        const char* name;
        double target;
        double above;
        std::int32_t result;
        std::vector<double> requests;  // all of them, or the first ones when `count` is set
        int count;
        bool found;
    };
    const Case cases[] = {
        {"answered exactly", 8000, 0, 0, {8000, 8000}, 2, true},
        {"steps until at or below", 8000, 15, 0, {8000, 7990, 7980, 7980}, 4, true},
        {"request reaches 0 first", 25, 1e9, 0, {25, 15, 5, 5}, 4, false},
        {"always above: at most 1000 requests, then the last again", 1e6, 1e9, 0,
         {1e6, 999990}, 1001, false},
        {"driver error: ends at once", 8000, 1e9, -1, {8000, 8000}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> requests;
        const RateSearch s = SearchFileDacRate(c.target, Answering(c.above, &requests, c.result));
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.count));
        // The last request is left out here because it is the repeat, which the next check
        // compares with its predecessor. Every case has a count of at least 2, so that predecessor
        // exists.
        for (std::size_t i = 0; i < c.requests.size() && i + 1 < requests.size(); ++i)
            EXPECT_EQ(requests[i], c.requests[i]);
        EXPECT_EQ(requests.back(), requests[requests.size() - 2]) << "the last request again";
        EXPECT_EQ(s.request, requests.back());
        EXPECT_EQ(s.actual, requests.back() + c.above);
        EXPECT_EQ(s.found, c.found);
    }
}

using StartOutputTest = OutputFixture;

TEST_F(StartOutputTest, ADriverRefusingFastRatesGetsTheFastestItTakes) {
    // The module refuses every rate above 300 kHz; the search steps down
    // past the refusals to 300 kHz, and the sine plays at 37.5 kHz a channel.
    tvk_standin::script.rate_status = [](std::string_view, int, double r) {
        return r > 300000.0 ? -1 : 0;
    };
    Channel(kSlot, 0).flags |= kFlagOutOn;
    Channel(kSlot, 0).rate = 1000.0;
    Channel(kSlot, 0).phys_coef[0] = 5.0;
    PublishOutputSettings();
    StartOutput();
    const std::vector<double> requests = DacRequests();
    ASSERT_EQ(requests.size(), 701u);
    EXPECT_EQ(requests.front(), 1e6);
    EXPECT_EQ(requests.back(), 300000.0);
    EXPECT_DOUBLE_EQ(Channel(kSlot, 8).rate, 37500.0);
    // Not the all-zero half of a failed search: the sine's codes.
    const double fs = 37500.0;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const double v = kGain * 5.0 * std::sin(2 * M_PI * 1000.0 / fs * f) + kOffset;
        EXPECT_NEAR(Code(0, f, 0), v, 1.0) << f;
    }
    for (const std::string& line : log_) EXPECT_EQ(line.find("gives no DAC rate"), std::string::npos);
}

TEST_F(StartOutputTest, NoChannelOnSearchesFromOneMegahertzAndPrefillsBothHalves) {
    tvk_standin::script.achieve = [](std::string_view, int, double r) { return r + 2500; };
    Channel(kSlot, 1).phys_coef[0] = 2.0;
    StartOutput();
    EXPECT_EQ(DacRequests(), (std::vector<double>{1e6, 999000, 998000, 997000}));
    for (const auto& c : Named("Folt_SetDacRate")) EXPECT_EQ(c.slot, kSlot);
    EXPECT_DOUBLE_EQ(Channel(kSlot, 8).rate, 999500.0 / 8);
    ASSERT_EQ(Named("MOD_OutputPrestage").size(), 1u);
    EXPECT_EQ(Named("MOD_OutputPrestage")[0].slot, kSlot);
    EXPECT_EQ(TheOutput().output_block.load(), 0);
    EXPECT_EQ(TheOutput().output_time, 2.0 * kFrames);
    EXPECT_EQ(TheOutput().output_timer, 5);
    ASSERT_EQ(timers_.intervals.size(), 1u);
    EXPECT_EQ(timers_.intervals[0], 0.02);
    EXPECT_EQ(timers_.callbacks[0], &OutputTimer);
    EXPECT_TRUE(log_.empty());

    // Both halves hold the sine from time 0 on, channel 1 at twice the
    // amplitude of the others.
    const double fs = 999500.0 / 8;
    for (int h = 0; h < 2; ++h) {
        for (std::uint32_t f = 0; f < kFrames; ++f) {
            const double t = h * kFrames + f;
            const double s = std::sin(2 * M_PI * 100.0 / fs * t);
            EXPECT_NEAR(Code(h, f, 0), kGain * s + kOffset, 1.0);
            EXPECT_NEAR(Code(h, f, 1), 2 * kGain * s + kOffset, 1.0);
        }
    }
}

// The total is summed over the modules and reaches up to channel 31: 50000 + 50000 + 2500 =
// 102500. The eight output channels then run at 12812.5 Hz.
TEST_F(StartOutputTest, TotalRateOfTheChannelsThatAreOn) {
    Channel(0, 0).flags = kFlagOn;
    Channel(0, 0).rate = 50000;
    Channel(0, 5).flags = kFlagOn;
    Channel(0, 5).rate = 50000;
    Channel(2, 31).flags = kFlagOn;
    Channel(2, 31).rate = 2500;
    Channel(0, 6).rate = 1e9;  // off: not counted
    EXPECT_EQ(total_sample_rate(), 102500.0);
    StartOutput();
    EXPECT_EQ(DacRequests(), (std::vector<double>{102500}));
    EXPECT_DOUBLE_EQ(Channel(kSlot, 8).rate, 102500.0 / 8);
}

TEST_F(StartOutputTest, FailingSearchIsBoundedAndLogged) {
    Channel(0, 0).flags = kFlagOn;
    Channel(0, 0).rate = 20500;
    tvk_standin::script.achieve = [](std::string_view, int, double) { return 2e6; };
    StartOutput();
    EXPECT_EQ(DacRequests().size(), 21u);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0],
              "ERROR: the output module gives no DAC rate at or below 20500.00 Hz (21 requests); "
              "it plays at 2000000.00 Hz.");
    EXPECT_EQ(TheOutput().output_timer, 5) << "the output still runs";
}

TEST_F(StartOutputTest, NoTimerGivesUpTheOutputModule) {
    timers_.next_id = -12;
    StartOutput();
    EXPECT_EQ(TheOutput().output_timer, -1);
    EXPECT_FALSE(OutputTimerExists());
    EXPECT_EQ(TheProgramming().output_module_slot.load(), -1);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "ERROR: the output thread cannot be started; the run goes on without output.");

    // Until the table is refreshed, later runs have no output.
    tvk_standin::Reset();
    StartOutput();
    EXPECT_TRUE(tvk_standin::calls.empty());
}

TEST_F(StartOutputTest, NothingWithoutAnOutputModule) {
    TheProgramming().output_module_slot.store(-1);
    StartOutput();
    EXPECT_TRUE(tvk_standin::calls.empty());
    EXPECT_TRUE(timers_.intervals.empty());
}

TEST_F(StartOutputTest, OutputAreaOutOfReachGivesNoOutputForTheRun) {
    TheDriver().crate = CrateView{};  // the prepared configuration did not resolve
    StartOutput();
    EXPECT_TRUE(tvk_standin::calls.empty());
    EXPECT_FALSE(OutputTimerExists());
    EXPECT_EQ(TheProgramming().output_module_slot.load(), kSlot) << "the next run tries again";
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0],
              "ERROR: the output buffer of the crate cannot be reached; no output in this run.");
}

using OutputTimerTest = OutputFixture;

TEST_F(OutputTimerTest, RefillsTheHalfTheModuleLeftOncePerTick) {
    StartOutput();
    TheRun().run_state.store(kRunRunning);
    const std::size_t calls_after_start = tvk_standin::calls.size();

    // A change of amplitude reaches the next half filled.
    Channel(kSlot, 0).phys_coef[0] = 0.0;
    PublishOutputSettings();

    // The module has not left a half yet: nothing to do.
    EXPECT_EQ(OutputTimer(0, 5, 15, nullptr, 0, 0), 0);
    EXPECT_EQ(tvk_standin::calls.size(), calls_after_start);
    EXPECT_EQ(Code(0, 0, 0), 32768);
    EXPECT_NE(Code(0, kFrames / 4, 0), 32768);

    // Half 0 was left: it is refilled, from the time after the prefills.
    seg_.block = 1;
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(TheOutput().output_block.load(), 1);
    for (std::uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(Code(0, f, 0), 32768) << f;
    EXPECT_EQ(TheOutput().output_time, 3.0 * kFrames);
    EXPECT_NE(Code(1, kFrames / 4, 0), 32768) << "half 1 untouched";
    ASSERT_EQ(Named("CircBufOutputUpdate").size(), 1u);

    // The index jumps by two: one half per tick, half 1 next.
    seg_.block = 3;
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(TheOutput().output_block.load(), 2);
    for (std::uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(Code(1, f, 0), 32768) << f;
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(TheOutput().output_block.load(), 3);
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(TheOutput().output_block.load(), 3);
    EXPECT_EQ(Named("CircBufOutputUpdate").size(), 3u);

    // Other events, and ticks while idle, do nothing.
    seg_.block = 4;
    OutputTimer(0, 5, 2, nullptr, 0, 0);
    TheRun().run_state.store(kRunIdle);
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(TheOutput().output_block.load(), 3);
}

TEST_F(OutputTimerTest, StopRequestStopsTheCrateAndAnswersZero) {
    StartOutput();
    TheRun().run_state.store(kRunRunning);
    seg_.block = 1;
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    const std::uint32_t before = TheOutput().ticks.load();

    TheRun().run_state.store(kRunStopRequested);
    seg_.block = 2;  // a half left, but the stop comes first
    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    ASSERT_EQ(Named("Stop").size(), 1u);
    EXPECT_EQ(Named("Stop")[0].handle, kHandle);
    EXPECT_EQ(TheOutput().stop_tick.load(), before + 1);
    EXPECT_EQ(TheOutput().output_block.load(), 1) << "no half after the stop";

    OutputTimer(0, 5, 15, nullptr, 0, 0);
    EXPECT_EQ(Named("Stop").size(), 1u);
    EXPECT_EQ(TheOutput().output_block.load(), 1);

    DiscardOutputTimer();
    EXPECT_EQ(timers_.discarded, (std::vector<int>{5}));
    EXPECT_FALSE(OutputTimerExists());
}

TEST_F(OutputTimerTest, LinesOfTheOutputThreadReachTheLogOnTheUiThread) {
    PostOutputLog("ERROR: %s %d", "first", 1);
    // With the line above, 41 lines are posted and 16 are kept. The first one survives, so a full
    // queue drops new lines rather than overwriting old ones.
    for (int i = 0; i < 40; ++i) PostOutputLog("line %d", i);
    EXPECT_TRUE(log_.empty()) << "nothing logged from the posting thread";
    FlushOutputLog();
    ASSERT_EQ(log_.size(), 16u) << "a bounded queue";
    EXPECT_EQ(log_[0], "ERROR: first 1");
    log_.clear();
    // The first flush emptied the queue, so the same lines are not logged twice.
    FlushOutputLog();
    EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace ostrel::output_test
