// Output synthesis: codes of the sine and square waves against a direct
// evaluation of the formula, the square wave's levels and its start at the
// positive level, clipping, channels that are off, and file frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "output/synthesis.h"

namespace ostrel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

OutputChannel Sine(double rate, double amplitude, double phase = 0.0, double offset = 32768.0,
                   double gain = 3276.8) {
    OutputChannel c;
    c.on = true;
    c.mode = 0;
    c.rate = rate;
    c.amplitude = amplitude;
    c.phase = phase;
    c.offset = offset;
    c.gain = gain;
    return c;
}

OutputChannel Square(double rate, double amplitude, double offset, double gain) {
    OutputChannel c = Sine(rate, amplitude, 0.0, offset, gain);
    c.mode = kWaveSquare;
    return c;
}

// The formula as written, one sin() per frame.
std::uint16_t Reference(const OutputChannel& c, double fs, double t) {
    if (!c.on) return 0;
    double phi = c.phase * kTwoPi / 360.0;
    if (c.mode == kWaveSquare) phi += 1e-6;
    double s = std::sin(kTwoPi * c.rate / fs * t + phi);
    if (c.mode == kWaveSquare) s = s > 0 ? 1.0 : -1.0;
    const double v = c.gain * c.amplitude * s + c.offset;
    if (v >= 65535) return 65535;
    if (v < 0) return 0;
    return static_cast<std::uint16_t>(v);
}

TEST(OutputCode, ClipsAndTruncates) {
    const struct {
        double v;
        std::uint16_t code;
    } cases[] = {
        {65535.0, 65535}, {65535.5, 65535}, {1e12, 65535}, {65534.999, 65534}, {32768.7, 32768},
        {1.9, 1},         {0.0, 0},         {-0.1, 0},     {-1e12, 0},        {NAN, 0},
        {INFINITY, 65535}, {-INFINITY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(OutputCode(c.v), c.code);
    }
}

TEST(SynthesizeFrames, MatchesTheFormulaOnEveryChannel) {
    OutputSettings s{};
    s[0] = Sine(37.0, 3.0);
    s[1] = Sine(1000.0, 9.5, 90.0, 32700.0, 3270.0);
    s[2] = Square(37.0, 3.0, 32768.0, 3276.8);
    s[3] = Sine(0.0, 2.0, 45.0);     // DC at sin(45 degrees)
    s[4] = Sine(12345.678, 1.0, -30.0);
    s[5] = Sine(5.0, 20.0);          // clips at both ends
    s[6] = Square(999.0, 11.0, 32768.0, 3276.8);  // clips
    s[7].on = false;
    const double fs = 125000.0;
    for (double t0 : {0.0, 12345.0, 4.0e8}) {
        SCOPED_TRACE(t0);
        const std::size_t frames = 5000;  // not a multiple of the exact-evaluation step
        std::vector<std::uint16_t> out(frames * 8, 0xAAAA);
        EXPECT_EQ(SynthesizeFrames(out.data(), frames, s, fs, t0), t0 + frames);
        int square_flips = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            for (int k = 0; k < 8; ++k) {
                const int want = Reference(s[k], fs, t0 + static_cast<double>(f));
                const int got = out[f * 8 + k];
                if (s[k].mode == kWaveSquare) {
                    // A square wave may flip a frame early or late only
                    // where the sine is within rounding of zero.
                    if (got != want) ++square_flips;
                } else {
                    // A sine's code differs by one at most, where the value
                    // falls within rounding of an integer.
                    ASSERT_LE(std::abs(got - want), 1) << "frame " << f << " channel " << k;
                }
            }
        }
        EXPECT_LE(square_flips, 2);
    }
}

TEST(SynthesizeFrames, SquareWaveLevelsStartPositive) {
    // 10 Hz at 1000 frames/s: 100 frames a period, the first 50 high.
    const double gain = 3000.0, amplitude = 2.5, offset = 30000.5;
    OutputSettings s{};
    s[4] = Square(10.0, amplitude, offset, gain);
    std::vector<std::uint16_t> out(300 * 8);
    SynthesizeFrames(out.data(), 300, s, 1000.0, 0.0);
    const std::uint16_t high = static_cast<std::uint16_t>(gain * amplitude + offset);  // 37500
    const std::uint16_t low = static_cast<std::uint16_t>(-gain * amplitude + offset);  // 22500
    EXPECT_EQ(high, 37500);
    EXPECT_EQ(low, 22500);
    for (int f = 0; f < 300; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(out[f * 8 + 4], (f % 100) < 50 ? high : low);
    }
}

