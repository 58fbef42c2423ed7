// The step script of the tools and the end-to-end tests
// (tools/step_script.h), on an event loop of its own: the steps run one a
// tick in their order, After and Until count from the step's own
// beginning, the final step always runs last; a step that fails (Until's
// timeout, Fail from inside it, WaitAtMost's bound) or ends the script early
// is named, what it reports carries its name, the steps after it are
// skipped and the final step still runs.
#include "tools/step_script.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::steps {
namespace {

// Runs an event loop with `script` started on it until the loop is quit
// (the script's final step does so); false when that took over 10 s.
bool RunLoop(StepScript& script) {
    static int argc = 1;
    static char arg0[] = "step_script_test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    script.Start();
    return QCoreApplication::exec() == 0;
}

TEST(StepScript, RunsTheStepsOneATickInOrderWithTheirWaits) {
    StepScript s;
    std::vector<std::string> seen;  // current() at each tick where it changed
    int ticks = 0;
    std::vector<int> ran_at;  // the tick of each step's action
    double first_tick = 0, a_done = 0, b_done = 0, c_ready = 0;
    int c_calls = 0;
    std::vector<std::string> reported;
    s.OnFailure([&](const std::string& what) { reported.push_back(what); });
    s.EveryTick([&](double now) {
        if (ticks++ == 0) first_tick = now;
        if (seen.empty() || seen.back() != s.current()) seen.push_back(s.current());
    });
    s.After("a", 0.3,
            [&] {
                ran_at.push_back(ticks);
                a_done = Now();
            })
        // Ready 0.1 s after a; its 0.2 s bound counts from its own
        // beginning, not from the script's (0.3 s and more before).
        .Until(
            "b", 0.2, [&] { return Now() - a_done >= 0.1; }, [] { return "not ready"; },
            [&] {
                ran_at.push_back(ticks);
                b_done = Now();
            })
        .Step("c",
              [&](const Tick& t) {
                  if (++c_calls < 3) return Answer::kWait;
                  ran_at.push_back(ticks);
                  c_ready = t.elapsed;
                  return Answer::kNext;
              })
        .Finally("close", [&] {
            ran_at.push_back(ticks);
            QCoreApplication::quit();
        });
    ASSERT_TRUE(RunLoop(s));

    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "close"}));
    ASSERT_EQ(ran_at.size(), 4u);
    for (std::size_t i = 1; i < ran_at.size(); ++i) EXPECT_GT(ran_at[i], ran_at[i - 1]);
    EXPECT_GE(a_done - first_tick, 0.3);
    EXPECT_GE(b_done - a_done, 0.1);
    EXPECT_EQ(c_calls, 3);
    EXPECT_GT(c_ready, 0.0);  // two ticks waited
    EXPECT_TRUE(reported.empty()) << reported.front();
    EXPECT_TRUE(s.finished());
    EXPECT_TRUE(s.completed());
    EXPECT_EQ(s.failed_step(), "");
    EXPECT_EQ(s.current(), "");
}

// How step "b" of a script a, b, c, close goes wrong, and what is reported.
struct FailureCase {
    const char* name;
    std::function<void(StepScript&, bool& end_now)> add_b;
    std::vector<std::string> reported;
    std::string failure;
    double fails_after = 0;  // seconds from the step's beginning to the report, at least
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StepFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StepFailure, IsNamedTheRestIsSkippedAndTheFinalStepRuns) {
    const FailureCase& fc = GetParam();
    StepScript s;
    std::vector<std::string> ran, reported;
    bool end_now = false;
    double b_began = 0, reported_at = 0;
    s.OnFailure([&](const std::string& what) {
        reported.push_back(what);
        reported_at = Now();
    });
    s.EndEarlyWhen([&] { return end_now; });
    s.Do("a", [&] {
        ran.push_back("a");
        b_began = Now();
    });
    fc.add_b(s, end_now);
    s.Do("c", [&] { ran.push_back("c"); });
    s.Finally("close", [&] {
        ran.push_back("close");
        QCoreApplication::quit();
    });
    ASSERT_TRUE(RunLoop(s));

    EXPECT_EQ(ran, (std::vector<std::string>{"a", "close"}));
    EXPECT_EQ(reported, fc.reported);
    EXPECT_TRUE(s.finished());
    EXPECT_FALSE(s.completed());
    EXPECT_EQ(s.failed_step(), "b");
    EXPECT_EQ(s.failure(), fc.failure);
    if (!fc.reported.empty()) {
        EXPECT_GT(reported_at - b_began, fc.fails_after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StepFailure,
    testing::Values(FailureCase{"UntilTimesOut",
                                [](StepScript& s, bool&) {
                                    s.Until(
                                        "b", 0.15, [] { return false; },
                                        [] { return "never ready"; },
                                        [] { ADD_FAILURE() << "b's action ran"; });
                                },
                                {"step \"b\": never ready"},
                                "step \"b\": never ready",
                                0.15},
                    FailureCase{"FailFromInside",
                                [](StepScript& s, bool&) { s.Do("b", [&s] { s.Fail("broken"); }); },
                                {"step \"b\": broken"},
                                "step \"b\": broken"},
                    FailureCase{"WaitAtMostRunsOut",
                                [](StepScript& s, bool&) {
                                    s.Step("b", [&s](const Tick&) {
                                        return s.WaitAtMost(0.05, [] { return "too late"; });
                                    });
                                },
                                {"step \"b\": too late"},
                                "step \"b\": too late",
                                0.05},
                    FailureCase{"EndedEarly",
                                [](StepScript& s, bool& end_now) {
                                    s.Do("b", [&end_now] { end_now = true; });
                                },
                                {},
                                "step \"b\": ended early"}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ostrel::steps
