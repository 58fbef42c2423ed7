/*
 * Reduces the tagged 32-bit words of a recording to minima and maxima over blocks of samples,
 * keeps them in a summary file and answers envelope queries from it. Feed hands words to the
 * Engine, which cuts them at seek points, reduces them one by one or in whole rows of a repeating
 * scan, and passes closed blocks up a ladder of levels whose full pages go to the file. Begin or
 * Create comes first, then Feed, then Finish, which closes open blocks and appends tables and
 * trailer. OpenSummaryFile checks the result against the recording.
 */
#include "acq/recording_summary.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/file_util.h"

// The scan path's kernels are built for the processor's wider vectors too
// and picked when the program starts (the baseline x86-64 has no 32-bit
// lane minimum). Not in sanitizer builds: the pick runs before a
// sanitizer's run time is up, which ThreadSanitizer does not survive.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define OSTREL_SUMMARY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(OSTREL_SUMMARY_SANITIZED)
#define OSTREL_SUMMARY_KERNEL
#elif defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define OSTREL_SUMMARY_KERNEL __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef OSTREL_SUMMARY_KERNEL
#define OSTREL_SUMMARY_KERNEL
#endif

namespace ostrel {

// Xors each byte in before multiplying, the FNV-1a order. Passing an earlier result as h goes on
// with it, so hashing A and then B this way equals one pass over A followed by B. The result is
// stored in trailers and in the names of cached summaries: a change here makes existing ones fail
// their checks or go unfound.
std::uint64_t SummaryHash(const void* data, std::size_t bytes, std::uint64_t h) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::string SummaryPathBeside(const std::string& recording_path) {
    return recording_path + kSummarySuffix;
}

// Gives an empty string when no cache folder can be worked out, which callers take as "no cache".
// The folder is not created here; BuildRecordingSummary does that when it needs it.
std::string SummaryPathInCache(const std::string& recording_path) {
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // A relative or empty XDG_CACHE_HOME is passed over, since it would make the place depend on
    // the current folder.
    if (xdg != nullptr && xdg[0] == '/') {
        base = std::string(xdg) + "/ostrel";
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home != nullptr ? home : "";
        // HOME unset or empty: the home folder comes from the password database. If that lookup
        // fails too, h stays empty.
        if (h.empty()) {
            passwd pw{};
            passwd* found = nullptr;
            char buf[4096];
            if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr)
                h = found->pw_dir;
        }
        if (h.empty()) return {};
        base = h + "/.cache/ostrel";
    }
    std::error_code ec;
    // Links and dots are resolved first, so that one recording reached by two paths hashes to the
    // same name. If that fails, the absolute path with its dots removed as text has to do.
    std::filesystem::path abs = std::filesystem::weakly_canonical(recording_path, ec);
    if (ec) abs = std::filesystem::absolute(recording_path, ec).lexically_normal();
    const std::string where = abs.string();
    char hex[17];
    // 16 hex digits and the closing zero fill the 17 bytes. The hash of the whole path keeps
    // recordings of the same name in different folders apart.
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(SummaryHash(where.data(), where.size())));
    return base + "/" + BaseName(recording_path) + "." + hex + kSummarySuffix;
}

// ---------------------------------------------------------------------------
// The computation.

namespace {

constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kPairFirst = 1;   // first word of a two-word sample: sets the high part
constexpr std::uint8_t kPairSecond = 2;  // second word: makes the sample

constexpr int kMaxScan = 512;    // the longest scan the scan path takes, in samples
constexpr int kRowColumns = 32;  // a shorter scan is taken several times a row
// A scan shorter than 32 samples is repeated until a row has at least 32 columns, and a longer one
// makes a row by itself. The widest row is thus 512 columns; 31 samples taken twice give 62.
constexpr int kMaxColumns = kMaxScan + kRowColumns;
constexpr int kScans = 32;             // scans remembered at once
// Keeps data without a repeating scan from being searched at each word: a search that fails at
// sample 1000 is not tried again before sample 1256.
constexpr std::uint64_t kRetryGap = 256;  // samples before looking for a scan again

// A tagged sample as the file holds it (tag in the low half, value in the
// high), read from the byte blocks it was written from.
typedef std::uint32_t __attribute__((__may_alias__)) Word;

// Start values that lose to whatever sample comes first, so an empty block needs no special case
// in the min and max steps.
constexpr std::int32_t kNoMin = INT32_MAX;
constexpr std::int32_t kNoMax = INT32_MIN;

// How many leading rows of `W` samples at `d` have the tags of `tag`.
OSTREL_SUMMARY_KERNEL
std::size_t MatchRows(const Word* d, std::size_t rows, const std::uint32_t* tag, int W) {
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint32_t bad = 0;
        // The xor leaves a bit set where the tags differ, and the mask drops the value in the high
        // half. The whole row is folded into `bad` without an early exit, which lets the loop run
        // on vectors. All 16 low bits are compared, so a word whose tag has its high byte set
        // fails here as well.
        for (int j = 0; j < W; ++j) bad |= (d[j] ^ tag[j]) & 0xFFFFu;
        if (bad != 0) return r;
        d += W;
    }
    return rows;
}

// Column minima and maxima of `rows` rows of single words.
OSTREL_SUMMARY_KERNEL
void MinMaxWords(const Word* d, std::size_t rows, int W, std::int32_t* lo,
                 std::int32_t* hi) {
    for (int j = 0; j < W; ++j) {
        lo[j] = kNoMin;
        hi[j] = kNoMax;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        for (int j = 0; j < W; ++j) {
            // The value is the unsigned high half, 0 to 65535, so the cast to a signed lane loses
            // nothing.
            const std::int32_t v = static_cast<std::int32_t>(d[j] >> 16);
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v > hi[j] ? v : hi[j];
        }
        d += W;
    }
}

// The same for a row of 32 columns, held in registers.
OSTREL_SUMMARY_KERNEL
void MinMaxWords32(const Word* d, std::size_t rows, std::int32_t* out_lo,
                   std::int32_t* out_hi) {
    // Kept in local arrays and copied out at the end. Word may alias other types, so writes
    // through out_lo could count as changes to the input and would stand in the way of keeping the
    // running values in registers.
    std::int32_t lo[32], hi[32];
    for (int j = 0; j < 32; ++j) {
        lo[j] = kNoMin;
        hi[j] = kNoMax;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        for (int j = 0; j < 32; ++j) {
            const std::int32_t v = static_cast<std::int32_t>(d[j] >> 16);
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v > hi[j] ? v : hi[j];
        }
        d += 32;
    }
    std::memcpy(out_lo, lo, sizeof lo);
    std::memcpy(out_hi, hi, sizeof hi);
}

// Rows with two-word samples: the column of a second word takes the joined
// value, high part (the word before it, times 2^shift) plus its own word;
// mul is 0 in every other column. Column 0 never holds a second word.
OSTREL_SUMMARY_KERNEL
void MinMaxJoined(const Word* d, std::size_t rows, int W, const std::uint32_t* mul,
                  std::int32_t* lo, std::int32_t* hi) {
    for (int j = 0; j < W; ++j) {
        lo[j] = kNoMin;
        hi[j] = kNoMax;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        {
            const std::int32_t v = static_cast<std::int32_t>(d[0] >> 16);
            lo[0] = v < lo[0] ? v : lo[0];
            hi[0] = v > hi[0] ? v : hi[0];
        }
        for (int j = 1; j < W; ++j) {
            // Done without a branch: with mul 0 the term of the word before drops out and a plain
            // column keeps its own value. For a shift of 4, a first word of 3 and a second of 5
            // give 3 * 16 + 5 = 53. Columns of first words get a minimum and maximum too, but
            // belong to no slot, so Fold does not read them. The sum is unsigned so that it may
            // wrap.
            const std::uint32_t u = (d[j] >> 16) + (d[j - 1] >> 16) * mul[j];
            const std::int32_t v = static_cast<std::int32_t>(u);
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v > hi[j] ? v : hi[j];
        }
        d += W;
    }
}

}  // namespace

// The state behind SummaryWriter. The word-by-word path and the scan path share channels,
// pair_high and position, and Take may switch between them at a word, so the scan path has to
// leave these three just as OneByOne would have.
struct SummaryWriter::Engine {
    // Per tag, from the recording's descriptors: how its words count.
    std::uint8_t kind[256] = {};
    // The two tags of a two-word sample map to the same logical channel, and the levels and
    // pair_high are indexed by that channel, not by the tag.
    std::uint8_t logical[256] = {};
    std::int8_t shift[256] = {};
    // Per logical channel: the high part of its two-word sample.
    std::int32_t pair_high[256] = {};

