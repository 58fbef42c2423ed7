// Export of a sample file to HDF5, for analysis in Python (h5py), MATLAB or
// Julia. Layout of the output:
//
//   /                     attributes: file_name_serial (the serial as the
//                         file's name carries it; the file keeps none),
//                         trigger_time (a triggered recording: seconds from
//                         start_time to the crossing that started it),
//                         recording_start ("YYYY-MM-DDTHH:MM:SS+HH:MM", local
//                         time with its UTC offset, of the file's head),
//                         program_version, file_kind ("recording" or
//                         "single-shot"), source_file
//   /m<M>c<C>             one group per recorded channel (logical channel: a
//                         two-word sample is joined under its even channel
//                         halved; in a single-shot file each channel it
//                         holds words of), attributes: module, channel, rate
//                         (Hz), unit (of `value`, with its prefix: "mA",
//                         "mV", "V", "°C"; value x unit is the quantity),
//                         module_kind, range ([low, high] of the channel's
//                         range in `unit`: codes for raw values, the
//                         physical limits for physical ones), start_time
//                         (as recording_start), conversion (0 raw,
//                         1 calibrated, 2 physical), calibration ([offset,
//                         gain]: calibrated value = raw x gain + offset, in
//                         calibration_unit), calibration_unit, sensor_type,
//                         time_offset (s: when in its module's scan the
//                         channel takes its samples; 0 when the file does
//                         not say);
//                         a thermocouple in the physical view also
//                         cold_junction (what it was compensated with: the
//                         group name of its module's junction sensor in the
//                         file, "m1c14", or a temperature in °C, float64);
//                         single-shot only: first_sample_time (s, when the
//                         channel's first sample is after the capture's
//                         common start: its alignment words over its rate);
//                         an export of a stretch or of chosen channels
//                         (Hdf5Options::selection) has only the chosen
//                         groups, and each has first_sample (float64: the
//                         channel's sample number of value[0]; i above then
//                         counts from it: value[i] is sample first_sample + i)
//   /m<M>c<C>/raw         int32, the raw (joined) values in order
//   /m<M>c<C>/value       float64, the values after the file's conversion, in
//                         `unit`; in a recording sample i is at start_time +
//                         time_offset + i / rate; in a single-shot file it is
//                         at the common start + first_sample_time +
//                         time_offset + i / rate (the head of a
//                         single-shot file holds the time it was saved, so
//                         there start_time is that time, not the common start)
//
// Datasets are chunked, shuffled and deflate-compressed and written a chunk
// at a time, so memory stays bounded whatever the file size. The output is
// written under a temporary name beside it and renamed only when complete:
// a failed or interrupted export never leaves a partial file under the
// output's name (an older file of that name stays as it was).
#pragma once

#include <optional>
#include <string>

#include "acq/sample_file.h"
#include "export/export_selection.h"

namespace ostrel {

struct Hdf5Options {
    double cj = 0.0;  // junction (°C) of thermocouples whose module's sensor is not in the file
    int deflate_level = 4;        // 0..9
    std::string source_name;      // the input file's name, for the serial and an attribute
    std::string program_version;  // e.g. "ostrel-dump 3.17"
    ExportSelection selection;    // the channels and the stretch (default: everything)
    // A triggered recording's crossing (its `.trigger` file): written as the
    // file attribute trigger_time, seconds from start_time.
    std::optional<double> trigger_time;
};

// Writes `file` to `out_path`. Returns an empty string, "cancelled" (the
// selection's progress said stop), or why the export failed (naming the
// file).
std::string ExportHdf5(SampleFile& file, const std::string& out_path, const Hdf5Options& options);

// The crate serial number in a recording's name "<serial>_MM_DD_YYYY_HH_MM_SS.bin"
// (a "-N" before ".bin" allowed), or an empty text for another name.
std::string SerialFromRecordingName(const std::string& file_name);

// The temporary file an export in progress writes, or null; a signal
// handler may unlink it (the pointer and its text stay valid until the
// export ends).
const char* Hdf5ExportTempPath();

}  // namespace ostrel
