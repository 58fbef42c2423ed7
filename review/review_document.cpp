/*
 * Answers questions about an opened sample file over time: channel values at an instant,
 * statistics, playback and min/max envelopes for drawing. Open builds a document around either an
 * indexed recording, in which case rec_ is set, or a single-shot file, in which case rec_ stays
 * null. Each query branches on rec_: without it a Whole... method decodes the file from its start
 * and filters by time; with it the times are first turned into sample numbers and decoding begins
 * at a seek point. Long envelopes come from the summary's raw blocks instead. Results are indexed
 * by position in channels_, and slot_ maps a logical channel to that position.
 */
#include "review/review_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "acq/conversion.h"
#include "acq/live_display.h"
#include "acq/recording_summary.h"
#include "review/recording_reader.h"

namespace ostrel {

namespace {

// The sums of one channel over a stretch.
struct Sums {
    // The infinite starting bounds let the first value replace both min and max without a special
    // case. They must not reach a caller, which is why Finished leaves out channels whose count is
    // still 0.
    std::uint64_t count = 0;
    double sum = 0.0;
    double sum_sq = 0.0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

// Hands `put` (position in channels(), time, value) every sample of a
// reviewed channel, in file order.
template <class F>
class ChannelSink final : public SampleSink {
  public:
    ChannelSink(const SampleFile& file, const std::vector<int>& slot, F put)
        : file_(file), slot_(slot), put_(put) {}
    // A negative slot marks a logical channel without samples, which has no place in the results.
    // The answer is true for every sample, so this sink does not ask Decode to stop early; callers
    // filter by time inside put_. The file and the slot table are held by reference and must
    // outlive the decoding.
    bool Put(int l, std::int32_t, double value, std::uint64_t index) override {
        const int s = slot_[static_cast<std::size_t>(l)];
        if (s >= 0) put_(static_cast<std::size_t>(s), SampleTime(file_, l, index), value);
        return true;
    }