    // One step of a channel's ladder. lo, hi and fill describe the block still open; entries
    // counts closed blocks waiting in `page`, and blocks counts those closed since the start,
    // whether written or not. The samples of a channel so far are therefore blocks *
    // kSummaryBlockSamples + fill at level 0.
    struct Level {
        std::int32_t lo = kNoMin;
        std::int32_t hi = kNoMax;
        std::uint32_t fill = 0;     // samples (level 0) or blocks below in the open block
        std::uint32_t entries = 0;  // in the page being filled
        std::uint64_t blocks = 0;   // closed so far
        std::unique_ptr<std::uint8_t[]> page;
    };
    struct Channel {
        Level level[kSummaryMaxLevels];
        bool seen = false;
        std::uint32_t pages = 0;
    };
    Channel channels[256];

    // Scans found in the data, and per tag the scan it was last seen in and
    // its place there. What a row needs of a scan is worked out once, when
    // it is found.
    struct Scan {
        // Stays 0 until the entry is first used, so Remember finds no old tags to clear in it.
        int length = 0;  // P: samples of one scan
        int times = 1;   // scans in one row: P * times columns
        bool pairs_whole = true;  // every two-word sample's words side by side
        std::uint16_t tags[kMaxScan];
        std::int16_t slot[kMaxScan];   // the channel a place gives a sample of; -1: a first word
        std::uint32_t mul[kMaxScan];   // second word: 2^shift of the first; else 0
        int channels = 0;
        std::uint8_t channel[kMaxScan];  // logical channel of each slot
        std::uint16_t per_scan[kMaxScan];  // samples of each slot in one scan
    };
    Scan scans[kScans];
    int next_scan = 0;
    // Remembering a scan claims its tags even if an older scan held them, so a tag leads to one
    // scan at most. The 1 added to the index leaves 0 free for "none".
    std::uint8_t scan_of[256] = {};  // 1 + index into scans, 0: none
    std::uint16_t place_of[256] = {};

    // The row the scan path takes now: a scan from one place, repeated
    // `times` times.
    struct Row {
        // -1 matches no scan, which makes Take build the row anew.
        int scan = -1;
        int phase = 0;
        int P = 0;
        int W = 0;  // columns
        bool usable = false;
        bool joined = false;
        alignas(64) std::uint32_t tag[kMaxColumns];
        alignas(64) std::uint32_t mul[kMaxColumns];
        // The scan's channels (its slots), each with its columns and samples
        // per row.
        int count = 0;
        std::uint8_t channel[kMaxScan];
        std::uint16_t per_row[kMaxScan];
        // The columns of slot c are columns[first_column[c]] up to but not including
        // columns[first_column[c + 1]]. For a scan of two plain tags, times is 16 and W is 32:
        // first_column holds 0, 16, 32, and from phase 0 slot 0 owns columns 0, 2, ..., 30.
        std::uint16_t first_column[kMaxScan + 1];
        std::uint16_t columns[kMaxColumns];
        // Columns of second words.
        int seconds = 0;
        std::uint16_t second_column[kMaxColumns];
    };
    Row row;
    // What the kernels leave per column for the rows just reduced; Fold reads it straight after,
    // and the next reduction overwrites it.
    alignas(64) std::int32_t lo[kMaxColumns];
    alignas(64) std::int32_t hi[kMaxColumns];

    // Counts words, the first words of two-word samples and words with a bad tag among them, so it
    // is a place in the data and not a count of finished samples.
    std::uint64_t position = 0;  // samples taken
    std::uint64_t retry_at = 0;  // no scan is looked for before this sample
    int misses = 0;              // rows one after another that failed at once

    // A tag no recording holds (high byte set): the first one.
    bool bad = false;
    std::uint64_t bad_index = 0;
    std::uint16_t bad_tag = 0;

    // Output.
    int fd = -1;
    std::uint64_t offset = 0;  // bytes written
    int error = 0;
    // One entry per written page, in file order. Pages of different channels and levels are mixed,
    // but those of one level stand in block order, which OpenSummaryFile insists on.
    std::vector<SummaryPageRef> directory;

    // Seek points: one every seek_words data words.
    std::uint64_t seek_words = kSummarySeekWords;
    std::uint64_t next_seek = kSummarySeekWords;
    std::vector<SummarySeekRef> seeks;

    // --- output -----------------------------------------------------------

    bool Write(const void* data, std::size_t bytes) {
        // The first error sticks: later writes do nothing, so offset stays at the end of the last
        // whole write and the callers need to look at `error` only now and then.
        if (error != 0) return false;
        error = WriteAll(fd, data, bytes);
        if (error != 0) return false;
        offset += bytes;
        return true;
    }

    // Writes the entries gathered for level k of channel l as one page and notes it in the
    // directory. An empty page writes nothing, so Finish may call this for each level without
    // asking first.
    void WritePage(int l, int k) {
        Channel& c = channels[l];
        Level& L = c.level[k];
        if (L.entries == 0) return;
        SummaryPageHeader h{};
        h.channel = static_cast<std::uint16_t>(l);
        h.level = static_cast<std::uint8_t>(k);
        h.count = L.entries;
        // Emit has already counted the page's own entries in blocks. With 700 blocks closed and
        // 200 of them in the page, the page starts at block 500.
        h.first_block = L.blocks - L.entries;
        // The front of the buffer is kept free for the header, so header and entries go out in one
        // write. A short last page is written only as far as its entries reach.
        std::memcpy(L.page.get(), &h, sizeof h);
        SummaryPageRef ref{};
        ref.offset = offset;
        ref.first_block = h.first_block;
        ref.channel = h.channel;
        ref.level = h.level;
        ref.count = h.count;
        if (Write(L.page.get(), sizeof h + std::size_t{L.entries} * sizeof(SummaryEntry))) {
            directory.push_back(ref);
            ++c.pages;
        }
        // Cleared even if the write failed, so that the next Emit begins again at the front of the
        // buffer and does not run past its end.
        L.entries = 0;
    }

    // Writes the seek point at `position`: every channel with a sample or a
    // high part so far.
    void WriteSeek() {
        // One entry for each of the 256 channels at most. They are added in rising channel order,
        // and ReadSeekPoint takes a point that breaks this order as damaged.
        SummarySeekEntry entries[256];
        std::uint32_t count = 0;
        for (int l = 0; l < 256; ++l) {
            const Level& L = channels[l].level[0];
            const std::uint64_t samples = L.blocks * kSummaryBlockSamples + L.fill;
            // A channel whose first word has come but whose second has not has no sample yet; its
            // high part must still be kept, or a reader starting here would join the second word
            // wrongly.
            if (samples == 0 && pair_high[l] == 0) continue;
            entries[count++] = SummarySeekEntry{static_cast<std::uint16_t>(l), 0, pair_high[l], samples};
        }
        SummarySeekHeader h{kSummarySeekMarker, 0, count, position};
        // The offset is taken before the writes move it on. The point joins `seeks` only when
        // header and entries are both written, so a listed point is whole.
        const SummarySeekRef ref{offset, position, count, 0};
        if (Write(&h, sizeof h) && Write(entries, count * sizeof(SummarySeekEntry))) seeks.push_back(ref);
    }

