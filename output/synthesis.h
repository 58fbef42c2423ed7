// Output synthesis: the codes the output module plays, computed into plain
// arrays of frames. A frame is 8 unsigned 16-bit codes, output channel 0
// first; the module turns a code into a voltage with its calibration
// (code = volts * gain + offset).
//
// Pure functions over their arguments; no state, no I/O, no allocation.
// Safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/channel_table.h"

namespace ostrel {

inline constexpr int kOutputChannels = 8;
// Code of a channel whose out_on flag is clear.
inline constexpr std::uint16_t kOutputOffCode = 0;
// Code of an enabled channel that has no file sample to play (the file has
// fewer channels, or it has ended).
inline constexpr std::uint16_t kOutputIdleCode = 32767;
// Offset between a file's signed 16-bit sample and its code.
inline constexpr std::int32_t kFileSampleOffset = 32768;
// Waveform value (out_mode) of a square wave; any other value is a sine.
inline constexpr int kWaveSquare = 1;

// One output channel's settings as the synthesis reads them.
struct OutputChannel {
    bool on = false;         // out_on
    int mode = 0;            // out_mode, -2..1
    double rate = 0.0;       // sine frequency, Hz
    double amplitude = 0.0;  // phys_coef[0], physical units (volts)
    double phase = 0.0;      // phys_coef[1], degrees
    double offset = 0.0;     // calibration row 0: code at 0 V
    double gain = 0.0;       // calibration row 0: codes per volt
};
using OutputSettings = std::array<OutputChannel, kOutputChannels>;

// The settings of output channels 0..7 from the output module's records
// (`records` points at the module's channel 0).
OutputSettings SettingsFromRecords(const ChannelRecord* records);

// A computed value as a code: 65535 at or above 65535, 0 below 0 (and for
// NaN), otherwise truncated toward zero.
constexpr std::uint16_t OutputCode(double v) {
    if (v >= 65535.0) return 65535;
    if (v >= 0.0) return static_cast<std::uint16_t>(v);
    return 0;
}

// Fills `frames` frames at `dest` with the synthesized waves, the first
// frame at time `t` (in frames since the output started); returns the time
// after the last frame, t + frames. `fs` is the per-channel output rate in
// frames per second. Channel k: code 0 when off, else
//   s = sin(2 pi rate_k / fs * t + phase_k * 2 pi / 360)   (square: +1 when s > 0, else -1,
//                                                             the phase nudged by 1e-6 rad)
//   code = OutputCode(gain_k * amplitude_k * s + offset_k).
// The sine is stepped by rotation between exact evaluations every few
// frames; a code may differ by one from a sin() per frame where the value
// falls within about 1e-9 of an integer.
double SynthesizeFrames(std::uint16_t* dest, std::size_t frames, const OutputSettings& settings,
                        double fs, double t);

// Fills `frames` frames at `dest` from a file's interleaved samples:
// `samples` holds `file_frames` frames of `file_channels` samples (only the
// first min(frames, file_frames) are used). Channel k: 0 when off; 32767
// when k >= file_channels or the frame is beyond the file's frames;
// otherwise sample + 32768. Neither calibration, amplitude nor phase apply.
void CopyFileFrames(std::uint16_t* dest, std::size_t frames, const OutputSettings& settings,
                    const std::int16_t* samples, std::size_t file_frames, int file_channels);

}  // namespace ostrel
