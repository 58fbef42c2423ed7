// The recording's summary: for every logical channel of a recording, the
// minimum and maximum of its raw values per block of its samples, at a
// ladder of block sizes, so that a whole recording can be drawn without
// reading it. It is written beside the recording while it is recorded
// (by the recording's writing thread, acq/recording_writer.h), or built
// afterwards from the recording (BuildRecordingSummary), and read with
// OpenRecordingSummary.
//
// The summary of X.bin is X.bin.summary. All numbers little-endian. The
// layout is a contract with every reader of summaries: every offset is
// pinned below.
//
//   offset 0     SummaryHeader (32 bytes): magic "OSTRLSUM", version (2),
//                the block ladder (256 samples at level 0, 16 x per level
//                up), the page size and the seek step
//   32           pages and seek points, in the order they were written:
//                a page is a SummaryPageHeader (16 bytes: channel, level,
//                entry count, first block), then `count` SummaryEntry (8
//                bytes: min, max); a seek point a SummarySeekHeader (16
//                bytes: marker 0xFFFF, entry count, word), then `count`
//                SummarySeekEntry (16 bytes: channel, pending high part,
//                samples before)
//   channels_offset   channel_count SummaryChannel records (16 bytes)
//   directory_offset  directory_count SummaryPageRef records (24 bytes),
//                one per page, in file order
//   seek_offset  seek_count SummarySeekRef records (24 bytes), one per
//                seek point, in file order
//   end - 88     SummaryTrailer (88 bytes): magic "OSTRLEND", version,
//                the identity of the recording (its size and the hash of
//                its head), where the tables are and their hash
//
// Values. A channel's samples are the tagged samples of the recording taken
// as ostrel-dump and the stream decoder take them: a tag whose descriptor
// has no pair shift is one sample of its own channel, value 0..65535; a
// word of a two-word sample (pair shift s != 0 in its descriptor) belongs
// to logical channel k / 2 of its module; the first word (even channel)
// sets the channel's high part PairHigh(value, s), and the second word
// (odd channel) makes one sample, high part + value, as a 32-bit two's
// complement number. A transition-count channel's stored counts are
// samples like any other. min and max compare as signed 32-bit numbers.
//
// Blocks. Level k's block b of a channel covers its samples
// [b * 256 * 16^k, (b + 1) * 256 * 16^k), the last block the samples that
// are left. Level k has ceil(samples / (256 * 16^k)) entries. A channel has
// level 0 and every level above it whose level below has more than 16
// blocks: its top level has at most 16.
//
// Pages. Each level of each channel is kept as a sequence of pages: page
// p of a level holds the entries of blocks [p * 2046, ...). Pages are
// written as they fill (16384 bytes, 2046 entries), the last page of each
// level at the close with the entries that are left, so the file is
// written strictly sequentially and what is held in memory stays a page per
// channel and level whatever the length of the recording.
//
// Seek points. Every seek_words (2^20) data words of the recording, at
// word w = k * seek_words (k = 1, 2, ... while w is inside the data; word 0
// is the head's end), the summary holds what a reader needs to decode the
// recording from there as if it had decoded it from its start: per logical
// channel that has a sample or a first word before w, the samples it has
// before w (so that the next is sample number `samples`) and its high part
// (PairHigh of the latest first word of a two-word sample before w, 0 when
// none), with which a second word at w or later joins: a reader that
// starts between the two words of a pair joins them as a reader from the
// start does. A channel not listed has no sample and high part 0 there.
// The point's word is the recording's byte kRecordingDataOffset + 4 w.
// Seek points cost 16 bytes per channel and point (0.006 % of a recording
// of 16 channels, 0.1 % at most with all 256).
//
// Stale, foreign, cut short. A summary that has no trailer was cut short
// (its writer stopped before the close). The trailer's recording_bytes is
// the size of the recording it covers, head included; its head_hash the
// FNV-1a 64-bit hash of the recording's first 26648 bytes (the header and
// the descriptors). A recording whose size differs has grown or been cut
// since; one whose head hashes differently is another recording.
// tables_hash is the FNV-1a hash of the bytes from channels_offset to the
// trailer.
//
// Only the recording's writing thread touches a SummaryWriter of an open
// recording; everything else here runs on the caller's thread. No Qt.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acq/recording_file.h"