  private:
    const SampleFile& file_;
    const std::vector<int>& slot_;
    F put_;
};

// Turns running sums into results, one for each entry and in the same order. An entry with count 0
// keeps the default fields of StretchStats, which also avoids dividing by zero. The rms is taken
// about zero, not about the mean: the values 1 and 3 give mean 2, rms sqrt(10 / 2) = 2.236 and
// peak to peak 2.
std::vector<StretchStats> Finished(const std::vector<Sums>& sums) {
    std::vector<StretchStats> out(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const Sums& a = sums[i];
        StretchStats& s = out[i];
        s.count = a.count;
        if (a.count == 0) continue;
        const double n = static_cast<double>(a.count);
        s.mean = a.sum / n;
        s.min = a.min;
        s.max = a.max;
        s.rms = std::sqrt(a.sum_sq / n);
        s.peak_to_peak = a.max - a.min;
    }
    return out;
}

// The argument order of min and max matters for a NaN value: the comparison is false, so the old
// bound is kept. The sums do become NaN, and with them the mean and the rms.
void Add(Sums& a, double value) {
    ++a.count;
    a.sum += value;
    a.sum_sq += value * value;
    a.min = std::min(a.min, value);
    a.max = std::max(a.max, value);
}

}  // namespace

// Builds the channel list in rising logical order, leaving out channels without samples, so a
// position in channels_ is generally not the logical number. slot_ starts at -1 throughout and
// gets a position only for listed channels. The file must already know its per-channel counts
// here.
ReviewDocument::ReviewDocument(std::unique_ptr<SampleFile> file)
    : file_(std::move(file)), slot_(kLogicalChannels, -1) {
    for (int l = 0; l < kLogicalChannels; ++l) {
        const std::uint64_t n = file_->per_channel()[static_cast<std::size_t>(l)];
        // Besides keeping empty channels out of the list, this guards the sample number n - 1
        // below, which would wrap round for n = 0.
        if (n == 0) continue;
        const ChannelDescriptor& d = file_->head().descriptors[l];
        ReviewChannel c;
        c.logical = l;
        char name[16];
        std::snprintf(name, sizeof name, "m%dc%d", l / kChannels, l % kChannels);
        c.name = name;
        c.unit = ValueUnitText(d.conversion, d.unit, d.phys_unit, d.range_scale);
        c.rate = d.rate;
        c.samples = n;
        c.first_time = SampleTime(*file_, l, 0);
        c.last_time = SampleTime(*file_, l, n - 1);
        // A channel whose times are not finite stays in the list but does not lengthen the
        // document.
        if (std::isfinite(c.last_time)) duration_ = std::max(duration_, c.last_time);
        slot_[static_cast<std::size_t>(l)] = static_cast<int>(channels_.size());
        channels_.push_back(std::move(c));
    }
}

namespace {

// The first i in [0, n) for which pred(i) is false, pred being true for a
// prefix; `guess` is where it is likely (a channel's samples are evenly
// spaced in time, so a time's sample number is known but for rounding).
template <class Pred>
std::uint64_t FirstFalse(std::uint64_t n, std::uint64_t guess, Pred pred) {
    // Starts with a window of two samples either side of the guess and widens it in doubling steps
    // until the answer lies inside, then bisects. With n = 100, guess 50 and a true answer of 60,
    // the window 48..52 grows to 56 and then 64, and the bisection of 48..64 returns 60. A good
    // guess thus costs a few calls of pred, and a bad one still only a logarithmic number. The
    // result is n when pred holds throughout, and 0 when n is 0.
    guess = std::min(guess, n);
    std::uint64_t lo = guess > 2 ? guess - 2 : 0, hi = std::min(n, guess + 2);
    // After this loop everything before lo satisfies pred; after the next one hi is n or fails it.
    // The bisection relies on both. The steps are compared with the distance left before they are
    // taken, so the unsigned numbers neither wrap below 0 nor pass n.
    for (std::uint64_t d = 4; lo > 0 && !pred(lo - 1); d *= 2) lo = lo > d ? lo - d : 0;
    for (std::uint64_t d = 4; hi < n && pred(hi); d *= 2) hi = n - hi > d ? hi + d : n;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A channel's sample times (SampleTime) and the sample numbers of times.
struct Times {
    Times(const SampleFile& file, int logical, std::uint64_t samples)
        : f(file), l(logical), n(samples), rate(file.head().descriptors[logical].rate),
          first(SampleTime(file, logical, 0)) {}
    double At(std::uint64_t i) const { return SampleTime(f, l, i); }
    // Without a positive rate and a finite first time a time cannot be turned into a sample
    // number. Callers then treat the channel as having no samples in any stretch.
    bool timed() const { return rate > 0 && std::isfinite(first); }
    // Estimates how many samples precede t, for FirstFalse to correct. With the first sample at 0
    // s and a rate of 1000, t = 0.0125 gives 12.5 and so 12. The negated test also catches NaN,
    // and the test against n comes before the cast because converting a double too large for the
    // integer type is undefined.
    std::uint64_t Guess(double t) const {
        const double g = (t - first) * rate;
        if (!(g > 0)) return 0;
        if (g >= static_cast<double>(n)) return n;
        return static_cast<std::uint64_t>(g);
    }
    // Its samples whose times are before t (inclusive: at or before).
    std::uint64_t Before(double t, bool inclusive) const {
        // The count returned is also the number of the first sample not before t, so it serves
        // both as the start of a range and as its exclusive end.
        if (!timed()) return 0;
        return FirstFalse(n, Guess(t), [&](std::uint64_t i) {
            const double x = At(i);
            return inclusive ? x <= t : x < t;
        });
    }
    const SampleFile& f;
    int l;
    std::uint64_t n;
    double rate;
    double first;
};

// The column of a sample at time t, as the envelope counts it: -1 before
// the stretch, `buckets` after it.
struct Columns {
    double t0, t1, w;
    std::size_t buckets;
    std::int64_t Of(double t) const {
        // The negated comparisons send a NaN time to -1 rather than into the cast. For t0 = 0, t1
        // = 1 and 4 buckets, 0.6 falls in column 2, -0.1 gives -1 and 1.0 gives 4, since t1 itself
        // is outside the stretch.
        if (!(t >= t0)) return -1;
        if (!(t < t1)) return static_cast<std::int64_t>(buckets);
        auto i = static_cast<std::size_t>((t - t0) / w);
        if (i >= buckets) i = buckets - 1;  // rounding at the right edge
        return static_cast<std::int64_t>(i);
    }
    // a[c]: a channel's first sample in column c or later, c = 0 .. buckets.
    std::vector<std::uint64_t> Starts(const Times& ch) const {
        // Neighbouring entries delimit a column: a[c + 1] - a[c] is its number of samples, and
        // a[buckets] is the first sample at or after t1. An untimed channel gets zeros throughout,
        // hence empty columns.
        std::vector<std::uint64_t> a(buckets + 1, 0);
        if (!ch.timed()) return a;
        for (std::size_t c = 0; c <= buckets; ++c) {
            const auto col = static_cast<std::int64_t>(c);
            const double at = c == buckets ? t1 : t0 + static_cast<double>(c) * w;
            // The edge time only supplies the guess. The decision is made by Of, so a sample that
            // rounding moves across an edge is counted in the same column as when the samples are
            // decoded one by one.
            a[c] = FirstFalse(ch.n, ch.Guess(at), [&](std::uint64_t i) { return Of(ch.At(i)) < col; });
        }
        return a;
    }
};

// NaN in min and max together with a count of 0 marks a column without samples; it stays that way
// unless a sample falls in the column.
void Blank(std::vector<Envelope>& out, std::size_t channels, int buckets) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.assign(channels, {});
    for (Envelope& e : out) {
        e.min.assign(static_cast<std::size_t>(buckets), nan);
        e.max.assign(static_cast<std::size_t>(buckets), nan);
        e.count.assign(static_cast<std::size_t>(buckets), 0);
    }
}

// Per column c the raw min and max of a channel's samples [lo[c], hi[c])
// (both rising with c) from the summary's blocks that hold any of them;
// a column whose range is empty is left as it is.
std::string SummaryColumns(const RecordingSummary& summary, int l, const std::vector<std::uint64_t>& lo,
                           const std::vector<std::uint64_t>& hi, std::vector<std::int32_t>& mn,
                           std::vector<std::int32_t>& mx) {
    // lo and hi must hold at least one column, since front and back are read here. Envelopes sees
    // to that by refusing fewer than one bucket before it comes this way.
    const std::size_t columns = lo.size();
    const std::uint64_t first = lo.front(), end = hi.back();
    if (first >= end) return {};
    // The mean number of samples per column, at least 1 so that a stretch with fewer samples than
    // columns does not ask for blocks of zero samples: 10000 samples over 100 columns give 100.
    const std::uint64_t per = std::max<std::uint64_t>(1, (end - first) / columns);
    SummaryEnvelope env;
    const std::string why = summary.Envelope(l, first, end, per, env);
    if (!why.empty()) return why;
    // Blocks and columns both rise in sample number, so the two bounds only move forward and the
    // sweep takes one pass. With columns 0..10, 10..20 and 20..30 (ends exclusive), a block of 4
    // samples from 8 has last = 11 and counts for the first two columns; a following block from 12
    // moves c0 on to the second.
    std::size_t c0 = 0, c1 = 0;  // the columns [c0, c1) that hold a sample of the block
    for (const SummaryBucket& b : env.buckets) {
        const std::uint64_t last = b.first + b.count - 1;
        while (c0 < columns && hi[c0] <= b.first) ++c0;
        c1 = std::max(c1, c0);
        while (c1 < columns && lo[c1] <= last) ++c1;
        for (std::size_t c = c0; c < c1; ++c) {
            // An empty column can lie between two filled ones that share a block. It must keep the
            // caller's starting values, not take the block's.
            if (lo[c] >= hi[c]) continue;
            mn[c] = std::min(mn[c], b.min);
            mx[c] = std::max(mx[c], b.max);
        }
    }
    return {};
}

// The samples of each channel whose times lie in [t0, t1] (`closed`) or
// [t0, t1) into want[logical], and the seek point before the first of them
// (rec.points() when there are none). Empty, or why a seek point could not
// be read.
std::string StretchWanted(const SampleFile& file, const std::vector<ReviewChannel>& channels,
                          const IndexedRecording& rec, double t0, double t1, bool closed,
                          std::vector<IndexedRecording::Want>& want, std::size_t* from) {
    // Channels not set below keep an empty range, which DecodeFrom takes as not wanted.
    want.assign(kLogicalChannels, IndexedRecording::Want{});
    *from = rec.points();
    std::string why;
    for (const ReviewChannel& c : channels) {
        const Times times(file, c.logical, c.samples);
        IndexedRecording::Want& w = want[static_cast<std::size_t>(c.logical)];
        // For samples at 0, 1, 2 and 3 s and a stretch from 1 to 3, first is 1. A closed stretch
        // has end 4 and takes samples 1 to 3; a half-open one has end 3 and leaves out the sample
        // at 3 s.
        w.first = times.Before(t0, false);
        w.end = times.Before(t1, closed);
        if (w.first >= w.end) continue;
        *from = std::min(*from, rec.PointBefore(c.logical, w.first, &why));
        if (!why.empty()) return why;
    }
    return {};
}

}  // namespace

// Tries the file as a recording first and falls back to a single-shot file if its head is refused
// or the counting pass finds it foreign. Failures to open or read the file are reported directly,
// without that second try. On failure the result is null and the reason goes to error, which may
// be null.
std::unique_ptr<ReviewDocument> ReviewDocument::Open(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<ReviewDocument> {
        if (error) *error = why;
        return nullptr;
    };
    // A single-shot file, when it reads as one; else why it is no recording.
    auto as_single_shot = [&](const std::string& why) -> std::unique_ptr<ReviewDocument> {
        OpenedSampleFile shot = OpenSampleFile(path, SampleFileKind::kSingleShot);
        // The reason passed in is reported, not the one from the single-shot attempt, so the user
        // learns why the file is no recording.
        if (shot.file == nullptr) return fail(why);
        std::unique_ptr<ReviewDocument> doc(new ReviewDocument(std::move(shot.file)));
        doc->path_ = path;
        std::error_code ec;
        doc->opened_bytes_ = std::filesystem::file_size(path, ec);
        return doc;
    };

    // The head and the size; a recording cut inside a word is read to its
    // last whole word.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return fail(path + ": " + std::strerror(errno));
    std::vector<char> head_bytes(kRecordingDataOffset);
    const std::size_t got = std::fread(head_bytes.data(), 1, head_bytes.size(), f);
    const bool failed = std::ferror(f) != 0;
    // errno is kept before fclose, which may overwrite it.
    const int err = errno;
    std::fclose(f);
    if (failed) return fail(path + ": " + std::strerror(err));
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return fail(path + ": " + ec.message());
    std::uint64_t cut = 0;
    // Bytes after the last whole word: a file ending 10 bytes past the head, with words of 4
    // bytes, has cut = 2 and 2 whole words. The comparison with the offset comes first because the
    // subtraction is unsigned.
    if (got == kRecordingDataOffset && size >= kRecordingDataOffset)
        cut = (size - kRecordingDataOffset) % kTaggedSampleBytes;
    auto head = std::make_unique<RecordingHead>();
    const std::string why =
        ReadRecordingHead(head_bytes.data(), got < kRecordingDataOffset ? got : size - cut, *head);
    if (!why.empty()) return as_single_shot(path + " is not a recording: " + why);
    const std::uint64_t words = (size - cut - kRecordingDataOffset) / kTaggedSampleBytes;

    SummaryOpenResult summary = OpenRecordingSummary(path);
    IndexedRecording::Opened opened;
    std::string note;
    // The length the summary describes must also equal the size measured above. The two are looked
    // at at different moments, and a recording that grew in between would have counts that do not
    // match words.
    if (summary.fit == SummaryFit::kFits && summary.summary->recording_bytes() == size) {
        opened = IndexedRecording::WithSummary(path, std::move(head), words, std::move(summary.summary));
    } else {
        opened = IndexedRecording::Counted(path, std::move(head), words);
        // Only a foreign file gets the single-shot attempt; any other failure of the pass is
        // returned as it is by the test further down.
        if (opened.recording == nullptr && opened.status == kOpenForeign)
            return as_single_shot(opened.error);
        note = "No summary fits the recording (" +
               (summary.reason.empty() ? std::string("it changed while it was opened") : summary.reason) +
               "): it was read whole to open it, and drawing a long stretch reads the stretch.";
    }
    if (opened.recording == nullptr) return fail(opened.error);

    // Cut short: the bytes of a word it ends inside, and a first word of a
    // two-word sample whose second never came.
    std::uint64_t left_out = cut;
    const IndexedRecording& r = *opened.recording;
    // Looks at the final word alone. If it is the even-tagged word of a channel whose samples take
    // two words, its partner is not there and 4 more bytes are reported as left out. The tag is
    // checked against the channel count before it indexes the descriptors. If this read fails, the
    // note merely lacks that part; the opening goes on.
    if (words > 0) {
        std::uint32_t last = 0;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::pread(fd, &last, 4, static_cast<off_t>(kRecordingDataOffset + (words - 1) * 4)) == 4) {
                const std::uint32_t tag = last & 0xFFFF;
                if (tag < static_cast<std::uint32_t>(kLogicalChannels) &&
                    PairShift(r.head().descriptors[tag].sensor_type) != 0 && (tag & 1) == 0)
                    left_out += 4;
            }
            ::close(fd);
        }
    }
    if (left_out > 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The recording was cut short: its last %llu bytes (%s) are left out; it is "
                      "read to its last whole sample.",
                      static_cast<unsigned long long>(left_out),
                      left_out > cut ? (cut > 0 ? "a word cut through and the first word of a "
                                                  "two-word sample"
                                                : "the first word of a two-word sample")
                                     : "a word cut through");
        note = note.empty() ? text : note + " " + text;
    }

    // The plain pointer is taken before ownership moves into the document. rec_ and file_ then
    // refer to the same object: file_ owns it, and rec_ gives access to seeking and the summary.
    IndexedRecording* raw = opened.recording.get();
    std::unique_ptr<ReviewDocument> doc(new ReviewDocument(std::move(opened.recording)));
    doc->rec_ = raw;
    doc->path_ = path;
    doc->note_ = std::move(note);
    doc->opened_bytes_ = size;
    return doc;
}

