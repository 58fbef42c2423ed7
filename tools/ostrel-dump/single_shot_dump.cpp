/*
 * Reads a file of packed 32-bit words and prints either a summary or CSV lines. A first pass
 * checks each word's channel against the head and counts it; the CSV form then needs a second pass
 * to print. A word naming a channel that is off is therefore refused before anything goes to the
 * output. The caller's file stays open, and failures return 1 with a message on the error stream.
 */
#include "tools/ostrel-dump/single_shot_dump.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace ostrel {

namespace {

// Calls fn(word) for each word after the head; an empty string or why not.
template <typename Fn>
const char* ForEachWord(std::FILE* f, std::uint64_t count, Fn&& fn) {
    if (std::fseek(f, static_cast<long>(kRecordingDataOffset), SEEK_SET) != 0)
        return std::strerror(errno);
    std::vector<std::int32_t> buf(8192);
    std::uint64_t left = count;
    while (left > 0) {
        const std::size_t n = left < 8192 ? static_cast<std::size_t>(left) : 8192;
        if (std::fread(buf.data(), 4, n, f) != n)
            return std::ferror(f) ? std::strerror(errno) : "the file ended early";
        // A stop by fn gives null, a full pass an empty text and a read failure its reason, so
        // callers test for both null and empty before printing.
        for (std::size_t i = 0; i < n; ++i)
            if (!fn(buf[i])) return nullptr;
        left -= n;
    }
    return "";
}

}  // namespace

int DumpSingleShot(std::FILE* f, const char* path, const RecordingHead& head,
                   std::uint64_t file_size, bool csv, std::FILE* out, std::FILE* err) {
    if ((file_size - kRecordingDataOffset) % 4 != 0) {
        std::fprintf(err, "ostrel-dump: %s is not a single-shot file: it ends inside a word\n",
                     path);
        return 1;
    }
    const std::uint64_t words = (file_size - kRecordingDataOffset) / 4;
    std::vector<std::uint64_t> per_tag(kDescriptorCount, 0);
    std::uint64_t index = 0;
    // Tag 0 is a real channel, so -1 stands for no bad tag.
    int bad_tag = -1;
    const char* why = ForEachWord(f, words, [&](std::int32_t w) {
        const int tag = w & 0xFF;
        const ChannelDescriptor& d = head.descriptors[tag];
        // Written as !(rate > 0) so that a NaN rate is refused too; the CSV pass divides by this
        // rate.
        if (d.mark == 0 || !(d.rate > 0)) {
            bad_tag = tag;
            return false;
        }
        ++per_tag[tag];
        // Not reached for a refused word, so index is then that word's number, counted from 0.
        ++index;
        return true;
    });
    if (bad_tag >= 0) {
        std::fprintf(err,
                     "ostrel-dump: %s is not a single-shot file: word %llu names module %d "
                     "channel %d, which the head does not show as on\n",
                     path, static_cast<unsigned long long>(index), bad_tag >> 5, bad_tag & 31);
        return 1;
    }
    if (why != nullptr && *why != '\0') {
        std::fprintf(err, "ostrel-dump: %s: %s\n", path, why);
        return 1;
    }
    if (!csv) {
        const RecordingHeader& h = head.header;
        std::fprintf(out, "file: %s (single shot)\n", path);
        std::fprintf(out, "created: %02d-%02d-%04d %02d:%02d:%02d\n", h.month, h.day, h.year,
                     h.hour, h.minute, h.second);
        std::fprintf(out, "words: %llu\n", static_cast<unsigned long long>(words));
        for (int t = 0; t < kDescriptorCount; ++t)
            if (per_tag[t] != 0)
                std::fprintf(out, "module %d channel %d: %llu words at %.9g Hz\n", t >> 5, t & 31,
                             static_cast<unsigned long long>(per_tag[t]),
                             head.descriptors[t].rate);
        return 0;
    }
    std::vector<std::uint64_t> n(kDescriptorCount, 0);
    std::fputs("time,module,channel,raw\n", out);
    why = ForEachWord(f, words, [&](std::int32_t w) {
        const int tag = w & 0xFF;
        // The count before this word gives its time: the third word of a channel at 1000 Hz has i
        // = 2 and time 0.002.
        const std::uint64_t i = n[tag]++;
        // The right shift keeps the sign: 0xFFFFFF05 prints as channel 5 with raw value -1.
        std::fprintf(out, "%.9g,%d,%d,%d\n", static_cast<double>(i) / head.descriptors[tag].rate,
                     tag >> 5, tag & 31, w >> 8);
        return true;
    });
    if (why != nullptr && *why != '\0') {
        std::fprintf(err, "ostrel-dump: %s: %s\n", path, why);
        return 1;
    }
    // Buffered text may fail only when it is written out, so flushing here lets a full disk end in
    // status 1.
    if (std::fflush(out) != 0) {
        std::fprintf(err, "ostrel-dump: writing the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace ostrel