namespace ostrel {

inline constexpr std::uint32_t kSummaryVersion = 2;
inline constexpr std::uint32_t kSummaryBlockSamples = 256;  // level 0
inline constexpr std::uint32_t kSummaryFanOut = 16;         // blocks of level k in one of k + 1
inline constexpr std::uint32_t kSummaryTopBlocks = 16;      // the most blocks of a top level
inline constexpr std::uint32_t kSummaryPageBytes = 16384;
inline constexpr std::uint32_t kSummarySeekWords = 1u << 20;  // data words between seek points
inline constexpr std::uint16_t kSummarySeekMarker = 0xFFFF;
inline constexpr std::uint32_t kSummaryMinSeekWords = 64;
inline constexpr int kSummaryMaxLevels = 12;  // 256 * 16^11 samples: beyond any recording
inline constexpr char kSummaryMagic[8] = {'O', 'S', 'T', 'R', 'L', 'S', 'U', 'M'};
inline constexpr char kSummaryEndMagic[8] = {'O', 'S', 'T', 'R', 'L', 'E', 'N', 'D'};
inline constexpr const char* kSummarySuffix = ".summary";

struct SummaryHeader {
    char magic[8];               // kSummaryMagic
    std::uint32_t version;       // kSummaryVersion
    std::uint32_t header_bytes;  // 32
    std::uint32_t block_samples;  // 256
    std::uint32_t fan_out;        // 16
    std::uint32_t page_bytes;     // 16384
    std::uint32_t seek_words;     // kSummarySeekWords (a writer may be set to another step)
};
static_assert(sizeof(SummaryHeader) == 32);
static_assert(offsetof(SummaryHeader, magic) == 0);
static_assert(offsetof(SummaryHeader, version) == 8);
static_assert(offsetof(SummaryHeader, header_bytes) == 12);
static_assert(offsetof(SummaryHeader, block_samples) == 16);
static_assert(offsetof(SummaryHeader, fan_out) == 20);
static_assert(offsetof(SummaryHeader, page_bytes) == 24);
static_assert(offsetof(SummaryHeader, seek_words) == 28);

struct SummaryPageHeader {
    std::uint16_t channel;      // logical channel: module * 32 + channel
    std::uint8_t level;         // 0 .. levels - 1
    std::uint8_t reserved;      // 0
    std::uint32_t count;        // entries that follow
    std::uint64_t first_block;  // the block of the first entry, within its level
};
static_assert(sizeof(SummaryPageHeader) == 16);
static_assert(offsetof(SummaryPageHeader, channel) == 0);
static_assert(offsetof(SummaryPageHeader, level) == 2);
static_assert(offsetof(SummaryPageHeader, reserved) == 3);
static_assert(offsetof(SummaryPageHeader, count) == 4);
static_assert(offsetof(SummaryPageHeader, first_block) == 8);

struct SummaryEntry {
    std::int32_t min;
    std::int32_t max;
};
static_assert(sizeof(SummaryEntry) == 8);
static_assert(offsetof(SummaryEntry, min) == 0);
static_assert(offsetof(SummaryEntry, max) == 4);

// Entries of a page that is written as it fills.
inline constexpr std::uint32_t kSummaryPageEntries =
    (kSummaryPageBytes - sizeof(SummaryPageHeader)) / sizeof(SummaryEntry);
static_assert(kSummaryPageEntries == 2046);

struct SummaryChannel {
    std::uint16_t channel;   // logical channel: module * 32 + channel
    std::uint8_t levels;     // 1 .. kSummaryMaxLevels
    std::uint8_t reserved;   // 0
    std::uint32_t pages;     // its pages, every level
    std::uint64_t samples;   // its samples in the recording
};
static_assert(sizeof(SummaryChannel) == 16);
static_assert(offsetof(SummaryChannel, channel) == 0);
static_assert(offsetof(SummaryChannel, levels) == 2);
static_assert(offsetof(SummaryChannel, reserved) == 3);
static_assert(offsetof(SummaryChannel, pages) == 4);
static_assert(offsetof(SummaryChannel, samples) == 8);

struct SummaryPageRef {
    std::uint64_t offset;       // of the page's header in the summary
    std::uint64_t first_block;  // as in the page's header
    std::uint16_t channel;
    std::uint8_t level;
    std::uint8_t reserved;  // 0
    std::uint32_t count;
};
static_assert(sizeof(SummaryPageRef) == 24);
static_assert(offsetof(SummaryPageRef, offset) == 0);
static_assert(offsetof(SummaryPageRef, first_block) == 8);
static_assert(offsetof(SummaryPageRef, channel) == 16);
static_assert(offsetof(SummaryPageRef, level) == 18);
static_assert(offsetof(SummaryPageRef, reserved) == 19);
static_assert(offsetof(SummaryPageRef, count) == 20);

// A seek point in the page stream.
struct SummarySeekHeader {
    std::uint16_t marker;    // kSummarySeekMarker (no page has such a channel)
    std::uint16_t reserved;  // 0
    std::uint32_t count;     // SummarySeekEntry records that follow
    std::uint64_t word;      // the data word it is at: k * seek_words
};
static_assert(sizeof(SummarySeekHeader) == 16);
static_assert(offsetof(SummarySeekHeader, marker) == 0);
static_assert(offsetof(SummarySeekHeader, reserved) == 2);
static_assert(offsetof(SummarySeekHeader, count) == 4);
static_assert(offsetof(SummarySeekHeader, word) == 8);

struct SummarySeekEntry {
    std::uint16_t channel;   // logical channel, ascending within a point
    std::uint16_t reserved;  // 0
    std::int32_t high;       // the high part a second word joins with
    std::uint64_t samples;   // the channel's samples before the point's word
};
static_assert(sizeof(SummarySeekEntry) == 16);
static_assert(offsetof(SummarySeekEntry, channel) == 0);
static_assert(offsetof(SummarySeekEntry, reserved) == 2);
static_assert(offsetof(SummarySeekEntry, high) == 4);
static_assert(offsetof(SummarySeekEntry, samples) == 8);

struct SummarySeekRef {
    std::uint64_t offset;    // of the point's header in the summary
    std::uint64_t word;      // as in the point's header
    std::uint32_t count;     // as in the point's header
    std::uint32_t reserved;  // 0
};
static_assert(sizeof(SummarySeekRef) == 24);
static_assert(offsetof(SummarySeekRef, offset) == 0);
static_assert(offsetof(SummarySeekRef, word) == 8);
static_assert(offsetof(SummarySeekRef, count) == 16);
static_assert(offsetof(SummarySeekRef, reserved) == 20);

struct SummaryTrailer {
    char magic[8];                   // kSummaryEndMagic
    std::uint32_t version;           // kSummaryVersion
    std::uint32_t trailer_bytes;     // 88
    std::uint64_t recording_bytes;   // the recording's size it covers, head included
    std::uint64_t head_hash;         // SummaryHash of the recording's first 26648 bytes
    std::uint64_t channels_offset;
    std::uint32_t channel_count;
    std::uint32_t reserved;  // 0
    std::uint64_t directory_offset;
    std::uint64_t directory_count;
    std::uint64_t tables_hash;  // SummaryHash of [channels_offset, the trailer)
    std::uint64_t seek_offset;  // directory_offset + 24 * directory_count
    std::uint64_t seek_count;
};
static_assert(sizeof(SummaryTrailer) == 88);
static_assert(offsetof(SummaryTrailer, magic) == 0);
static_assert(offsetof(SummaryTrailer, version) == 8);
static_assert(offsetof(SummaryTrailer, trailer_bytes) == 12);
static_assert(offsetof(SummaryTrailer, recording_bytes) == 16);
static_assert(offsetof(SummaryTrailer, head_hash) == 24);
static_assert(offsetof(SummaryTrailer, channels_offset) == 32);
static_assert(offsetof(SummaryTrailer, channel_count) == 40);
static_assert(offsetof(SummaryTrailer, reserved) == 44);
static_assert(offsetof(SummaryTrailer, directory_offset) == 48);
static_assert(offsetof(SummaryTrailer, directory_count) == 56);
static_assert(offsetof(SummaryTrailer, tables_hash) == 64);
static_assert(offsetof(SummaryTrailer, seek_offset) == 72);
static_assert(offsetof(SummaryTrailer, seek_count) == 80);

// FNV-1a, 64 bits, continuing from `h` (start with kSummaryHashStart).
inline constexpr std::uint64_t kSummaryHashStart = 14695981039346656037ull;
std::uint64_t SummaryHash(const void* data, std::size_t bytes,
                          std::uint64_t h = kSummaryHashStart);

// Samples in a block of `level`: 256 * 16^level.
constexpr std::uint64_t SummaryBlockSamples(int level) {
    return std::uint64_t{kSummaryBlockSamples} << (4 * level);
}
// Blocks of `level` for a channel of `samples` samples.
constexpr std::uint64_t SummaryBlocks(std::uint64_t samples, int level) {
    const std::uint64_t b = SummaryBlockSamples(level);
    return samples / b + (samples % b != 0);
}
// Levels of a channel of `samples` samples (at least 1).
constexpr int SummaryLevels(std::uint64_t samples) {
    int levels = 1;
    while (levels < kSummaryMaxLevels && SummaryBlocks(samples, levels - 1) > kSummaryTopBlocks)
        ++levels;
    return levels;
}

// "X.bin" -> "X.bin.summary".
std::string SummaryPathBeside(const std::string& recording_path);
// Where a summary goes when the recording's folder cannot take it: the
// user's cache folder ($XDG_CACHE_HOME/ostrel/, else ~/.cache/ostrel/),
// named by the recording's file name and a hash of its absolute path, so
// that recordings of one name in different folders keep apart. Empty when
// neither XDG_CACHE_HOME (absolute) nor a home folder is known.
std::string SummaryPathInCache(const std::string& recording_path);

// Computes a recording's summary from its tagged samples and writes it
// sequentially to a file. Feed takes the samples in pieces of any size
// (a sample cut between two pieces is joined); the result does not depend
// on how the samples were cut into pieces. The recording's data is
// mostly a scan repeated (the crate's modules each deliver their scan list
// over and over): runs that repeat a scan are checked against it and
// reduced a whole scan at a time; anything else goes sample by sample.
class SummaryWriter {
  public:
    SummaryWriter();
    ~SummaryWriter();
    SummaryWriter(const SummaryWriter&) = delete;
    SummaryWriter& operator=(const SummaryWriter&) = delete;

