/*
 * Sorts a channel's live value into below, within or above its band and reports the crossings.
 * LimitWatch keeps the last side per channel; Check compares a refreshed frame against it, returns
 * the differences and stores the new sides, so a second check of the same frame gives nothing.
 * LimitChangeText then words one such change.
 */
#include "acq/channel_limits.h"

#include <cstdio>

#include "acq/live_display.h"

namespace ostrel {

LimitSide ClassifyLimit(const ChannelLimit& limit, double value) {
    // NaN is unequal to itself; the same test below skips an absent limit.
    if (value != value) return LimitSide::kWithin;
    // Low is tested first and wins if the limits are crossed: low 5, high 1, value 3 gives kLow.
    if (limit.low == limit.low && value < limit.low) return LimitSide::kLow;
    if (limit.high == limit.high && value > limit.high) return LimitSide::kHigh;
    return LimitSide::kWithin;
}

std::string LimitChangeText(const LimitChange& c, const std::string& unit) {
    const std::string u = unit.empty() ? "" : " " + unit;
    char text[160];
    switch (c.side) {
        case LimitSide::kHigh:
            std::snprintf(text, sizeof text, "m%dc%d %.6g%s above its high limit %.6g%s", c.module,
                          c.channel, c.value, u.c_str(), c.limit.high, u.c_str());
            break;
        case LimitSide::kLow:
            std::snprintf(text, sizeof text, "m%dc%d %.6g%s below its low limit %.6g%s", c.module,
                          c.channel, c.value, u.c_str(), c.limit.low, u.c_str());
            break;
        case LimitSide::kWithin:
            std::snprintf(text, sizeof text, "m%dc%d back within its limits (%.6g%s)", c.module,
                          c.channel, c.value, u.c_str());
            break;
    }
    return text;
}

std::vector<LimitChange> LimitWatch::Check(const ChannelLimits& limits, const DisplayFrame& frame) {
    std::vector<LimitChange> changes;
    for (int m = 0; m < kModules; ++m)
        for (int k = 0; k < kChannels; ++k) {
            const ChannelLimit& l = limits[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)];
            LimitSide& side = side_[m][k];
            if (!l.Any()) {
                side = LimitSide::kWithin;  // a limit taken away: nothing to report
                continue;
            }
            // No new value keeps the stored side, so a gap in the samples is no return to the
            // band.
            if (!frame.value_set[m][k]) continue;
            const double v = frame.value[m][k];
            // ClassifyLimit would call NaN within, which would report a false return.
            if (v != v) continue;
            const LimitSide now = ClassifyLimit(l, v);
            // With high 1.2, the values 1.3, 1.4, 1.2 give kHigh, nothing, kWithin.
            if (now == side) continue;
            changes.push_back({m, k, now, side, v, l});
            side = now;
        }
    return changes;
}

LimitSide LimitWatch::Side(int module, int channel) const {
    if (module < 0 || module >= kModules || channel < 0 || channel >= kChannels) return LimitSide::kWithin;
    return side_[module][channel];
}

void LimitWatch::Forget(int module, int channel) {
    if (module < 0 || module >= kModules || channel < 0 || channel >= kChannels) return;
    // A channel still outside is reported again at the next check; one now inside gives no change.
    side_[module][channel] = LimitSide::kWithin;
}

void LimitWatch::Reset() {
    for (auto& row : side_)
        for (LimitSide& s : row) s = LimitSide::kWithin;
}

}  // namespace ostrel
