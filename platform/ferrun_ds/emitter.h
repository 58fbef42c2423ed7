// One scan position of a running module: produces the converter code of its
// channel's input, sample after sample, at the channel's rate. The hot path
// of the generator; no allocation, no locking.
#pragma once

#include <cmath>
#include <cstdint>

namespace ostrel::ferrun {

enum class Wave : std::uint8_t {
    kFixed,      // a constant code (constant input, no noise)
    kConst,      // constant input plus noise
    kSine,       // base + amp * sin, by a rotating phasor
    kSquare,     // base + amp for the first half of each cycle, base - amp for the second
    kPulse,      // high for the first `duty` of each cycle, else 0
    kCount,      // Lumbo counters: whole cycles since the previous sample
    kLoopback,   // an output module channel, looked up by the sample's time
    kRelay,      // high while a relay is closed
};

// Gaussian numbers from a fixed table (mean exactly 0, rms exactly 1),
// indexed by a xorshift generator.
double GaussFromTable(std::uint32_t* rng);

struct Emitter {
    Wave wave = Wave::kFixed;
    std::uint8_t shift = 0;  // 0: one word; else a two-word sample split at this shift
    bool threshold = false;  // logic input: code 1 when the input is at least kLogicHigh
    std::uint16_t tag0 = 0;  // tag of the (first) word
    std::uint16_t tag1 = 0;  // tag of the second word of a two-word sample
    std::uint32_t fixed_code = 0;
    std::uint32_t max_code = 0;
    double scale = 0.0;  // codes per input unit
    double bias = 0.0;   // code of input 0
    double base = 0.0;
    double amp = 0.0;
    double high = 0.0;
    double noise = 0.0;  // rms, input units
    std::uint32_t rng = 1;
    double c = 1.0, s = 0.0;    // phasor (cos, sin) of the current sample
    double cr = 1.0, sr = 0.0;  // rotation per sample
    double phase = 0.0;         // cycles: [0, 1) for square and pulse, unbounded for counts
    double dphase = 0.0;        // cycles per sample
    double duty = 0.5;
    double count_prev = 0.0;
    int ref = 0;  // loopback: output channel; relay: relay bit
    const std::uint8_t* relays = nullptr;

    static constexpr double kLogicHigh = 1.4;  // volts

    std::uint32_t ToCode(double v) const {
        if (threshold) return v >= kLogicHigh ? 1u : 0u;
        const double y = v * scale + bias + 0.5;
        if (!(y > 0.0)) return 0;
        if (y >= static_cast<double>(max_code)) return max_code;
        return static_cast<std::uint32_t>(y);
    }

    // The input of this sample, and the step to the next. `loopback_volts`
    // is used only by kLoopback.
    double NextValue(double loopback_volts) {
        double v;
        switch (wave) {
            case Wave::kSine: {
                v = base + amp * s;
                const double nc = c * cr - s * sr;
                s = s * cr + c * sr;
                c = nc;
                break;
            }
            case Wave::kSquare:
                v = base + (phase < 0.5 ? amp : -amp);
                phase += dphase;
                phase -= std::floor(phase);
                break;
            case Wave::kPulse:
                v = phase < duty ? high : 0.0;
                phase += dphase;
                phase -= std::floor(phase);
                break;
            case Wave::kCount: {
                // The display sums these into a running count (wrapping at
                // 10000) or the difference of two channels' counts.
                const double k = std::floor(phase);
                v = k - count_prev;
                count_prev = k;
                phase += dphase;
                break;
            }
            case Wave::kLoopback:
                v = loopback_volts;
                break;
            case Wave::kRelay:
                v = ((*relays >> ref) & 1u) != 0 ? high : 0.0;
                break;
            default:
                v = base;
                break;
        }
        if (noise > 0.0) v += noise * GaussFromTable(&rng);
        return v;
    }

    std::uint32_t NextCode(double loopback_volts) {
        if (wave == Wave::kFixed) return fixed_code;
        return ToCode(NextValue(loopback_volts));
    }

    // Keeps the phasor on the unit circle; called between passes.
    void Renormalise() {
        if (wave != Wave::kSine) return;
        const double r = 1.0 / std::sqrt(c * c + s * s);
        c *= r;
        s *= r;
    }
};

}  // namespace ostrel::ferrun