    // Starts the summary of the recording whose head (its first
    // kRecordingDataOffset bytes) is `head`, in the open, empty file `fd`
    // (not owned; written from its current position on), and writes the
    // summary's header. False when that write failed (see error()).
    bool Begin(int fd, const void* head);
    // As Begin, into the file `path`, created (replacing a file of that
    // name) and owned: closed by Finish, and removed when the summary fails
    // (at once: a failed summary leaves no file).
    bool Create(const std::string& path, const void* head);
    // Takes the next `bytes` of the recording's data (after its head).
    void Feed(const void* data, std::size_t bytes);
    // Writes the partly filled blocks, the tables and the trailer for a
    // recording of `recording_bytes` bytes (head included). False when a
    // write failed or the data held a tag no recording holds.
    bool Finish(std::uint64_t recording_bytes);

    // Gives the summary up: it fails with `why` (its file, when owned, is
    // removed).
    void Drop(const std::string& why);

    // Why the summary failed (empty while it has not): the errno's text of
    // a failed write, or the tag that makes the data no recording.
    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }
    // Samples taken so far, and summary bytes written.
    std::uint64_t samples_fed() const { return fed_ / 4; }
    std::uint64_t bytes_written() const { return written_; }

    // Test and benchmark seam: every sample through the sample-by-sample
    // path (the result is the same; only slower). Set before Feed.
    void set_scan_path(bool on) { scan_path_ = on; }
    // Data words between seek points (kSummarySeekWords unless set; at
    // least kSummaryMinSeekWords). Set before Begin.
    void set_seek_words(std::uint32_t words);