// Decides, without opening a document, whether a summary should be built first and what reason to
// show for it. The early returns leave the result at its defaults; the cases that reach the end
// set build_summary.
ReviewPreparation ReviewDocument::Prepare(const std::string& path) {
    SummaryOpenResult s = OpenRecordingSummary(path);
    ReviewPreparation p;
    switch (s.fit) {
        case SummaryFit::kFits:
        case SummaryFit::kNotRecording:  // a single-shot file, or no file of ours
        case SummaryFit::kUnreadable:    // Open says why
            return p;
        case SummaryFit::kMissing: {
            // A file that is no recording gets none (Open says what it is).
            std::vector<char> head(kRecordingDataOffset);
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (f == nullptr) return p;
            const std::size_t got = std::fread(head.data(), 1, head.size(), f);
            std::fclose(f);
            std::error_code ec;
            std::uint64_t size = std::filesystem::file_size(path, ec);
            // Trims a partial last word as Open does, so both hand the head reader the same length
            // and judge a cut recording alike.
            if (size >= kRecordingDataOffset) size -= (size - kRecordingDataOffset) % kTaggedSampleBytes;
            auto parsed = std::make_unique<RecordingHead>();
            if (ec || !ReadRecordingHead(head.data(), got < head.size() ? got : size, *parsed).empty())
                return p;
            p.reason = "no summary beside the recording";
            break;
        }
            break;
        case SummaryFit::kForeign:
            p.reason = "the summary beside it belongs to another recording (" + s.reason + ")";
            break;
        default:
            p.reason = s.reason;
            break;
    }
    p.build_summary = true;
    return p;
}

