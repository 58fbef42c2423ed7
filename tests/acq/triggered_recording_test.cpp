// The triggered recording through its sinks, pass by pass, as run control
// runs them after the recording's sink (opening the file at the tick after
// the trigger, closing it once the switch goes off): the file holds every
// recorded channel from `pre` before the crossing to `post` after it with
// no sample lost or doubled across the buffer's end, the crossing is
// interpolated, noise around the level after the trigger starts no second
// file, a series re-arms, and what cannot be armed says why.
#include "acq/triggered_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "acq/recording_sink.h"
#include "acq/sample_file.h"

namespace ostrel {
namespace {

constexpr double kRate = 1000.0;

class TriggeredRecordingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = (std::filesystem::temp_directory_path() / "ostrel_triggerXXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        FerrunClear(cfg_);
        // m0c0 (the trigger: raw codes, its value = code) and m0c1 (a
        // counter), both recorded at 1 kHz.
        for (int c : {0, 1}) {
            ChannelRecord& r = cfg_.table[0][c];
            r.flags |= kFlagOn;
            r.record = 1;
            r.rate = kRate;
            r.conversion = kConversionRaw;  // a value is its code
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // One pass of `n` samples per channel from sample `n0`: m0c0 from `f`,
    // m0c1 its sample number; the recording's sink first, as run control
    // has it, then the trigger's two. Between passes the file opens and
    // closes as the switch says.
    void Pass(TriggeredRecording& t, RecordingSink& rec, int n0, int n,
              const std::function<int(int)>& f) {
        if (t.want_recording() && rs_.recording_file < 0) {
            ASSERT_TRUE(
                OpenRecording(rs_, cfg_, true, "SNT", {2026, 1, 2, 3, 4, 5 + files_++}, dir_).ok);
        }
        if (!t.want_recording() && rs_.recording_file >= 0) {
            ASSERT_TRUE(CloseRecording(rs_).ok);
        }
        std::vector<std::uint16_t> ring;
        for (int i = n0; i < n0 + n; ++i) {
            ring.insert(ring.end(), {MakeTag(0, 0), static_cast<std::uint16_t>(f(i))});
            ring.insert(ring.end(), {MakeTag(0, 1), static_cast<std::uint16_t>(i & 0xFFFF)});
        }
        SinkTake take[3][kStreamTags];
        rec.BeginPass(cfg_, take[0]);
        t.words_sink().BeginPass(cfg_, take[1]);
        t.watch_sink().BeginPass(cfg_, take[2]);
        const auto words = static_cast<std::uint32_t>(ring.size());
        rec.Words(ring.data(), 0, words);
        t.words_sink().Words(ring.data(), 0, words);
        if (take[2][0] == SinkTake::kSamples)
            for (int i = n0; i < n0 + n; ++i) t.watch_sink().Sample(0, f(i), i);
        rec.EndPass();
        t.words_sink().EndPass();
        t.watch_sink().EndPass();
    }
    // Every file's m0c1 values (the counter) and its trigger's sidecar.
    struct Made {
        std::vector<std::int32_t> counter, trigger;
        std::optional<TriggerSidecar> sidecar;
    };
    std::vector<Made> Files() {
        std::vector<std::string> paths;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().extension() == ".bin") paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        std::vector<Made> out;
        for (const std::string& p : paths) {
            OpenedSampleFile f = OpenSampleFile(p);
            EXPECT_NE(f.file, nullptr) << f.error;
            if (!f.file) continue;
            struct Sink final : SampleSink {
                Made* m;
                bool Put(int l, std::int32_t raw, double, std::uint64_t) override {
                    (l == 1 ? m->counter : m->trigger).push_back(raw);
                    return true;
                }
            } sink;
            Made m;
            sink.m = &m;
            EXPECT_EQ(f.file->Decode(sink, 0), "");
            m.sidecar = ReadTriggerSidecar(p);
            out.push_back(std::move(m));
        }
        return out;
    }

    std::string dir_;
    ConfigState cfg_{};
    RecordingState rs_;
    int files_ = 0;
};

// A ramp of one code per sample to 1000, then noise of 990 and 1010: the
// crossing of 1000.5 lies a twentieth of the way from sample 1000 (1000)
// to 1001 (1010), at 1000.05; the noise crosses the level again and again.
int RampThenNoise(int i) {
    if (i <= 1000) return i;
    return i % 2 == 0 ? 990 : 1010;
}

TEST_F(TriggeredRecordingTest, TheFileHoldsPreAndPostAroundTheCrossingWithoutAGap) {
    TriggerSpec spec;
    spec.logical = 0;
    spec.edge = TriggerEdge::kRising;
    spec.level = 1000.5;
    spec.pre = 0.3;
    spec.post = 0.2;
    TriggeredRecording t(rs_, spec);
    ASSERT_EQ(t.Arm(cfg_, 0), "");
    RecordingSink rec(rs_);
    // Passes of 37 samples, so that neither end falls on a pass boundary.
    for (int n0 = 0; n0 < 3000 && t.state() != TriggeredRecording::State::kDone; n0 += 37)
        Pass(t, rec, n0, 37, RampThenNoise);
    Pass(t, rec, 3000, 37, RampThenNoise);  // the switch is off: the file closes
    EXPECT_EQ(t.state(), TriggeredRecording::State::kDone);
    EXPECT_EQ(t.files(), 1);
    const std::vector<Made> files = Files();
    ASSERT_EQ(files.size(), 1u);  // the noise started nothing more
    const Made& m = files[0];
    // Samples from 1000.05 - 300 to 1000.05 + 200: 701 … 1200.
    ASSERT_EQ(m.counter.size(), 500u);
    EXPECT_EQ(m.counter.front(), 701);
    for (std::size_t i = 1; i < m.counter.size(); ++i)
        ASSERT_EQ(m.counter[i], m.counter[i - 1] + 1) << "at " << i;
    EXPECT_EQ(m.trigger.size(), 500u);
    ASSERT_TRUE(m.sidecar);
    EXPECT_NEAR(m.sidecar->crossing_sample, 299.05, 1e-9);  // 1000.05 - 701
    EXPECT_NEAR(m.sidecar->crossing_time, 0.29905, 1e-12);
    EXPECT_EQ(m.sidecar->channel, "m0c0");
    EXPECT_EQ(m.sidecar->edge, "rising");
}

TEST_F(TriggeredRecordingTest, ASeriesArmsAgainOnceEachFileHoldsItsSeconds) {
    TriggerSpec spec;
    spec.logical = 0;
    spec.edge = TriggerEdge::kFalling;
    spec.level = 500;
    spec.pre = 0.1;
    spec.post = 0.1;
    spec.count = 3;
    TriggeredRecording t(rs_, spec);
    ASSERT_EQ(t.Arm(cfg_, 0), "");
    RecordingSink rec(rs_);
    // A sawtooth of period 1000 samples falling through 500 once a period.
    auto saw = [](int i) { return 999 - i % 1000; };
    int n0 = 0;
    for (; n0 < 10000 && t.state() != TriggeredRecording::State::kDone; n0 += 50)
        Pass(t, rec, n0, 50, saw);
    Pass(t, rec, n0, 50, saw);
    EXPECT_EQ(t.files(), 3);
    const std::vector<Made> files = Files();
    ASSERT_EQ(files.size(), 3u);
    for (const Made& m : files) {
        ASSERT_TRUE(m.sidecar);
        EXPECT_NEAR(m.sidecar->crossing_time, 0.1, 1.0 / kRate);
        EXPECT_NEAR(static_cast<double>(m.counter.size()), 200, 1);
        for (std::size_t i = 1; i < m.counter.size(); ++i)
            ASSERT_EQ(m.counter[i], m.counter[i - 1] + 1);
    }
    // Each file a later crossing than the one before.
    EXPECT_LT(files[0].counter.front(), files[1].counter.front());
    EXPECT_LT(files[1].counter.front(), files[2].counter.front());
}

// A thermocouple in the physical view triggers on its compensated value, as
// its cell shows it: type 0 reads its linear value (0.01 °C a code) plus the
// junction, which the module's sensor on channel 14 reads (2 °C a count: 10
// counts, 20 °C). Through 25 °C rising, it triggers at code 500, not 2500;
// nothing is compared before the junction's first reading.
TEST_F(TriggeredRecordingTest, AThermocoupleTriggersOnItsCompensatedValue) {
    ChannelRecord& tc = cfg_.table[0][0];
    tc.conversion = kConversionPhysical;
    tc.tc_mode = kTcModeThermocouple;
    tc.sensor_type = 0;
    tc.range = 0;
    tc.cal[0][0] = 0.0;
    tc.cal[0][1] = 0.01;
    ChannelRecord& cj = cfg_.table[0][14];
    cj.flags |= kFlagOn;
    cj.rate = kRate;
    cj.tc_mode = kTcModeTempSensor;
    cj.conversion = kConversionPhysical;
    cj.range = 0;
    cj.cal[0][0] = 0.0;
    cj.cal[0][1] = 1.0;
    cj.phys_coef_count = 2;
    cj.phys_coef[0] = 0.0;
    cj.phys_coef[1] = 2.0;
    TriggerSpec spec;
    spec.logical = 0;
    spec.edge = TriggerEdge::kRising;
    spec.level = 25.0;
    spec.pre = 0.1;
    spec.post = 1;
    TriggeredRecording t(rs_, spec);
    ASSERT_EQ(t.Arm(cfg_, std::uint64_t{1} << 32), "");
    SinkTake take[kStreamTags];
    t.watch_sink().BeginPass(cfg_, take);
    EXPECT_EQ(take[0], SinkTake::kSamples);
    EXPECT_EQ(take[14], SinkTake::kSamples);  // the junction is read too
    // Before the junction's first reading a crossing of the bare 0.01 °C a
    // code would be at code 2500: nothing is taken until it comes.
    for (int i = 0; i < 3000; ++i) t.watch_sink().Sample(0, i < 2000 ? 0 : 3000, i);
    EXPECT_NE(t.state(), TriggeredRecording::State::kTriggered);
    int at = -1;
    for (int i = 3000; i < 4000 && at < 0; ++i) {
        t.watch_sink().Sample(14, 10, i);
        t.watch_sink().Sample(0, i - 3000, i);
        if (t.state() == TriggeredRecording::State::kTriggered) at = i - 3000;
    }
    t.watch_sink().EndPass();
    EXPECT_EQ(at, 500);
}

// The mode's settings file: back as written (to the last bit), a value
// that makes no sense leaves its setting as it was, and a text with no key
// it takes says so.
TEST(TriggerSettings, RoundTripAndWhatIsKeptAsItWas) {
    TriggerModeState mode;
    mode.on = true;
    mode.spec.logical = 5 * 32 + 7;
    mode.spec.edge = TriggerEdge::kEither;
    mode.spec.level = -0.1 - 0.2;
    mode.spec.pre = 1.0 / 3;
    mode.spec.post = 12.5;
    mode.spec.count = 1000000;
    TriggerModeState back;
    ASSERT_TRUE(ParseTriggerSettings(FormatTriggerSettings(mode), &back));
    EXPECT_TRUE(back.on);
    EXPECT_EQ(back.spec.logical, mode.spec.logical);
    EXPECT_EQ(back.spec.edge, mode.spec.edge);
    EXPECT_EQ(back.spec.level, mode.spec.level);
    EXPECT_EQ(back.spec.pre, mode.spec.pre);
    EXPECT_EQ(back.spec.post, mode.spec.post);
    EXPECT_EQ(back.spec.count, mode.spec.count);
    EXPECT_EQ(TriggerSettingsFileName("Ostrel-FR17-4410.ini"), "Ostrel-FR17-4410-trigger.ini");

    const struct {
        const char* line;
    } bad[] = {{"pre = -1"}, {"post = 0"}, {"post = x"}, {"on = yes"}, {"trigger = m9c0:rising:1"},
               {"trigger = m0c0:up:1"}, {"repeat = 2"}, {"pre = nan"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.line);
        TriggerModeState t;
        t.on = mode.on;
        t.spec = mode.spec;
        EXPECT_FALSE(ParseTriggerSettings(c.line, &t));
        EXPECT_EQ(t.on, mode.on);
        EXPECT_EQ(t.spec.logical, mode.spec.logical);
        EXPECT_EQ(t.spec.pre, mode.spec.pre);
        EXPECT_EQ(t.spec.post, mode.spec.post);
        EXPECT_EQ(t.spec.count, mode.spec.count);
    }
}

TEST_F(TriggeredRecordingTest, WhatCannotBeArmedSaysWhy) {
    const struct {
        const char* name;
        int logical;
        double pre, post;
        std::uint64_t free;
        const char* says;
    } cases[] = {
        {"a channel that is off", 5, 0.1, 1, 0, "not an input that is on"},
        {"no time after", 0, 0.1, 0, 0, "after it more than 0"},
        {"more than memory holds", 0, 1000.0, 1, 1 << 20, "MB of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerSpec spec;
        spec.logical = c.logical;
        spec.pre = c.pre;
        spec.post = c.post;
        TriggeredRecording t(rs_, spec);
        const std::string why = t.Arm(cfg_, c.free);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    // 1 s of two 1 kHz channels, and the quarter second of a pass beside.
    EXPECT_EQ(TriggeredRecording::BufferBytes(cfg_, 1.0), 4u * (2500 + 4096));
    // The text of a trigger.
    TriggerSpec s;
    std::string why;
    EXPECT_TRUE(ParseTriggerSpec("m3c12:either:-2.5", &s, &why)) << why;
    EXPECT_EQ(s.logical, 3 * 32 + 12);
    EXPECT_EQ(s.edge, TriggerEdge::kEither);
    EXPECT_EQ(s.level, -2.5);
    for (const char* bad : {"m0c0", "m0c0:up:1", "m8c0:rising:1", "m0c0:rising:x", "ext"})
        EXPECT_FALSE(ParseTriggerSpec(bad, &s, &why)) << bad;
}

}  // namespace
}  // namespace ostrel
