// The single-shot capture's core: size and availability, the ring and its
// trigger, the position range, saving (alignment words, capture order) and
// the failures that are logged: the buffer that cannot be locked, the save
// that cannot be written, the save after release.
#include "scope/single_shot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <vector>

#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "config/channel_table.h"
#include "scope/scope.h"
#include "scope_fixture.h"
#include "tools/ostrel-dump/dump.h"

namespace ostrel::scope_test {
namespace {

class FakeSsView : public SingleShotView {
  public:
    void SetDimmed(SsControl c, bool d) override { dimmed[static_cast<int>(c)] = d; }
    void SetDurationMax(double s) override {
        max = s;
        if (duration > max) duration = max;
    }
    double ReadDuration() override { return duration; }
    void SetPositionRange(double a, double b) override {
        lo = a;
        hi = b;
        position = std::clamp(position, lo, hi);
    }
    double ReadPosition() override { return position; }
    void ShowProgress(std::string_view t) override { progress = t; }

    bool dimmed[5] = {};
    double max = 0, duration = 1.0, lo = 0, hi = 0, position = 0;
    std::string progress;
};

// Memory whose limit, map or lock can be made to fail with an errno.
struct FakeMemory {
    static inline int fail_limit = 0, fail_lock = 0;
    static inline std::uint64_t hard = 0;  // nonzero: a hard limit above this is refused
    static inline std::uint64_t limit_min = 0, limit_max = 0;
    static inline int live = 0;
    static inline std::uint64_t free_bytes = UINT64_MAX;  // what "available" reports
    static std::uint64_t Available() { return free_bytes; }
    static bool SetLimits(std::uint64_t a, std::uint64_t b) {
        if (fail_limit && a != 0) {
            errno = fail_limit;
            return false;
        }
        if (hard != 0 && b > hard) {
            errno = EPERM;
            return false;
        }
        limit_min = a;
        limit_max = b;
        return true;
    }
    static void* Allocate(std::size_t bytes) {
        ++live;
        return std::calloc(bytes, 1);
    }
    static bool Lock(void*, std::size_t) {
        if (fail_lock) errno = fail_lock;
        return fail_lock == 0;
    }
    static void Release(void* p, std::size_t) {
        --live;
        std::free(p);
    }
};

class SingleShotTest : public ScopeTest {
  protected:
    void SetUp() override {
        ScopeTest::SetUp();
        std::memset(static_cast<void*>(&TheConfig()), 0, sizeof TheConfig());
        TheRun().record_capable = 0;
        FakeMemory::fail_limit = FakeMemory::fail_lock = 0;
        FakeMemory::hard = 0;
        FakeMemory::live = 0;
        FakeMemory::free_bytes = UINT64_MAX;
        TheSingleShot().memory = {&FakeMemory::SetLimits, &FakeMemory::Allocate, &FakeMemory::Lock,
                       &FakeMemory::Release, &FakeMemory::Available};
        TheSingleShot().view = &view_;
        SetSingleShotBudget(std::int64_t{1} << 30, 1000, 2000);
        dir_ = std::filesystem::temp_directory_path() /
               ("ss_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        TheSingleShot().save_dir = dir_.string();
    }
    void TearDown() override {
        ResetSingleShotState();
        EXPECT_EQ(FakeMemory::live, 0);
        std::filesystem::remove_all(dir_);
        ScopeTest::TearDown();
    }
    static void On(int m, int c, double rate) {
        TheConfig().table[m][c].flags |= kFlagOn;
        TheConfig().table[m][c].rate = rate;
    }
    // Starts a capture of `seconds` (mode on, start served as by the timer).
    void Start(double seconds) {
        view_.duration = seconds;
        osc_ss_setup();
        OscSsMode(1);
        OscSsStart();
        osc_ss_start();
    }
    static std::int32_t Pack(int tag, std::int32_t v) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) << 8) + tag);
    }
    std::vector<std::int32_t> SavedWords() {
        std::ifstream in(TheSingleShot().last_file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_GE(bytes.size(), kRecordingDataOffset);
        std::vector<std::int32_t> w((bytes.size() - kRecordingDataOffset) / 4);
        std::memcpy(w.data(), bytes.data() + kRecordingDataOffset, w.size() * 4);
        return w;
    }
    bool Logged(std::string_view part) {
        for (const std::string& l : LoggedLines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    FakeSsView view_;
    std::filesystem::path dir_;
};

TEST_F(SingleShotTest, SizeAvailabilityAndMaximum) {
    On(0, 0, 100000);
    view_.duration = 1e9;
    osc_ss_setup();
    EXPECT_TRUE(TheSingleShot().available);
    // 2^30 bytes at 4 x 100 kHz: 2684.35 s, less the ring's margin of
    // 0.25 s beyond the duration.
    EXPECT_DOUBLE_EQ(view_.max, 2684.1);
    EXPECT_DOUBLE_EQ(TheSingleShot().duration, 2684.1);
    EXPECT_EQ(TheSingleShot().buffer_bytes % 8, 0);

    // 3 x 1234 Hz x 4 bytes x (1.5 s + the margin of 0.25 s) = 25914, 2
    // more than a multiple of 8.
    std::memset(static_cast<void*>(&TheConfig()), 0, sizeof TheConfig());
    On(0, 0, 1234);
    On(0, 1, 1234);
    On(3, 7, 1234);
    view_.duration = 1.5;
    osc_ss_setup();
    EXPECT_EQ(TheSingleShot().buffer_bytes, 25912);

    struct Case {
        std::int64_t budget;
        int record_capable;
        bool available;
    } cases[] = {{1 << 30, 0, true}, {0, 0, false}, {1 << 30, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.budget << " " << c.record_capable);
        TheSingleShot().ss_max_bytes = c.budget;
        TheRun().record_capable = c.record_capable;
        OscSsMode(1);
        osc_ss_setup();
        EXPECT_EQ(TheSingleShot().available, c.available);
        EXPECT_EQ(view_.dimmed[static_cast<int>(SsControl::kMode)], !c.available);
        EXPECT_EQ(view_.dimmed[static_cast<int>(SsControl::kStart)], !c.available);
        EXPECT_TRUE(view_.dimmed[static_cast<int>(SsControl::kPosition)]);
    }
}

TEST_F(SingleShotTest, PositionRange) {
    struct Case {
        double duration, lo, hi;
    } cases[] = {{1.0, -0.4592, 0.4692}, {0.08, 0, 0}};
    for (const Case& c : cases) {
        TheScope().span_setting = 0.0008;
        TheSingleShot().capture_duration = c.duration;
        osc_ss_set_scan();
        EXPECT_NEAR(view_.lo, c.lo, 1e-12) << c.duration;
        EXPECT_NEAR(view_.hi, c.hi, 1e-12) << c.duration;
    }
}

TEST_F(SingleShotTest, FreeRunTriggersAtHalfAndCompletesHalfLater) {
    On(0, 0, 1000);
    TheScope().trigger_channel = -1;
    Start(1.0);
    ASSERT_NE(TheSingleShot().buffer, nullptr);
    EXPECT_EQ(TheScope().ss.capturing, 1);
    EXPECT_EQ(FakeMemory::limit_min, 1000 + TheSingleShot().buffer_bytes);  // raised by the buffer
    int k = 0;
    for (; k < 5000 && TheScope().ss.capturing; ++k) {
        osc_put_ss_sample(Pack(0, k), k / 1000.0);
        if (k == 100) {
            osc_ss_show_progress();
            EXPECT_EQ(view_.progress, "capturing  10 %");
        }
    }
    EXPECT_DOUBLE_EQ(TheSingleShot().trigger_time, 0.5);
    EXPECT_EQ(k, 1000);  // the sample at 0.999 s, the duration's last, completes it
    EXPECT_EQ(TheScope().ss.on_display, 1);
    EXPECT_EQ(view_.progress, "capture complete");
    EXPECT_FALSE(view_.dimmed[static_cast<int>(SsControl::kSave)]);
    osc_free_ss_buf();
    EXPECT_EQ(FakeMemory::limit_min, 1000u);  // restored
    EXPECT_EQ(FakeMemory::limit_max, 2000u);
    EXPECT_EQ(TheScope().ss.on_display, 0);
    EXPECT_EQ(view_.progress, "");
}

TEST_F(SingleShotTest, TriggerOnTheScopeSlotIsInterpolatedAndWaits) {
    On(1, 2, 1000);
    On(0, 0, 1000);
    osc_init_chan(0, 1, 1, 2, 16, 1000, 1, 20, 0, 1);
    TheScope().trigger_channel = 0;
    TheScope().trigger_edge = 1;
    TheScope().trigger_level = 5;  // raw 5 through the slot's gain of 1
    Start(0.2);
    // A level the signal stays under: waits past the half duration.
    int k = 0;
    for (; k < 300; ++k) {
        osc_put_ss_sample(Pack(0, 1), k / 1000.0);
        osc_put_ss_sample(Pack(34, 0), k / 1000.0);
    }
    osc_ss_show_progress();
    EXPECT_EQ(view_.progress, "waiting for trigger");
    EXPECT_EQ(TheSingleShot().trigger_time, 0);
    // 0 then 8 on the trigger tag: crossing 5 at 5/8 of a period back from 8.
    osc_put_ss_sample(Pack(34, 8), k / 1000.0);
    EXPECT_NEAR(TheSingleShot().trigger_time, k / 1000.0 - (8 - 5) / 8.0 / 1000, 1e-12);
    // The ring (0.2 s and the margin of 0.05 s of two 1 kHz channels: 500
    // entries) kept the newest.
    EXPECT_EQ(TheSingleShot().n, 500);
    EXPECT_NEAR(TheSingleShot().tag_first[34], (k + 1 - 250) / 1000.0, 1e-9);
}

// A channel of 24-bit codes (pair shift 8) fills the packed value's 24
// bits: a code of 2^23 or more is the upper half of its range. Rising
// through 2^23 is no step down, so a falling trigger below it does not
// fire, and a rising one above it is interpolated between the codes.
TEST_F(SingleShotTest, TwentyFourBitCodesAreNoFalseStepForTheTrigger) {
    auto arm = [&](int edge, std::int32_t level) {
        On(1, 2, 1000);
        TheConfig().table[1][2].sensor_type = 8 << 16;
        osc_init_chan(0, 1, 1, 2, 16, 1000, 1, 24, 0, 1);
        TheScope().trigger_channel = 0;
        TheScope().trigger_edge = edge;
        TheScope().trigger_level = level;
        Start(0.2);
        ASSERT_TRUE(TheSingleShot().tag_unsigned[34]);
    };
    arm(0, 0x400000);  // falling
    int k = 0;
    for (; k < 300; ++k) osc_put_ss_sample(Pack(34, 0x700000 + 0x1000 * k), k / 1000.0);
    EXPECT_EQ(TheSingleShot().trigger_time, 0) << "a falling crossing found in a rising signal";

    // Rising through 0x880000, halfway between the last code and the next.
    TearDown();
    SetUp();
    arm(1, 0x880000);
    for (k = 0; k < 150; ++k) osc_put_ss_sample(Pack(34, 0x800000), k / 1000.0);
    EXPECT_EQ(TheSingleShot().trigger_time, 0);
    osc_put_ss_sample(Pack(34, 0x900000), k / 1000.0);
    EXPECT_NEAR(TheSingleShot().trigger_time, k / 1000.0 - 0.5 / 1000, 1e-12);
}

// Each module's samples arrive in blocks, so one channel runs ahead of
// another: the capture waits until every channel holds half the duration
// after the trigger, and the record keeps each channel's samples of the
// duration around the trigger, no more: 200 of each for 0.2 s at 1 kHz.
TEST_F(SingleShotTest, EveryChannelKeepsExactlyTheDurationWhenOneRunsAhead) {
    On(0, 0, 1000);
    On(1, 0, 1000);
    TheScope().trigger_channel = -1;
    Start(0.2);
    int block = 0;
    for (; TheScope().ss.capturing && block < 100; ++block) {
        // m0c0 delivers block b while m1c0 delivers block b - 1 (20 ms each).
        for (int i = 0; i < 20; ++i) {
            const int k = 20 * block + i;
            osc_put_ss_sample(Pack(0, k), k / 1000.0);
        }
        for (int i = 0; block > 0 && i < 20 && TheScope().ss.capturing; ++i) {
            const int k = 20 * (block - 1) + i;
            osc_put_ss_sample(Pack(32, k), k / 1000.0);
        }
    }
    ASSERT_EQ(TheScope().ss.on_display, 1);
    EXPECT_DOUBLE_EQ(TheSingleShot().trigger_time, 0.1);
    EXPECT_EQ(block, 11);  // m1c0's block up to 0.2 s came with m0c0's up to 0.22 s
    ASSERT_TRUE(OscSsWriteFile());
    std::map<int, std::vector<std::int32_t>> by_tag;
    for (std::int32_t w : SavedWords()) by_tag[w & 0xFF].push_back(w >> 8);
    ASSERT_EQ(by_tag.size(), 2u);
    for (int tag : {0, 32}) {
        SCOPED_TRACE(tag);
        ASSERT_EQ(by_tag[tag].size(), 200u);
        EXPECT_EQ(by_tag[tag].front(), 0);
        EXPECT_EQ(by_tag[tag].back(), 199);
    }
}

TEST_F(SingleShotTest, SaveAlignsChannelsAndKeepsCaptureOrder) {
    On(0, 0, 1000);
    On(0, 1, 500);
    TheScope().trigger_channel = -1;
    Start(0.2);  // 1200 bytes: 300 entries, never wraps below
    // Tag 1 begins 20 ms after tag 0: ten of its periods.
    std::vector<std::int32_t> fed;
    for (int k = 0; TheScope().ss.capturing; ++k) {
        fed.push_back(Pack(0, k));
        osc_put_ss_sample(fed.back(), k / 1000.0);
        if (k >= 20 && k % 2 == 0 && TheScope().ss.capturing) {
            fed.push_back(Pack(1, -k));
            osc_put_ss_sample(fed.back(), k / 1000.0);
        }
    }
    ASSERT_EQ(TheSingleShot().r, 0);
    ASSERT_EQ(TheSingleShot().w, static_cast<std::int64_t>(fed.size()));
    ASSERT_TRUE(OscSsWriteFile());
    const std::vector<std::int32_t> words = SavedWords();
    ASSERT_EQ(words.size(), 10 + fed.size());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(words[i], 1);  // fillers: the tag, value 0
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), words.begin() + 10));
    EXPECT_EQ(words[10] >> 8, 0);
    EXPECT_EQ(words[10 + 21] >> 8, -20);  // arithmetic shift keeps the sign
    EXPECT_TRUE(Logged("record saved"));
    EXPECT_EQ(view_.progress, "saved: " + std::filesystem::path(TheSingleShot().last_file).filename().string());
    EXPECT_TRUE(view_.dimmed[static_cast<int>(SsControl::kSave)]);  // until the next capture
}