    // Take, cut at the seek points: the point is written once the words
    // before it are taken and a word at it comes.
    void TakeSeeking(const Word* d, std::size_t n, bool scan_path) {
        // A recording that ends exactly at a seek point gets none there, because no word at that
        // place arrives: 2000 words with a step of 1000 give one point, at word 1000.
        // OpenSummaryFile holds points to the same rule.
        while (n > 0) {
            if (position == next_seek) {
                WriteSeek();
                next_seek += seek_words;
            }
            // Never past the next seek point, so position meets next_seek exactly and the equality
            // test above cannot miss it. A step of 0 would leave k at 0 and the loop without end;
            // set_seek_words keeps to a minimum.
            const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, next_seek - position));
            Take(d, k, scan_path);
            d += k;
            n -= k;
        }
    }

    // --- blocks -------------------------------------------------------------

    void Emit(int l, int k, std::int32_t lo_v, std::int32_t hi_v) {
        // Appends a closed block to its level's page, then folds it into the open block one level
        // up. When that one is full it closes in turn, so one sample can close blocks on several
        // levels; the recursion ends at kSummaryMaxLevels.
        Channel& c = channels[l];
        Level& L = c.level[k];
        // Made on first use, so channels and levels that hold no block cost no page buffer.
        if (!L.page) L.page.reset(new std::uint8_t[kSummaryPageBytes]);
        const SummaryEntry e{lo_v, hi_v};
        std::memcpy(L.page.get() + sizeof(SummaryPageHeader) + L.entries * sizeof e, &e, sizeof e);
        ++L.entries;
        ++L.blocks;
        // Written as soon as it is full, which leaves room for the next entry and makes each page
        // but the last of a level a full one. Envelope finds pages by division and relies on that.
        if (L.entries == kSummaryPageEntries) WritePage(l, k);
        if (k + 1 < kSummaryMaxLevels) {
            Level& U = c.level[k + 1];
            U.lo = std::min(U.lo, lo_v);
            U.hi = std::max(U.hi, hi_v);
            if (++U.fill == kSummaryFanOut) Close(l, k + 1);
        }
    }

    // Takes the values out and resets the open block before Emit runs. Also used by Finish for
    // blocks that are only partly filled.
    void Close(int l, int k) {
        Level& L = channels[l].level[k];
        const std::int32_t lo_v = L.lo, hi_v = L.hi;
        L.lo = kNoMin;
        L.hi = kNoMax;
        L.fill = 0;
        Emit(l, k, lo_v, hi_v);
    }

    // v is the finished value of a sample: a plain word, or both words of a pair already joined.
    void Add(int l, std::int32_t v) {
        Channel& c = channels[l];
        c.seen = true;
        Level& L = c.level[0];
        L.lo = v < L.lo ? v : L.lo;
        L.hi = v > L.hi ? v : L.hi;
        if (++L.fill == kSummaryBlockSamples) Close(l, 0);
    }

    // --- sample by sample -----------------------------------------------------

    void OneByOne(const Word* d, std::size_t n) {
        // The reference path: handles any word, known scan or not, and moves position on by n.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t w = d[i];
            const std::uint32_t tag = w & 0xFFFFu;
            const std::uint32_t value = w >> 16;
            if (tag > 0xFFu) {
                // Only the first bad tag is kept, with its place in the whole data. Such words add
                // no sample but still count in position; Finish then refuses the recording.
                if (!bad) {
                    bad = true;
                    bad_index = position + i;
                    bad_tag = static_cast<std::uint16_t>(tag);
                }
                continue;
            }
            const int l = logical[tag];
            switch (kind[tag]) {
                case kPlain:
                    Add(l, static_cast<std::int32_t>(value));
                    break;
                case kPairFirst:
                    // A first word makes no sample. Its high part stays until the next first word
                    // of the channel, across calls of Take and Feed too.
                    pair_high[l] = PairHigh(static_cast<std::int32_t>(value), shift[tag]);
                    break;
                default:
                    // Added as unsigned numbers, so that a large sum wraps instead of overflowing
                    // a signed type. MinMaxJoined does the same.
                    Add(l, static_cast<std::int32_t>(value + static_cast<std::uint32_t>(pair_high[l])));
                    break;
            }
        }
        position += n;
    }

    // --- scans ------------------------------------------------------------------

    // Remembers the scan of P samples at d as scan s.
    void Remember(int s, const Word* d, int P) {
        // Replaces whatever entry s held. The tags of the old scan are let go only where they
        // still point to s, because a later scan may have claimed some of them since.
        Scan& sc = scans[s];
        for (int j = 0; j < sc.length; ++j)
            if (scan_of[sc.tags[j]] == s + 1) scan_of[sc.tags[j]] = 0;
        if (row.scan == s) row.scan = -1;  // its row is of the scan it replaces
        sc.length = P;
        // Rounded up, so a row has at least 32 columns: P = 5 gives 36 / 5 = 7 scans and 35
        // columns, P = 8 gives 39 / 8 = 4 scans and 32 columns, P = 32 gives one scan.
        sc.times = P >= kRowColumns ? 1 : (kRowColumns + P - 1) / P;
        sc.pairs_whole = true;
        sc.channels = 0;
        for (int j = 0; j < P; ++j) sc.tags[j] = static_cast<std::uint16_t>(d[j] & 0xFFu);
        int slot_of[256];
        // Sets just the entries this scan will read; the rest of slot_of stays unset.
        for (int j = 0; j < P; ++j) slot_of[logical[sc.tags[j]]] = -1;
        for (int j = 0; j < P; ++j) {
            const std::uint32_t t = sc.tags[j];
            // The neighbours wrap round, since scans follow each other. A scan found from the
            // second word of a pair, say tags 37, 0, 36 with 36 and 37 a pair, still has its pair
            // side by side; Usable then rules out only the phase that starts at 37.
            const std::uint32_t before = sc.tags[(j + P - 1) % P];
            const std::uint32_t after = sc.tags[(j + 1) % P];
            sc.mul[j] = 0;
            sc.slot[j] = -1;
            if (kind[t] == kPairFirst) {
                // Its second word follows at once.
                if (P < 2 || after != t + 1 || kind[after] != kPairSecond) sc.pairs_whole = false;
                continue;
            }
            if (kind[t] == kPairSecond) {
                if (P < 2 || before != t - 1 || kind[before] != kPairFirst)
                    sc.pairs_whole = false;
                else
                    sc.mul[j] = std::uint32_t{1} << (shift[before] & 31);
            }
            const int l = logical[t];
            // Slots are numbered in the order in which the channels first give a sample. A channel
            // that comes several times in a scan keeps one slot and a higher per_scan.
            if (slot_of[l] < 0) {
                slot_of[l] = sc.channels;
                sc.channel[sc.channels] = static_cast<std::uint8_t>(l);
                sc.per_scan[sc.channels] = 0;
                ++sc.channels;
            }
            sc.slot[j] = static_cast<std::int16_t>(slot_of[l]);
            ++sc.per_scan[slot_of[l]];
        }
        for (int j = 0; j < P; ++j) {
            scan_of[sc.tags[j]] = static_cast<std::uint8_t>(s + 1);
            // A tag that stands twice in the scan keeps its last place. That may be the wrong one
            // for the word at hand, which does no harm to the result: MatchRows compares the tags
            // before anything is reduced.
            place_of[sc.tags[j]] = static_cast<std::uint16_t>(j);
        }
    }

    // Looks for a scan repeated at least twice from d[0]; remembers it.
    bool FindScan(const Word* d, std::size_t n) {
        // Tries lengths from 1 up and takes the first P whose tags come again in the next P words;
        // tags 3, 4, 3, 4 give P = 2. Values play no part.
        const std::uint32_t t0 = d[0] & 0xFFFFu;
        if (t0 > 0xFFu) return false;
        // Both copies must lie inside the n words, so d[2 * P - 1] is the last one read. With
        // fewer than two words the limit is 0 and nothing is found.
        const std::size_t limit = std::min<std::size_t>(kMaxScan, n / 2);
        for (std::size_t P = 1; P <= limit; ++P) {
            if ((d[P] & 0xFFFFu) != t0) continue;
            bool same = true;
            for (std::size_t j = 0; j < P && same; ++j) {
                const std::uint32_t a = d[j] & 0xFFFFu;
                same = a <= 0xFFu && a == (d[P + j] & 0xFFFFu);
            }
            if (!same) continue;
            Remember(next_scan, d, static_cast<int>(P));
            // The table is used in a ring: once it is full, the next scan replaces the one
            // remembered longest ago.
            next_scan = (next_scan + 1) % kScans;
            return true;
        }
        return false;
    }

    // Whether a row of scan s from `phase` can be taken whole: no
    // two-word sample split by the row's ends.
    bool Usable(const Scan& sc, int phase) const {
        // Ruling out a start at a second word covers both ends: pairs lie side by side, so a row
        // could end in a first word only if it began with the second word that belongs to it.
        return sc.pairs_whole && kind[sc.tags[phase]] != kPairSecond;
    }

    // Samples to take one by one from place `phase` of scan s (the data
    // following the scan) until every channel of a row closes its blocks at
    // the end of a row; -1 when that is not near.
    int Alignment(int s, int phase) const {
        // Plays the coming words through on copies of the fill counts and stops where each
        // channel's remaining samples are a multiple of what a row gives it. With 40 samples left
        // and 16 a row, 40 % 16 = 8, so 8 samples of that channel go first and two whole rows then
        // end the block.
        const Scan& sc = scans[s];
        std::uint32_t fill[kMaxScan];
        int off = 0;  // channels whose block ends inside a row
        for (int c = 0; c < sc.channels; ++c) {
            fill[c] = channels[sc.channel[c]].level[0].fill;
            off += (kSummaryBlockSamples - fill[c]) % (sc.per_scan[c] * sc.times) != 0;
        }
        // One row and one scan more; past that the search gives up, and Take makes a row where it
        // stands.
        const int limit = sc.length * (sc.times + 1);
        int place = phase;
        for (int j = 0; j <= limit; ++j) {
            if (off == 0 && Usable(sc, place)) return j;
            const int c = sc.slot[place];
            if (c >= 0) {
                const std::uint32_t per = sc.per_scan[c] * sc.times;
                // Takes the channel's old state out of `off` and puts its new one in, so each step
                // costs the same however many channels the scan has.
                off -= (kSummaryBlockSamples - fill[c]) % per != 0;
                fill[c] = (fill[c] + 1) % kSummaryBlockSamples;
                off += (kSummaryBlockSamples - fill[c]) % per != 0;
            }
            if (++place == sc.length) place = 0;
        }
        return -1;
    }

    // Makes `row` the scan s from place `phase`.
    void MakeRow(int s, int phase) {
        // Lays the scan out from `phase`, wrapping round until W columns are filled. Only Take
        // calls this, and it compares scan and phase first, so the work is done when a run starts
        // and not per row.
        Row& r = row;
        const Scan& sc = scans[s];
        r.scan = s;
        r.phase = phase;
        r.P = sc.length;
        r.W = sc.length * sc.times;
        r.usable = Usable(sc, phase);
        r.joined = false;
        r.seconds = 0;
        r.count = sc.channels;
        // The next free position in `columns` for each slot. Starting from first_column, the pass
        // below fills the slots' parts side by side.
        std::uint16_t next[kMaxScan];
        int at = 0;
        for (int c = 0; c < sc.channels; ++c) {
            r.channel[c] = sc.channel[c];
            r.per_row[c] = static_cast<std::uint16_t>(sc.per_scan[c] * sc.times);
            r.first_column[c] = static_cast<std::uint16_t>(at);
            next[c] = static_cast<std::uint16_t>(at);
            at += r.per_row[c];
        }
        r.first_column[sc.channels] = static_cast<std::uint16_t>(at);
        int place = phase;
        for (int j = 0; j < r.W; ++j) {
            r.tag[j] = sc.tags[place];
            r.mul[j] = sc.mul[place];
            const int c = sc.slot[place];
            if (c >= 0) r.columns[next[c]++] = static_cast<std::uint16_t>(j);
            // A place has a factor only if it is the second word of a whole pair, so this collects
            // the columns whose first words Take needs for pair_high afterwards.
            if (sc.mul[place] != 0) {
                r.joined = true;
                r.second_column[r.seconds++] = static_cast<std::uint16_t>(j);
            }
            if (++place == sc.length) place = 0;
        }
    }

    // Rows before a block of a channel of the row ends inside a row (a row
    // that ends a block exactly is one of them).
    std::uint64_t RowsToBoundary() const {
        // The division rounds down: with 100 samples left and 16 a row, 6 rows fit and the seventh
        // holds the block's end. Exactly 96 left gives 6 as well, and the sixth row then closes
        // the block in Fold. Fewer than 16 left gives 0.
        std::uint64_t rows = UINT64_MAX;
        for (int c = 0; c < row.count; ++c) {
            const std::uint32_t left = kSummaryBlockSamples - channels[row.channel[c]].level[0].fill;
            rows = std::min<std::uint64_t>(rows, left / row.per_row[c]);
        }
        return rows;
    }

    // Folds the columns of `rows` reduced rows into their channels.
    void Fold(std::size_t rows) {
        // The rows may not reach past the end of a block in any channel, since the reduced columns
        // can no longer be split between two blocks. Take ensures it by limiting them with
        // RowsToBoundary.
        const Row& r = row;
        for (int c = 0; c < r.count; ++c) {
            const int l = r.channel[c];
            Channel& ch = channels[l];
            ch.seen = true;
            Level& L = ch.level[0];
            std::int32_t lo_v = L.lo, hi_v = L.hi;
            for (int i = r.first_column[c]; i < r.first_column[c + 1]; ++i) {
                const int j = r.columns[i];
                lo_v = std::min(lo_v, lo[j]);
                hi_v = std::max(hi_v, hi[j]);
            }
            L.lo = lo_v;
            L.hi = hi_v;
            L.fill += static_cast<std::uint32_t>(r.per_row[c] * rows);
            // fill can reach the block size here but not pass it, so testing for equality is
            // enough.
            if (L.fill == kSummaryBlockSamples) Close(l, 0);
        }
    }

    // Takes n words from `position` on. With scan_path, each turn of the loop looks up the scan of
    // the next word's tag, builds or keeps the row, and reduces as many whole rows as match; what
    // does not fit a row goes through OneByOne. Every turn must move i on or remember a new scan,
    // or the loop would not end.
    void Take(const Word* d, std::size_t n, bool scan_path) {
        if (!scan_path) {
            OneByOne(d, n);
            return;
        }
        std::size_t i = 0;
        while (i < n) {
            const std::uint32_t t = d[i] & 0xFFFFu;
            if (t > 0xFFu) {
                OneByOne(d + i, 1);
                ++i;
                continue;
            }
            int s = scan_of[t];
            if (s == 0) {
                if (position >= retry_at) {
                    // i has not moved: the next turn finds the tag in scan_of and goes on with the
                    // new scan.
                    if (FindScan(d + i, n - i)) continue;
                    retry_at = position + kRetryGap;
                }
                OneByOne(d + i, 1);
                ++i;
                continue;
            }
            --s;
            const int phase = place_of[t];
            // After whole rows the next word has the tag the row began with, and so the same
            // phase, and the row is kept. After a part taken one by one the phase usually differs,
            // and the row is aligned and built again.
            if (row.scan != s || row.phase != phase) {
                // A run of another scan, or from another place: first to
                // where its rows end blocks whole.
                const int walk = Alignment(s, phase);
                if (walk > 0) {
                    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(walk), n - i);
                    OneByOne(d + i, k);
                    i += k;
                    continue;
                }
                MakeRow(s, phase);
            }
            // The row would split a two-word sample, or the scan's pairs do not lie side by side.
            // One word further the phase is another and may do.
            if (!row.usable) {
                OneByOne(d + i, 1);
                ++i;
                continue;
            }
            const std::size_t fit = (n - i) / static_cast<std::size_t>(row.W);
            // Less than a row is left before the end of the piece or the next seek point.
            if (fit == 0) {
                OneByOne(d + i, n - i);
                return;
            }
            const std::uint64_t to_boundary = RowsToBoundary();
            if (to_boundary == 0) {
                // A block ends inside this row: the row one by one.
                OneByOne(d + i, static_cast<std::size_t>(row.W));
                i += static_cast<std::size_t>(row.W);
                continue;
            }
            const std::size_t rows = static_cast<std::size_t>(std::min<std::uint64_t>(to_boundary, fit));
            // MatchRows goes first: the reductions below do not look at tags and would count a
            // foreign word as a sample of the column's channel.
            const Word* p = d + i;
            const std::size_t good = MatchRows(p, rows, row.tag, row.W);
            if (good > 0) {
                misses = 0;
                if (row.joined)
                    MinMaxJoined(p, good, row.W, row.mul, lo, hi);
                else if (row.W == 32)
                    MinMaxWords32(p, good, lo, hi);
                else
                    MinMaxWords(p, good, row.W, lo, hi);
                Fold(good);
                // The kernel joined pairs without touching pair_high. It must now hold what
                // OneByOne would have left, for a seek point or a second word that comes later.
                // The last row is enough, as each row overwrites the one before; going by rising
                // column lets the latest pair of a channel win.
                if (row.joined) {
                    const Word* last = p + (good - 1) * static_cast<std::size_t>(row.W);
                    for (int k = 0; k < row.seconds; ++k) {
                        const int j = row.second_column[k];
                        const std::uint32_t first = row.tag[j - 1];
                        pair_high[logical[first]] =
                            PairHigh(static_cast<std::int32_t>(last[j - 1] >> 16), shift[first]);
                    }
                }
                const std::size_t taken = good * static_cast<std::size_t>(row.W);
                position += taken;
                i += taken;
            } else if (++misses >= 4 && position >= retry_at) {
                // The tags are known, but not in this order: look for the
                // scan they make now.
                misses = 0;
                // The new scan has claimed these tags, so the loop starts over with it before any
                // word of the failed row is taken.
                if (FindScan(d + i, n - i)) continue;
                retry_at = position + kRetryGap;
            }
            if (good < rows) {
                // The scan changes inside this row: up to the first sample
                // that differs one by one, then look again.
                const Word* q = d + i;
                std::size_t j = 0;
                while (j < static_cast<std::size_t>(row.W) && ((q[j] ^ row.tag[j]) & 0xFFFFu) == 0) ++j;
                // The first word of the row itself differs. One word is taken all the same, so
                // that the loop moves on.
                if (j == 0) j = 1;
                OneByOne(q, j);
                i += j;
            }
        }
    }
};

