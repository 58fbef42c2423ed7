#include "review/review_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "acq/conversion.h"
#include "acq/recording_summary.h"

namespace ostrel {

namespace {

// The sums of one channel over a stretch.
struct Sums {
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

}  // namespace

ReviewDocument::ReviewDocument(std::unique_ptr<SampleFile> file)
    : file_(std::move(file)), slot_(kLogicalChannels, -1) {
    for (int l = 0; l < kLogicalChannels; ++l) {
        const std::uint64_t n = file_->per_channel()[static_cast<std::size_t>(l)];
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
        if (std::isfinite(c.last_time)) duration_ = std::max(duration_, c.last_time);
        slot_[static_cast<std::size_t>(l)] = static_cast<int>(channels_.size());
        channels_.push_back(std::move(c));
    }
}

std::unique_ptr<ReviewDocument> ReviewDocument::Open(const std::string& path, std::string* error) {
    OpenedSampleFile opened = OpenSampleFile(path, SampleFileKind::kRecording);
    if (opened.file == nullptr && opened.status == kOpenForeign) {
        OpenedSampleFile shot = OpenSampleFile(path, SampleFileKind::kSingleShot);
        if (shot.file != nullptr) opened = std::move(shot);
    }
    if (opened.file == nullptr) {
        if (error) *error = opened.error;
        return nullptr;
    }
    std::unique_ptr<ReviewDocument> doc(new ReviewDocument(std::move(opened.file)));
    doc->path_ = path;
    std::error_code ec;
    doc->opened_bytes_ = std::filesystem::file_size(path, ec);
    return doc;
}

ReviewPreparation ReviewDocument::Prepare(const std::string& path) {
    SummaryOpenResult s = OpenRecordingSummary(path);
    ReviewPreparation p;
    if (s.fit == SummaryFit::kFits || s.fit == SummaryFit::kNotRecording ||
        s.fit == SummaryFit::kUnreadable)
        return p;
    p.build_summary = true;
    p.reason = s.reason;
    return p;
}

std::string ReviewDocument::Changed() const {
    std::error_code ec;
    const std::uint64_t now = std::filesystem::file_size(path_, ec);
    if (ec) return "the file can no longer be read";
    if (now > opened_bytes_) return "the recording has grown since it was opened";
    if (now < opened_bytes_) return "the recording was cut short since it was opened";
    return {};
}

std::vector<double> ReviewDocument::ValuesAt(double t, std::string* error) const {
    std::vector<double> out(channels_.size(), std::numeric_limits<double>::quiet_NaN());
    auto put = [&](std::size_t i, double time, double value) {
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

std::string ReviewDocument::Play(double t0, double t1, const StretchVisitor& put) const {
    bool go = true;
    auto each = [&](std::size_t i, double time, double value) {
        if (go && time >= t0 && time < t1) go = put(i, time, value);
    };
    ChannelSink<decltype(each)> sink(*file_, slot_, each);
    return file_->Decode(sink, cj_);
}

std::vector<StretchStats> ReviewDocument::Statistics(double t0, double t1, std::string* error,
                                                     const std::atomic<bool>* cancel) const {
    std::vector<Sums> sums(channels_.size());
    bool cancelled = false;
    auto put = [&](std::size_t i, double t, double value) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) cancelled = true;
        if (!(t >= t0 && t <= t1)) return;
        Sums& a = sums[i];
        ++a.count;
        a.sum += value;
        a.sum_sq += value * value;
        a.min = std::min(a.min, value);
        a.max = std::max(a.max, value);
    };
    ChannelSink<decltype(put)> sink(*file_, slot_, put);
    const std::string why = file_->Decode(sink, cj_);
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    if (cancelled) {
        if (error) *error = "cancelled";
        return {};
    }
    std::vector<StretchStats> out(channels_.size());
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

std::vector<Envelope> ReviewDocument::Envelopes(double t0, double t1, int buckets,
                                                std::string* error) const {
    if (!(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1) || buckets < 1) {
        if (error) *error = "no stretch to draw";
        return {};
    }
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

}  // namespace ostrel
