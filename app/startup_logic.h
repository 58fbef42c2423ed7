// The decisions of start-up that need no panel and no crate: the command
// line, the single-shot memory budget, the settings file name, the command
// lines of the processes it launches and the window titles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr int kVersionMajor = 3;
inline constexpr int kVersionMinor = 17;

struct CommandLine {
    int exit_code = 0;       // 0: go on; -1 or -2: print `message` and exit
    std::string message;     // text for standard output when exit_code != 0 or `help`
    bool help = false;       // "-h" or "--help": print `message` (the usage) and exit 0
    int unit_number = 0;     // 0..3, from "-u%d"
    int instance_count = 0;  // 0..4, from "-m%d"
    // One of several copies side by side (-m, or -u with --side-by-side, as
    // -m starts its copies): the windows keep the unit's full offset.
    bool side_by_side = false;
    // "--review FILE": only a review window for the file, no crate and no
    // data server.
    std::string review_path;
    // "--mqtt URL" after the other options: publish to that broker.
    std::string mqtt;
};

// At most one option, "-u%d" (optionally followed by "--side-by-side") or
// "-m%d" (read as scanf reads them), "--review FILE", or "-h" / "--help"
// for the usage; any of the first two (or none) may be followed by
// "--mqtt URL".
CommandLine ParseCommandLine(int argc, const char* const* argv);

// What `ostrel --help` prints: the options and what they do.
std::string UsageText();

// The largest power of two not above 1 GiB whose double fits in
// physical memory plus a quarter; 0 when the memory size is unknown.
std::int64_t SingleShotBudget(std::optional<std::uint64_t> physical_bytes);

// The serial number as it may appear in a file name: characters other than
// letters, digits, '-' and '_' become '_', so crate text can never name a
// path outside the working folder.
std::string SafeSerial(std::string_view serial);

// "Ostrel.ini" without a crate, else "Ostrel-<serial>.ini".
std::string SettingsFileName(std::optional<std::string_view> serial);
// "Coeff-<serial>.txt".
std::string CoeffFileName(std::string_view serial);

// Argument vectors of the processes start-up launches: the data server
// {<exe_dir>/ferrun_ds, "-p3", "-u<unit>", "--owner=<owner_pid>"} (it ends
// by itself once the launching process is gone and no client is attached)
// and the further instances {argv0, "-u<k>", "--side-by-side"} for
// k = 1 .. instance_count - 1.
std::vector<std::string> ServerCommandLine(const std::string& exe_dir, int unit_number,
                                           int owner_pid);
std::vector<std::vector<std::string>> InstanceCommandLines(const std::string& argv0,
                                                           int instance_count);

// "Ostrel v3.17", and with a crate "Ostrel v3.17        Ferrun <serial>".
std::string MainTitle(std::optional<std::string_view> serial);

}  // namespace ostrel