// Browsing: a record of a 1 kHz ramp (raw = its sample number) and a
// 500 Hz falling ramp, captured for 1 s around a trigger late enough that
// the ring wraps and drops its oldest entries, drawn on the scope at a
// position:
// every point of each slot's trace carries the sample of its own time
// counted from the capture's trigger less the position (x in time-base
// units of 1 ms), whichever the position, across the dropped entries.
TEST_F(SingleShotTest, BrowsingDrawsTheRecordAroundTheDisplayedTrigger) {
    RecordingView& scope = ScopeTest::view_;  // what the scope graph shows
    On(0, 0, 1000);
    On(0, 1, 500);
    Attach(0, 1000, 0, 0);
    Attach(1, 500, 0, 1);
    TimeBase(0.001);
    osc_start();
    // The fast ramp reaches 999 at 0.999 s: 1875 entries (1.25 s at
    // 1500 Hz) for the 2250 fed until 1.5 s.
    TheScope().trigger_channel = 0;
    TheScope().trigger_edge = 1;
    TheScope().trigger_level = 999;
    osc_show_trigger_cursor();
    Start(1.0);
    for (int k = 0; TheScope().ss.capturing && k < 3000; ++k) {
        osc_put_ss_sample(Pack(0, k), k / 1000.0);
        if (k % 2 == 0) osc_put_ss_sample(Pack(1, -k / 2), k / 1000.0);
    }
    ASSERT_EQ(TheScope().ss.on_display, 1);
    ASSERT_NEAR(TheSingleShot().trigger_time, 0.999, 1e-12);
    ASSERT_GT(TheSingleShot().tag_first[0], 0.2);  // the oldest entries were dropped
    ASSERT_LT(TheSingleShot().tag_first[0], 0.5);

    struct Case {
        double position;  // s, the displayed trigger's offset
        double shown;     // s, the displayed trigger's time in the record
    } cases[] = {{0.0, 0.999}, {0.1, 0.899}, {-0.3, 1.299}, {0.42, 0.579}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        view_.position = c.position;
        OscSsPosition();
        ASSERT_DOUBLE_EQ(TheSingleShot().position, c.position);  // inside the range
        ASSERT_EQ(TheScope().redraw_request, 1);
        osc_ss_draw();
        EXPECT_EQ(TheScope().redraw_request, 0);
        ASSERT_EQ(scope.plots.size(), 2u);
        const Plot& fast = scope.plots[0];
        const Plot& slow = scope.plots[1];
        ASSERT_FALSE(fast.x.empty());
        // The frame's first point: at most one sample before its left edge
        // (times summed in steps of 1 / f).
        EXPECT_LE(fast.x.front(), -10.0 + 1e-6);
        EXPECT_GE(fast.x.front(), -11.0 - 1e-6);
        EXPECT_GE(fast.x.back(), 10.0);
        for (std::size_t i = 0; i < fast.x.size(); ++i) {
            // 1 ms per unit: 1 sample of the 1 kHz ramp per unit.
            const double sample = c.shown * 1000 + fast.x[i];
            ASSERT_NEAR(fast.y[i], sample, 1e-6) << "point " << i << " x " << fast.x[i];
        }
        ASSERT_FALSE(slow.x.empty());
        EXPECT_LE(slow.x.front(), -9.0);
        EXPECT_GE(slow.x.back(), 9.0);
        for (std::size_t i = 0; i < slow.x.size(); ++i) {
            // 2 ms per sample of the 500 Hz ramp, raw = -its sample number.
            const double sample = (c.shown * 1000 + slow.x[i]) / 2;
            ASSERT_NEAR(slow.y[i], -sample, 1e-6) << "point " << i << " x " << slow.x[i];
        }
    }
    // Nothing is redrawn without a request.
    scope.plots.clear();
    osc_ss_draw();
    EXPECT_TRUE(scope.plots.empty());
}

