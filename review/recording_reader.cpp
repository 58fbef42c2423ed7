/*
 * Opens a recording of 32-bit words, each with a tag in its low half and 16 bits of value in its
 * high half, and finds samples by number without reading from the start. WithSummary takes the
 * sample counts and seek points from a summary; Counted reads every word once to gather them. A
 * seek point tells how many samples of each channel come before a word, so PointBefore and
 * PointAfter can bisect and RawSample can decode from close by. The mutex guards the two caches
 * and is released before calling a method that takes it again.
 */
#include "review/recording_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ostrel {

namespace {

// Fills the whole buffer or says why not; an empty string means success. pread may return fewer
// bytes than asked, so the loop goes on from where the last read stopped.
std::string ReadAt(int fd, void* buf, std::size_t bytes, std::uint64_t at) {
    auto* p = static_cast<char*>(buf);
    while (bytes > 0) {
        const ssize_t r = ::pread(fd, p, bytes, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::strerror(errno);
        // Zero bytes means end of file. Without this test the loop would ask for the same bytes
        // forever.
        if (r == 0) return "the file ended early";
        p += r;
        at += static_cast<std::uint64_t>(r);
        bytes -= static_cast<std::size_t>(r);
    }
    return {};
}

}  // namespace

// The descriptor is negative when the open in Make failed, and there is nothing to close.
IndexedRecording::~IndexedRecording() {
    if (fd_ >= 0) ::close(fd_);
}

// The part both ways of opening share: the descriptor and the tables by tag. Counts and seek
// points are left to the caller.
IndexedRecording::Opened IndexedRecording::Make(const std::string& path,
                                                std::unique_ptr<RecordingHead> head,
                                                std::uint64_t words) {
    Opened out;
    std::unique_ptr<IndexedRecording> r(new IndexedRecording());
    r->path_ = path;
    r->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r->fd_ < 0) {
        out.status = kOpenUnreadable;
        out.error = path + ": " + std::strerror(errno);
        return out;
    }
    // Each call reads what it needs and no more: the kernel's read-ahead
    // (8 MiB on some disks) would read a stretch's worth past it.
    (void)::posix_fadvise(r->fd_, 0, 0, POSIX_FADV_RANDOM);
    r->head_ = std::move(head);
    r->words_ = words;
    r->per_channel_.assign(kLogicalChannels, 0);
    r->per_tag_.assign(kLogicalChannels, 0);
    r->records_ = std::make_unique<ChannelRecord[]>(kLogicalChannels);
    for (int tag = 0; tag < kLogicalChannels; ++tag) {
        DescriptorRecord(r->head_->descriptors[tag], r->records_[tag]);
        const int s = PairShift(r->head_->descriptors[tag].sensor_type);
        const int k = tag & 31;
        r->shift_[tag] = static_cast<std::int8_t>(s);
        // A channel whose samples need 32 bits uses two neighbouring tags within its group of 32.
        // With k = 4 and 5, tags 36 and 37 both give logical channel 32 | 2 = 34, and the even tag
        // 36 carries the first word. A tag with shift 0 is its own channel.
        r->logical_[tag] = static_cast<std::uint8_t>(s == 0 ? tag : (tag & ~31) | (k >> 1));
        r->first_word_[tag] = s != 0 && (k & 1) == 0;
    }
    out.recording = std::move(r);
    return out;
}

IndexedRecording::Opened IndexedRecording::WithSummary(const std::string& path,
                                                       std::unique_ptr<RecordingHead> head,
                                                       std::uint64_t words,
                                                       std::unique_ptr<RecordingSummary> summary) {
    Opened out = Make(path, std::move(head), words);
    if (!out.recording) return out;
    IndexedRecording& r = *out.recording;
    // Channels the summary does not list keep the count of 0 set in Make.
    for (const SummaryChannelInfo& c : summary->channels())
        r.per_channel_[static_cast<std::size_t>(c.channel)] = c.samples;
    for (int tag = 0; tag < kLogicalChannels; ++tag)
        r.per_tag_[static_cast<std::size_t>(tag)] = r.per_channel_[r.logical_[tag]];
    r.seek_words_ = summary->seek_words();
    // The start of the recording is point 0 and is not stored in the summary, hence one more than
    // it lists.
    r.points_ = 1 + summary->seek_points().size();
    r.summary_ = std::move(summary);
    r.FindJunctions();
    return out;
}

