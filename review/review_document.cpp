#include "review/review_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "acq/conversion.h"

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

class StretchSink final : public SampleSink {
  public:
    StretchSink(const SampleFile& file, double t0, double t1, std::vector<Sums>& sums,
                const std::vector<int>& slot)
        : file_(file), t0_(t0), t1_(t1), sums_(sums), slot_(slot) {}
    bool Put(int l, std::int32_t, double value, std::uint64_t index) override {
        const int s = slot_[static_cast<std::size_t>(l)];
        if (s < 0) return true;
        const double t = SampleTime(file_, l, index);
        if (!(t >= t0_ && t <= t1_)) return true;
        Sums& a = sums_[static_cast<std::size_t>(s)];
        ++a.count;
        a.sum += value;
        a.sum_sq += value * value;
        a.min = std::min(a.min, value);
        a.max = std::max(a.max, value);
        return true;
    }

  private:
    const SampleFile& file_;
    double t0_, t1_;
    std::vector<Sums>& sums_;
    const std::vector<int>& slot_;
};

class EnvelopeSink final : public SampleSink {
  public:
    EnvelopeSink(const SampleFile& file, double t0, double t1, std::vector<Envelope>& out,
                 const std::vector<int>& slot)
        : file_(file), t0_(t0), t1_(t1), out_(out), slot_(slot) {}
    bool Put(int l, std::int32_t, double value, std::uint64_t index) override {
        const int s = slot_[static_cast<std::size_t>(l)];
        if (s < 0) return true;
        const double t = SampleTime(file_, l, index);
        if (!(t >= t0_ && t < t1_)) return true;
        Envelope& e = out_[static_cast<std::size_t>(s)];
        const double w = (t1_ - t0_) / static_cast<double>(e.count.size());
        auto i = static_cast<std::size_t>((t - t0_) / w);
        if (i >= e.count.size()) i = e.count.size() - 1;  // rounding at the right edge
        if (e.count[i]++ == 0) {
            e.min[i] = e.max[i] = value;
        } else {
            e.min[i] = std::min(e.min[i], value);
            e.max[i] = std::max(e.max[i], value);
        }
        return true;
    }

  private:
    const SampleFile& file_;
    double t0_, t1_;
    std::vector<Envelope>& out_;
    const std::vector<int>& slot_;
};

}  // namespace

ReviewDocument::ReviewDocument(std::unique_ptr<SampleFile> file) : file_(std::move(file)) {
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
    return std::unique_ptr<ReviewDocument>(new ReviewDocument(std::move(opened.file)));
}

std::vector<StretchStats> ReviewDocument::Statistics(double t0, double t1,
                                                     std::string* error) const {
    std::vector<Sums> sums(channels_.size());
    std::vector<int> slot(kLogicalChannels, -1);
    for (std::size_t i = 0; i < channels_.size(); ++i)
        slot[static_cast<std::size_t>(channels_[i].logical)] = static_cast<int>(i);
    StretchSink sink(*file_, t0, t1, sums, slot);
    const std::string why = file_->Decode(sink, cj_);
    if (!why.empty()) {
        if (error) *error = why;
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
    std::vector<int> slot(kLogicalChannels, -1);
    for (std::size_t i = 0; i < channels_.size(); ++i)
        slot[static_cast<std::size_t>(channels_[i].logical)] = static_cast<int>(i);
    EnvelopeSink sink(*file_, t0, t1, out, slot);
    const std::string why = file_->Decode(sink, cj_);
    if (!why.empty()) {
        if (error) *error = why;
        return {};
    }
    return out;
}

}  // namespace ostrel
