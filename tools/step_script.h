// A script of named steps that drives the running application from inside
// its event loop, one step per tick of a timer, as the end-to-end tests and
// the measuring tools do it: press Go, wait, open the scope, wait for
// frames, stop, close. A step is a callable that answers "done, go on"
// (kNext) or "call me again on the next tick" (kWait); Do, After and Until
// make the usual ones. A step that fails (Until's timeout, or Fail() from
// inside a step) is reported with its name through OnFailure, and the
// script goes straight to its final step, which always runs (stop the run,
// close the application). Afterwards the script says whether it reached
// its end and which step failed. For the tools and the tests
// (tests/support/step_script.h makes a failed step a test failure). Qt
// Core; UI thread only; the steps are added before Start, and the script
// must outlive the event loop it drives.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::steps {

// Seconds on the monotonic clock.
inline double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// What a step answers on a tick.
enum class Answer {
    kNext,  // done: the next step runs on the next tick
    kWait,  // not yet: call this step again on the next tick
};

// What a step sees of its tick.
struct Tick {
    double now = 0;      // Now() at the start of the tick
    double elapsed = 0;  // seconds since the step began
};

class StepScript {
  public:
    using Body = std::function<Answer(const Tick&)>;

    StepScript() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { OnTick(); });
    }
    StepScript(const StepScript&) = delete;
    StepScript& operator=(const StepScript&) = delete;

    // A step that answers for itself.
    StepScript& Step(std::string name, Body body) {
        steps_.push_back({std::move(name), std::move(body)});
        return *this;
    }
    // Runs `action` once and goes on.
    StepScript& Do(std::string name, std::function<void()> action) {
        return Step(std::move(name), [action = std::move(action)](const Tick&) {
            action();
            return Answer::kNext;
        });
    }
    // Waits until `seconds` have passed since the step began, then runs
    // `action` once and goes on.
    StepScript& After(std::string name, double seconds, std::function<void()> action) {
        return Step(std::move(name), [seconds, action = std::move(action)](const Tick& t) {
            if (t.elapsed < seconds) return Answer::kWait;
            if (action) action();
            return Answer::kNext;
        });
    }
    // Waits until `ready` holds, then runs `action` (if any) once and goes
    // on; when more than `timeout` seconds have passed since the step began
    // and `ready` has not held, the step fails with the message `why` gives.
    StepScript& Until(std::string name, double timeout, std::function<bool()> ready,
                      std::function<std::string()> why, std::function<void()> action = {}) {
        return Step(std::move(name), [this, timeout, ready = std::move(ready), why = std::move(why),
                                      action = std::move(action)](const Tick&) {
            if (!ready()) return WaitAtMost(timeout, why);
            if (action) action();
            return Answer::kNext;
        });
    }
    // The final step: runs once, last, after the other steps or as soon as
    // one of them fails.
    StepScript& Finally(std::string name, std::function<void()> action) {
        final_ = {std::move(name), [action = std::move(action)](const Tick&) {
                      action();
                      return Answer::kNext;
                  }};
        has_final_ = true;
        return *this;
    }

    // From inside a step: the step fails with `message`, which is reported
    // as `step "<name>": <message>`; the script goes to its final step.
    void Fail(const std::string& message) {
        const std::string& name = running_ != nullptr ? *running_ : current();
        const std::string what = "step \"" + name + "\": " + message;
        if (failed_step_.empty()) {
            failed_step_ = name;
            failure_ = what;
        }
        failing_ = true;
        if (report_) report_(what);
    }
    // From inside a step: waits (kWait) while no more than `seconds` have
    // passed since the step began; after that the step fails with why().
    Answer WaitAtMost(double seconds, const std::function<std::string()>& why) {
        if (tick_.elapsed > seconds) Fail(why ? why() : "timed out");
        return Answer::kWait;
    }

    // Where a failed step is reported (the tools print it, the tests make
    // it a test failure).
    void OnFailure(std::function<void(const std::string&)> report) { report_ = std::move(report); }
    // Called at the start of every tick, before the step (the step it will
    // run is current()).
    void EveryTick(std::function<void(double now)> hook) { every_tick_ = std::move(hook); }
    // Checked after every step but the final one: when it holds, the script
    // goes to its final step as after a failure, with nothing reported (what
    // made it hold has been reported already).
    void EndEarlyWhen(std::function<bool()> condition) { end_early_ = std::move(condition); }

    // Runs the steps from a timer of `interval_ms`, one a tick, once the
    // event loop runs; the timer stops after the final step.
    void Start(int interval_ms = 10) {
        timer_.setInterval(interval_ms);
        timer_.start();
    }

    // The name of the step the next tick runs; empty once the script ended.
    const std::string& current() const {
        static const std::string kNone;
        if (at_ < steps_.size()) return steps_[at_].name;
        if (at_ == steps_.size() && has_final_) return final_.name;
        return kNone;
    }
    // The script reached its end: its final step has been run (the last
    // step, when it has no final step).
    bool finished() const { return at_ > steps_.size() || (at_ == steps_.size() && !has_final_); }
    // It finished with no step failed.
    bool completed() const { return finished() && failed_step_.empty(); }
    // The step that failed or ended the script early (empty when none), and
    // what was reported.
    const std::string& failed_step() const { return failed_step_; }
    const std::string& failure() const { return failure_; }

  private:
    struct Named {
        std::string name;
        Body body;
    };

    void OnTick() {
        if (ticking_ || finished() || QThread::currentThread()->loopLevel() == 0) return;
        ticking_ = true;
        const double now = Now();
        if (every_tick_) every_tick_(now);
        if (began_ < 0) began_ = now;
        tick_ = {now, now - began_};
        if (at_ == steps_.size()) {
            // The final step: marked as run before it runs, so that the
            // script is at its end while it closes the application (a close
            // may spin the event loop) and after.
            ++at_;
            running_ = &final_.name;
            final_.body(tick_);
            timer_.stop();
        } else {
            failing_ = false;
            running_ = &steps_[at_].name;
            const Answer a = steps_[at_].body(tick_);
            if (!failing_ && end_early_ && end_early_()) {
                if (failed_step_.empty()) {
                    failed_step_ = steps_[at_].name;
                    failure_ = "step \"" + failed_step_ + "\": ended early";
                }
                failing_ = true;
            }
            if (failing_ || a == Answer::kNext) {
                at_ = failing_ ? steps_.size() : at_ + 1;
                began_ = Now();
                if (finished()) timer_.stop();
            }
        }
        running_ = nullptr;
        ticking_ = false;
    }

    std::vector<Named> steps_;
    Named final_;
    bool has_final_ = false;
    std::size_t at_ = 0;  // the step the next tick runs; steps_.size(): the final one
    double began_ = -1;   // when the current step began (-1: at its first tick)
    Tick tick_;
    const std::string* running_ = nullptr;  // the step being run
    bool ticking_ = false, failing_ = false;
    std::string failed_step_, failure_;
    std::function<void(const std::string&)> report_;
    std::function<void(double)> every_tick_;
    std::function<bool()> end_early_;
    QTimer timer_;
};

}  // namespace ostrel::steps
