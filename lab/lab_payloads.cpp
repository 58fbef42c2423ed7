/*
 * Turns the channel table, the latest display values and single events into JSON texts. The birth
 * payload describes the shown channels, and the data payload then carries bare numbers keyed by
 * the same channel names. Both pick channels through one shared filter, so their names match as
 * long as the caller passes the same table, visible count and module flags to both. Nothing is
 * kept between calls.
 */
#include "lab/lab_payloads.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "acq/conversion.h"
#include "acq/recording_file.h"

namespace ostrel {

namespace {

using json = nlohmann::json;

// Module 1, channel 14 gives "m1c14". Birth, data and limit events all use this text, so a change
// here must suit all three.
std::string Name(int m, int c) {
    char name[16];
    std::snprintf(name, sizeof name, "m%dc%d", m, c);
    return name;
}

// The channels a refresh shows: on, an input of its own, in a module that
// takes part.
template <class F>
void EachChannel(const ConfigState& cfg, int visible, const bool (&takes_part)[kModules], F f) {
    for (int m = 0; m < kModules; ++m) {
        if (!takes_part[m]) continue;
        // Both bounds are needed: `visible` comes from the caller, and kChannels keeps the index
        // inside the table.
        for (int k = 0; k < visible && k < kChannels; ++k) {
            const ChannelRecord& r = cfg.table[m][k];
            if (!(r.flags & kFlagOn) || !IsLogicalChannel(cfg.table[m], k)) continue;
            f(m, k, r);
        }
    }
}

}  // namespace

std::string BirthPayload(const ConfigState& cfg, int visible, const std::string& serial,
                         const std::string& program, const std::array<std::string, kModules>& kinds,
                         const bool (&takes_part)[kModules], const ChannelLimits* limits) {
    // Starts as an array so that no shown channels gives [] and not null.
    json channels = json::array();
    EachChannel(cfg, visible, takes_part, [&](int m, int k, const ChannelRecord& r) {
        // An index outside the table falls back to range 0, as in LiveUnit, so the limits and the
        // unit describe the same range.
        const int range = r.range >= 0 && r.range < kMaxRanges ? r.range : 0;
        json c;
        c["name"] = Name(m, k);
        c["module"] = m;
        c["channel"] = k;
        c["kind"] = kinds[static_cast<std::size_t>(m)];
        c["unit"] = LiveUnit(r);
        c["view"] = r.conversion == kConversionRaw          ? "raw"
                    : r.conversion == kConversionCalibrated ? "calibrated"
                                                            : "physical";
        c["rate"] = r.rate;
        c["range"] = {r.range_low[range], r.range_high[range]};
        if (limits) {
            const ChannelLimit& l = (*limits)[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)];
            // Only NaN differs from itself, so an unset side becomes null: low NaN with high 5
            // gives [null,5.0].
            auto side = [](double v) { return v == v ? json(v) : json(nullptr); };
            if (l.Any()) c["limits"] = {side(l.low), side(l.high)};
        }
        channels.push_back(c);
    });
    json birth;
    birth["serial"] = serial;
    birth["program"] = program;
    birth["channels"] = channels;
    return birth.dump();
}

std::string DataPayload(const ConfigState& cfg, int visible, const DisplayFrame& frame,
                        const DataState& state, const bool (&takes_part)[kModules]) {
    json values = json::object();
    EachChannel(cfg, visible, takes_part, [&](int m, int k, const ChannelRecord&) {
        // A channel without a finite value is left out, so a reader must accept missing keys.
        if (frame.value_set[m][k] && std::isfinite(frame.value[m][k]))
            values[Name(m, k)] = frame.value[m][k];
    });
    json d;
    d["time"] = state.time;
    d["run"] = state.running ? "running" : "stopped";
    // Each inner pair begins with a string, which makes the JSON library build an object here, not
    // an array.
    d["recording"] = {{"on", state.recording}, {"file", state.file}};
    d["lost"] = state.lost;
    d["values"] = values;
    return d.dump();
}

std::string LiveUnit(const ChannelRecord& r) {
    const int range = r.range >= 0 && r.range < kMaxRanges ? r.range : 0;
    std::string unit = ValueUnitText(r.conversion, r.unit, r.phys_unit, r.range_scale[range]);
    // Added after the prefix and unit are settled: "mV" becomes "mV/s".
    if (r.flags & kFlagPerSecond) unit += "/s";
    return unit;
}

std::string LimitEventPayload(double time, const LimitChange& change, const std::string& unit) {
    json e;
    e["time"] = time;
    e["event"] = "limit";
    e["text"] = LimitChangeText(change, unit);
    e["channel"] = Name(change.module, change.channel);
    // Any side other than high or low reads as "within".
    e["side"] = change.side == LimitSide::kHigh ? "high" : change.side == LimitSide::kLow ? "low" : "within";
    e["value"] = change.value;
    return e.dump();
}

std::string EventPayload(double time, const std::string& event, const std::string& text) {
    json e;
    e["time"] = time;
    e["event"] = event;
    e["text"] = text;
    return e.dump();
}

}  // namespace ostrel
