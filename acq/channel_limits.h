// Limits (alarms) per channel: a low and a high limit in the unit the live
// values show the channel in (either may be absent), checked at each
// display refresh against the refresh's value. Leaving the band (below the
// low limit or above the high one) and coming back into it are the changes
// a watch reports; a value that stays out makes no new change. A value on
// a limit is within.
//
// No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/channel_table.h"

namespace ostrel {

struct DisplayFrame;

struct ChannelLimit {
    double low = std::numeric_limits<double>::quiet_NaN();   // NaN: none
    double high = std::numeric_limits<double>::quiet_NaN();  // NaN: none
    bool Any() const { return low == low || high == high; }
};
using ChannelLimits = std::array<std::array<ChannelLimit, kChannels>, kModules>;

enum class LimitSide : std::uint8_t { kWithin = 0, kLow, kHigh };

// Where `value` lies against the limit (a value that is not a number:
// within, since it says nothing).
LimitSide ClassifyLimit(const ChannelLimit& limit, double value);

struct LimitChange {
    int module = 0, channel = 0;
    LimitSide side = LimitSide::kWithin;  // now
    LimitSide was = LimitSide::kWithin;
    double value = 0;
    ChannelLimit limit;
};

// "m0c1 1.3 V above its high limit 1.2 V", "m0c1 0.9 V below its low limit
// 1 V", "m0c1 back within its limits (1.25 V)".
std::string LimitChangeText(const LimitChange& change, const std::string& unit);

class LimitWatch {
  public:
    // The changes of side since the last check, of every channel with a
    // limit that the frame holds a value of, in module and channel order.
    std::vector<LimitChange> Check(const ChannelLimits& limits, const DisplayFrame& frame);
    LimitSide Side(int module, int channel) const;
    // Every channel within again (a new run).
    void Reset();
    // The channel within again, so that the next check reports where it
    // lies anew (its limits were changed).
    void Forget(int module, int channel);

  private:
    LimitSide side_[kModules][kChannels] = {};
};

}  // namespace ostrel