// Compares the file's present length with the one kept at opening; the contents are not read. The
// kept length includes any bytes of a cut word, so a recording that was already cut short when
// opened is not reported as changed.
std::string ReviewDocument::Changed() const {
    std::error_code ec;
    const std::uint64_t now = std::filesystem::file_size(path_, ec);
    if (ec) return "the file can no longer be read";
    if (now > opened_bytes_) return "the recording has grown since it was opened";
    if (now < opened_bytes_) return "the recording was cut short since it was opened";
    return {};
}

std::vector<double> ReviewDocument::WholeValuesAt(double t, std::string* error) const {
    std::vector<double> out(channels_.size(), std::numeric_limits<double>::quiet_NaN());
    auto put = [&](std::size_t i, double time, double value) {
        // Later samples of a channel overwrite earlier ones, so what remains after the pass is the
        // last one at or before t. A channel that has none by then keeps NaN.
        if (time <= t) out[i] = value;
    };
    ChannelSink<decltype(put)> sink(*file_, slot_, put);
    const std::string why = file_->Decode(sink, cj_);
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    return out;
}

std::string ReviewDocument::WholePlay(double t0, double t1, const SampleVisitor& put) const {
    // Every sample of the file, passed on while in the stretch.
    class Each final : public SampleSink {
      public:
        Each(const ReviewDocument& d, double t0, double t1, const SampleVisitor& put)
            : d_(d), t0_(t0), t1_(t1), put_(put) {}
        bool Put(int l, std::int32_t raw, double value, std::uint64_t index) override {
            const int s = d_.slot_[static_cast<std::size_t>(l)];
            if (s < 0) return true;
            const double t = SampleTime(*d_.file_, l, index);
            if (!(t >= t0_ && t < t1_)) return true;
            // The visitor's answer is handed back to Decode, whereas samples outside the stretch
            // answer true so that the pass goes on to those inside it.
            return put_({static_cast<std::size_t>(s), l, index, raw, t, value});
        }

      private:
        const ReviewDocument& d_;
        double t0_, t1_;
        const SampleVisitor& put_;
    } each(*this, t0, t1, put);
    return file_->Decode(each, cj_);
}

