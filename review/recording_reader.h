// A recording read a stretch at a time: its seek points (from its summary,
// acq/recording_summary.h, or counted in one pass over it when it has no
// summary that fits) give, every seek step of data words, each channel's
// samples before that word and the high part a second word there joins
// with, so that decoding from a seek point gives the samples (numbers,
// raw values and converted values) a decoding from the start gives there.
// A thermocouple is compensated with its module's junction sensor as the
// exports compensate it (SampleFile::Decode): the sensor's latest reading
// before the sample, its first reading before it has one. A decoding from
// a seek point takes that reading from the segment of the file that holds
// it (one seek step read), so the values are the same as from the start.
//
// Reads stay inside the words the recording held when it was opened (a
// recording that grows while it is read is read as it was), and are
// positioned reads (pread): one reader may be used from several threads.
// No Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acq/conversion.h"
#include "acq/live_display.h"
#include "acq/recording_summary.h"
#include "acq/sample_file.h"

namespace ostrel {

// What a decoding from the start has at a seek point.
struct SeekState {
    std::uint64_t word = 0;  // data words before it
    std::uint64_t samples[kLogicalChannels] = {};
    std::int32_t high[kLogicalChannels] = {};
};

class IndexedRecording final : public SampleFile {
  public:
    ~IndexedRecording() override;

    struct Opened {
        std::unique_ptr<IndexedRecording> recording;
        int status = 0;     // 0, kOpenUnreadable or kOpenForeign (sample_file.h)
        std::string error;  // "<path>..." when not opened
    };
    // Opens the recording at `path` (its head `head`, `words` whole data
    // words) with its summary, which fits it: the channels' counts and the
    // seek points come from the summary; no sample is read.
    static Opened WithSummary(const std::string& path, std::unique_ptr<RecordingHead> head,
                              std::uint64_t words, std::unique_ptr<RecordingSummary> summary);
    // Opens it by one pass over its words, which counts each channel's
    // samples, checks every tag word (its high byte is 0) and keeps a seek
    // point every kSummarySeekWords words in memory (3 KiB each).
    static Opened Counted(const std::string& path, std::unique_ptr<RecordingHead> head,
                          std::uint64_t words);

    // SampleFile. per_tag() of a recording opened with its summary is
    // worked out from the channels' counts (a first word whose second
    // never came is not counted).
    SampleFileKind kind() const override { return SampleFileKind::kRecording; }
    const RecordingHead& head() const override { return *head_; }
    std::uint64_t stored_samples() const override { return words_; }
    const std::vector<std::uint64_t>& per_tag() const override { return per_tag_; }
    const std::vector<std::uint64_t>& per_channel() const override { return per_channel_; }
    bool Recorded(int l) const override {
        return head_->descriptors[l].mark != 0 || per_channel_[static_cast<std::size_t>(l)] != 0;
    }
    std::uint64_t leading_periods(int) const override { return 0; }
    std::string Decode(SampleSink& sink, double cj) override;

    std::uint64_t words() const { return words_; }
    const RecordingSummary* summary() const { return summary_.get(); }
    std::uint64_t seek_words() const { return seek_words_; }
    // Seek points, point 0 at the first data word.
    std::size_t points() const { return points_; }
    std::uint64_t point_word(std::size_t k) const {
        return k < points_ ? k * seek_words_ : words_;
    }
    std::shared_ptr<const SeekState> Point(std::size_t k, std::string* error) const;
    // The last seek point before which channel l has at most `index`
    // samples: decoding from there reaches its sample `index`.
    std::size_t PointBefore(int l, std::uint64_t index, std::string* error) const;
    // The first seek point at which channel l has at least `count` samples
    // (points() when none).
    std::size_t PointAfter(int l, std::uint64_t count, std::string* error) const;

    // The samples [first, end) of a channel, or none when first >= end.
    struct Want {
        std::uint64_t first = 0, end = 0;
    };
    // Decodes from seek point k and hands put(l, index, raw, value) each
    // sample of a wanted channel (want[l], by logical channel) in file
    // order, until every wanted channel has had its last, put returns
    // false, or the words end. `cancel` is looked at before each block of
    // words; once true it stops with "cancelled". Returns an empty
    // string, or why reading failed.
    template <class Put>
    std::string DecodeFrom(std::size_t k, const Want* want, double cj,
                           const std::atomic<bool>* cancel, Put&& put) const;

