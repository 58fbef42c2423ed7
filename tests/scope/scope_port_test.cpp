// Pins the oscilloscope behind the scope port and its intake of the sample
// stream: slot allocation, attach from module programming
// (AttachScopeChannel), detach and stop reach the slots; a ring decoded by
// the stream decoder with the oscilloscope's intake among its sinks fills a
// triggered frame at the channel's rate, and the scope-timer tick makes the
// next decoded sample draw it and re-arm; without the oscilloscope the
// stand-in port gives no slot.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "acq/recording_file.h"
#include "acq/stream.h"
#include "config/module_programming.h"
#include "config/scope_port.h"
#include "scope/osc_port.h"
#include "tests/scope/scope_fixture.h"
#include "tests/support/noting_sink.h"

namespace ostrel::scope_test {
namespace {

class PortTest : public ScopeTest {
  protected:
    void SetUp() override {
        ScopeTest::SetUp();
        saved_ = std::make_unique<ConfigState>(TheConfig());
        FerrunClear(TheConfig());
        InstallScopePort(&OscPort());
    }
    void TearDown() override {
        InstallScopePort(nullptr);
        TheConfig() = *saved_;
        ScopeTest::TearDown();
    }
    // Alvo-like channel: offset binary, -10 .. 10 V in range 0, on slot `slot`.
    static void Channel0(int m, int k, int slot, double rate) {
        ChannelRecord& r = TheConfig().table[m][k];
        r.flags |= kFlagOn;
        r.rate = rate;
        r.range = 0;
        r.cal[0][0] = -10.0;
        r.cal[0][1] = 20.0 / 65536;
        r.range_low[0] = -10;
        r.range_high[0] = 10;
        r.range_scale[0] = 1;
        r.unit = 16;
        r.scope_slot = slot;
    }
    std::unique_ptr<ConfigState> saved_;
};

TEST_F(PortTest, SlotsAttachDetachAndStop) {
    ScopePort& port = Scope();
    ASSERT_EQ(&port, &OscPort());
    EXPECT_EQ(port.AllocateSlot(), 1);
    Channel0(0, 3, 1, 5000);
    AttachScopeChannel(0, 3);
    const ScopeChannel& s = TheScope().osc_settings[0];
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.module, 0);
    EXPECT_EQ(s.channel, 3);
    EXPECT_EQ(s.period, 1.0 / 5000);
    EXPECT_EQ(s.span, 20);
    EXPECT_EQ(s.conv_gain, 20.0 / 65536);
    EXPECT_EQ(TheScope().attached, 1u);
    EXPECT_EQ(port.AllocateSlot(), 2);

    osc_start();
    EXPECT_EQ(TheScope().state, kOscAcquiring);

    port.Detach(0);
    EXPECT_FALSE(TheScope().osc_settings[0].enabled);
    EXPECT_EQ(TheScope().attached, 0u);
    port.Stop(0);
    EXPECT_EQ(TheScope().state, kOscStopped);
    EXPECT_EQ(view_.button_dimmed, 1);

    InstallScopePort(nullptr);
    EXPECT_EQ(Scope().AllocateSlot(), 0);  // no oscilloscope, no slot
}

TEST_F(PortTest, DecodedSamplesFillAFrameThatTheNextTickDraws) {
    constexpr double kRate = 10000;
    Channel0(0, 0, 1, kRate);
    Channel0(0, 1, 0, kRate);  // decoded too, not on the scope
    AttachScopeChannel(0, 0);
    OscSetScan(1e-3);  // S = 40 ms = 400 samples
    OscSetTriggerChannel(0);
    OscSetTriggerLevel(0.0);
    osc_start();

    // The data server's ring: channel 0 a 50 Hz sine of 5 V, channel 1 DC.
    std::vector<std::uint16_t> ring(1 << 16);
    std::uint32_t w = 0;
    std::uint64_t written = 0;
    int n = 0;
    auto produce = [&](int samples) {
        for (int i = 0; i < samples; ++i, ++n) {
            const double v = 5 * std::sin(2 * std::numbers::pi * 50 * n / kRate + 0.3);
            for (int k = 0; k < 2; ++k) {
                ring[w] = MakeTag(0, k);
                ring[w + 1] = static_cast<std::uint16_t>(std::lround(((k ? 1.25 : v) + 10) * 3276.8));
                w = (w + 2) % ring.size();
                written += 2;
            }
        }
    };
    auto view = [&] { return RingView{ring.data(), static_cast<std::uint32_t>(ring.size()), w, written}; };
    static StreamState st;
    static RecordingState rs;
    st = StreamState{};
    StreamStartRun(st, TheConfig(), 16, view());

    // 70 ms of samples in 10 ms ticks: the frame (20 ms before and after
    // the first rising crossing 20 ms into the window, at 39 ms) completes.
    for (int tick = 0; tick < 7; ++tick) {
        produce(100);
        test_support::Decode(st, rs, TheConfig(), view(), {&OscIntake()});
    }
    ASSERT_EQ(TheScope().state, kOscFrameComplete);
    // The trigger: a rising crossing through 0 V of this sine, to the sample.
    const double period = 1.0 / 50;
    const double first_crossing = (2 * std::numbers::pi - 0.3) / (2 * std::numbers::pi) * period;
    const double k = std::ceil((0.02 - first_crossing) / period);
    EXPECT_NEAR(TheScope().trigger_time, first_crossing + k * period, 1.0 / kRate);
    EXPECT_EQ(TheScope().frames, 0u);

    // No draw before the scope timer says so; then the next sample draws.
    produce(10);
    test_support::Decode(st, rs, TheConfig(), view(), {&OscIntake()});
    EXPECT_EQ(TheScope().frames, 0u);
    OscTimerTick();  // as the scope's timer does
    produce(10);
    test_support::Decode(st, rs, TheConfig(), view(), {&OscIntake()});
    EXPECT_EQ(TheScope().frames, 1u);
    EXPECT_EQ(TheScope().draw_due, 0);
    EXPECT_EQ(TheScope().state, kOscAcquiring);
    ASSERT_EQ(view_.plots.size(), 1u);
    const Plot& p = view_.plots[0];
    // The trace rises through 0 V at x = 0 (one sample is 0.1 x units).
    for (std::size_t i = 1; i < p.x.size(); ++i) {
        if (p.x[i - 1] < 0 && p.x[i] >= 0) {
            EXPECT_LT(p.y[i - 1], 0.01);
            EXPECT_GT(p.y[i], -0.01);
        }
    }
    // The samples decoded after the draw prime the next frame.
    EXPECT_GE(TheScope().window_start, 0);
}

}  // namespace
}  // namespace ostrel::scope_test