std::vector<StretchStats> ReviewDocument::WholeStatistics(double t0, double t1, std::string* error,
                                                          const std::atomic<bool>* cancel) const {
    std::vector<Sums> sums(channels_.size());
    bool cancelled = false;
    auto put = [&](std::size_t i, double t, double value) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) cancelled = true;
        // Both ends are included here, as in Statistics for recordings; playback and envelopes
        // leave out t1.
        if (!(t >= t0 && t <= t1)) return;
        Add(sums[i], value);
    };
    ChannelSink<decltype(put)> sink(*file_, slot_, put);
    const std::string why = file_->Decode(sink, cj_);
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    // Sums from a cancelled pass are thrown away, and the caller gets an empty list with
    // "cancelled" instead.
    if (cancelled) {
        if (error) *error = "cancelled";
        return {};
    }
    return Finished(sums);
}

std::vector<Envelope> ReviewDocument::WholeEnvelopes(double t0, double t1, int buckets,
                                                     std::string* error) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Envelope> out(channels_.size());
    for (Envelope& e : out) {
        e.min.assign(static_cast<std::size_t>(buckets), nan);
        e.max.assign(static_cast<std::size_t>(buckets), nan);
        e.count.assign(static_cast<std::size_t>(buckets), 0);
    }
    const double w = (t1 - t0) / buckets;
    auto put = [&](std::size_t ch, double t, double value) {
        if (!(t >= t0 && t < t1)) return;
        Envelope& e = out[ch];
        // The same arithmetic as Columns::Of, including the clamp, so single-shot files and
        // recordings put a sample at a given time in the same column. The test above keeps the
        // quotient from being negative or NaN before the cast.
        auto i = static_cast<std::size_t>((t - t0) / w);
        if (i >= e.count.size()) i = e.count.size() - 1;  // rounding at the right edge
        if (e.count[i]++ == 0) {
            e.min[i] = e.max[i] = value;
        } else {
            e.min[i] = std::min(e.min[i], value);
            e.max[i] = std::max(e.max[i], value);
        }
    };
    ChannelSink<decltype(put)> sink(*file_, slot_, put);
    const std::string why = file_->Decode(sink, cj_);
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    return out;
}


