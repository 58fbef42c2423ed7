// What an export takes of a file: the channels chosen (every channel the
// file holds when none are named) and a stretch of time (the whole file by
// default), with a progress callback that can stop it. The CSV and HDF5
// exports read the file through SelectionSink, so both take the same
// samples: those of a chosen channel whose times (SampleTime) lie in
// [from, to].
//
// No Qt. Any thread (one export per sink).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "acq/sample_file.h"

namespace ostrel {

struct ExportSelection {
    std::vector<int> channels;  // logical channels (module * 32 + channel); empty: all
    double from = -std::numeric_limits<double>::infinity();  // seconds from the common start
    double to = std::numeric_limits<double>::infinity();
    // Called now and then with the fraction of the chosen samples written;
    // returning false stops the export (it then fails with "cancelled").
    std::function<bool(double fraction)> progress;

    bool WholeFile() const { return channels.empty() && !(from > -kInf) && !(to < kInf); }
    static constexpr double kInf = std::numeric_limits<double>::infinity();
};

// Whether the export takes logical channel `l` of `file` (one the file was
// made for, and chosen or nothing chosen).
bool ExportTakes(const SampleFile& file, const ExportSelection& s, int l);

// The samples [first, end) of channel l whose times lie in [from, to]
// (first == end when none do): times grow with the index, so the ends are
// found by bisection over SampleTime.
struct SampleSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint64_t count() const { return end - first; }
};
SampleSpan SelectedSamples(const SampleFile& file, const ExportSelection& s, int l);

// "m0c0,m1c5" -> logical channels; false (with *bad the item) for an item
// that names no channel.
bool ParseChannelList(const std::string& text, std::vector<int>* channels, std::string* bad);

// Passes on to `out` the samples the selection takes, and stops the
// decoding once every chosen channel is past its stretch or the progress
// callback says stop.
class SelectionSink final : public SampleSink {
  public:
    SelectionSink(const SampleFile& file, const ExportSelection& s, SampleSink& out);
    bool Put(int l, std::int32_t raw, double value, std::uint64_t index) override;
    bool cancelled() const { return cancelled_; }
    const SampleSpan& span(int l) const { return span_[static_cast<std::size_t>(l)]; }
    std::uint64_t total() const { return total_; }

  private:
    const ExportSelection& s_;
    SampleSink& out_;
    std::vector<SampleSpan> span_;  // per logical channel; empty when not taken
    std::uint64_t total_ = 0;       // samples taken in all
    std::uint64_t done_ = 0;
    std::uint64_t next_report_ = 0;
    int open_ = 0;                  // chosen channels not past their stretch
    bool cancelled_ = false;
};

}  // namespace ostrel