    // The raw value of a channel's sample `index` (which it has).
    std::string RawSample(int l, std::uint64_t index, std::int32_t* raw) const;

    // The record each channel converts with (DescriptorRecord).
    const ChannelRecord& record(int l) const { return records_[l]; }

  private:
    IndexedRecording() = default;
    static Opened Make(const std::string& path, std::unique_ptr<RecordingHead> head,
                       std::uint64_t words);
    std::string ReadWords(std::uint64_t first, std::size_t n, std::uint32_t* out) const;
    // Each module's junction temperature at seek point k: `cj` for a module
    // without a junction sensor or without a wanted thermocouple.
    std::string JunctionsAt(const SeekState& s, const Want* want, double cj, double* now) const;

    std::string path_;
    int fd_ = -1;
    std::unique_ptr<RecordingHead> head_;
    std::uint64_t words_ = 0;
    std::vector<std::uint64_t> per_tag_, per_channel_;
    std::unique_ptr<RecordingSummary> summary_;
    std::uint64_t seek_words_ = kSummarySeekWords;
    std::size_t points_ = 1;
    std::vector<std::shared_ptr<const SeekState>> counted_;  // without a summary: every point
    std::unique_ptr<ChannelRecord[]> records_;
    std::int8_t shift_[kLogicalChannels] = {};
    std::uint8_t logical_[kLogicalChannels] = {};
    std::uint8_t first_word_[kLogicalChannels] = {};  // the first word of a two-word sample
    // Points read from the summary, and the junction readings found.
    mutable std::mutex mutex_;
    mutable std::map<std::size_t, std::shared_ptr<const SeekState>> cache_;
    mutable std::map<std::pair<int, std::uint64_t>, std::int32_t> raw_cache_;

    static constexpr std::size_t kChunkWords = 65536;  // 256 KiB a read
};

template <class Put>
std::string IndexedRecording::DecodeFrom(std::size_t k, const Want* want, double cj,
                                         const std::atomic<bool>* cancel, Put&& put) const {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return "cancelled";
    std::string error;
    const std::shared_ptr<const SeekState> at = Point(k, &error);
    if (!at) return error;
    std::uint64_t n[kLogicalChannels];
    std::int32_t high[kLogicalChannels];
    int left = 0;
    for (int l = 0; l < kLogicalChannels; ++l) {
        n[l] = at->samples[l];
        high[l] = at->high[l];
        left += want[l].first < want[l].end && n[l] < want[l].end;
    }
    if (left == 0) return {};
    double cj_now[kModules];
    error = JunctionsAt(*at, want, cj, cj_now);
    if (!error.empty()) return error;
    std::vector<std::uint32_t> buf(kChunkWords);
    for (std::uint64_t w = at->word; w < words_;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return "cancelled";
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkWords, words_ - w));
        error = ReadWords(w, count, buf.data());
        if (!error.empty()) return error;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = buf[i];
            const std::uint32_t tag = word & 0xFFFFu;
            if (tag >= static_cast<std::uint32_t>(kLogicalChannels)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              " is not a recording: sample %llu has the tag word 0x%04x (its high "
                              "byte is always 0)",
                              static_cast<unsigned long long>(w + i), tag);
                return path_ + text;
            }
            std::int32_t v = static_cast<std::int32_t>(word >> 16);
            if (first_word_[tag]) {
                high[logical_[tag]] = PairHigh(v, shift_[tag]);
                continue;
            }
            const int l = logical_[tag];
            if (shift_[tag] != 0)
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) +
                                              static_cast<std::uint32_t>(high[l]));
            const std::uint64_t index = n[l]++;
            const int m = l / kChannels;
            const ChannelRecord& r = records_[l];
            if (l == junction_[m]) cj_now[m] = JunctionTemperature(r, v);
            const Want& wl = want[l];
            if (index < wl.first || index >= wl.end) continue;
            const double x = ConvertValue(r, static_cast<double>(v), r.tc_mode ? &cj_now[m] : nullptr);
            if (!put(l, index, v, x)) return {};
            if (index + 1 == wl.end && --left == 0) return {};
        }
        w += count;
    }
    return {};
}

}  // namespace ostrel