    struct Engine;  // the computation (recording_summary.cpp)

  private:
    std::unique_ptr<Engine> engine_;
    std::string error_;
    std::uint64_t fed_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t head_hash_ = 0;
    int owned_fd_ = -1;
    std::string owned_path_;
    void Abandon();
    bool scan_path_ = true;
    std::uint32_t seek_words_ = kSummarySeekWords;
    std::uint8_t carry_[4] = {};
    int carried_ = 0;
};

// How a summary fits its recording.
enum class SummaryFit {
    kFits = 0,
    kMissing,       // no summary beside the recording or in the cache
    kUnreadable,    // the summary or the recording cannot be read
    kNotSummary,    // the file is no summary (magic, version, header): a summary of
                    // version 1 (no seek points) is one of these, and is built again
    kIncomplete,    // no trailer: its writing was cut short
    kDamaged,       // tables that do not hold together
    kForeign,       // it is the summary of another recording
    kStale,         // the recording has grown or was cut since
    kNotRecording,  // the recording itself is no recording
};

// One channel of a summary.
struct SummaryChannelInfo {
    int channel = 0;  // logical channel: module * 32 + channel
    std::uint64_t samples = 0;
    int levels = 0;
};

// Min and max over samples [first, first + count) of a channel.
struct SummaryBucket {
    std::uint64_t first = 0;
    std::uint32_t count = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
};

