// A recording (or a single-shot file) opened for review: what it holds —
// its start, its channels with their names, units, rates and sample counts,
// its length in time — and the statistics of each channel over any stretch
// of it, its values at a time, the samples of a stretch and its envelopes
// for drawing, decoded and converted as the exports decode and convert them
// (acq/sample_file.h: the same joining of two-word samples, the same
// conversion, thermocouples compensated with the recording's junction
// sensor), so that the review and `ostrel-dump --csv` agree to the last
// digit.
//
// Times are seconds from the file's common start, each sample at its own
// time (SampleTime: the channel's place in its module's scan included).
//
// A recording with a summary that fits it (acq/recording_summary.h) opens
// without reading its samples (its channels' counts come from the
// summary) and every call reads only what it needs: a stretch is decoded
// from the summary's seek point before it (review/recording_reader.h), a
// long stretch drawn from the summary's blocks. A recording without one is
// read once when it opens (to count and check its samples and to keep its
// seek points in memory), and a long stretch of it is drawn by reading the
// stretch; Prepare says so first, so that the window can build the
// summary. A single-shot file (small, never summarised) is read whole for
// each call.
//
// A recording cut short (its end inside a word or between the two words of
// a two-word sample) is read to its last whole sample, and note() says how
// much was left out. One that grows while it is open (it is still being
// recorded) is read as it was when it was opened; Changed() says so.
//
// The calls may be made from several threads at once (the reads are
// positioned reads; what is cached is locked).
//
// No Qt. Reading a stretch reads the file's samples in bounded blocks; the
// memory held does not grow with the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acq/sample_file.h"

namespace ostrel {

struct ReviewChannel {
    int logical = 0;    // module * 32 + channel
    std::string name;   // "m<module>c<channel>"
    std::string unit;   // of its values, as the exports write it ("V", "°C", ...)
    double rate = 0.0;  // samples per second
    std::uint64_t samples = 0;
    double first_time = 0.0;  // its first sample's time
    double last_time = 0.0;   // its last sample's time (first_time when it has one or none)
};

// A channel's values over a stretch drawn in `buckets` columns, as the
// scope draws (peak-preserving): per column the least and the greatest value
// of the samples whose times fall in it, and how many there were (a column
// without samples has count 0, its min and max NaN).
struct Envelope {
    std::vector<double> min, max;
    std::vector<std::uint32_t> count;
};

// A channel's values over a stretch.
struct StretchStats {
    std::uint64_t count = 0;  // samples in the stretch; the rest are 0 when none
    double mean = 0.0;
    double min = 0.0;
    double max = 0.0;
    double rms = 0.0;           // sqrt of the mean square
    double peak_to_peak = 0.0;  // max - min
};

// What a file needs before it opens for review: a recording without a
// summary that fits it gets one built first (BuildRecordingSummary, with
// its progress and Cancel), so that drawing it never reads it whole.
struct ReviewPreparation {
    bool build_summary = false;
    std::string reason;  // why, for the user ("no summary beside the recording", ...)
};

// Takes each sample of a stretch in file order: its channel (position in
// channels()), its time and its value. Returns false to stop.
using StretchVisitor = std::function<bool(std::size_t channel, double time, double value)>;

// A sample as a stretch is played: its channel (position in channels())
// and logical channel, its number in the channel, its raw (joined) value,
// its time and its value after the file's conversion.
struct PlayedSample {
    std::size_t channel = 0;
    int logical = 0;
    std::uint64_t index = 0;
    std::int32_t raw = 0;
    double time = 0.0;
    double value = 0.0;
};
using SampleVisitor = std::function<bool(const PlayedSample&)>;

class IndexedRecording;

class ReviewDocument {
  public:
    // Looks at `path` without reading its samples.
    static ReviewPreparation Prepare(const std::string& path);

    // Opens `path` as a recording, or as a single-shot file when it is not
    // a recording but reads as one. Null with *error set ("<path>: why")
    // when it is neither or cannot be read.
    static std::unique_ptr<ReviewDocument> Open(const std::string& path, std::string* error);

