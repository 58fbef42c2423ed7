/*
 * Computes interleaved frames of output codes, either from wave settings or from file samples.
 * SettingsFromRecords copies what is needed out of the channel records, so the two fill functions
 * never touch the table. SynthesizeFrames works through blocks of frames, one channel at a time,
 * and returns the time to pass to the next call; passing it on keeps the waves continuous across
 * buffers. CopyFileFrames fills the same layout from a file.
 */
#include "output/synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel {

namespace {

// Frames between exact sine evaluations. Rotation drifts by about one
// rounding error per step, so 32 steps stay far below a code.
constexpr std::size_t kExactEvery = 32;

// Square-wave phase nudge: a square wave starts at its positive level.
constexpr double kSquareNudge = 1e-6;

}  // namespace

OutputSettings SettingsFromRecords(const ChannelRecord* records) {
    OutputSettings s{};
    for (int k = 0; k < kOutputChannels; ++k) {
        const ChannelRecord& r = records[k];
        OutputChannel& c = s[k];
        c.on = (r.flags & kFlagOutOn) != 0;
        c.mode = OutMode(r.flags);
        c.rate = r.rate;
        c.amplitude = r.phys_coef[0];
        c.phase = r.phys_coef[1];
        // The calibration row holds the offset first and the gain second. `records` must reach at
        // least eight entries.
        c.offset = r.cal[0][0];
        c.gain = r.cal[0][1];
    }
    return s;
}

double SynthesizeFrames(std::uint16_t* dest, std::size_t frames, const OutputSettings& settings,
                        double fs, double t) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    struct Wave {
        bool on;
        bool square;
        double omega;  // radians per frame
        double phi;    // radians at t = 0
        double cos_w, sin_w;
        double scale;  // gain * amplitude
        double offset;
    };
    std::array<Wave, kOutputChannels> w{};
    for (int k = 0; k < kOutputChannels; ++k) {
        const OutputChannel& c = settings[k];
        Wave& x = w[k];
        x.on = c.on;
        x.square = c.mode == kWaveSquare;
        // At 1000 Hz and fs 8000 this is pi/4, a period of 8 frames. fs must not be 0.
        x.omega = kTwoPi * c.rate / fs;
        x.phi = c.phase * kTwoPi / 360.0;
        // With phase 0 at t = 0 the sine is exactly 0, which fails the s > 0.0 test below and
        // would start the wave on its -1 side.
        if (x.square) x.phi += kSquareNudge;
        x.cos_w = std::cos(x.omega);
        x.sin_w = std::sin(x.omega);
        x.scale = c.gain * c.amplitude;
        x.offset = c.offset;
    }

    for (std::size_t f0 = 0; f0 < frames; f0 += kExactEvery) {
        // The last block may be short: 70 frames are done as 32, 32 and 6.
        const std::size_t n = std::min(kExactEvery, frames - f0);
        // Each block restarts from absolute time, so rotation error cannot build up from one block
        // to the next.
        const double t0 = t + static_cast<double>(f0);
        std::uint16_t* block = dest + f0 * kOutputChannels;
        for (int k = 0; k < kOutputChannels; ++k) {
            const Wave& x = w[k];
            std::uint16_t* out = block + k;
            // Off writes code 0 and bypasses the offset, unlike amplitude 0, which gives the code
            // for 0 V. As phase comes from t0, a channel switched on later is still in step with
            // the others.
            if (!x.on) {
                for (std::size_t i = 0; i < n; ++i) out[i * kOutputChannels] = kOutputOffCode;
                continue;
            }
            const double arg = x.omega * t0 + x.phi;
            double s = std::sin(arg);
            double c = std::cos(arg);
            if (x.square) {
                for (std::size_t i = 0; i < n; ++i) {
                    // With gain 3200, amplitude 5 and offset 32768 the two levels are 48768 and
                    // 16768.
                    out[i * kOutputChannels] = OutputCode(x.scale * (s > 0.0 ? 1.0 : -1.0) + x.offset);
                    // Angle addition advances sine and cosine by one frame. The new sine waits in
                    // s1 because the cosine update still needs the old one.
                    const double s1 = s * x.cos_w + c * x.sin_w;
                    c = c * x.cos_w - s * x.sin_w;
                    s = s1;
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    out[i * kOutputChannels] = OutputCode(x.scale * s + x.offset);
                    const double s1 = s * x.cos_w + c * x.sin_w;
                    c = c * x.cos_w - s * x.sin_w;
                    s = s1;
                }
            }
        }
    }
    // Whole frame counts stay exact in a double up to 2^53.
    return t + static_cast<double>(frames);
}

void CopyFileFrames(std::uint16_t* dest, std::size_t frames, const OutputSettings& settings,
                    const std::int16_t* samples, std::size_t file_frames, int file_channels) {
    const std::size_t n = std::min(frames, file_frames);
    // The stride is the file's own channel count, so a 10-channel file plays its first 8 and skips
    // two. With a count of 0 or below, every enabled channel takes the idle branch and no sample
    // is read.
    const std::size_t stride = file_channels > 0 ? static_cast<std::size_t>(file_channels) : 0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::uint16_t* out = dest + f * kOutputChannels;
        const std::int16_t* in = f < n ? samples + f * stride : nullptr;
        for (int k = 0; k < kOutputChannels; ++k) {
            if (!settings[k].on) {
                out[k] = kOutputOffCode;
            } else if (in == nullptr || k >= file_channels) {
                out[k] = kOutputIdleCode;
            } else {
                // Maps -32768 to 0, 0 to 32768 and 32767 to 65535, so the cast loses nothing.
                out[k] = static_cast<std::uint16_t>(in[k] + kFileSampleOffset);
            }
        }
    }
}

}  // namespace ostrel
