// The JSON payloads of the lab's topics (lab/lab_publisher.h). Every value
// is in the unit the live values show it in, prefix included, as
// `ostrel-record -i` prints them.
//
//   birth  {"serial":"FR17-4410","program":"ostrel-record","time":"…",
//           "channels":[{"name":"m0c1","module":0,"channel":1,"kind":"Alvo",
//                        "unit":"V","view":"calibrated","rate":1000.0,
//                        "range":[-10.0,10.0],"limits":[null,1.2]}, …]}
//          ("limits" [low, high] only for a channel with a limit; null: none)
//   data   {"time":12.5,"run":"running","recording":{"on":true,"file":"…"},
//           "lost":0,"values":{"m0c1":1.25, …}}
//   event  {"time":12.5,"event":"overrun","text":"…"}
//
// No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "acq/channel_limits.h"
#include "acq/live_display.h"
#include "config/channel_table.h"

namespace ostrel {

// The channels that are on (and shown) in modules that take part, with
// each module's kind name (kinds[m]).
std::string BirthPayload(const ConfigState& cfg, int visible, const std::string& serial,
                         const std::string& program, const std::array<std::string, kModules>& kinds,
                         const bool (&takes_part)[kModules], const ChannelLimits* limits = nullptr);

struct DataState {
    double time = 0;          // seconds of the run
    bool running = false;
    bool recording = false;
    std::string file;         // the recording's file, when recording
    std::uint64_t lost = 0;   // samples lost this run
};
// One display refresh's values of the birth's channels.
std::string DataPayload(const ConfigState& cfg, int visible, const DisplayFrame& frame,
                        const DataState& state, const bool (&takes_part)[kModules]);

std::string EventPayload(double time, const std::string& event, const std::string& text);

// A limit crossed or come back into: {"time":…,"event":"limit","text":"m0c1 1.3 V above its high
// limit 1.2 V","channel":"m0c1","side":"high","value":1.3}, side "low", "high" or "within".
std::string LimitEventPayload(double time, const LimitChange& change, const std::string& unit);

// The unit of the channel as the live values show it (the birth's "unit").
std::string LiveUnit(const ChannelRecord& r);

}  // namespace ostrel