// The saved record read back by ostrel-dump --single-shot --csv: the kept
// samples in capture order, each channel's time counted from the common
// start (its alignment words count, but are not samples).
TEST_F(SingleShotTest, DumpReadsTheRecordBack) {
    On(0, 0, 1000);
    On(0, 1, 500);
    TheScope().trigger_channel = -1;
    Start(0.2);  // 300 entries: the capture below never wraps
    for (int k = 0; TheScope().ss.capturing; ++k) {
        osc_put_ss_sample(Pack(0, k), k / 1000.0);
        if (k >= 20 && k % 2 == 0 && TheScope().ss.capturing)
            osc_put_ss_sample(Pack(1, -k), k / 1000.0);
    }
    ASSERT_TRUE(OscSsWriteFile());
    const std::string csv_path = (dir_ / "out.csv").string();
    std::FILE* out = std::fopen(csv_path.c_str(), "w");
    const char* argv[] = {"ostrel-dump", "--single-shot", "--csv", TheSingleShot().last_file.c_str()};
    EXPECT_EQ(DumpMain(4, argv, out, stderr), 0);
    std::fclose(out);
    std::ifstream in(csv_path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,module,channel,raw,physical,unit");
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    // The capture's 0.2 s around its trigger at 0.1 s: 200 samples of tag 0
    // and 90 of tag 1; the ten alignment words of tag 1 are left out.
    ASSERT_EQ(lines.size(), 200u + 90u);
    // Tag 0's first sample (raw 0, so the word is its bare tag) is a sample.
    EXPECT_EQ(lines[0].rfind("0,0,0,0,", 0), 0u) << lines[0];
    // Tag 1's first sample at its own time: ten periods after the common start.
    EXPECT_EQ(lines[21].rfind("0.02,0,1,-20,", 0), 0u) << lines[21];

    // A file that ends inside a word is neither (not a file of the kind asked for: 3).
    std::filesystem::resize_file(TheSingleShot().last_file,
                                 std::filesystem::file_size(TheSingleShot().last_file) - 2);
    std::FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(DumpMain(4, argv, sink, sink), 3);
    // A single-shot file read as a recording is refused as not a recording (3).
    const char* as_recording[] = {"ostrel-dump", "--csv", TheSingleShot().last_file.c_str()};
    EXPECT_EQ(DumpMain(3, as_recording, sink, sink), 3);
    std::fclose(sink);
}

// A buffer that cannot be locked (the lock refused, or the limit not
// raised) is taken unlocked: the capture runs, the log says why it is not
// locked and the panel says that it is not.
TEST_F(SingleShotTest, AnUnlockableBufferCapturesUnlockedAndSaysSo) {
    struct Case {
        int fail_lock, fail_limit;
        const char* reason;
    } cases[] = {{ENOMEM, 0, "cannot lock"}, {0, EPERM, "cannot raise the locked-memory limit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        On(0, 0, 1000);
        FakeMemory::fail_lock = c.fail_lock;
        FakeMemory::fail_limit = c.fail_limit;
        LoggedLines().clear();
        TheScope().trigger_channel = -1;
        Start(1.0);
        ASSERT_NE(TheSingleShot().buffer, nullptr);
        EXPECT_FALSE(TheSingleShot().locked);
        EXPECT_EQ(TheScope().ss.capturing, 1);
        EXPECT_EQ(FakeMemory::limit_min, 1000u);  // the limit as it was
        EXPECT_TRUE(Logged(c.reason)) << testing::PrintToString(LoggedLines());
        EXPECT_TRUE(Logged(std::strerror(c.fail_lock ? c.fail_lock : c.fail_limit)));
        EXPECT_TRUE(Logged("not locked in memory"));
        osc_put_ss_sample(Pack(0, 0), 0.0);
        osc_ss_show_progress();
        EXPECT_EQ(view_.progress, "capturing   0 % (buffer not locked)");
        for (int k = 1; TheScope().ss.capturing; ++k) osc_put_ss_sample(Pack(0, k), k / 1000.0);
        EXPECT_EQ(view_.progress, "capture complete");
        EXPECT_TRUE(OscSsWriteFile());
        osc_free_ss_buf();
        FakeMemory::fail_lock = FakeMemory::fail_limit = 0;
    }
}

// When no buffer can be had at all (more than the free memory), nothing is
// captured, the panel and the log say why, the controls are usable again
// and the complete record held before is kept and can still be saved.
TEST_F(SingleShotTest, NoBufferKeepsTheEarlierCaptureAndTheControls) {
    On(0, 0, 1000);
    TheScope().trigger_channel = -1;
    Start(0.2);
    for (int k = 0; TheScope().ss.capturing; ++k) osc_put_ss_sample(Pack(0, 7), k / 1000.0);
    std::int32_t* const earlier = TheSingleShot().buffer;
    ASSERT_NE(earlier, nullptr);

    FakeMemory::free_bytes = 100;
    LoggedLines().clear();
    Start(0.2);
    EXPECT_EQ(TheSingleShot().buffer, earlier);
    EXPECT_EQ(TheScope().ss.capturing, 0);
    EXPECT_EQ(FakeMemory::live, 1);
    EXPECT_TRUE(Logged("do not fit in the 100 bytes of free memory")) << testing::PrintToString(LoggedLines());
    EXPECT_TRUE(Logged("the previous capture is kept"));
    EXPECT_EQ(view_.progress.rfind("no capture: ", 0), 0u) << view_.progress;
    for (SsControl c : {SsControl::kMode, SsControl::kDuration, SsControl::kStart, SsControl::kSave})
        EXPECT_FALSE(view_.dimmed[static_cast<int>(c)]) << static_cast<int>(c);
    ASSERT_TRUE(OscSsWriteFile());
    const std::vector<std::int32_t> words = SavedWords();
    ASSERT_EQ(words.size(), 200u);  // the capture's 0.2 s at 1 kHz
    EXPECT_EQ(words[0], Pack(0, 7));
}

// Save is dimmed while a capture runs and refused if called: a partial
// buffer is not a record. The trigger slot's channel gone, the capture
// runs free rather than matching module 0 channel 0.
TEST_F(SingleShotTest, SaveIsRefusedWhileCapturing) {
    On(0, 0, 1000);
    TheScope().trigger_channel = 2;  // a slot that holds no channel
    Start(0.2);
    EXPECT_TRUE(view_.dimmed[static_cast<int>(SsControl::kSave)]);
    for (int k = 0; k < 50; ++k) osc_put_ss_sample(Pack(0, k), k / 1000.0);
    EXPECT_FALSE(OscSsWriteFile());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    EXPECT_TRUE(Logged("still running"));
    EXPECT_EQ(TheScope().ss.capturing, 1);  // the capture goes on
    for (int k = 50; TheScope().ss.capturing && k < 1000; ++k)
        osc_put_ss_sample(Pack(0, k), k / 1000.0);
    EXPECT_DOUBLE_EQ(TheSingleShot().trigger_time, 0.1);  // free run at half the duration
    EXPECT_EQ(TheScope().ss.capturing, 0);
}

// The scope stops (the run ends, the panel closes) with a complete record
// not yet saved: it is kept and can be saved, with the rates it was
// captured at even when a channel's rate has changed since; a saved
// record, or a capture under way, goes with the scope.
TEST_F(SingleShotTest, AnUnsavedRecordOutlivesTheScopesStop) {
    On(0, 0, 1000);
    On(0, 1, 500);
    TheScope().trigger_channel = -1;
    Start(0.2);
    for (int k = 0; TheScope().ss.capturing; ++k) {
        osc_put_ss_sample(Pack(0, k), k / 1000.0);
        if (k >= 20 && k % 2 == 0 && TheScope().ss.capturing) osc_put_ss_sample(Pack(1, k), k / 1000.0);
    }
    osc_stop(1);
    ASSERT_NE(TheSingleShot().buffer, nullptr);
    EXPECT_EQ(TheScope().ss.on_display, 0);
    EXPECT_TRUE(Logged("the captured record is kept"));
    EXPECT_FALSE(view_.dimmed[static_cast<int>(SsControl::kSave)]);
    osc_ss_setup();  // the scope panel opened again
    EXPECT_FALSE(view_.dimmed[static_cast<int>(SsControl::kSave)]);
    TheConfig().table[0][1].rate = 250;  // changed after the run
    ASSERT_TRUE(OscSsWriteFile());
    const std::vector<std::int32_t> words = SavedWords();
    EXPECT_EQ(std::count(words.begin(), words.begin() + 12, 1), 10);  // 20 ms at 500 Hz
    osc_stop(0);
    EXPECT_EQ(TheSingleShot().buffer, nullptr);  // saved: released with the scope
    EXPECT_EQ(FakeMemory::live, 0);

    Start(0.2);
    osc_put_ss_sample(Pack(0, 0), 0.0);
    osc_stop(0);
    EXPECT_EQ(TheSingleShot().buffer, nullptr);  // an incomplete capture is not a record
    EXPECT_TRUE(Logged("nothing was kept"));
}

// Without the privilege to raise the hard limit (the fixture's limits are
// 1000 and 2000 bytes), a buffer that fits under the hard limit is still
// locked after the soft limit goes up to it; a larger one is refused with
// the reason. The buffer is sized for the modules that take part in runs.
TEST_F(SingleShotTest, UnprivilegedLockWithinTheHardLimit) {
    FakeMemory::hard = 2000;
    On(0, 0, 1000);
    On(2, 0, 50000);
    TheConfig().table[2][0].passive = 1;  // sits out runs
    EXPECT_DOUBLE_EQ(CapturedSampleRate(), 1000.0);
    Start(0.2);  // 1000 bytes: 0.2 s and the ring's margin of 0.05 s
    ASSERT_NE(TheSingleShot().buffer, nullptr) << testing::PrintToString(LoggedLines());
    EXPECT_EQ(TheScope().ss.capturing, 1);
    EXPECT_EQ(FakeMemory::limit_min, 2000u);
    EXPECT_EQ(FakeMemory::limit_max, 2000u);
    osc_free_ss_buf();
    EXPECT_EQ(FakeMemory::limit_min, 1000u);  // restored
    EXPECT_EQ(FakeMemory::limit_max, 2000u);

    Start(1.0);  // 5000 bytes (1 s and the margin of 0.25 s): taken unlocked
    ASSERT_NE(TheSingleShot().buffer, nullptr);
    EXPECT_FALSE(TheSingleShot().locked);
    EXPECT_TRUE(Logged("cannot raise the locked-memory limit by 5000 bytes"));
    EXPECT_TRUE(Logged(std::strerror(EPERM)));
    EXPECT_EQ(FakeMemory::limit_min, 1000u);
}

// The scope stopped during a capture: the buffer went with it, and a save
// afterwards writes nothing.
TEST_F(SingleShotTest, SaveAfterAnUnfinishedCaptureWasDroppedWritesNothing) {
    On(0, 0, 1000);
    TheScope().trigger_channel = -1;
    Start(0.2);
    for (int k = 0; k < 150; ++k) osc_put_ss_sample(Pack(0, k), k / 1000.0);
    osc_stop(1);
    EXPECT_FALSE(OscSsWriteFile());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    EXPECT_TRUE(Logged("nothing saved"));
}

TEST_F(SingleShotTest, FailedSaveIsLoggedAndLeavesNoFile) {
    On(0, 0, 1000);
    TheScope().trigger_channel = -1;
    // Create failure: a folder that does not exist, named in the log.
    Start(0.2);
    for (int k = 0; k < 300; ++k) osc_put_ss_sample(Pack(0, k), k / 1000.0);
    TheSingleShot().save_dir = (dir_ / "missing").string();
    EXPECT_FALSE(OscSsWriteFile());
    EXPECT_TRUE(Logged("missing")) << testing::PrintToString(LoggedLines());

    // Write failure: the file size limit stops the samples after the header.
    TheSingleShot().save_dir = dir_.string();
    LoggedLines().clear();
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = kRecordingDataOffset + 16;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = OscSsWriteFile();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(Logged("removed")) << testing::PrintToString(LoggedLines());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace ostrel::scope_test
