// ostrel-record's command line, its exit codes and the live-values CSV
// text. Pure functions: no crate, no files.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "config/channel_table.h"

namespace ostrel::record {

// Exit status of ostrel-record.
inline constexpr int kExitOk = 0;          // the run ended as asked, nothing lost
inline constexpr int kExitNoCrate = 1;     // no data server could be started, or no crate answered
inline constexpr int kExitUsage = 2;       // bad arguments
inline constexpr int kExitLost = 3;        // the run lost samples (sample ring overrun)
inline constexpr int kExitWrite = 4;       // the recording could not be created or written
inline constexpr int kExitNothingRun = 5;  // no module takes part in a run
inline constexpr int kExitCrateLost = 6;   // the data server stopped answering during the run
inline constexpr int kExitInUse = 7;       // another live program controls the crate
inline constexpr int kExitStalled = 8;     // a module's data stopped while the data server went on
inline constexpr int kExitNoTrigger = 9;   // --trigger: no trigger came before --duration ended

extern const char* const kUsage;

// Channel of the crate: bit module * 32 + channel.
using ChannelSet = std::bitset<kModules * kChannels>;

struct Options {
    int unit = 0;                      // crate unit 0..3
    std::string settings;              // settings file; empty: the application's per-crate name
    std::optional<double> duration;    // seconds from the first data; none: until a signal
    std::string output_dir;            // folder of the recording; empty: the current folder
    double interval = 0.0;             // live-values interval in seconds; 0: none
    std::optional<ChannelSet> record;  // channels to record instead of the settings' marks
    // A recording that a condition starts: "m<M>c<C>:rising|falling|either:LEVEL",
    // the seconds kept before and after it, and how many files to make.
    std::optional<std::string> trigger;
    double pre = 0.0;
    double post = 1.0;
    int count = 1;
    // "mqtt://HOST[:PORT][/PREFIX]": publish the live values, state and
    // events to that broker.
    std::optional<std::string> mqtt;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

// Parses argv[1..argc-1]. Options: -u/--unit N, -s/--settings FILE,
// -d/--duration SECONDS, -o/--output-dir DIR, -i/--interval SECONDS,
// -r/--record LIST, --trigger SPEC, --pre SECONDS, --post SECONDS,
// --count N, -h/--help, --version; "--name=value" and "-xVALUE"
// forms are accepted too.
ParseResult ParseOptions(int argc, const char* const* argv);

// "m0c1,m2c0": a comma-separated list of m<M>c<C> names (module 0..7,
// channel 0..31), or "none". Empty optional when the text is not one.
std::optional<ChannelSet> ParseChannelList(std::string_view text);

// "m<M>c<C>".
std::string ChannelName(int module, int channel);

// The header cell of a live-values column: "m<M>c<C> [<unit>]", the unit
// of the value the live display shows with its prefix ("mA" for a value
// calibrated in mA; "/s" appended for a change per second; "[]" for raw
// codes).
std::string ColumnHeader(int module, int channel, const ChannelRecord& rec);

}  // namespace ostrel::record