std::vector<StretchStats> ReviewDocument::Statistics(double t0, double t1, std::string* error,
                                                     const std::atomic<bool>* cancel) const {
    if (rec_ == nullptr) return WholeStatistics(t0, t1, error, cancel);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::vector<StretchStats>{};
    };
    // Looked at before the seek as well, since finding the seek points may itself have to read.
    if (cancel != nullptr && cancel->load()) return fail("cancelled");
    std::vector<IndexedRecording::Want> want;
    std::size_t from = 0;
    std::string why = StretchWanted(*file_, channels_, *rec_, t0, t1, true, want, &from);
    if (!why.empty()) return fail(why);
    std::vector<Sums> sums(channels_.size());
    // When no channel has a sample in the stretch, from equals points() and nothing is decoded;
    // the result then has a count of 0 for every channel.
    if (from < rec_->points()) {
        why = rec_->DecodeFrom(from, want.data(), cj_, cancel,
                               [&](int l, std::uint64_t, std::int32_t, double x) {
                                   // The slot needs no test for -1: DecodeFrom hands over wanted
                                   // channels only, and StretchWanted sets those from the listed
                                   // channels.
                                   Add(sums[static_cast<std::size_t>(slot_[static_cast<std::size_t>(l)])], x);
                                   return true;
                               });
        if (!why.empty()) return fail(why);
    }
    return Finished(sums);
}

// Seeks for each channel separately because the last samples can lie far apart in the file. If a
// channel ended long before t, one decoding from the earliest point would read everything between
// it and the others; grouping by seek point reads just the part each group needs.
std::vector<double> ReviewDocument::ValuesAt(double t, std::string* error) const {
    if (rec_ == nullptr) return WholeValuesAt(t, error);
    std::vector<double> out(channels_.size(), std::numeric_limits<double>::quiet_NaN());
    // Each channel's last sample at or before t, from the seek point before
    // it: the channels that share a point decoded together.
    std::map<std::size_t, std::vector<IndexedRecording::Want>> by_point;
    std::string why;
    for (const ReviewChannel& c : channels_) {
        // n counts the samples at or before t, so the one wanted is n - 1: with 8 such samples the
        // range is {7, 8}. A channel that has not begun by t is skipped and keeps its NaN.
        const std::uint64_t n = Times(*file_, c.logical, c.samples).Before(t, true);
        if (n == 0) continue;
        const std::size_t k = rec_->PointBefore(c.logical, n - 1, &why);
        if (!why.empty()) break;
        auto& want = by_point[k];
        // A newly made map entry is empty and gets its full size once; channels that share the
        // point later fill in their own ranges without clearing those already there.
        if (want.empty()) want.resize(kLogicalChannels);
        want[static_cast<std::size_t>(c.logical)] = {n - 1, n};
    }
    for (const auto& [k, want] : by_point) {
        if (!why.empty()) break;
        why = rec_->DecodeFrom(k, want.data(), cj_, nullptr,
                               [&](int l, std::uint64_t, std::int32_t, double x) {
                                   out[static_cast<std::size_t>(slot_[static_cast<std::size_t>(l)])] = x;
                                   return true;
                               });
    }
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    return out;
}