SummaryWriter::SummaryWriter() : engine_(std::make_unique<Engine>()) {}
SummaryWriter::~SummaryWriter() {
    // Not finished: the file stays as it is, without its trailer (a reader
    // sees that it was cut short).
    if (owned_fd_ >= 0) ::close(owned_fd_);
}

// Closes and removes a file that Create opened. With a descriptor handed to Begin, owned_fd_ is
// negative and nothing happens: closing and removing are then the caller's part. A second call
// does nothing either.
void SummaryWriter::Abandon() {
    if (owned_fd_ < 0) return;
    ::close(owned_fd_);
    owned_fd_ = -1;
    ::unlink(owned_path_.c_str());
}

// Keeps an earlier error, so that the first cause is the one reported.
void SummaryWriter::Drop(const std::string& why) {
    if (error_.empty()) error_ = why;
    Abandon();
}

// Opens the file under its own name and owns it from here on. If Begin fails, the file is removed
// again; on success it stays open until Finish, Abandon or the destructor.
bool SummaryWriter::Create(const std::string& path, const void* head) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    owned_fd_ = fd;
    owned_path_ = path;
    if (Begin(fd, head)) return true;
    Abandon();
    return false;
}

// To be called before Begin or Create: Begin copies the step into the engine and into the file's
// header, and a later change would reach neither.
void SummaryWriter::set_seek_words(std::uint32_t words) {
    seek_words_ = std::max(words, kSummaryMinSeekWords);
}

