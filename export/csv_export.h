// The CSV export of a sample file, "time,module,channel,raw,physical,unit":
// one row per sample in file order, of the channels and the stretch chosen
// (export/export_selection.h), time from the file's common start (empty for
// a channel without a rate), the value after the file's conversion in its
// unit, prefix included. What `ostrel-dump --csv` writes and the review
// window exports.
//
// No Qt.
#pragma once

#include <cstdio>
#include <string>

#include "acq/sample_file.h"
#include "export/export_selection.h"

namespace ostrel {

inline constexpr const char* kCsvHeader = "time,module,channel,raw,physical,unit\n";

// Writes the header and the rows to `out`, thermocouples without their
// module's junction sensor in the file compensated for `cj` °C. Returns an
// empty string, "cancelled", or why reading or writing failed.
std::string WriteCsv(SampleFile& file, double cj, std::FILE* out,
                     const ExportSelection& selection = {});

// The same into the file `path`, written under a temporary name beside it
// and renamed when whole: a failed or cancelled export leaves nothing under
// the name (an older file of that name stays as it was). Errors name the
// file.
std::string ExportCsvFile(SampleFile& file, double cj, const std::string& path,
                          const ExportSelection& selection = {});

}  // namespace ostrel