TEST(SynthesizeFrames, ChannelsThatAreOffGiveCodeZero) {
    OutputSettings s{};
    for (int k = 0; k < 8; ++k) s[k] = k % 2 ? Square(50.0, 1.0, 40000.0, 100.0) : Sine(50.0, 1.0);
    for (int k : {0, 3, 7}) s[k].on = false;
    std::vector<std::uint16_t> out(64 * 8, 0xFFFF);
    SynthesizeFrames(out.data(), 64, s, 1000.0, 0.0);
    std::vector<std::int16_t> samples(64 * 2, 1234);
    std::vector<std::uint16_t> file(64 * 8, 0xFFFF);
    CopyFileFrames(file.data(), 64, s, samples.data(), 64, 2);
    for (int f = 0; f < 64; ++f) {
        for (int k : {0, 3, 7}) {
            EXPECT_EQ(out[f * 8 + k], 0) << "sine, frame " << f << " channel " << k;
            EXPECT_EQ(file[f * 8 + k], 0) << "file, frame " << f << " channel " << k;
        }
        EXPECT_NE(out[f * 8 + 1], 0);
        EXPECT_EQ(file[f * 8 + 1], 1234 + 32768);
    }
}

TEST(SynthesizeFrames, ClipsAtBothEnds) {
    OutputSettings s{};
    s[0] = Square(10.0, 10.0, 32768.0, 6553.6);  // +-65536 codes around the middle
    s[1] = Sine(0.0, 1.0, 90.0, 70000.0, 1.0);   // DC above the top
    s[2] = Sine(0.0, 1.0, 90.0, -5.0, 1.0);      // DC below 0
    std::vector<std::uint16_t> out(100 * 8);
    SynthesizeFrames(out.data(), 100, s, 1000.0, 0.0);
    for (int f = 0; f < 100; ++f) {
        EXPECT_EQ(out[f * 8 + 0], f < 50 ? 65535 : 0) << f;
        EXPECT_EQ(out[f * 8 + 1], 65535);
        EXPECT_EQ(out[f * 8 + 2], 0);
    }
}

TEST(CopyFileFrames, OffsetCodesIdleCodeForMissingChannelsAndFrames) {
    OutputSettings s{};
    for (auto& c : s) c.on = true;
    s[6].on = false;
    // Three channels, two frames from the file, four frames filled.
    const std::vector<std::int16_t> samples = {-32768, 0, 32767, 1, -1, 100};
    std::vector<std::uint16_t> out(4 * 8, 0xAAAA);
    CopyFileFrames(out.data(), 4, s, samples.data(), 2, 3);
    const std::uint16_t want[4][8] = {
        {0, 32768, 65535, 32767, 32767, 32767, 0, 32767},
        {32769, 32767, 32868, 32767, 32767, 32767, 0, 32767},
        {32767, 32767, 32767, 32767, 32767, 32767, 0, 32767},
        {32767, 32767, 32767, 32767, 32767, 32767, 0, 32767},
    };
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(out[f * 8 + k], want[f][k]) << f << "," << k;
}

TEST(SettingsFromRecords, ReadsTheDocumentedFields) {
    std::vector<ChannelRecord> recs(8);
    std::memset(static_cast<void*>(recs.data()), 0, recs.size() * sizeof(ChannelRecord));
    recs[2].flags = WithOutMode(kFlagOutOn, 1);
    recs[2].rate = 37.0;
    recs[2].phys_coef[0] = 3.0;
    recs[2].phys_coef[1] = 90.0;
    recs[2].cal[0][0] = 32700.0;
    recs[2].cal[0][1] = 3280.0;
    recs[3].flags = WithOutMode(0, 3);  // -1: a sine, and off
    const OutputSettings s = SettingsFromRecords(recs.data());
    EXPECT_TRUE(s[2].on);
    EXPECT_EQ(s[2].mode, 1);
    EXPECT_EQ(s[2].rate, 37.0);
    EXPECT_EQ(s[2].amplitude, 3.0);
    EXPECT_EQ(s[2].phase, 90.0);
    EXPECT_EQ(s[2].offset, 32700.0);
    EXPECT_EQ(s[2].gain, 3280.0);
    EXPECT_FALSE(s[3].on);
    EXPECT_EQ(s[3].mode, -1);
}

}  // namespace
}  // namespace ostrel
