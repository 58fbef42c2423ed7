// The file resampler on its own: a 440 Hz tone at a file's rate brought to
// an output rate the module can play keeps its pitch and level, the
// channels stay apart, and the end of the input is played out and then
// restarts when the input gives frames again.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "output/resampler.h"
#include "tests/support/signal_measure.h"

namespace ostrel {
namespace {

// A tone source: channel 0 a sine of `freq` at `rate`, channel 1 its
// negative; `frames` frames in all (then the input ends), or endless.
struct Tone {
    double freq = 440.0;
    double rate = 48000.0;
    double amplitude = 16000.0;
    long frames = -1;  // -1: endless
    long next = 0;
    static std::size_t Pull(void* context, std::int16_t* dest, std::size_t n) {
        auto* t = static_cast<Tone*>(context);
        std::size_t i = 0;
        for (; i < n && (t->frames < 0 || t->next < t->frames); ++i, ++t->next) {
            const double v = t->amplitude * std::sin(2 * M_PI * t->freq * t->next / t->rate);
            dest[2 * i] = static_cast<std::int16_t>(std::lround(v));
            dest[2 * i + 1] = static_cast<std::int16_t>(std::lround(-v));
        }
        return i;
    }
};

TEST(FrameResampler, ToneKeepsItsPitchAndLevel) {
    // File rates and the per-channel rates an 8-output DAC grid gives
    // near them (and one far below).
    struct Case {
        double file_rate, out_rate;
    } const cases[] = {{48000, 46296.296296}, {44100, 43478.260870}, {48000, 6250}, {8000, 9615.38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file_rate << " -> " << c.out_rate);
        constexpr std::size_t kHalf = 4096;
        FrameResampler r;
        std::string error;
        ASSERT_TRUE(r.Open(2, c.out_rate / c.file_rate, kHalf, &error)) << error;
        Tone tone;
        tone.rate = c.file_rate;
        std::vector<double> ch0, ch1, t;
        const auto total = static_cast<std::size_t>(2.0 * c.out_rate);
        while (ch0.size() < total) {
            const std::size_t n = r.Produce(&Tone::Pull, &tone, kHalf);
            ASSERT_EQ(n, kHalf) << "an endless input fills every half";
            for (std::size_t i = 0; i < n; ++i) {
                t.push_back(static_cast<double>(t.size()) / c.out_rate);
                ch0.push_back(r.out()[2 * i]);
                ch1.push_back(r.out()[2 * i + 1]);
            }
        }
        // Past the filter's start-up.
        const std::size_t skip = 2000;
        const std::vector<double> x0(ch0.begin() + skip, ch0.end()), x1(ch1.begin() + skip, ch1.end()),
            tt(t.begin() + skip, t.end());
        const test_support::SineMeasure m0 = test_support::MeasureSine(x0, tt);
        const test_support::SineMeasure m1 = test_support::MeasureSine(x1, tt);
        EXPECT_NEAR(m0.frequency, 440.0, 440.0 * 1e-5);
        EXPECT_NEAR(m0.amplitude, 16000.0, 16000.0 * 0.005);
        EXPECT_NEAR(m1.frequency, 440.0, 440.0 * 1e-5);
        for (std::size_t i = 0; i < x0.size(); ++i) ASSERT_NEAR(x0[i], -x1[i], 2.0) << i;
    }
}

TEST(FrameResampler, EndOfInputPlaysOutAndRestarts) {
    constexpr std::size_t kHalf = 1000;
    FrameResampler r;
    ASSERT_TRUE(r.Open(2, 0.5, kHalf, nullptr));
    Tone tone;
    tone.frames = 4500;
    std::size_t made = 0, calls = 0;
    for (std::size_t n; (n = r.Produce(&Tone::Pull, &tone, kHalf)) > 0; ++calls) {
        made += n;
        ASSERT_LT(calls, 10u);
    }
    // 4500 frames at half the rate: 2250 frames, the filter's delay aside.
    EXPECT_NEAR(static_cast<double>(made), 2250.0, 2.0);
    EXPECT_EQ(r.Produce(&Tone::Pull, &tone, kHalf), 0u) << "an ended input stays ended";

    // The input gives frames again (a file that repeats): a fresh start.
    tone.frames = -1;
    tone.next = 0;
    EXPECT_EQ(r.Produce(&Tone::Pull, &tone, kHalf), kHalf);
}

TEST(FrameResampler, RatiosOutOfRangeAreRefused) {
    FrameResampler r;
    std::string error;
    for (double ratio : {0.0, -1.0, 1.0 / 1000, 1000.0, static_cast<double>(NAN)}) {
        SCOPED_TRACE(ratio);
        EXPECT_FALSE(r.Open(2, ratio, 100, &error));
        EXPECT_FALSE(r.open());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(r.Open(0, 1.1, 100, &error));
}

}  // namespace
}  // namespace ostrel