// head must hold at least kRecordingDataOffset bytes, the recording's header and channel
// descriptors: all of them are hashed, and the hash later tells whether a summary belongs to a
// recording. The descriptors set how each tag counts before any word is fed.
bool SummaryWriter::Begin(int fd, const void* head) {
    Engine& e = *engine_;
    e.fd = fd;
    e.seek_words = seek_words_;
    e.next_seek = seek_words_;
    head_hash_ = SummaryHash(head, kRecordingDataOffset);
    const auto* bytes = static_cast<const unsigned char*>(head);
    for (int tag = 0; tag < kDescriptorCount; ++tag) {
        ChannelDescriptor d;
        std::memcpy(&d, bytes + kRecordingHeaderBytes + tag * sizeof d, sizeof d);
        // As ostrel-dump reads a file: the shift as a signed byte; a word
        // with one belongs to the logical channel of its pair.
        const auto s = static_cast<std::int8_t>(PairShift(d.sensor_type));
        e.shift[tag] = s;
        const int k = tag & 31;
        if (s == 0) {
            e.kind[tag] = kPlain;
            e.logical[tag] = static_cast<std::uint8_t>(tag);
        } else {
            e.kind[tag] = (k & 1) ? kPairSecond : kPairFirst;
            // The two tags of a pair come together in the lower half of their group of 32. Tags 36
            // and 37 have k = 4 and 5, both halved to 2, so both belong to logical channel 32 + 2
            // = 34.
            e.logical[tag] = static_cast<std::uint8_t>((tag & ~31) | (k >> 1));
        }
    }
    SummaryHeader h{};
    std::memcpy(h.magic, kSummaryMagic, sizeof h.magic);
    h.version = kSummaryVersion;
    h.header_bytes = sizeof h;
    h.block_samples = kSummaryBlockSamples;
    h.fan_out = kSummaryFanOut;
    h.page_bytes = kSummaryPageBytes;
    h.seek_words = seek_words_;
    if (!e.Write(&h, sizeof h)) {
        error_ = std::strerror(e.error);
        return false;
    }
    written_ = e.offset;
    return true;
}

// Takes pieces of any length, at any alignment. Up to three bytes of a split word wait in carry_:
// pieces of 6 and 6 bytes give one word and two waiting bytes, then the word completed by two more
// and one word from the last four.
void SummaryWriter::Feed(const void* data, std::size_t bytes) {
    if (failed() || bytes == 0) return;
    Engine& e = *engine_;
    const auto* p = static_cast<const std::uint8_t*>(data);
    fed_ += bytes;
    if (carried_ > 0) {
        while (carried_ < 4 && bytes > 0) {
            carry_[carried_++] = *p++;
            --bytes;
        }
        // The piece was too short to complete the word; what it held is in carry_ now.
        if (carried_ < 4) return;
        std::uint32_t w;
        std::memcpy(&w, carry_, 4);
        e.TakeSeeking(&w, 1, false);
        carried_ = 0;
    }
    const std::size_t words = bytes / 4;
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint32_t) == 0) {
        e.TakeSeeking(reinterpret_cast<const Word*>(p), words, scan_path_);
    } else {
        // Not on a word boundary (a piece that split a sample): through an
        // aligned copy.
        std::uint32_t buf[1024];
        for (std::size_t done = 0; done < words;) {
            const std::size_t n = std::min<std::size_t>(words - done, 1024);
            std::memcpy(buf, p + 4 * done, 4 * n);
            e.TakeSeeking(buf, n, scan_path_);
            done += n;
        }
    }
    p += 4 * words;
    bytes -= 4 * words;
    // Fewer than four bytes are left, and carry_ is empty at this point. If no more data comes
    // they are never taken: the summary covers whole words.
    while (bytes > 0) {
        carry_[carried_++] = *p++;
        --bytes;
    }
    if (e.error != 0) {
        error_ = std::strerror(e.error);
        Abandon();
    }
    written_ = e.offset;
}

// recording_bytes is the full size of the recording, a split last word included, as
// OpenSummaryFile compares it with the size of the file. True means that tables and trailer are
// written and, for a file from Create, that closing it went well.
bool SummaryWriter::Finish(std::uint64_t recording_bytes) {
    Engine& e = *engine_;
    if (!failed() && e.bad) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "the data is no recording's: sample %llu has the tag word 0x%04x (its high "
                      "byte is always 0)",
                      static_cast<unsigned long long>(e.bad_index), e.bad_tag);
        error_ = why;
    }
    if (failed()) {
        Abandon();
        return false;
    }
    std::vector<SummaryChannel> table;
    for (int l = 0; l < kDescriptorCount; ++l) {
        Engine::Channel& c = e.channels[l];
        if (!c.seen) continue;
        // Counted before the blocks are closed, since Close moves the open samples from fill into
        // blocks and the sum would come out too high.
        const std::uint64_t samples =
            c.level[0].blocks * kSummaryBlockSamples + c.level[0].fill;
        const int levels = SummaryLevels(samples);
        // From the bottom up, because closing a partly filled block adds to the one above it. If
        // that fills the upper block, it closes by itself and its fill is 0 when its turn comes.
        for (int k = 0; k < levels; ++k)
            if (c.level[k].fill > 0) e.Close(l, k);
        for (int k = 0; k < levels; ++k) e.WritePage(l, k);
        SummaryChannel rec{};
        rec.channel = static_cast<std::uint16_t>(l);
        rec.levels = static_cast<std::uint8_t>(levels);
        rec.pages = c.pages;
        rec.samples = samples;
        table.push_back(rec);
    }
    if (e.error != 0) {
        error_ = std::strerror(e.error);
        Abandon();
        return false;
    }
    SummaryTrailer t{};
    std::memcpy(t.magic, kSummaryEndMagic, sizeof t.magic);
    t.version = kSummaryVersion;
    t.trailer_bytes = sizeof t;
    t.recording_bytes = recording_bytes;
    t.head_hash = head_hash_;
    // The tables start where the data ends now. These offsets are worked out beforehand and hold
    // only if the writes below keep the order channel table, directory, seek points, trailer, with
    // nothing between.
    t.channels_offset = e.offset;
    t.channel_count = static_cast<std::uint32_t>(table.size());
    t.directory_offset = e.offset + table.size() * sizeof(SummaryChannel);
    t.directory_count = e.directory.size();
    const std::size_t table_bytes = table.size() * sizeof(SummaryChannel);
    const std::size_t dir_bytes = e.directory.size() * sizeof(SummaryPageRef);
    const std::size_t seek_bytes = e.seeks.size() * sizeof(SummarySeekRef);
    t.seek_offset = t.directory_offset + dir_bytes;
    t.seek_count = e.seeks.size();
    // Chained from the inside out, which gives the hash of the three tables in file order.
    // OpenSummaryFile nests its calls the same way.
    t.tables_hash = SummaryHash(
        e.seeks.data(), seek_bytes,
        SummaryHash(e.directory.data(), dir_bytes, SummaryHash(table.data(), table_bytes)));
    const bool ok = e.Write(table.data(), table_bytes) && e.Write(e.directory.data(), dir_bytes) &&
                    e.Write(e.seeks.data(), seek_bytes) && e.Write(&t, sizeof t);
    written_ = e.offset;
    if (!ok) {
        error_ = std::strerror(e.error);
        Abandon();
        return false;
    }
    if (owned_fd_ >= 0) {
        const int fd = owned_fd_;
        // Given up before the close, so that neither Abandon nor the destructor closes the
        // descriptor a second time if the close fails.
        owned_fd_ = -1;
        if (::close(fd) != 0) {
            error_ = std::strerror(errno);
            ::unlink(owned_path_.c_str());
            return false;
        }
    }
    return true;
}


