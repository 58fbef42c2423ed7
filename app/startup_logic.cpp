/*
 * Turns the argument vector into a CommandLine, and derives the memory budget, file names, child
 * argument vectors and title from plain values, keeping no state between calls. ParseCommandLine
 * prints nothing itself: a refusal or the help text travels back in exit_code, help and message
 * for the caller to act on. The "-u<k> --side-by-side" pair that InstanceCommandLines writes is
 * the form ParseCommandLine accepts, so the two must change together. Both serial-based file names
 * go through SafeSerial, while the title shows the serial unaltered.
 */
#include "app/startup_logic.h"

#include <cstdio>
#include <cstring>

namespace ostrel {

std::string UsageText() {
    return "Usage: ostrel [-u<unit> [--side-by-side] | -m<count> | --review FILE | -h]\n"
           "              [--mqtt mqtt://HOST[:PORT][/PREFIX]]\n"
           "Data acquisition on a Ferrun crate (or its simulation, ferrun_ds).\n"
           "\n"
           "  -u0 .. -u3   run on crate unit 0 .. 3 (default 0); the windows of\n"
           "               unit N open 40 pixels per unit further right and down,\n"
           "               as far as the screen has room for them\n"
           "  --side-by-side  with -u: this copy is one of several side by side,\n"
           "               its windows keep their 40 pixels per unit even where the\n"
           "               main window then runs past the screen's edges (what -m\n"
           "               gives the copies it starts)\n"
           "  -m0 .. -m4   run units 0 .. count-1 side by side: this copy runs\n"
           "               unit 0 and starts one more copy for each further unit\n"
           "  --review FILE  open FILE (a recording, or a single-shot file) in a\n"
           "               review window, with no crate and no data server: every\n"
           "               channel as a lane, zoom and pan to single samples,\n"
           "               cursors and statistics; the main window's \"Review\n"
           "               recording…\" button does the same beside a run\n"
           "  --mqtt URL   publish the crate's live values, state and events to the\n"
           "               MQTT broker mqtt://HOST[:PORT][/PREFIX] (as ostrel-record\n"
           "               --mqtt does; see the README)\n"
           "  -h, --help   print this text and exit\n"
           "\n"
           "At most one option is taken, and --side-by-side with -u.\n";
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine cl;
    // "--mqtt URL" last, with any of the others before it.
    if (argc >= 3 && std::strcmp(argv[argc - 2], "--mqtt") == 0) {
        if (argv[argc - 1][0] == '\0') {
            cl.exit_code = -2;
            cl.message = "--mqtt needs the broker: --mqtt mqtt://HOST[:PORT][/PREFIX]\n";
            return cl;
        }
        cl.mqtt = argv[argc - 1];
        // Dropping the pair lets the checks below count only what is left: "ostrel -u2 --mqtt URL"
        // goes from argc 4 to 2.
        argc -= 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--review") == 0) {
        // The count is tested first, so argv[2] is read only when it exists.
        if (argc != 3 || argv[2][0] == '\0') {
            cl.exit_code = -1;
            cl.message = "--review needs one file: ostrel --review FILE\n";
            return cl;
        }
        cl.review_path = argv[2];
        return cl;
    }
    // --side-by-side goes with -u only: "-u<k> --side-by-side".
    const bool side_by_side =
        argc == 3 && std::strcmp(argv[2], "--side-by-side") == 0 && std::strncmp(argv[1], "-u", 2) == 0;
    if (side_by_side) {
        cl.side_by_side = true;
        // Hides the flag from the count check and the loop below. Only the "-u" prefix has been
        // compared so far; "-ux --side-by-side" still fails in the loop with -2.
        argc = 2;
    }
    if (argc >= 3) {
        cl.exit_code = -1;
        cl.message = "Invalid number of arguments\n";
        return cl;
    }
    // At most one argument is left here; with none, the defaults stand (unit 0, no further
    // copies).
    for (int i = 1; i < argc; ++i) {
        int value = 0;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            cl.help = true;
            cl.message = UsageText();
            return cl;
        }
        // A result of 1 means a number was read, so a bare "-u" falls through to the error.
        if (std::sscanf(argv[i], "-u%d", &value) == 1) {
            cl.unit_number = value;
        } else if (std::sscanf(argv[i], "-m%d", &value) == 1) {
            cl.instance_count = value;
            cl.side_by_side = true;
        } else {
            cl.exit_code = -2;
            cl.message = std::string("Invalid argument ") + argv[i] + "\n";
            return cl;
        }
    }
    // Both fields can be tested whichever option was given, since the other still holds 0. A
    // refused value stays in cl, so exit_code has to be looked at first.
    if (cl.unit_number < 0 || cl.unit_number > 3 || cl.instance_count < 0 ||
        cl.instance_count > 4) {
        cl.exit_code = -2;
        cl.message = "Invalid argument\n";
    }
    return cl;
}

std::int64_t SingleShotBudget(std::optional<std::uint64_t> physical_bytes) {
    if (!physical_bytes) return 0;
    const std::uint64_t m = *physical_bytes + *physical_bytes / 4;
    // Halving from the cap keeps a power of two. With 1 GiB of memory m is 1.25 GiB: a 1 GiB
    // budget would need 2 GiB, 512 MiB needs 1 GiB and is taken.
    std::uint64_t budget = std::uint64_t{1} << 30;
    while (budget > 0 && m < 2 * budget) budget /= 2;
    return static_cast<std::int64_t>(budget);
}

std::string SafeSerial(std::string_view serial) {
    std::string out(serial);
    for (char& c : out) {
        // Works byte by byte with spelled-out ranges, so the locale has no influence and the
        // length is kept. Different serials can meet in one name: "A/1" and "A.1" both give "A_1".
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) c = '_';
    }
    return out;
}

std::string SettingsFileName(std::optional<std::string_view> serial) {
    // An empty serial is not the same as none: it gives "Ostrel-.ini".
    if (!serial) return "Ostrel.ini";
    return "Ostrel-" + SafeSerial(*serial) + ".ini";
}

std::string CoeffFileName(std::string_view serial) {
    return "Coeff-" + SafeSerial(serial) + ".txt";
}

std::vector<std::string> ServerCommandLine(const std::string& exe_dir, int unit_number,
                                           int owner_pid) {
    return {exe_dir + "/ferrun_ds", "-p3", "-u" + std::to_string(unit_number),
            "--owner=" + std::to_string(owner_pid)};
}

std::vector<std::vector<std::string>> InstanceCommandLines(const std::string& argv0,
                                                           int instance_count) {
    std::vector<std::vector<std::string>> lines;
    // Starts at 1 because the launching copy is unit 0; a count of 3 gives -u1 and -u2, and 0 or 1
    // gives no lines.
    for (int k = 1; k < instance_count; ++k) lines.push_back({argv0, "-u" + std::to_string(k), "--side-by-side"});
    return lines;
}

std::string MainTitle(std::optional<std::string_view> serial) {
    char title[64];
    std::snprintf(title, sizeof title, "Ostrel v%d.%d", kVersionMajor, kVersionMinor);
    if (!serial) return title;
    // The serial is joined outside the fixed buffer, so its length is not cut to 64 characters.
    return std::string(title) + "        Ferrun " + std::string(*serial);
}

}  // namespace ostrel
