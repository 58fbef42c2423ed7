#include "tools/ostrel-dump/dump.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acq/conversion.h"
#include "acq/recording_file.h"
#include "config/channel_table.h"
#include "tools/ostrel-dump/single_shot_dump.h"

namespace ostrel {
namespace {

constexpr const char* kUsage =
    "usage: ostrel-dump [--csv] [--single-shot] [--cj=DEGREES] FILE\n"
    "Prints the date and time of a recording and the channels it records.\n"
    "  --csv          write the samples instead, as CSV: time,module,channel,raw,physical;\n"
    "                 two-word samples are joined under their logical channel, time is\n"
    "                 the channel's sample number over its rate (s)\n"
    "  --single-shot  the file is a single-shot record (packed words; the CSV gives\n"
    "                 time,module,channel,raw, time counted from the common start)\n"
    "  --cj=DEGREES   cold-junction temperature (°C) for thermocouple channels, default 0\n";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string_view UnitName(std::int32_t index) {
    return index >= 0 && index < kUnitCount ? kUnitNames[index] : std::string_view("?");
}

// Calls fn(tag word, value word) for every sample after the head. Returns an
// empty string, or why reading failed.
template <typename Fn>
std::string ForEachSample(std::FILE* f, std::uint64_t count, Fn&& fn) {
    if (std::fseek(f, static_cast<long>(kRecordingDataOffset), SEEK_SET) != 0)
        return std::strerror(errno);
    std::vector<std::uint16_t> buf(2 * 8192);
    std::uint64_t left = count;
    while (left > 0) {
        const std::size_t n = left < 8192 ? static_cast<std::size_t>(left) : 8192;
        if (std::fread(buf.data(), kTaggedSampleBytes, n, f) != n)
            return std::ferror(f) ? std::strerror(errno) : "the file ended early";
        for (std::size_t i = 0; i < n; ++i) fn(buf[2 * i], buf[2 * i + 1]);
        left -= n;
    }
    return {};
}

// A channel record that converts like the descriptor: its calibration row,
// the two polynomial coefficients it keeps, and a thermocouple when the
// conversion is physical and a type code is set (the file keeps no tc_mode).
void DescriptorRecord(const ChannelDescriptor& d, ChannelRecord& r) {
    SetChannelDefaults(r);
    r.conversion = d.conversion;
    r.range = 0;
    r.cal[0][0] = d.cal_offset;
    r.cal[0][1] = d.cal_gain;
    r.phys_coef[0] = d.phys_c0;
    r.phys_coef[1] = d.phys_c1;
    r.phys_coef_count = 2;
    r.sensor_type = d.sensor_type;
    r.tc_mode = (PairShift(d.sensor_type) == 0 && (d.sensor_type & 0xFFFF) != 0) ? 1 : 0;
}

void PrintHead(std::FILE* out, const char* path, const RecordingHead& head, std::uint64_t samples,
               const std::uint64_t* per_tag) {
    const RecordingHeader& h = head.header;
    std::fprintf(out, "file: %s\n", path);
    std::fprintf(out, "created: %02d-%02d-%04d %02d:%02d:%02d\n", h.month, h.day, h.year, h.hour,
                 h.minute, h.second);
    std::fprintf(out, "samples: %llu\n", static_cast<unsigned long long>(samples));
    int recorded = 0;
    for (const ChannelDescriptor& d : head.descriptors) recorded += d.mark != 0;
    std::fprintf(out, "channels marked: %d\n", recorded);
    for (int i = 0; i < kDescriptorCount; ++i) {
        const ChannelDescriptor& d = head.descriptors[i];
        if (d.mark == 0) continue;
        std::fprintf(out, "module %d channel %d: mark %d, %llu samples\n", i / kChannels,
                     i % kChannels, d.mark, static_cast<unsigned long long>(per_tag[i]));
        std::fprintf(out,
                     "  conversion %d, unit \"%.*s\", physical unit \"%.*s\", sensor type %d, "
                     "pair shift %d, rate %.9g Hz%s\n",
                     d.conversion, static_cast<int>(UnitName(d.unit).size()),
                     UnitName(d.unit).data(), static_cast<int>(UnitName(d.phys_unit).size()),
                     UnitName(d.phys_unit).data(), d.sensor_type & 0xFFFF, PairShift(d.sensor_type),
                     d.rate, d.per_second ? ", change per second" : "");
        std::fprintf(out,
                     "  calibration: offset %.9g, gain %.9g; range %.9g ... %.9g, scale %.9g\n",
                     d.cal_offset, d.cal_gain, d.range_low, d.range_high, d.range_scale);
        std::fprintf(out, "  physical: %.9g ... %.9g, c0 %.9g, c1 %.9g\n", d.phys_low, d.phys_high,
                     d.phys_c0, d.phys_c1);
    }
}

}  // namespace

int DumpMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    bool csv = false;
    bool single_shot = false;
    double cj = 0.0;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--csv") {
            csv = true;
        } else if (a == "--single-shot") {
            single_shot = true;
        } else if (a.substr(0, 5) == "--cj=") {
            char* end = nullptr;
            cj = std::strtod(argv[i] + 5, &end);
            if (end == argv[i] + 5 || *end != '\0') {
                std::fprintf(err, "ostrel-dump: bad cold-junction temperature: %s\n%s", argv[i],
                             kUsage);
                return 2;
            }
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, out);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(err, "ostrel-dump: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            std::fprintf(err, "ostrel-dump: one file at a time\n%s", kUsage);
            return 2;
        }
    }
    if (path == nullptr) {
        std::fputs(kUsage, err);
        return 2;
    }

    FilePtr f(std::fopen(path, "rb"));
    if (!f) {
        std::fprintf(err, "ostrel-dump: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::uint64_t size = 0;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        long end = std::ftell(f.get());
        size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    std::rewind(f.get());
    std::vector<char> head_bytes(kRecordingDataOffset);
    const std::size_t got = std::fread(head_bytes.data(), 1, head_bytes.size(), f.get());
    auto head = std::make_unique<RecordingHead>();
    std::string why = ReadRecordingHead(head_bytes.data(), got < size ? got : size, *head);
    if (!why.empty()) {
        std::fprintf(err, "ostrel-dump: %s is not a recording: %s\n", path, why.c_str());
        return 1;
    }
    if (single_shot) return DumpSingleShot(f.get(), path, *head, size, csv, out, err);

    // First pass: every tag word has its high byte 0, as the recorder
    // writes it; count the samples per channel.
    const std::uint64_t samples = (size - kRecordingDataOffset) / kTaggedSampleBytes;
    std::vector<std::uint64_t> per_tag(kDescriptorCount, 0);
    std::uint64_t index = 0, bad_index = 0;
    std::uint16_t bad_tag = 0;
    why = ForEachSample(f.get(), samples, [&](std::uint16_t tag, std::uint16_t) {
        if ((tag & 0xFF00) != 0 && bad_tag == 0) {
            bad_tag = tag;
            bad_index = index;
        }
        ++per_tag[tag & 0xFF];
        ++index;
    });
    if (!why.empty()) {
        std::fprintf(err, "ostrel-dump: %s: %s\n", path, why.c_str());
        return 1;
    }
    if (bad_tag != 0) {
        std::fprintf(err,
                     "ostrel-dump: %s is not a recording: sample %llu has the tag word 0x%04x "
                     "(its high byte is always 0)\n",
                     path, static_cast<unsigned long long>(bad_index), bad_tag);
        return 1;
    }

    if (!csv) {
        PrintHead(out, path, *head, samples, per_tag.data());
        return 0;
    }

    auto records = std::make_unique<ChannelRecord[]>(kDescriptorCount);
    for (int i = 0; i < kDescriptorCount; ++i) DescriptorRecord(head->descriptors[i], records[i]);
    std::vector<std::int32_t> pair_high(kDescriptorCount, 0);
    std::vector<std::uint64_t> n(kDescriptorCount, 0);
    std::fputs("time,module,channel,raw,physical\n", out);
    why = ForEachSample(f.get(), samples, [&](std::uint16_t tag_word, std::uint16_t value) {
        const int tag = tag_word & 0xFF;
        const int m = TagModule(static_cast<std::uint16_t>(tag));
        int k = TagChannel(static_cast<std::uint16_t>(tag));
        std::int32_t v = value;
        // Two-word samples join as the stream decoding joins them.
        const int shift = PairShift(head->descriptors[tag].sensor_type);
        if (shift != 0) {
            const int logical = m * kChannels + (k >> 1);
            if ((k & 1) == 0) {
                pair_high[logical] = PairHigh(v, shift);
                return;
            }
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) +
                                          static_cast<std::uint32_t>(pair_high[logical]));
            k >>= 1;
        }
        const int l = m * kChannels + k;
        const double rate = head->descriptors[l].rate;
        const double x =
            ConvertValue(records[l], static_cast<double>(v), records[l].tc_mode ? &cj : nullptr);
        const std::uint64_t i = n[l]++;
        if (rate > 0)
            std::fprintf(out, "%.9g,%d,%d,%d,%.9g\n", static_cast<double>(i) / rate, m, k, v, x);
        else
            std::fprintf(out, ",%d,%d,%d,%.9g\n", m, k, v, x);
    });
    if (!why.empty()) {
        std::fprintf(err, "ostrel-dump: %s: %s\n", path, why.c_str());
        return 1;
    }
    if (std::fflush(out) != 0) {
        std::fprintf(err, "ostrel-dump: writing the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace ostrel