// Used without a summary: one pass over the file that checks every tag and keeps the seek points
// in memory. A failed read or a foreign tag drops the recording, which closes the file.
IndexedRecording::Opened IndexedRecording::Counted(const std::string& path,
                                                   std::unique_ptr<RecordingHead> head,
                                                   std::uint64_t words) {
    Opened out = Make(path, std::move(head), words);
    if (!out.recording) return out;
    IndexedRecording& r = *out.recording;
    (void)::posix_fadvise(r.fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto state = std::make_shared<SeekState>();
    r.counted_.push_back(std::make_shared<const SeekState>(*state));
    constexpr std::size_t kRead = std::size_t{2} << 20;  // words: 8 MiB a read
    std::vector<std::uint32_t> buf(kRead);
    std::uint64_t next_point = r.seek_words_;
    for (std::uint64_t w = 0; w < words;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, words - w));
        const std::string why = r.ReadWords(w, n, buf.data());
        if (!why.empty()) {
            out.status = kOpenUnreadable;
            out.error = why;
            out.recording.reset();
            return out;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The state is copied before this word is counted, so a point holds only what precedes
            // it. With a point every 1000 words, point 2 covers words 0 to 1999 and decoding
            // resumes at word 2000.
            if (w + i == next_point) {
                state->word = next_point;
                r.counted_.push_back(std::make_shared<const SeekState>(*state));
                next_point += r.seek_words_;
            }
            const std::uint32_t tag = buf[i] & 0xFFFFu;
            if (tag >= static_cast<std::uint32_t>(kLogicalChannels)) {
                char text[160];
                std::snprintf(text, sizeof text,
                              " is not a recording: sample %llu has the tag word 0x%04x (its high "
                              "byte is always 0)",
                              static_cast<unsigned long long>(w + i), tag);
                out.status = kOpenForeign;
                out.error = path + text;
                out.recording.reset();
                return out;
            }
            ++r.per_tag_[tag];
            const int l = r.logical_[tag];
            // The first word of a pair only leaves its high half in the state; the sample counts
            // once the second word comes. As the half is part of the seek point, a point falling
            // between the two words loses nothing.
            if (r.first_word_[tag])
                state->high[l] = PairHigh(static_cast<std::int32_t>(buf[i] >> 16), r.shift_[tag]);
            else
                ++state->samples[l];
        }
        w += n;
    }
    for (int l = 0; l < kLogicalChannels; ++l) r.per_channel_[static_cast<std::size_t>(l)] = state->samples[l];
    r.points_ = r.counted_.size();
    (void)::posix_fadvise(r.fd_, 0, 0, POSIX_FADV_RANDOM);
    r.FindJunctions();
    return out;
}