std::string ReviewDocument::Play(double t0, double t1, const StretchVisitor& put) const {
    return PlaySamples(t0, t1, [&](const PlayedSample& s) { return put(s.channel, s.time, s.value); });
}

std::string ReviewDocument::PlaySamples(double t0, double t1, const SampleVisitor& put) const {
    if (rec_ == nullptr) return WholePlay(t0, t1, put);
    std::vector<IndexedRecording::Want> want;
    std::size_t from = 0;
    if (std::string why = StretchWanted(*file_, channels_, *rec_, t0, t1, false, want, &from); !why.empty()) return why;
    if (from == rec_->points()) return {};
    // If the visitor returns false, DecodeFrom stops and returns an empty string, so an early end
    // by the caller is not reported as an error.
    return rec_->DecodeFrom(from, want.data(), cj_, nullptr,
                            [&](int l, std::uint64_t index, std::int32_t raw, double x) {
                                return put({static_cast<std::size_t>(slot_[static_cast<std::size_t>(l)]),
                                            l, index, raw, SampleTime(*file_, l, index), x});
                            });
}

std::vector<Envelope> ReviewDocument::Envelopes(double t0, double t1, int buckets,
                                                std::string* error) const {
    // The negated comparison refuses a NaN end as well as an empty or reversed stretch. At least
    // one bucket is needed because the width is divided by the number of buckets and the clamp
    // takes buckets - 1.
    if (!(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1) || buckets < 1) {
        if (error) *error = "no stretch to draw";
        return {};
    }
    if (rec_ == nullptr) return WholeEnvelopes(t0, t1, buckets, error);
    std::vector<Envelope> out;
    Blank(out, channels_.size(), buckets);
    const Columns cols{t0, t1, (t1 - t0) / buckets, static_cast<std::size_t>(buckets)};
    // The stretch's samples, and the file's words they lie in.
    std::vector<IndexedRecording::Want> want(kLogicalChannels);
    std::size_t from = rec_->points(), to = 0;
    std::string why;
    for (const ReviewChannel& c : channels_) {
        const Times times(*file_, c.logical, c.samples);
        IndexedRecording::Want& w = want[static_cast<std::size_t>(c.logical)];
        if (!times.timed()) continue;
        // Both ends are found with Of, not by comparing times. The decoding below uses Of's result
        // directly as an index, so the range must leave out samples that give -1 or buckets.
        w.first = FirstFalse(c.samples, times.Guess(t0), [&](std::uint64_t i) { return cols.Of(times.At(i)) < 0; });
        w.end = FirstFalse(c.samples, times.Guess(t1), [&](std::uint64_t i) {
            return cols.Of(times.At(i)) < static_cast<std::int64_t>(cols.buckets);
        });
        if (w.first >= w.end) continue;
        from = std::min(from, rec_->PointBefore(c.logical, w.first, &why));
        to = std::max(to, rec_->PointAfter(c.logical, w.end, &why));
        if (!why.empty()) break;
    }
    if (why.empty() && from < rec_->points()) {
        // The distance between the enclosing seek points, which is about what a decoding would
        // have to read. to may be points(), for which point_word gives the end of the words.
        const std::uint64_t span = rec_->point_word(to) - rec_->point_word(from);
        // A stretch within two seek steps is decoded, giving exact values at a bounded cost. From
        // point 3 to point 5 is decoded; from 3 to 6 is taken from the summary. Without a summary
        // even a long stretch is decoded.
        if (rec_->summary() != nullptr && span > 2 * rec_->seek_words()) {
            why = SummaryEnvelopes(t0, t1, buckets, out);
        } else {
            why = rec_->DecodeFrom(from, want.data(), cj_, nullptr,
                                   [&](int l, std::uint64_t index, std::int32_t, double x) {
                                       Envelope& e = out[static_cast<std::size_t>(slot_[static_cast<std::size_t>(l)])];
                                       const auto i = static_cast<std::size_t>(cols.Of(SampleTime(*file_, l, index)));
                                       if (e.count[i]++ == 0) {
                                           e.min[i] = e.max[i] = x;
                                       } else {
                                           e.min[i] = std::min(e.min[i], x);
                                           e.max[i] = std::max(e.max[i], x);
                                       }
                                       return true;
                                   });
        }
    }
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    return out;
}