    SampleFileKind kind() const { return file_->kind(); }
    const RecordingHead& head() const { return file_->head(); }
    // The channels the file holds samples of, by logical channel.
    const std::vector<ReviewChannel>& channels() const { return channels_; }
    // From the file's common start to the last sample of any channel.
    double duration() const { return duration_; }
    // The junction temperature (°C) a module's thermocouples are
    // compensated with when the file holds no junction sensor of theirs.
    void set_junction_default(double cj) { cj_ = cj; }

    // Each channel's (in channels() order) statistics over the samples
    // whose times lie in [t0, t1]. Empty with *error set when the file
    // cannot be read to its end.
    // Once *cancel is true it stops: empty, with *error "cancelled".
    std::vector<StretchStats> Statistics(double t0, double t1, std::string* error,
                                         const std::atomic<bool>* cancel = nullptr) const;

    // Each channel's value at time t: its last sample at or before t (NaN
    // when it has none that early). Empty with *error set when the file
    // cannot be read.
    std::vector<double> ValuesAt(double t, std::string* error) const;

    // Hands `put` every sample whose time lies in [t0, t1), in file order:
    // the recording played as the crate gave it. Returns an empty string,
    // or why reading failed.
    std::string Play(double t0, double t1, const StretchVisitor& put) const;
    // The same with each sample's number and raw value, for the engines
    // that take samples as the stream decoding hands them over.
    std::string PlaySamples(double t0, double t1, const SampleVisitor& put) const;

    // Empty while the file is as it was opened; else what changed ("the
    // recording has grown since it was opened", ...). What is shown stays
    // what was opened.
    std::string Changed() const;
    // What opening found worth telling the user (a summary rebuilt, a
    // recording cut short and read to its last whole sample); empty when
    // nothing.
    const std::string& note() const { return note_; }
    const std::string& path() const { return path_; }

    // Each channel's (in channels() order) envelope over [t0, t1) in
    // `buckets` equal columns (column i: [t0 + i w, t0 + (i + 1) w)). Empty
    // with *error set when the file cannot be read to its end, or when the
    // stretch or the column count is not usable.
    //
    // The counts are always exact. The min and max are exact for a
    // stretch of a recording that lies within two of its summary's seek
    // steps (8 MiB of its file; such a stretch is decoded), and for every
    // stretch of a recording without a summary or of a single-shot file. A
    // longer stretch of a recording is drawn from its summary: each
    // channel from the coarsest level whose blocks hold no more samples
    // than a column does (level 0 when a column holds fewer than 256), a
    // column's min and max those of the blocks that hold any of its
    // samples. So a column never shows less than its samples span, and at
    // most one block more on either side; where the blocks and the columns
    // share their edges, exactly its samples' min and max. The blocks' raw
    // min and max are converted at both ends (a file's conversions are
    // linear: exact); a thermocouple at the corners of its raw range and
    // of its junction's temperatures over the column (from the junction's
    // latest reading before it), the least and greatest of the four, which
    // bounds its values as far as the linearisation rises with the EMF.
    std::vector<Envelope> Envelopes(double t0, double t1, int buckets, std::string* error) const;

  private:
    explicit ReviewDocument(std::unique_ptr<SampleFile> file);
    // The whole-file paths (a single-shot file).
    std::vector<StretchStats> WholeStatistics(double t0, double t1, std::string* error,
                                              const std::atomic<bool>* cancel) const;
    std::vector<double> WholeValuesAt(double t, std::string* error) const;
    std::string WholePlay(double t0, double t1, const SampleVisitor& put) const;
    std::vector<Envelope> WholeEnvelopes(double t0, double t1, int buckets,
                                         std::string* error) const;
    // A recording's envelopes from its summary.
    std::string SummaryEnvelopes(double t0, double t1, int buckets, std::vector<Envelope>& out) const;

    std::unique_ptr<SampleFile> file_;
    std::vector<ReviewChannel> channels_;
    std::vector<int> slot_;  // by logical channel: its place in channels_, or -1
    double duration_ = 0.0;
    double cj_ = 0.0;
    std::string path_;
    std::string note_;
    std::uint64_t opened_bytes_ = 0;
    const IndexedRecording* rec_ = nullptr;  // file_, when it is a recording
};

}  // namespace ostrel
