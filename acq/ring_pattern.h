// How a crate's samples come: a module's scan, over and over, so that a
// stretch of the ring often holds its tags in a short repeating pattern
// (a two-channel module at full rate: 0, 1, 0, 1, ...). A consumer that
// finds a block's tags repeating may take the block per place of the
// pattern instead of per sample; every consumer that does checks the whole
// block first and falls back to its per-sample path when the tags do not
// repeat.
#pragma once

#include <cstdint>

namespace ostrel {

// The periods a block is taken by: divisors of 16, so that 16 lanes hold
// whole periods.
inline constexpr int kPatternLanes = 16;

// The shortest period P in {1, 2, 4, 8, 16} with which the tag words of the
// `samples` samples at `words` (tag word, value word, ...) repeat, the
// whole tag word compared (its high byte too); 0 when none does. `samples`
// must be a multiple of 16.
inline int TagPeriod(const std::uint16_t* words, int samples) {
    for (int period = 1; period <= kPatternLanes; period *= 2) {
        if (words[2 * period] != words[0]) continue;
        unsigned diff = 0;
        const int span = 2 * (samples - period);
        for (int j = 0; j < span; j += 2) diff |= words[j] ^ words[j + 2 * period];
        if (diff == 0) return period;
    }
    return 0;
}

}  // namespace ostrel