// Fills the blanked envelopes from raw block extremes, converting only those instead of each
// sample. Counts are exact, as they come from sample numbers. The extremes can reach beyond those
// of the column's own samples, because a block that straddles an edge counts for both columns.
std::string ReviewDocument::SummaryEnvelopes(double t0, double t1, int buckets,
                                             std::vector<Envelope>& out) const {
    const RecordingSummary& summary = *rec_->summary();
    const Columns cols{t0, t1, (t1 - t0) / buckets, static_cast<std::size_t>(buckets)};
    const auto B = static_cast<std::size_t>(buckets);
    // Per logical channel its columns' first samples, as they are needed.
    std::map<int, std::vector<std::uint64_t>> starts;
    // Several thermocouples of a module share one junction channel, so its columns are worked out
    // once and kept. The references handed out stay valid while later channels are added, as
    // std::map does not move its elements; the loop below holds two of them at once.
    auto starts_of = [&](int l) -> const std::vector<std::uint64_t>& {
        auto it = starts.find(l);
        if (it == starts.end())
            it = starts.emplace(l, cols.Starts(Times(*file_, l, file_->per_channel()[static_cast<std::size_t>(l)])))
                     .first;
        return it->second;
    };
    std::vector<std::uint64_t> lo(B), hi(B);
    std::vector<std::int32_t> mn(B), mx(B), jmn(B), jmx(B);
    for (std::size_t s = 0; s < channels_.size(); ++s) {
        const int l = channels_[s].logical;
        const std::vector<std::uint64_t>& a = starts_of(l);
        Envelope& e = out[s];
        for (std::size_t c = 0; c < B; ++c) {
            lo[c] = a[c];
            hi[c] = a[c + 1];
            e.count[c] = static_cast<std::uint32_t>(a[c + 1] - a[c]);
        }
        // The reversed limits make the first block set both values. Columns without samples keep
        // them and are passed over before conversion.
        std::fill(mn.begin(), mn.end(), std::numeric_limits<std::int32_t>::max());
        std::fill(mx.begin(), mx.end(), std::numeric_limits<std::int32_t>::min());
        std::string why = SummaryColumns(summary, l, lo, hi, mn, mx);
        if (!why.empty()) return why;
        const ChannelRecord& r = rec_->record(l);
        const int m = l / kChannels;
        const int j = r.tc_mode != 0 ? rec_->junction_channel(m) : -1;
        if (j >= 0) {
            // The junction's readings over each column, from its latest
            // before the column (its first, before it has one).
            const std::vector<std::uint64_t>& ja = starts_of(j);
            const std::uint64_t jn = file_->per_channel()[static_cast<std::size_t>(j)];
            for (std::size_t c = 0; c < B; ++c) {
                // If the junction has 5 readings before the column and none in it, lo is 4 and hi
                // is 5: the single latest reading. If it has none before or in the column, the
                // range is 0 to 1, its first reading. The range is therefore never empty, and each
                // column finds a junction value.
                lo[c] = std::min(ja[c] > 0 ? ja[c] - 1 : 0, jn - 1);
                hi[c] = std::max(ja[c + 1], lo[c] + 1);
            }
            std::fill(jmn.begin(), jmn.end(), std::numeric_limits<std::int32_t>::max());
            std::fill(jmx.begin(), jmx.end(), std::numeric_limits<std::int32_t>::min());
            why = SummaryColumns(summary, j, lo, hi, jmn, jmx);
            if (!why.empty()) return why;
        }
        for (std::size_t c = 0; c < B; ++c) {
            if (e.count[c] == 0) continue;
            double refs[2] = {cj_, cj_};
            if (j >= 0) {
                refs[0] = JunctionTemperature(rec_->record(j), jmn[c]);
                refs[1] = JunctionTemperature(rec_->record(j), jmx[c]);
            }
            double least = std::numeric_limits<double>::infinity();
            double most = -least;
            // Both raw extremes are converted with both junction extremes, and the least and
            // greatest of the four results are kept. Converting only the raw minimum for the
            // minimum would fail for a falling scale, where the lowest raw value gives the highest
            // result. The pairs need not have occurred at the same moment, so a thermocouple's
            // band can be wider than a decoding would show.
            for (const std::int32_t v : {mn[c], mx[c]}) {
                for (const double& ref : refs) {
                    const double x = ConvertValue(r, static_cast<double>(v), r.tc_mode ? &ref : nullptr);
                    least = std::min(least, x);
                    most = std::max(most, x);
                }
            }
            e.min[c] = least;
            e.max[c] = most;
        }
    }
    return {};
}

}  // namespace ostrel
