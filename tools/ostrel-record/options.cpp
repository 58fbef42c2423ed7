/*
 * Turns the recorder's argument list into an Options value, or into the text of the first mistake
 * found. A table of option names decides how an argument is split into name and value; a chain of
 * branches keyed on the long name then checks the value and stores it. Numbers and channel lists
 * are checked here in full, while trigger and broker texts are passed on for RecordMain to parse.
 * Nothing is printed and no state is shared, so the caller must look at the error before it uses
 * the options. The same m<M>c<C> names serve for reading channel lists and for heading the
 * live-values columns.
 */
#include "tools/ostrel-record/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acq/conversion.h"

namespace ostrel::record {

// RecordMain writes this text with fputs, so a percent sign in it would need no doubling. It
// repeats values held elsewhere: the exit statuses and the defaults of Options from options.h, and
// the unit and count limits checked in ParseOptions. A change to one of those needs the same
// change here.
const char* const kUsage =
    "usage: ostrel-record [OPTION]...\n"
    "Runs the crate without a window: starts the data server of the unit (or attaches to\n"
    "the one running), loads the crate's settings file, programs every module, runs, and\n"
    "records the channels marked for recording into <serial>_MM_DD_YYYY_HH_MM_SS.bin.\n"
    "\n"
    "  -u, --unit=N           crate unit 0..3 (default 0)\n"
    "  -s, --settings=FILE    settings file to load (default Ostrel-<serial>.ini in the\n"
    "                         current folder, as the application); it is never written\n"
    "  -d, --duration=SECONDS run this long from the first data, then stop; the recording\n"
    "                         holds each channel's first SECONDS: floor(SECONDS x rate)\n"
    "                         samples (default: until Ctrl+C or SIGTERM, which end the\n"
    "                         run cleanly)\n"
    "  -o, --output-dir=DIR   create the recording in DIR (made when missing; default .)\n"
    "  -i, --interval=SECONDS every SECONDS print one CSV line to standard output: the time\n"
    "                         in seconds, then the live value of every channel that is on\n"
    "                         in a module taking part in the run (its mean in physical\n"
    "                         units, or the RMS, count or change per second it is set to\n"
    "                         show); a header line names the columns m<M>c<C> [unit]\n"
    "  -r, --record=LIST      record these channels in this run instead of those the\n"
    "                         settings mark: m<M>c<C>[,m<M>c<C>...] or none; a channel\n"
    "                         that is no input (an output module's, or a word of another\n"
    "                         channel's two-word samples) is refused (status 2)\n"
    "      --trigger=m<M>c<C>:EDGE:LEVEL\n"
    "                         record only when the channel crosses LEVEL (in its unit)\n"
    "                         upwards (EDGE rising), downwards (falling) or either way\n"
    "                         (either): the file holds every recorded channel from --pre\n"
    "                         seconds before the crossing to --post seconds after it, and\n"
    "                         <file>.trigger beside it says where the crossing lies; the\n"
    "                         program ends once --count files are made\n"
    "      --trigger=ext      record on the crate's external start instead: every module\n"
    "                         waits for the signal (ferrun_ds --fire-external -uN on the\n"
    "                         simulated crate), and the file holds --post seconds from\n"
    "                         the first sample; --pre 0 and --count 1 only\n"
    "      --pre=SECONDS      seconds kept before the trigger (default 0; the recorded\n"
    "                         channels' words of that long are held in memory, and a\n"
    "                         length that does not fit in free memory is refused)\n"
    "      --post=SECONDS     seconds after the trigger (default 1)\n"
    "      --count=N          files to make, one per trigger, each armed once the one\n"
    "                         before is written (default 1)\n"
    "      --mqtt=mqtt://HOST[:PORT][/PREFIX]\n"
    "                         publish to that MQTT broker (port 1883, PREFIX ostrel by\n"
    "                         default): PREFIX/<serial>/birth (retained: the channels),\n"
    "                         /data (every live-values refresh, each second without -i),\n"
    "                         /state (retained: online, and offline as the broker's last\n"
    "                         will) and /event (failures); JSON, see the README. A broker\n"
    "                         that is down or goes away is retried; the run goes on.\n"
    "                         Without --mqtt, the broker of the lab settings beside the\n"
    "                         settings file (Ostrel-<serial>-lab.ini: mqtt = URL), whose\n"
    "                         channel limits (limit m<M>c<C> = LOW HIGH, - for none) are\n"
    "                         checked at each refresh: a crossing is said on standard\n"
    "                         error and published as a limit event\n"
    "  -h, --help             show this help\n"
    "      --version          show the program version\n"
    "\n"
    "Progress and the lost-sample count go to standard error (one updating line when it\n"
    "is a terminal). Exit status: 0 clean run; 1 no crate (no data server or no answer);\n"
    "2 bad arguments; 3 samples were lost; 4 the recording could not be created or\n"
    "written; 5 no module takes part in a run; 6 the data server stopped answering\n"
    "during the run (the recording keeps everything drained before); 7 another program\n"
    "controls the crate of the unit; 8 a module that took part delivered no data for a\n"
    "second (or two of its sample periods) while the data server went on, as when another\n"
    "program stopped the crate (the recording keeps everything before); 9 with --trigger,\n"
    "no trigger came before --duration ended (the files made before are whole).\n";

namespace {

// A whole decimal number in [lo, hi].
bool ParseInt(const std::string& text, int lo, int hi, int* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The range is compared while the value is still a long, so a number too large for int is
    // refused rather than cut short by the cast. *out is written on success alone: a refused text
    // leaves the caller's default in place. "3x" fails because end stops at the x.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// A finite number of seconds above 0.
bool ParseSeconds(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which the isfinite test turns away. Zero is refused too,
    // so an option that may be 0, such as --pre, needs its own check.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || !(v > 0.0)) return false;
    *out = v;
    return true;
}

// prefix + "'" + value + "'" + suffix, built by appending.
std::string Quoted(const char* prefix, const std::string& value, const char* suffix = "") {
    std::string s(prefix);
    s += '\'';
    s += value;
    s += '\'';
    s += suffix;
    return s;
}

// One option as the command line spells it. long_name is also the key by which ParseOptions picks
// the branch that stores the value.
struct Spec {
    // 0 marks an option without a one-letter form; the short-name search skips such entries.
    char short_name;
    const char* long_name;
    bool takes_value;
};
// An option needs both an entry here and a branch in ParseOptions. The branch chain has no final
// else, so an entry without a branch would be accepted and do nothing.
constexpr Spec kSpecs[] = {
    {'u', "unit", true},       {'s', "settings", true}, {'d', "duration", true},
    {'o', "output-dir", true}, {'i', "interval", true}, {'r', "record", true},
    {'h', "help", false},      {0, "version", false},     {0, "trigger", true},
    {0, "pre", true},          {0, "post", true},         {0, "count", true},
    {0, "mqtt", true},
};

}  // namespace

std::string ChannelName(int module, int channel) {
    // Two ints of up to 11 characters, the two letters and the terminator come to 25 bytes, so any
    // pair of ints fits.
    char name[32];
    std::snprintf(name, sizeof name, "m%dc%d", module, channel);
    return name;
}

// Walks the text item by item and gives up at the first bad one, so a partly good list yields no
// set at all. For "m0c1,m2c0" the items are cut at positions 0 and 5 and set bits 1 and 64. A
// channel named twice just sets its bit again.
std::optional<ChannelSet> ParseChannelList(std::string_view text) {
    ChannelSet set;
    // The empty set is a valid answer, distinct from the empty optional: it makes the recorder
    // clear the marks of the settings, where no --record at all keeps them.
    if (text == "none") return set;
    if (text.empty()) return std::nullopt;
    std::size_t pos = 0;
    // The test is <= so that a trailing comma is caught: after "m0c1," pos equals the size, one
    // more pass sees an empty item, and the list is refused. After a last item without a comma pos
    // is size + 1, which ends the loop.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string item(text.substr(pos, comma - pos));
        int m = 0, c = 0;
        const std::size_t cpos = item.find('c');
        // The order matters: once item[0] is known to be 'm', a 'c' can lie at index 1 at the
        // earliest, so cpos - 1 cannot wrap below zero. Four characters is the shortest name, as
        // in "m0c1"; a missing number, as in "mc12", fails in ParseInt on the empty text.
        if (item.size() < 4 || item[0] != 'm' || cpos == std::string::npos ||
            !ParseInt(item.substr(1, cpos - 1), 0, kModules - 1, &m) ||
            !ParseInt(item.substr(cpos + 1), 0, kChannels - 1, &c))
            return std::nullopt;
        // Digits only: strtol would also take signs and blanks.
        for (char ch : item.substr(1, cpos - 1) + item.substr(cpos + 1))
            if (ch < '0' || ch > '9') return std::nullopt;
        set.set(static_cast<std::size_t>(m * kChannels + c));
        pos = comma + 1;
    }
    return set;
}

// Stops at the first mistake, with the options read up to there still in the result. A repeated
// option overwrites its earlier value. --help and --version do not end the parsing, so a bad
// argument after them is still reported.
ParseResult ParseOptions(int argc, const char* const* argv) {
    ParseResult r;
    Options& o = r.options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const Spec* spec = nullptr;
        std::optional<std::string> value;
        // A bare "--" fails the size test, falls to the short-name branch and ends as an unknown
        // option; a lone "-" is an unexpected argument.
        if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            const std::size_t eq = arg.find('=');
            // For "--unit=2" eq is 6, so four characters from index 2 give "unit"; without '=' the
            // npos length takes the rest. The first '=' splits, so a value may itself contain one.
            const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
            for (const Spec& s : kSpecs)
                if (name == s.long_name) spec = &s;
            if (eq != std::string::npos) value = arg.substr(eq + 1);
        } else if (arg.size() >= 2 && arg[0] == '-') {
            for (const Spec& s : kSpecs)
                if (s.short_name != 0 && arg[1] == s.short_name) spec = &s;
            // Whatever follows the letter is the value, so "-u2" gives "2" but "-u=2" gives "=2",
            // which is no number. Flags cannot be joined either: "-hu" is refused as -h with a
            // value.
            if (arg.size() > 2) value = arg.substr(2);
        } else {
            r.error = Quoted("unexpected argument ", arg);
            return r;
        }
        if (spec == nullptr) {
            r.error = Quoted("unknown option ", arg);
            return r;
        }
        if (!spec->takes_value && value) {
            r.error = Quoted("option ", arg, " takes no value");
            return r;
        }
        // An optional tells "--settings=" (an empty value, judged by the option's own branch) from
        // "--settings" (no value yet, so the next argument is taken).
        if (spec->takes_value && !value) {
            if (i + 1 >= argc) {
                r.error = Quoted("option ", arg, " needs a value");
                return r;
            }
            // The next argument is consumed even when it starts with a dash: "--pre -1" reaches
            // the range check of --pre as "-1".
            value = argv[++i];
        }
        const std::string v = value.value_or("");
        const std::string name = spec->long_name;
        if (name == "help") {
            o.help = true;
        } else if (name == "version") {
            o.version = true;
        } else if (name == "unit") {
            if (!ParseInt(v, 0, 3, &o.unit)) {
                r.error = Quoted("the unit must be 0 to 3, not ", v);
                return r;
            }
        } else if (name == "settings") {
            if (v.empty()) {
                r.error = "the settings file name is empty";
                return r;
            }
            o.settings = v;
        } else if (name == "duration") {
            double d = 0;
            if (!ParseSeconds(v, &d)) {
                r.error = Quoted("the duration must be a number of seconds above 0, not ", v);
                return r;
            }
            o.duration = d;
        } else if (name == "output-dir") {
            if (v.empty()) {
                r.error = "the output folder name is empty";
                return r;
            }
            o.output_dir = v;
        } else if (name == "interval") {
            // 0 stands for no live values in Options, which is why an explicit 0 is refused
            // instead of quietly turning them off.
            if (!ParseSeconds(v, &o.interval)) {
                r.error = Quoted("the interval must be a number of seconds above 0, not ", v);
                return r;
            }
        } else if (name == "mqtt") {
            if (v.empty()) {
                r.error = "the broker is empty";
                return r;
            }
            // Stored unparsed: RecordMain reads it with ParseMqttUrl, so a malformed address is
            // reported after the crate has been attached, not here.
            o.mqtt = v;
        } else if (name == "trigger") {
            if (v.empty()) {
                r.error = "the trigger is empty";
                return r;
            }
            // Either "ext" or a channel condition; RecordMain tells them apart and checks the
            // form, together with --pre, --post and --count, which may come in any order.
            o.trigger = v;
        } else if (name == "pre") {
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // An overflow such as "1e400" comes back from strtod as infinity, so isfinite catches
            // it without a look at errno.
            if (v.empty() || *end != '\0' || !std::isfinite(d) || d < 0) {
                r.error = Quoted("--pre must be a number of seconds, 0 or more, not ", v);
                return r;
            }
            o.pre = d;
        } else if (name == "post") {
            if (!ParseSeconds(v, &o.post)) {
                r.error = Quoted("--post must be a number of seconds above 0, not ", v);
                return r;
            }
        } else if (name == "count") {
            if (!ParseInt(v, 1, 1000000, &o.count)) {
                r.error = Quoted("--count must be a whole number of files, 1 or more, not ", v);
                return r;
            }
        } else if (name == "record") {
            o.record = ParseChannelList(v);
            if (!o.record) {
                r.error = Quoted(
                    "the channel list must be m<M>c<C>[,m<M>c<C>...] (module 0..7, "
                    "channel 0..31) or none, not ",
                    v);
                return r;
            }
        }
    }
    return r;
}

// LiveValues::Begin calls this once per column at the start of the run, so the heading reflects
// the channel's range and flags at that moment.
std::string ColumnHeader(int module, int channel, const ChannelRecord& rec) {
    std::string h = ChannelName(module, channel);
    h += " [";
    // The range indexes range_scale, so one outside the table falls back to a scale of 1 instead
    // of reading past the array.
    const double scale = rec.range >= 0 && rec.range < kMaxRanges ? rec.range_scale[rec.range] : 1.0;
    h += ValueUnitText(rec.conversion, rec.unit, rec.phys_unit, scale);
    // Added inside the brackets, after the unit: a channel shown in mA as a change per second is
    // headed "m0c3 [mA/s]".
    if (rec.flags & kFlagPerSecond) h += "/s";
    h += ']';
    return h;
}

}  // namespace ostrel::record
