/*
 * Turns a command line into one of three outputs for a file of samples: a text listing of its head
 * and channels, a CSV stream, or an HDF5 file. DumpMain first parses and cross-checks all
 * arguments, then opens the input through OpenSampleFile, and only then picks the output.
 * Recordings and single-shot files share the SampleFile interface, so the CSV and HDF5 paths don't
 * ask which kind they hold; only the listing branches on it. Failures come back from the helpers
 * as text, which is printed to `err` and turned into a kDump* exit status.
 */
#include "tools/ostrel-dump/dump.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acq/conversion.h"
#include "acq/recording_file.h"
#include "config/channel_table.h"
#include "export/csv_export.h"
#include "export/export_selection.h"
#include "export/hdf5_export.h"
#include "acq/sample_file.h"
#include "acq/triggered_recording.h"

namespace ostrel {
namespace {

// Printed with fputs or through a %s, never as a format string itself, so a percent sign added
// here would do no harm. It goes to `out` for --help and to `err` after bad arguments.
constexpr const char* kUsage =
    "usage: ostrel-dump [--csv | --hdf5 OUT.h5] [--single-shot] [--cj=DEGREES]\n"
    "                   [--from=SECONDS] [--to=SECONDS] [--channels=LIST] FILE\n"
    "Prints the date and time of a recording and the channels it records.\n"
    "  --csv          write the samples instead, as CSV: time,module,channel,raw,physical,unit\n"
    "                 (physical: the value after the file's conversion, in unit, prefix\n"
    "                 included); two-word samples are joined under their logical channel,\n"
    "                 time (s) is the channel's sample number over its rate plus its\n"
    "                 place in its module's scan (time_offset)\n"
    "  --hdf5 OUT.h5  export the samples to the HDF5 file OUT.h5: one group m<M>c<C> per\n"
    "                 recorded channel with the datasets raw (int32) and value (float64,\n"
    "                 converted) and the attributes rate, unit, module_kind, range,\n"
    "                 start_time (ISO 8601 with the UTC offset) and time_offset (s: sample\n"
    "                 i is at start_time + time_offset + i / rate); the file has\n"
    "                 file_name_serial (the serial as the file's name carries it),\n"
    "                 recording_start, program_version and file_kind (recording or\n"
    "                 single-shot), and for a triggered recording (its FILE.trigger\n"
    "                 beside it) trigger_time, seconds from start_time to the trigger.\n"
    "                 OUT.h5 appears only once it is complete\n"
    "  --single-shot  the file is a single-shot capture: the listing, the CSV and the HDF5\n"
    "                 export as for a recording, without the alignment words; time counts\n"
    "                 from the capture's common start, and each HDF5 group has\n"
    "                 first_sample_time (s after the common start)\n"
    "  --cj=DEGREES   junction temperature (°C) for the thermocouples of a module whose\n"
    "                 temperature sensor is not in the file (default 0, said on standard\n"
    "                 error); a module whose sensor is in the file is compensated with its\n"
    "                 readings, sample by sample, and the HDF5 attribute cold_junction of\n"
    "                 each thermocouple says which it was (the channel, or the degrees)\n"
    "  --from=SECONDS, --to=SECONDS\n"
    "                 with --csv or --hdf5: only the samples whose time lies in\n"
    "                 [from, to] (seconds from the file's common start, as the CSV's time);\n"
    "                 each HDF5 group then has first_sample, the channel's sample number\n"
    "                 of value[0]\n"
    "  --channels=LIST  with --csv or --hdf5: only these channels, m<M>c<C>[,m<M>c<C>...]\n"
    "                 (a two-word channel under its logical name)\n"
    "Exit status: 0 done; 1 FILE cannot be read or the output cannot be written;\n"
    "2 bad arguments; 3 FILE is not a recording (or with --single-shot not a single-shot\n"
    "file): foreign, or cut short.\n";

#ifndef OSTREL_VERSION
// The build may define this; it has to be string text, because DumpMain appends it to a
// std::string for the HDF5 program_version.
#define OSTREL_VERSION "unknown"
#endif

// The index comes from the file, so it is range-checked before the lookup and shown as "?" when
// outside 0 ... kUnitCount - 1. The result is a view with no promise of a terminating null, which
// is why PrintHead passes its size along with %.*s.
std::string_view UnitName(std::int32_t index) {
    return index >= 0 && index < kUnitCount ? ExportUnitName(index) : std::string_view("?");
}

// Every sample chosen, as CSV, recordings and single-shot files alike.
int WriteCsvOut(SampleFile& file, double cj, const ExportSelection& selection, const char* path,
                std::FILE* out, std::FILE* err) {
    // WriteCsv reports success as an empty string and a failure as its reason.
    const std::string why = WriteCsv(file, cj, out, selection);
    if (why.empty()) return kDumpOk;
    // A match at position 0 means the reason starts with this prefix, which marks a failure of the
    // input rather than of the output. The prefix is 19 characters long, so adding 19 skips
    // exactly it and the path takes its place: "reading the input: X" for a.rec prints as
    // "ostrel-dump: a.rec: X". The prefix and the number must change together, and with the
    // wording in WriteCsv.
    if (why.rfind("reading the input: ", 0) == 0)
        std::fprintf(err, "ostrel-dump: %s: %s\n", path, why.c_str() + 19);
    else
        std::fprintf(err, "ostrel-dump: %s\n", why.c_str());
    // Input and output failures share one status; only the message tells them apart.
    return kDumpUnreadable;
}

// `per_channel`: decoded samples per logical channel (a two-word sample
// counts once, under its logical channel, as in the CSV and HDF5 exports).
void PrintHead(std::FILE* out, const char* path, const RecordingHead& head, std::uint64_t samples,
               const std::uint64_t* per_channel) {
    const RecordingHeader& h = head.header;
    std::fprintf(out, "file: %s\n", path);
    std::fprintf(out, "created: %02d-%02d-%04d %02d:%02d:%02d\n", h.month, h.day, h.year, h.hour,
                 h.minute, h.second);
    // This total counts stored words while the channel lines below count joined samples, so the
    // two need not add up: 100 two-word samples give 200 here and 100 under their channel.
    std::fprintf(out, "samples: %llu\n", static_cast<unsigned long long>(samples));
    int recorded = 0;
    for (const ChannelDescriptor& d : head.descriptors) recorded += d.mark != 0;
    std::fprintf(out, "channels marked: %d\n", recorded);
    // Descriptors lie module by module, so the index splits into module and channel by division
    // and remainder: with 32 channels a module, index 37 is module 1, channel 5.
    for (int i = 0; i < kDescriptorCount; ++i) {
        const ChannelDescriptor& d = head.descriptors[i];
        if (d.mark == 0) continue;
        std::fprintf(out, "module %d channel %d: mark %d, %llu samples\n", i / kChannels,
                     i % kChannels, d.mark, static_cast<unsigned long long>(per_channel[i]));
        // Only the low 16 bits of sensor_type are shown as the type; PairShift gets the whole
        // value and its result is printed separately.
        std::fprintf(out,
                     "  conversion %d, unit \"%.*s\", physical unit \"%.*s\", sensor type %d, "
                     "pair shift %d, rate %.9g Hz%s\n",
                     d.conversion, static_cast<int>(UnitName(d.unit).size()),
                     UnitName(d.unit).data(), static_cast<int>(UnitName(d.phys_unit).size()),
                     UnitName(d.phys_unit).data(), d.sensor_type & 0xFFFF, PairShift(d.sensor_type),
                     d.rate, d.per_second ? ", change per second" : "");
        // The conversion is fixed to the calibrated one, whatever d.conversion says, because this
        // unit labels the calibration range and not the channel's final values.
        const std::string cal_unit =
            ValueUnitText(kConversionCalibrated, d.unit, d.phys_unit, d.range_scale);
        std::fprintf(out,
                     "  calibration: offset %.9g, gain %.9g; range %.9g ... %.9g %s, scale %.9g\n",
                     d.cal_offset, d.cal_gain, d.range_low, d.range_high, cal_unit.c_str(),
                     d.range_scale);
        std::fprintf(out, "  physical: %.9g ... %.9g, c0 %.9g, c1 %.9g\n", d.phys_low, d.phys_high,
                     d.phys_c0, d.phys_c1);
    }
}

// A single-shot file's summary: its samples (alignment words left out) and,
// per channel it holds words of, the samples, the rate and the first
// sample's time after the common start.
void PrintSingleShotHead(std::FILE* out, const char* path, const SampleFile& file) {
    const RecordingHeader& h = file.head().header;
    std::fprintf(out, "file: %s (single shot)\n", path);
    std::fprintf(out, "created: %02d-%02d-%04d %02d:%02d:%02d\n", h.month, h.day, h.year, h.hour,
                 h.minute, h.second);
    std::uint64_t alignment = 0;
    // Sums over all logical channels, including those the loop below skips as not recorded.
    for (int l = 0; l < kLogicalChannels; ++l) alignment += file.leading_periods(l);
    std::fprintf(out, "samples: %llu\n", static_cast<unsigned long long>(file.stored_samples()));
    std::fprintf(out, "alignment words: %llu\n", static_cast<unsigned long long>(alignment));
    for (int l = 0; l < kLogicalChannels; ++l) {
        if (!file.Recorded(l)) continue;
        std::fprintf(out,
                     "module %d channel %d: %llu samples at %.9g Hz, the first at %.9g s "
                     "(%llu alignment words)\n",
                     l / kChannels, l % kChannels,
                     static_cast<unsigned long long>(file.per_channel()[l]),
                     file.head().descriptors[l].rate, SampleTime(file, l, 0),
                     static_cast<unsigned long long>(file.leading_periods(l)));
    }
}

// Whether the single-shot reader accepts the file.
bool LooksLikeSingleShot(const char* path) {
    // Opens the file a second time and drops it again at once; a null `file` is how OpenSampleFile
    // signals refusal. Used only to improve an error message.
    return OpenSampleFile(path, SampleFileKind::kSingleShot).file != nullptr;
}

}  // namespace

// Works in stages, each returning its own status: parse, check the combinations, open, warn about
// junction temperatures, write. Nothing is opened before the arguments have passed, and the first
// bad argument ends the run.
int DumpMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    bool csv = false;
    const char* hdf5 = nullptr;
    bool single_shot = false;
    double cj = 0.0;
    // Kept apart from the value so that an explicit --cj=0 silences the warning below, while the
    // default 0 does not.
    bool cj_given = false;
    ExportSelection selection;
    bool selected = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--csv") {
            csv = true;
        } else if (a == "--hdf5" || a.substr(0, 7) == "--hdf5=") {
            // Both spellings are taken. The separate form consumes the next argument whatever it
            // looks like, so "--hdf5 --csv" names an output file called "--csv". An empty name
            // from either form is refused below.
            if (a == "--hdf5") {
                if (i + 1 >= argc) {
                    std::fprintf(err, "ostrel-dump: --hdf5 needs the output file\n%s", kUsage);
                    return kDumpUsage;
                }
                hdf5 = argv[++i];
            } else {
                hdf5 = argv[i] + 7;
            }
            if (*hdf5 == '\0') {
                std::fprintf(err, "ostrel-dump: --hdf5 needs the output file\n%s", kUsage);
                return kDumpUsage;
            }
        } else if (a == "--single-shot") {
            single_shot = true;
        } else if (a.substr(0, 5) == "--cj=") {
            char* end = nullptr;
            cj = std::strtod(argv[i] + 5, &end);
            cj_given = true;
            // Three ways to fail: no number at all ("--cj="), text left after it ("--cj=20C"), or
            // a value such as "nan" or "inf", which strtod accepts but no conversion could use.
            if (end == argv[i] + 5 || *end != '\0' || !std::isfinite(cj)) {
                std::fprintf(err, "ostrel-dump: bad cold-junction temperature: %s\n%s", argv[i],
                             kUsage);
                return kDumpUsage;
            }
        } else if (a.substr(0, 7) == "--from=" || a.substr(0, 5) == "--to=") {
            // The two options differ at their third character, 'f' or 't', which also settles how
            // many characters to skip: 7 for "--from=", 5 for "--to=".
            const bool from = a[2] == 'f';
            const char* text = argv[i] + (from ? 7 : 5);
            char* end = nullptr;
            const double t = std::strtod(text, &end);
            if (end == text || *end != '\0' || !std::isfinite(t)) {
                std::fprintf(err, "ostrel-dump: bad time: %s\n%s", argv[i], kUsage);
                return kDumpUsage;
            }
            (from ? selection.from : selection.to) = t;
            selected = true;
        } else if (a.substr(0, 11) == "--channels=") {
            std::string bad;
            if (!ParseChannelList(argv[i] + 11, &selection.channels, &bad)) {
                std::fprintf(err, "ostrel-dump: --channels: \"%s\" names no channel (m<M>c<C>)\n%s",
                             bad.c_str(), kUsage);
                return kDumpUsage;
            }
            selected = true;
        } else if (a == "-h" || a == "--help") {
            // Ends the run at once with success, ignoring the arguments after it; a bad argument
            // before it has already been reported.
            std::fputs(kUsage, out);
            return kDumpOk;
        } else if (!a.empty() && a[0] == '-') {
            // Anything else starting with a dash lands here, so a file with such a name has to be
            // given as "./-name".
            std::fprintf(err, "ostrel-dump: unknown option %s\n%s", argv[i], kUsage);
            return kDumpUsage;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            std::fprintf(err, "ostrel-dump: one file at a time\n%s", kUsage);
            return kDumpUsage;
        }
    }
    if (path == nullptr) {
        std::fputs(kUsage, err);
        return kDumpUsage;
    }
    // Combinations are checked only after the loop, since the options may come in any order.
    if (csv && hdf5 != nullptr) {
        std::fprintf(err, "ostrel-dump: --csv and --hdf5 exclude each other\n%s", kUsage);
        return kDumpUsage;
    }
    // The listing always describes the whole file, so a selection without an export is refused
    // rather than silently ignored.
    if (selected && !csv && hdf5 == nullptr) {
        std::fprintf(err, "ostrel-dump: --from, --to and --channels go with --csv or --hdf5\n%s",
                     kUsage);
        return kDumpUsage;
    }
    // Equal times pass: both ends belong to the interval, so it may be a single instant.
    if (selection.from > selection.to) {
        std::fprintf(err, "ostrel-dump: --from is after --to\n%s", kUsage);
        return kDumpUsage;
    }

    // The whole file is checked before anything is written.
    OpenedSampleFile opened = OpenSampleFile(
        path, single_shot ? SampleFileKind::kSingleShot : SampleFileKind::kRecording);
    if (!opened.file) {
        // Only a foreign file is tried again as single-shot; one that could not be read would fail
        // the same way. The exit status stays that of the first attempt even when the hint is
        // added.
        if (!single_shot && opened.status == kOpenForeign && LooksLikeSingleShot(path))
            opened.error += "; it looks like a single-shot file: use --single-shot";
        std::fprintf(err, "ostrel-dump: %s\n", opened.error.c_str());
        return opened.status == kOpenForeign ? kDumpNotARecording : kDumpUnreadable;
    }
    // `opened` owns the file, so this reference holds until DumpMain returns.
    SampleFile& file = *opened.file;

    // Thermocouples without their module's junction sensor in the file.
    if ((csv || hdf5 != nullptr) && !cj_given) {
        // Looks at every module of the file, not just the selected channels, so the message can
        // name a module that --channels leaves out. The listing skips this, as it converts no
        // samples. `cj` is still the default here.
        for (int m = 0; m < kModules; ++m) {
            if (file.junction_channel(m) < 0 && FileHasThermocouples(file, m))
                std::fprintf(err,
                             "ostrel-dump: module %d: no temperature sensor of the module is in "
                             "the file; its thermocouples are compensated for a junction at "
                             "%.9g °C (--cj=DEGREES sets it)\n",
                             m, cj);
        }
    }

    if (hdf5 != nullptr) {
        Hdf5Options options;
        options.cj = cj;
        options.source_name = path;
        // Keeps only the last path component: for "data/run.rec" the slash is at 4, and erasing 5
        // characters leaves "run.rec". A path without a slash stays whole.
        const std::size_t slash = options.source_name.rfind('/');
        if (slash != std::string::npos) options.source_name.erase(0, slash + 1);
        options.program_version = std::string("ostrel-dump ") + OSTREL_VERSION;
        options.selection = selection;
        // Looked up by the full path, not the shortened name, since the trigger file lies beside
        // the recording. Without one, trigger_time keeps its initial state and the export goes on.
        if (const auto t = ReadTriggerSidecar(path)) options.trigger_time = t->crossing_time;
        const std::string why = ExportHdf5(file, hdf5, options);
        if (!why.empty()) {
            std::fprintf(err, "ostrel-dump: %s\n", why.c_str());
            return kDumpUnreadable;
        }
        return kDumpOk;
    }

    if (!csv) {
        if (file.kind() == SampleFileKind::kSingleShot)
            PrintSingleShotHead(out, path, file);
        else
            PrintHead(out, path, file.head(), file.stored_samples(), file.per_channel().data());
        return kDumpOk;
    }
    return WriteCsvOut(file, cj, selection, path, out, err);
}

}  // namespace ostrel