// Point k from memory, or from the summary through a cache. Returns null with *error set when k is
// out of range or the read fails.
std::shared_ptr<const SeekState> IndexedRecording::Point(std::size_t k, std::string* error) const {
    if (k >= points_) {
        if (error) *error = "there is no seek point " + std::to_string(k);
        return nullptr;
    }
    if (!summary_) return counted_[k];
    if (k == 0) {
        static const auto start = std::make_shared<const SeekState>();
        return start;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = cache_.find(k);
        if (it != cache_.end()) return it->second;
    }
    SummarySeekPoint p;
    // Read without the lock, so that a slow disk holds up no one else. Two threads may read the
    // same point; the later one just replaces an equal entry.
    const std::string why = summary_->ReadSeekPoint(k - 1, p);
    if (!why.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    auto s = std::make_shared<SeekState>();
    s->word = p.word;
    for (const SummarySeekEntry& e : p.entries) {
        s->samples[e.channel] = e.samples;
        s->high[e.channel] = e.high;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // States already handed out survive the clearing, since callers share their ownership.
    if (cache_.size() >= 1024) cache_.clear();  // 3 MiB at most
    cache_[k] = s;
    return s;
}

// The last seek point from which sample `index` of channel l is still ahead. With 0, 10, 20 and 30
// samples before points 0 to 3, index 20 gives point 2. A failed read returns 0, which is also a
// valid answer, so the caller has to look at *error.
std::size_t IndexedRecording::PointBefore(int l, std::uint64_t index, std::string* error) const {
    // samples at point k grow with k: the last point with at most `index`.
    std::size_t lo = 0, hi = points_;  // point lo qualifies; hi does not
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto p = Point(mid, error);
        if (!p) return 0;
        if (p->samples[l] <= index)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The first seek point with `count` samples of channel l before it, or points_ when only the end
// of the recording has that many. With 0, 10, 20 and 30 samples before the points, 20 gives point
// 2, 21 gives point 3 and 35 gives 4, the number of points.
std::size_t IndexedRecording::PointAfter(int l, std::uint64_t count, std::string* error) const {
    std::size_t lo = 0, hi = points_;  // the first point with at least `count` is in (lo, hi]
    if (count == 0) return 0;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto p = Point(mid, error);
        if (!p) return points_;
        if (p->samples[l] >= count)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// Counts in words from the start of the data, after the header. There is no range check here:
// words past the end come back as a file that ended early.
std::string IndexedRecording::ReadWords(std::uint64_t first, std::size_t n, std::uint32_t* out) const {
    const std::string why = ReadAt(fd_, out, n * 4, kRecordingDataOffset + first * 4);
    return why.empty() ? why : path_ + ": " + why;
}

// One sample by its number, through a cache of its own. Must be called without the mutex held,
// since it and Point both lock it.
std::string IndexedRecording::RawSample(int l, std::uint64_t index, std::int32_t* raw) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = raw_cache_.find({l, index});
        if (it != raw_cache_.end()) {
            *raw = it->second;
            return {};
        }
    }
    std::string error;
    const std::size_t k = PointBefore(l, index, &error);
    if (!error.empty()) return error;
    std::vector<Want> want(kLogicalChannels);
    // Only this one range is non-empty; the other channels are left with nothing wanted.
    want[static_cast<std::size_t>(l)] = {index, index + 1};
    bool found = false;
    // No thermocouple is wanted: no junction is looked for.
    error = DecodeFrom(k, want.data(), 0.0, nullptr,
                       [&](int, std::uint64_t, std::int32_t v, double) {
                           *raw = v;
                           found = true;
                           return false;
                       });
    if (!error.empty()) return error;
    if (!found) return path_ + ": sample " + std::to_string(index) + " of a channel is not in it";
    // Locked again only now, because the search and the decoding above go through Point, which
    // takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    if (raw_cache_.size() >= 4096) raw_cache_.clear();
    raw_cache_[{l, index}] = *raw;
    return {};
}

// Sets the cold junction temperature each module has at a seek point, so that decoding can begin
// mid-file. A module without a junction channel, or with no thermocouple wanted, gets cj and costs
// no read. On an error the later modules are left unset.
std::string IndexedRecording::JunctionsAt(const SeekState& s, const Want* want, double cj,
                                          double* now) const {
    for (int m = 0; m < kModules; ++m) {
        now[m] = cj;
        const int j = junction_[m];
        if (j < 0) continue;
        bool wanted = false;
        for (int k = 0; k < kChannels && !wanted; ++k) {
            const int l = m * kChannels + k;
            wanted = want[l].first < want[l].end && records_[l].tc_mode != 0;
        }
        if (!wanted) continue;
        // The latest reading before the point; before the first, the first.
        const std::uint64_t before = s.samples[j];
        std::int32_t raw = 0;
        // The count before the point is one more than the number of the last sample there: with 7
        // before it, sample 6 is read.
        const std::string why = RawSample(j, before > 0 ? before - 1 : 0, &raw);
        if (!why.empty()) return why;
        now[m] = JunctionTemperature(records_[j], raw);
    }
    return {};
}

// Passes every sample of every channel to the sink, starting at point 0. A channel without samples
// gets the empty range 0 to 0.
std::string IndexedRecording::Decode(SampleSink& sink, double cj) {
    std::vector<Want> want(kLogicalChannels);
    for (int l = 0; l < kLogicalChannels; ++l)
        want[static_cast<std::size_t>(l)] = {0, per_channel_[static_cast<std::size_t>(l)]};
    std::string stopped;
    return DecodeFrom(0, want.data(), cj, nullptr,
                      [&](int l, std::uint64_t index, std::int32_t raw, double x) {
                          // Put takes the raw value before the index, the reverse of this
                          // callback's own order.
                          return sink.Put(l, raw, x, index);
                      });
}

}  // namespace ostrel
