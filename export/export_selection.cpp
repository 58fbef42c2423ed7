/*
 * Decides which samples an export takes and filters the decoded stream down to them.
 * SelectedSamples turns the time stretch into an index span for a channel; SelectionSink works
 * these spans out once, then needs only index comparisons per sample. The sink keeps a reference
 * to the selection, which must outlive it.
 */
#include "export/export_selection.h"

#include <cstdio>
#include <cstdlib>

namespace ostrel {

bool ExportTakes(const SampleFile& file, const ExportSelection& s, int l) {
    if (l < 0 || l >= kLogicalChannels || !file.Recorded(l)) return false;
    if (s.channels.empty()) return true;
    for (int c : s.channels)
        if (c == l) return true;
    return false;
}

SampleSpan SelectedSamples(const SampleFile& file, const ExportSelection& s, int l) {
    const std::uint64_t n = file.per_channel()[static_cast<std::size_t>(l)];
    if (!ExportTakes(file, s, l)) return {};
    // A channel without a rate has no times: the whole of it, or nothing
    // when a stretch is asked for.
    if (!(file.head().descriptors[l].rate > 0))
        return s.from > -ExportSelection::kInf || s.to < ExportSelection::kInf ? SampleSpan{}
                                                                                : SampleSpan{0, n};
    // The first index whose time is >= limit (strict: > limit).
    auto first_at = [&](double limit, bool strict) {
        // Indexes below lo fail the test and those from hi on pass it; n comes back when none
        // passes.
        std::uint64_t lo = 0, hi = n;
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            const double t = SampleTime(file, l, mid);
            if (strict ? t > limit : t >= limit)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    SampleSpan span;
    // With samples at 0, 1, 2, 3 and 4 s and a stretch from 1 to 3, first is 1 and the strict
    // search gives end 4: samples 1, 2 and 3, both limits included.
    span.first = s.from > -ExportSelection::kInf ? first_at(s.from, false) : 0;
    span.end = s.to < ExportSelection::kInf ? first_at(s.to, true) : n;
    // When from is later than to, end can fall before first, and the unsigned count would wrap.
    if (span.end < span.first) span.end = span.first;
    return span;
}

bool ParseChannelList(const std::string& text, std::vector<int>* channels, std::string* bad) {
    channels->clear();
    std::size_t at = 0;
    // The <= lets an empty text or a trailing comma yield an empty item, which is refused.
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string item =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int m = -1, c = -1, used = 0;
        // %n gives the characters consumed, so "m1c5x" is refused: used is 4, the item has 5.
        if (std::sscanf(item.c_str(), "m%dc%d%n", &m, &c, &used) != 2 ||
            used != static_cast<int>(item.size()) || m < 0 || m >= kModules || c < 0 ||
            c >= kChannels) {
            if (bad) *bad = item;
            return false;
        }
        channels->push_back(m * kChannels + c);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

SelectionSink::SelectionSink(const SampleFile& file, const ExportSelection& s, SampleSink& out)
    : s_(s), out_(out), span_(kLogicalChannels) {
    for (int l = 0; l < kLogicalChannels; ++l) {
        span_[static_cast<std::size_t>(l)] = SelectedSamples(file, s, l);
        const std::uint64_t k = span_[static_cast<std::size_t>(l)].count();
        total_ += k;
        // An empty span never reaches its end in Put, so counting it would keep open_ above zero.
        open_ += k > 0;
    }
}

bool SelectionSink::Put(int l, std::int32_t raw, double value, std::uint64_t index) {
    const SampleSpan& sp = span_[static_cast<std::size_t>(l)];
    if (index < sp.first || index >= sp.end) return true;
    if (!out_.Put(l, raw, value, index)) return false;
    ++done_;
    if (index + 1 == sp.end && --open_ == 0) {
        if (s_.progress) s_.progress(1.0);
        return false;  // nothing more to take: the decoding may stop
    }
    if (s_.progress && done_ >= next_report_) {
        // The first report comes with the first sample taken, the next after 65536 more.
        next_report_ = done_ + (1u << 16);
        if (!s_.progress(total_ > 0 ? static_cast<double>(done_) / total_ : 1.0)) {
            cancelled_ = true;
            return false;
        }
    }
    return true;
}

}  // namespace ostrel