// A seek point as read: the data word it is at, and the channels listed
// there (SummarySeekEntry, by ascending channel).
struct SummarySeekPoint {
    std::uint64_t word = 0;
    std::vector<SummarySeekEntry> entries;
};

struct SummaryEnvelope {
    int level = 0;                     // the level the buckets come from
    std::uint64_t block_samples = 0;   // samples of each bucket (the last may hold fewer)
    std::vector<SummaryBucket> buckets;
};

struct SummaryOpenResult;
SummaryOpenResult OpenSummaryFile(const std::string& summary_path,
                                  const std::string& recording_path);

class RecordingSummary {
  public:
    ~RecordingSummary();
    RecordingSummary(const RecordingSummary&) = delete;
    RecordingSummary& operator=(const RecordingSummary&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<SummaryChannelInfo>& channels() const { return channels_; }
    // The channel's entry, or null when the recording holds no sample of it.
    const SummaryChannelInfo* channel(int logical) const;
    std::uint64_t recording_bytes() const { return recording_bytes_; }

    // The min/max of `logical`'s samples [first, end) (end clipped to its
    // samples), one bucket per block of the coarsest level whose blocks hold
    // at most `samples_per_bucket` samples (level 0 when even its blocks are
    // larger). The buckets are whole blocks: the first may start before
    // `first`. Reads only the entries it returns. Returns an empty string,
    // or why it could not (an unknown channel, a failed read).
    std::string Envelope(int logical, std::uint64_t first, std::uint64_t end,
                         std::uint64_t samples_per_bucket, SummaryEnvelope& out) const;

    // The seek points (SummarySeekRef, by ascending word; point k at word
    // (k + 1) * seek_words()), and one of them read (one pread). Returns
    // an empty string, or why it could not be read.
    std::uint32_t seek_words() const { return seek_words_; }
    const std::vector<SummarySeekRef>& seek_points() const { return seeks_; }
    std::string ReadSeekPoint(std::size_t k, SummarySeekPoint& out) const;

  private:
    friend SummaryOpenResult OpenSummaryFile(const std::string&, const std::string&);
    RecordingSummary() = default;
    std::uint32_t seek_words_ = kSummarySeekWords;
    std::vector<SummarySeekRef> seeks_;
    struct Level {
        std::vector<SummaryPageRef> pages;  // in block order
    };
    int fd_ = -1;
    std::string path_;
    std::uint64_t recording_bytes_ = 0;
    std::vector<SummaryChannelInfo> channels_;
    int index_[kDescriptorCount];  // logical channel -> channels_ index, -1
    std::vector<std::vector<Level>> levels_;  // per channels_ entry
};

struct SummaryOpenResult {
    SummaryFit fit = SummaryFit::kMissing;
    std::string reason;  // empty when it fits
    std::string path;    // the summary looked at (the one beside when none)
    std::unique_ptr<RecordingSummary> summary;  // when it fits
};

// OpenSummaryFile (declared above) opens the summary at `summary_path` and
// checks it against the recording at `recording_path`.
//
// Opens the summary of `recording_path`: the one beside it when it fits,
// else the one in the cache when that fits; else what is wrong with the
// one beside (or the one in the cache when there is none beside).
SummaryOpenResult OpenRecordingSummary(const std::string& recording_path);

struct SummaryBuildOptions {
    // Called after each block read, with the fraction of the recording done.
    std::function<void(double)> progress;
    // Looked at before each block; once true the build stops and leaves no
    // summary behind.
    const std::atomic<bool>* cancel = nullptr;
    std::size_t read_bytes = std::size_t{8} << 20;  // per read (a multiple of 4)
    std::uint32_t seek_words = kSummarySeekWords;    // SummaryWriter::set_seek_words
};

struct SummaryBuildResult {
    enum Outcome { kBuilt, kCancelled, kFailed };
    Outcome outcome = kFailed;
    std::string path;   // the summary written (kBuilt)
    std::string error;  // why not (kFailed)
};

// Builds the summary of an existing recording (one cut short inside a word
// too: its whole words): reads it sequentially and
// writes the summary beside it, or into the cache folder when its folder
// cannot take it. The summary is written under a temporary name and
// renamed when whole: a cancelled or failed build leaves nothing.
SummaryBuildResult BuildRecordingSummary(const std::string& recording_path,
                                         const SummaryBuildOptions& options = {});

}  // namespace ostrel