// ---------------------------------------------------------------------------
// Reading.

namespace {

// Reads exactly `bytes` or returns false, also when the file ends too soon. pread leaves the
// descriptor's own position alone; a short read goes on where it stopped, and one broken off by a
// signal is tried again.
bool ReadAt(int fd, void* buf, std::size_t bytes, std::uint64_t at) {
    auto* p = static_cast<char*>(buf);
    while (bytes > 0) {
        const ssize_t r = ::pread(fd, p, bytes, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        at += static_cast<std::uint64_t>(r);
        bytes -= static_cast<std::size_t>(r);
    }
    return true;
}

std::string ChannelName(int l) {
    return "module " + std::to_string(l / kChannels) + " channel " + std::to_string(l % kChannels);
}

// Closes on the way out of its scope. Code that closes or hands on the descriptor itself has to
// set fd to -1.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A recording's size without the bytes of a word it was cut inside: the
// summary covers its whole words.
std::uint64_t WholeWords(std::uint64_t size) {
    // With 10 bytes of data after the head, 10 % 4 = 2 bytes are taken off and 8 remain. A size
    // that ends inside the head is left as it is.
    return size < kRecordingDataOffset ? size : size - (size - kRecordingDataOffset) % 4;
}

SummaryOpenResult Refuse(SummaryFit fit, const std::string& path, const std::string& why) {
    SummaryOpenResult r;
    r.fit = fit;
    r.path = path;
    r.reason = path + ": " + why;
    return r;
}

}  // namespace

RecordingSummary::~RecordingSummary() {
    if (fd_ >= 0) ::close(fd_);
}

// Gives nullptr both for a number outside the range and for a channel without samples; Envelope
// tells the two apart for its message.
const SummaryChannelInfo* RecordingSummary::channel(int logical) const {
    if (logical < 0 || logical >= kDescriptorCount || index_[logical] < 0) return nullptr;
    return &channels_[static_cast<std::size_t>(index_[logical])];
}

// Returns an empty string on success, else what went wrong. Takes the coarsest level whose blocks
// are no longer than a bucket asked for, or level 0 if even its blocks are longer. Buckets are
// whole blocks, so the first may begin before `first` and the last end after `end`.
std::string RecordingSummary::Envelope(int logical, std::uint64_t first, std::uint64_t end,
                                       std::uint64_t samples_per_bucket,
                                       SummaryEnvelope& out) const {
    out.buckets.clear();
    const SummaryChannelInfo* info = channel(logical);
    if (info == nullptr)
        return logical >= 0 && logical < kDescriptorCount
                   ? "the recording holds no sample of " + ChannelName(logical)
                   : "there is no channel " + std::to_string(logical);
    int level = 0;
    while (level + 1 < info->levels && SummaryBlockSamples(level + 1) <= samples_per_bucket) ++level;
    const std::uint64_t bs = SummaryBlockSamples(level);
    out.level = level;
    out.block_samples = bs;
    // Cut to the samples there are. An empty range is no error: it gives no buckets, with level
    // and block size already set.
    end = std::min(end, info->samples);
    if (first >= end) return {};
    const std::uint64_t b0 = first / bs;
    // The block of the last sample, plus one. With blocks of 100 samples, 250 to 501 gives blocks
    // 2 to 5, that is b0 = 2 and b1 = 500 / 100 + 1 = 6.
    const std::uint64_t b1 = (end - 1) / bs + 1;
    const Level& L = levels_[static_cast<std::size_t>(index_[logical])][static_cast<std::size_t>(level)];
    out.buckets.reserve(static_cast<std::size_t>(b1 - b0));
    std::vector<SummaryEntry> entries;
    for (std::uint64_t b = b0; b < b1;) {
        // Plain division finds the page, because OpenSummaryFile has refused files in which a page
        // other than a level's last is not full.
        const SummaryPageRef& page = L.pages[static_cast<std::size_t>(b / kSummaryPageEntries)];
        const std::uint64_t in_page = b - page.first_block;
        const std::uint64_t n = std::min<std::uint64_t>(b1 - b, page.count - in_page);
        entries.resize(static_cast<std::size_t>(n));
        if (!ReadAt(fd_, entries.data(), static_cast<std::size_t>(n) * sizeof(SummaryEntry),
                    page.offset + sizeof(SummaryPageHeader) + in_page * sizeof(SummaryEntry)))
            return path_ + ": " + (errno != 0 ? std::strerror(errno) : "cut short");
        for (std::uint64_t i = 0; i < n; ++i) {
            SummaryBucket bucket;
            bucket.first = (b + i) * bs;
            // The last block of a channel may be short; it counts just the samples that are there.
            bucket.count = static_cast<std::uint32_t>(std::min(bs, info->samples - bucket.first));
            bucket.min = entries[static_cast<std::size_t>(i)].min;
            bucket.max = entries[static_cast<std::size_t>(i)].max;
            out.buckets.push_back(bucket);
        }
        b += n;
    }
    return {};
}

// Returns an empty string on success. Header and entries are read in one go, with the size taken
// from the seek table.
std::string RecordingSummary::ReadSeekPoint(std::size_t k, SummarySeekPoint& out) const {
    out.entries.clear();
    if (k >= seeks_.size()) return "there is no seek point " + std::to_string(k);
    const SummarySeekRef& ref = seeks_[k];
    std::vector<unsigned char> bytes(sizeof(SummarySeekHeader) + ref.count * sizeof(SummarySeekEntry));
    if (!ReadAt(fd_, bytes.data(), bytes.size(), ref.offset))
        return path_ + ": " + (errno != 0 ? std::strerror(errno) : "cut short");
    SummarySeekHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    // The count must agree with the table's before the entries are copied, since the buffer was
    // sized by the table. The tables' hash does not cover the points themselves, so they are
    // checked here, when read.
    if (h.marker != kSummarySeekMarker || h.count != ref.count || h.word != ref.word)
        return path_ + ": its seek point " + std::to_string(k) + " is damaged";
    out.word = h.word;
    out.entries.resize(h.count);
    std::memcpy(out.entries.data(), bytes.data() + sizeof h, h.count * sizeof(SummarySeekEntry));
    for (std::size_t i = 0; i < out.entries.size(); ++i)
        if (out.entries[i].channel >= kDescriptorCount ||
            (i > 0 && out.entries[i].channel <= out.entries[i - 1].channel))
            return path_ + ": its seek point " + std::to_string(k) + " is damaged";
    return {};
}

// Checks in this order: header, trailer, tables, then the recording. Later steps build on earlier
// ones: the table sizes are bounded before memory is taken for them, and the tables must match
// their hash before their contents are used. Each refusal says which kind of misfit it is.
SummaryOpenResult OpenSummaryFile(const std::string& summary_path,
                                  const std::string& recording_path) {
    const std::string& sp = summary_path;
    Fd f;
    f.fd = ::open(sp.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0)
        return Refuse(errno == ENOENT ? SummaryFit::kMissing : SummaryFit::kUnreadable, sp,
                      std::strerror(errno));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return Refuse(SummaryFit::kUnreadable, sp, std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    SummaryHeader h{};
    if (size < sizeof h || !ReadAt(f.fd, &h, sizeof h, 0) ||
        std::memcmp(h.magic, kSummaryMagic, sizeof h.magic) != 0)
        return Refuse(SummaryFit::kNotSummary, sp, "not a recording's summary");
    if (h.version == 1)
        return Refuse(SummaryFit::kNotSummary, sp,
                      "an older summary (version 1, without seek points); this program reads "
                      "version " + std::to_string(kSummaryVersion) + ", so it is built again");
    if (h.version != kSummaryVersion)
        return Refuse(SummaryFit::kNotSummary, sp,
                      "a summary of version " + std::to_string(h.version) +
                          "; this program reads version " + std::to_string(kSummaryVersion));
    if (h.header_bytes != sizeof h || h.block_samples != kSummaryBlockSamples ||
        h.fan_out != kSummaryFanOut || h.page_bytes != kSummaryPageBytes)
        return Refuse(SummaryFit::kNotSummary, sp, "its header holds another block ladder");
    if (h.seek_words < kSummaryMinSeekWords)
        return Refuse(SummaryFit::kNotSummary, sp, "its header holds no seek step");

    SummaryTrailer t{};
    if (size < sizeof h + sizeof t || !ReadAt(f.fd, &t, sizeof t, size - sizeof t) ||
        std::memcmp(t.magic, kSummaryEndMagic, sizeof t.magic) != 0)
        return Refuse(SummaryFit::kIncomplete, sp,
                      "the summary ends without its trailer: its writing was cut short");
    const std::uint64_t tables_end = size - sizeof t;
    // The order of the tests matters. directory_offset is known to be within tables_end before it
    // is subtracted, and directory_count is bounded by a division, so that its product with the
    // entry size cannot overflow in the test of seek_offset. The seek table must fill the rest up
    // to the trailer exactly.
    if (t.version != kSummaryVersion || t.trailer_bytes != sizeof t ||
        t.channels_offset < sizeof h || t.channel_count > static_cast<std::uint32_t>(kDescriptorCount) ||
        t.directory_offset != t.channels_offset + std::uint64_t{t.channel_count} * sizeof(SummaryChannel) ||
        t.directory_offset > tables_end ||
        t.directory_count > (tables_end - t.directory_offset) / sizeof(SummaryPageRef) ||
        t.seek_offset != t.directory_offset + t.directory_count * sizeof(SummaryPageRef) ||
        (tables_end - t.seek_offset) % sizeof(SummarySeekRef) != 0 ||
        (tables_end - t.seek_offset) / sizeof(SummarySeekRef) != t.seek_count)
        return Refuse(SummaryFit::kDamaged, sp, "its trailer does not describe its tables");

    std::vector<SummaryChannel> table(t.channel_count);
    std::vector<SummaryPageRef> dir(static_cast<std::size_t>(t.directory_count));
    std::vector<SummarySeekRef> seeks(static_cast<std::size_t>(t.seek_count));
    if (!ReadAt(f.fd, table.data(), table.size() * sizeof(SummaryChannel), t.channels_offset) ||
        !ReadAt(f.fd, dir.data(), dir.size() * sizeof(SummaryPageRef), t.directory_offset) ||
        !ReadAt(f.fd, seeks.data(), seeks.size() * sizeof(SummarySeekRef), t.seek_offset))
        return Refuse(SummaryFit::kUnreadable, sp, "its tables cannot be read");
    const std::uint64_t hash = SummaryHash(
        seeks.data(), seeks.size() * sizeof(SummarySeekRef),
        SummaryHash(dir.data(), dir.size() * sizeof(SummaryPageRef),
                    SummaryHash(table.data(), table.size() * sizeof(SummaryChannel))));
    if (hash != t.tables_hash)
        return Refuse(SummaryFit::kDamaged, sp, "its tables do not match their hash");

    std::unique_ptr<RecordingSummary> s(new RecordingSummary());
    // -1 means "no samples"; the loop below uses it to notice a channel listed twice.
    std::fill(std::begin(s->index_), std::end(s->index_), -1);
    for (const SummaryChannel& c : table) {
        if (c.channel >= kDescriptorCount || s->index_[c.channel] >= 0 || c.samples == 0 ||
            c.levels != SummaryLevels(c.samples))
            return Refuse(SummaryFit::kDamaged, sp, "its channel table is not one");
        s->index_[c.channel] = static_cast<int>(s->channels_.size());
        s->channels_.push_back({c.channel, c.samples, c.levels});
        s->levels_.emplace_back(static_cast<std::size_t>(c.levels));
    }
    for (const SummaryPageRef& p : dir) {
        const int ci = p.channel < kDescriptorCount ? s->index_[p.channel] : -1;
        // The offset is compared with channels_offset by itself first, so a huge one cannot wrap
        // round in the sum that follows. Pages must end before the tables begin.
        if (ci < 0 || p.level >= s->channels_[static_cast<std::size_t>(ci)].levels ||
            p.count == 0 || p.count > kSummaryPageEntries || p.offset < sizeof h ||
            p.offset > t.channels_offset ||
            p.offset + sizeof(SummaryPageHeader) + std::uint64_t{p.count} * sizeof(SummaryEntry) >
                t.channels_offset)
            return Refuse(SummaryFit::kDamaged, sp, "its directory names pages it does not hold");
        auto& pages = s->levels_[static_cast<std::size_t>(ci)][p.level].pages;
        // The first page of a level starts at block 0, each later one where the page before it
        // ends.
        const std::uint64_t expect =
            pages.empty() ? 0 : pages.back().first_block + pages.back().count;
        // Every page but a level's last is full.
        if (p.first_block != expect || (!pages.empty() && pages.back().count != kSummaryPageEntries))
            return Refuse(SummaryFit::kDamaged, sp, "its pages of a level do not follow on");
        pages.push_back(p);
    }
    for (std::size_t ci = 0; ci < s->channels_.size(); ++ci) {
        const SummaryChannelInfo& c = s->channels_[ci];
        for (int k = 0; k < c.levels; ++k) {
            const auto& pages = s->levels_[ci][static_cast<std::size_t>(k)].pages;
            // Pages that follow on may still stop too early. The end of the last one must equal
            // the number of blocks that the channel's samples make on this level.
            const std::uint64_t held = pages.empty() ? 0 : pages.back().first_block + pages.back().count;
            if (held != SummaryBlocks(c.samples, k))
                return Refuse(SummaryFit::kDamaged, sp,
                              "it lacks blocks of " + ChannelName(c.channel));
        }
    }

    for (std::size_t k = 0; k < seeks.size(); ++k) {
        const SummarySeekRef& p = seeks[k];
        // Point k stands at (k + 1) steps, as there is none at word 0: with a step of 1000, point
        // 0 is at word 1000. It must also lie before the last word's end, since TakeSeeking writes
        // a point only when a word at it comes.
        if (p.word != (k + 1) * std::uint64_t{h.seek_words} || p.count > kDescriptorCount ||
            p.offset < sizeof h ||
            p.offset + sizeof(SummarySeekHeader) + std::uint64_t{p.count} * sizeof(SummarySeekEntry) >
                t.channels_offset ||
            p.word >= (t.recording_bytes - std::min<std::uint64_t>(t.recording_bytes, kRecordingDataOffset)) / 4)
            return Refuse(SummaryFit::kDamaged, sp, "its seek points are not where they belong");
    }
    s->seek_words_ = h.seek_words;
    s->seeks_ = std::move(seeks);

    // The recording it covers.
    Fd rec;
    rec.fd = ::open(recording_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (rec.fd < 0)
        return Refuse(SummaryFit::kUnreadable, sp,
                      "its recording " + recording_path + " cannot be read: " + std::strerror(errno));
    struct stat rst {};
    if (::fstat(rec.fd, &rst) != 0)
        return Refuse(SummaryFit::kUnreadable, sp, std::strerror(errno));
    const auto rec_size = static_cast<std::uint64_t>(rst.st_size);
    std::vector<unsigned char> head(kRecordingDataOffset);
    auto parsed = std::make_unique<RecordingHead>();
    // A file shorter than the head is read as far as it goes, the rest of the buffer staying zero,
    // and ReadRecordingHead gets the true length to judge by.
    const std::size_t got = rec_size < kRecordingDataOffset ? static_cast<std::size_t>(rec_size)
                                                            : kRecordingDataOffset;
    if (!ReadAt(rec.fd, head.data(), got, 0))
        return Refuse(SummaryFit::kUnreadable, sp,
                      "its recording " + recording_path + " cannot be read");
    const std::string not_rec = ReadRecordingHead(head.data(), WholeWords(got < kRecordingDataOffset ? got : rec_size), *parsed);
    if (!not_rec.empty())
        return Refuse(SummaryFit::kNotRecording, sp, recording_path + " is not a recording: " + not_rec);
    if (SummaryHash(head.data(), kRecordingDataOffset) != t.head_hash)
        return Refuse(SummaryFit::kForeign, sp,
                      "it is the summary of another recording (the head of " + recording_path +
                          " differs)");
    // Comes after the hash of the head, so that a different recording is reported as foreign and
    // only a changed length of the same one as stale.
    if (rec_size != t.recording_bytes) {
        const std::string sizes = " (" + std::to_string(rec_size) + " bytes; the summary covers " +
                                  std::to_string(t.recording_bytes) + ")";
        return Refuse(SummaryFit::kStale, sp,
                      rec_size > t.recording_bytes
                          ? "the recording has grown since its summary was written" + sizes
                          : "the recording is shorter than its summary covers: it was cut" + sizes);
    }
    s->path_ = sp;
    s->recording_bytes_ = t.recording_bytes;
    // Its entries are read a few at a time: no read-ahead past them.
    (void)::posix_fadvise(f.fd, 0, 0, POSIX_FADV_RANDOM);
    s->fd_ = f.fd;
    // The summary owns the descriptor now; without this, f would close it on return.
    f.fd = -1;
    SummaryOpenResult r;
    r.fit = SummaryFit::kFits;
    r.path = sp;
    r.summary = std::move(s);
    return r;
}

// A fitting summary beside the recording wins over one in the cache. If neither fits, the reason
// given is that of the one beside it, unless that one is missing and the cache holds something: a
// stale file beside and no file in the cache reports the stale one.
SummaryOpenResult OpenRecordingSummary(const std::string& recording_path) {
    SummaryOpenResult beside = OpenSummaryFile(SummaryPathBeside(recording_path), recording_path);
    if (beside.fit == SummaryFit::kFits) return beside;
    const std::string cached = SummaryPathInCache(recording_path);
    if (!cached.empty()) {
        SummaryOpenResult in_cache = OpenSummaryFile(cached, recording_path);
        if (in_cache.fit == SummaryFit::kFits ||
            (beside.fit == SummaryFit::kMissing && in_cache.fit != SummaryFit::kMissing))
            return in_cache;
    }
    return beside;
}

// ---------------------------------------------------------------------------
// Building from an existing recording.

namespace {

// The errors that mean the folder may not be written to. Others, such as a full disk, do not send
// the summary to the cache.
bool FolderRefuses(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

// Creates "<final>.XXXXXX" for writing; -1 and errno on failure.
int CreateTemporary(const std::string& final_path, std::string& temp) {
    // In the same folder as the final name, so that the later rename stays within one file system.
    // mkostemp writes the name it chose into temp.
    temp = final_path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    // mkostemp makes the file readable by its owner alone; a summary is to be readable by others
    // too.
    if (fd >= 0) (void)::fchmod(fd, 0644);
    return fd;
}

int MakeFolders(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return ec ? ec.value() : 0;
}

}  // namespace

// Writes under a temporary name and renames at the end, so that a reader finds under the final
// name either the old file or a finished new one. Failing or being cancelled removes the temporary
// file and leaves an older summary as it was.
SummaryBuildResult BuildRecordingSummary(const std::string& recording_path,
                                         const SummaryBuildOptions& options) {
    SummaryBuildResult out;
    auto fail = [&](const std::string& why) {
        out.outcome = SummaryBuildResult::kFailed;
        out.error = why;
        return out;
    };
    Fd rec;
    rec.fd = ::open(recording_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (rec.fd < 0) return fail(recording_path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(rec.fd, &st) != 0) return fail(recording_path + ": " + std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::vector<unsigned char> head(kRecordingDataOffset);
    const std::size_t got = size < kRecordingDataOffset ? static_cast<std::size_t>(size)
                                                        : kRecordingDataOffset;
    if (!ReadAt(rec.fd, head.data(), got, 0)) return fail(recording_path + ": cannot be read");
    auto parsed = std::make_unique<RecordingHead>();
    const std::string why = ReadRecordingHead(head.data(), WholeWords(got < kRecordingDataOffset ? got : size), *parsed);
    if (!why.empty()) return fail(recording_path + " is not a recording: " + why);

    // Beside the recording, else in the cache folder.
    std::string final_path = SummaryPathBeside(recording_path);
    std::string temp;
    Fd sum;
    sum.fd = CreateTemporary(final_path, temp);
    if (sum.fd < 0) {
        const int err = errno;
        const std::string cached = SummaryPathInCache(recording_path);
        if (!FolderRefuses(err) || cached.empty())
            return fail(final_path + ": cannot be written: " + std::strerror(err));
        const int merr = MakeFolders(std::filesystem::path(cached).parent_path().string());
        if (merr != 0) return fail(cached + ": cannot be written: " + std::strerror(merr));
        final_path = cached;
        sum.fd = CreateTemporary(final_path, temp);
        if (sum.fd < 0) return fail(final_path + ": cannot be written: " + std::strerror(errno));
    }
    // For each way out between creating the temporary file and closing it. The writer got a bare
    // descriptor through Begin and so does not remove the file itself.
    auto discard = [&]() {
        ::close(sum.fd);
        sum.fd = -1;
        ::unlink(temp.c_str());
    };

    SummaryWriter w;
    w.set_seek_words(options.seek_words);
    if (!w.Begin(sum.fd, head.data())) {
        discard();
        return fail(final_path + ": cannot be written: " + w.error());
    }
    (void)::posix_fadvise(rec.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Rounded down to whole words, but at least one: 10 gives 8, and 3 gives 0 and so 4. Pieces
    // then start on word boundaries, and only the last can leave bytes over in Feed.
    const std::size_t step = std::max<std::size_t>(4, options.read_bytes & ~std::size_t{3});
    std::unique_ptr<std::uint32_t[]> buf(new std::uint32_t[step / 4]);
    const std::uint64_t data = size - kRecordingDataOffset;
    std::uint64_t done = 0;
    while (done < data) {
        // Looked at before each piece, so a cancel takes effect after one piece of step bytes at
        // most.
        if (options.cancel != nullptr && options.cancel->load()) {
            discard();
            out.outcome = SummaryBuildResult::kCancelled;
            return out;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(step, data - done));
        const std::uint64_t at = kRecordingDataOffset + done;
        if (!ReadAt(rec.fd, buf.get(), n, at)) {
            // Saved first, since close and unlink in discard may change errno.
            const int err = errno;
            discard();
            return fail(recording_path + ": " + (err != 0 ? std::strerror(err) : "it ended early"));
        }
        // What was read once is not wanted in the page cache again.
        (void)::posix_fadvise(rec.fd, static_cast<off_t>(at), static_cast<off_t>(n),
                              POSIX_FADV_DONTNEED);
        w.Feed(buf.get(), n);
        if (w.failed()) {
            discard();
            return fail(final_path + ": cannot be written: " + w.error());
        }
        done += n;
        if (options.progress) options.progress(static_cast<double>(done) / static_cast<double>(data));
    }
    // Once more before finishing: a cancel during the last piece, or with no data at all, has not
    // been seen by the loop.
    if (options.cancel != nullptr && options.cancel->load()) {
        discard();
        out.outcome = SummaryBuildResult::kCancelled;
        return out;
    }
    if (!w.Finish(size)) {
        discard();
        return fail(final_path + ": " + w.error());
    }
    // A write error can show up only at the close, so it is checked before the rename puts the
    // file in place.
    if (::close(sum.fd) != 0) {
        const int err = errno;
        sum.fd = -1;
        ::unlink(temp.c_str());
        return fail(final_path + ": cannot be written: " + std::strerror(err));
    }
    sum.fd = -1;
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(final_path + ": cannot be written: " + std::strerror(err));
    }
    // The loop reports 1.0 with its last piece; without data it never ran, so the report is made
    // here.
    if (data == 0 && options.progress) options.progress(1.0);
    out.outcome = SummaryBuildResult::kBuilt;
    out.path = final_path;
    return out;
}

}  // namespace ostrel
