#include "acq/sample_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "acq/conversion.h"
#include "acq/live_display.h"

namespace ostrel {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kBlockWords = 8192;

// Calls fn(word) for `count` 32-bit words from word `first` after the head,
// a block at a time, until fn returns false. Returns an empty string, or
// why reading failed.
template <typename Fn>
std::string ForEachWord(std::FILE* f, std::uint64_t first, std::uint64_t count, Fn&& fn) {
    if (std::fseek(f, static_cast<long>(kRecordingDataOffset + first * 4), SEEK_SET) != 0)
        return std::strerror(errno);
    std::vector<std::uint32_t> buf(kBlockWords);
    std::uint64_t left = count;
    while (left > 0) {
        const std::size_t n = left < kBlockWords ? static_cast<std::size_t>(left) : kBlockWords;
        if (std::fread(buf.data(), 4, n, f) != n)
            return std::ferror(f) ? std::strerror(errno) : "the file ended early";
        for (std::size_t i = 0; i < n; ++i)
            if (!fn(buf[i])) return {};
        left -= n;
    }
    return {};
}

// Calls fn(tag word, value word) for `count` tagged samples after the head.
template <typename Fn>
std::string ForEachStored(std::FILE* f, std::uint64_t count, Fn&& fn) {
    static_assert(kTaggedSampleBytes == 4);
    return ForEachWord(f, 0, count, [&](std::uint32_t w) {
        return fn(static_cast<std::uint16_t>(w & 0xFFFF), static_cast<std::uint16_t>(w >> 16));
    });
}

// Each module's junction temperature while a file is decoded: `cj` for a
// module without a junction sensor in the file; for one with it, the
// sensor's first reading before its first sample (a first pass takes them),
// then each reading as it comes.
struct JunctionReadings {
    JunctionReadings(const int* junction, double cj) : junction_(junction) {
        for (int m = 0; m < kModules; ++m) {
            now[m] = cj;
            left_ += junction[m] >= 0;
        }
    }
    bool wanted() const { return left_ > 0; }
    // The first pass: takes the reading of logical channel l when it is its
    // module's sensor's first; false once every module has its first.
    bool TakeFirst(int l, const ChannelRecord& r, std::int32_t v) {
        const int m = l / kChannels;
        if (l != junction_[m] || seen_[m]) return true;
        seen_[m] = true;
        now[m] = JunctionTemperature(r, v);
        return --left_ > 0;
    }
    double now[kModules];

  private:
    const int* junction_;
    bool seen_[kModules] = {};
    int left_ = 0;
};

// A recording: tagged 16-bit samples as the data server delivered them.
class RecordingFile final : public SampleFile {
  public:
    RecordingFile(FilePtr f, std::unique_ptr<RecordingHead> head, std::uint64_t samples)
        : f_(std::move(f)),
          head_(std::move(head)),
          samples_(samples),
          per_tag_(kLogicalChannels, 0),
          per_channel_(kLogicalChannels, 0) {}

    // The checking pass: every tag word has its high byte 0, as the recorder
    // writes it; counts per tag and per logical channel.
    std::string Check(const std::string& path, int* status) {
        std::uint64_t index = 0, bad_index = 0;
        std::uint16_t bad_tag = 0;
        std::string why = ForEachStored(f_.get(), samples_, [&](std::uint16_t tag, std::uint16_t) {
            if ((tag & 0xFF00) != 0) {
                bad_tag = tag;
                bad_index = index;
                return false;
            }
            ++per_tag_[tag];
            ++index;
            return true;
        });
        if (!why.empty()) {
            *status = kOpenUnreadable;
            return path + ": " + why;
        }
        if (bad_tag != 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          " is not a recording: sample %llu has the tag word 0x%04x (its high "
                          "byte is always 0)",
                          static_cast<unsigned long long>(bad_index), bad_tag);
            *status = kOpenForeign;
            return path + text;
        }
        for (int tag = 0; tag < kLogicalChannels; ++tag) {
            const int k = tag & 31;
            if (PairShift(head_->descriptors[tag].sensor_type) == 0) {
                per_channel_[tag] += per_tag_[tag];
            } else if (k & 1) {
                // The second word of a pair makes the joined sample.
                per_channel_[(tag & ~31) | (k >> 1)] += per_tag_[tag];
            }
        }
        return {};
    }

    SampleFileKind kind() const override { return SampleFileKind::kRecording; }
    const RecordingHead& head() const override { return *head_; }
    std::uint64_t stored_samples() const override { return samples_; }
    const std::vector<std::uint64_t>& per_tag() const override { return per_tag_; }
    const std::vector<std::uint64_t>& per_channel() const override { return per_channel_; }
    bool Recorded(int l) const override {
        return head_->descriptors[l].mark != 0 || per_channel_[l] != 0;
    }
    std::uint64_t leading_periods(int) const override { return 0; }

    std::string Decode(SampleSink& sink, double cj) override {
        auto records = std::make_unique<ChannelRecord[]>(kLogicalChannels);
        std::vector<std::int8_t> shift(kLogicalChannels);
        for (int i = 0; i < kLogicalChannels; ++i) {
            DescriptorRecord(head_->descriptors[i], records[i]);
            shift[i] = static_cast<std::int8_t>(PairShift(head_->descriptors[i].sensor_type));
        }
        // A junction sensor is a channel of single words.
        JunctionReadings junctions(junction_, cj);
        if (junctions.wanted()) {
            std::string why =
                ForEachStored(f_.get(), samples_, [&](std::uint16_t tag, std::uint16_t value) {
                    return junctions.TakeFirst(tag, records[tag], value);
                });
            if (!why.empty()) return why;
        }
        double* const cj_now = junctions.now;
        std::vector<std::int32_t> pair_high(kLogicalChannels, 0);
        std::vector<std::uint64_t> n(kLogicalChannels, 0);
        std::string why =
            ForEachStored(f_.get(), samples_, [&](std::uint16_t tag, std::uint16_t value) {
                int l = tag;
                std::int32_t v = value;
                // Two-word samples join as the stream decoding joins them.
                if (const int s = shift[tag]; s != 0) {
                    l = (tag & ~31) | ((tag & 31) >> 1);
                    if ((tag & 1) == 0) {
                        pair_high[l] = PairHigh(v, s);
                        return true;
                    }
                    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) +
                                                  static_cast<std::uint32_t>(pair_high[l]));
                }
                const ChannelRecord& r = records[l];
                const int m = l / kChannels;
                if (l == junction_[m]) cj_now[m] = JunctionTemperature(r, v);
                const double x =
                    ConvertValue(r, static_cast<double>(v), r.tc_mode ? &cj_now[m] : nullptr);
                return sink.Put(l, v, x, n[l]++);
            });
        return why;
    }

  private:
    FilePtr f_;
    std::unique_ptr<RecordingHead> head_;
    std::uint64_t samples_;
    std::vector<std::uint64_t> per_tag_;
    std::vector<std::uint64_t> per_channel_;
};

// A single-shot capture: per channel its alignment words, then the kept
// samples as packed words, value << 8 | tag (the tag is the logical
// channel: pairs were joined before the capture).
class SingleShotFile final : public SampleFile {
  public:
    SingleShotFile(FilePtr f, std::unique_ptr<RecordingHead> head, std::uint64_t words)
        : f_(std::move(f)),
          head_(std::move(head)),
          words_(words),
          per_tag_(kLogicalChannels, 0),
          leading_(kLogicalChannels, 0) {}

    // The checking pass: every word names a channel the head shows as on
    // (marked, with a rate to count its time by). Counts the alignment
    // words per channel and the samples.
    std::string Check(const std::string& path, int* status) {
        std::uint64_t index = 0;
        int bad_tag = -1;
        // The alignment words are the leading run of bare tags (value 0)
        // whose tags ascend, each channel's words together. The first word
        // that is not a bare tag, or names a lower tag than the one before,
        // is the first kept sample: a sample of value 0 there or later is a
        // sample, whatever tag it has.
        bool leading = true;
        int last_leading = 0;
        std::string why = ForEachWord(f_.get(), 0, words_, [&](std::uint32_t w) {
            const int tag = static_cast<int>(w & 0xFF);
            const ChannelDescriptor& d = head_->descriptors[tag];
            if (d.mark == 0 || !(d.rate > 0)) {
                bad_tag = tag;
                return false;
            }
            if (leading && w <= 0xFF && tag >= last_leading) {
                ++leading_[tag];
                last_leading = tag;
            } else {
                leading = false;
                ++per_tag_[tag];
            }
            ++index;
            return true;
        });
        if (!why.empty()) {
            *status = kOpenUnreadable;
            return path + ": " + why;
        }
        if (bad_tag >= 0) {
            char text[200];
            std::snprintf(text, sizeof text,
                          " is not a single-shot file: word %llu names module %d channel %d, "
                          "which the head does not show as on",
                          static_cast<unsigned long long>(index), bad_tag / kChannels,
                          bad_tag % kChannels);
            *status = kOpenForeign;
            return path + text;
        }
        for (std::uint64_t n : leading_) leading_words_ += n;
        samples_ = words_ - leading_words_;
        return {};
    }

    SampleFileKind kind() const override { return SampleFileKind::kSingleShot; }
    const RecordingHead& head() const override { return *head_; }
    std::uint64_t stored_samples() const override { return samples_; }
    const std::vector<std::uint64_t>& per_tag() const override { return per_tag_; }
    const std::vector<std::uint64_t>& per_channel() const override { return per_tag_; }
    bool Recorded(int l) const override { return per_tag_[l] != 0 || leading_[l] != 0; }
    std::uint64_t leading_periods(int l) const override { return leading_[l]; }

    std::string Decode(SampleSink& sink, double cj) override {
        auto records = std::make_unique<ChannelRecord[]>(kLogicalChannels);
        std::vector<bool> unsigned_value(kLogicalChannels);
        for (int i = 0; i < kLogicalChannels; ++i) {
            DescriptorRecord(head_->descriptors[i], records[i]);
            unsigned_value[i] = PackedValueUnsigned(head_->descriptors[i].sensor_type);
        }
        JunctionReadings junctions(junction_, cj);
        if (junctions.wanted()) {
            std::string why = ForEachWord(f_.get(), leading_words_, samples_, [&](std::uint32_t w) {
                const int l = PackedTag(static_cast<std::int32_t>(w));
                return junctions.TakeFirst(
                    l, records[l], PackedValue(static_cast<std::int32_t>(w), unsigned_value[l]));
            });
            if (!why.empty()) return why;
        }
        double* const cj_now = junctions.now;
        std::vector<std::uint64_t> n(kLogicalChannels, 0);
        return ForEachWord(f_.get(), leading_words_, samples_, [&](std::uint32_t w) {
            const int l = PackedTag(static_cast<std::int32_t>(w));
            const std::int32_t v = PackedValue(static_cast<std::int32_t>(w), unsigned_value[l]);
            const ChannelRecord& r = records[l];
            const int m = l / kChannels;
            if (l == junction_[m]) cj_now[m] = JunctionTemperature(r, v);
            const double x =
                ConvertValue(r, static_cast<double>(v), r.tc_mode ? &cj_now[m] : nullptr);
            return sink.Put(l, v, x, n[l]++);
        });
    }

  private:
    FilePtr f_;
    std::unique_ptr<RecordingHead> head_;
    std::uint64_t words_;
    std::uint64_t leading_words_ = 0;
    std::uint64_t samples_ = 0;
    std::vector<std::uint64_t> per_tag_;
    std::vector<std::uint64_t> leading_;
};

}  // namespace

std::string_view SampleFileKindName(SampleFileKind kind) {
    switch (kind) {
        case SampleFileKind::kRecording:
            return "recording";
        case SampleFileKind::kSingleShot:
            return "single-shot";
    }
    return "?";
}

double SampleTime(const SampleFile& file, int l, std::uint64_t index) {
    const ChannelDescriptor& d = file.head().descriptors[l];
    if (!(d.rate > 0)) return std::nan("");
    return static_cast<double>(file.leading_periods(l) + index) / d.rate + ScanTimeOffset(d);
}

double FirstSampleTime(const SampleFile& file, int l) {
    const double rate = file.head().descriptors[l].rate;
    if (!(rate > 0)) return std::nan("");
    return static_cast<double>(file.leading_periods(l)) / rate;
}

void SampleFile::FindJunctions() {
    for (int m = 0; m < kModules; ++m)
        junction_[m] = FileHasThermocouples(*this, m)
                           ? FileJunctionChannel(head(), per_channel(), m)
                           : -1;
}

namespace {
// A thermocouple type code on a channel of single words: the file keeps no
// tc_mode, so this is what marks a thermocouple.
bool DescriptorHasThermocoupleType(const ChannelDescriptor& d) {
    return PairShift(d.sensor_type) == 0 && (d.sensor_type & 0xFFFF) != 0;
}
}  // namespace

bool DescriptorIsThermocouple(const ChannelDescriptor& d) {
    return IsPhysicalView(d.conversion) && DescriptorHasThermocoupleType(d);
}

bool DescriptorIsJunctionSensor(const ChannelDescriptor& d) {
    return d.unit == kUnitOhm && d.phys_unit == kUnitCelsius && d.sensor_type == 0 &&
           d.phys_c1 != 0.0;
}

int FileJunctionChannel(const RecordingHead& head, const std::vector<std::uint64_t>& per_channel,
                        int module) {
    const int k = PickJunctionChannel(kChannels, [&](int c) {
        const int l = module * kChannels + c;
        return per_channel[static_cast<std::size_t>(l)] > 0 &&
               DescriptorIsJunctionSensor(head.descriptors[l]);
    });
    return k < 0 ? -1 : module * kChannels + k;
}

bool FileHasThermocouples(const SampleFile& file, int module) {
    for (int k = 0; k < kChannels; ++k) {
        const int l = module * kChannels + k;
        if (file.per_channel()[static_cast<std::size_t>(l)] > 0 &&
            DescriptorIsThermocouple(file.head().descriptors[l]))
            return true;
    }
    return false;
}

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
    r.tc_mode = DescriptorHasThermocoupleType(d) ? kTcModeThermocouple : kTcModeNone;
}

OpenedSampleFile OpenSampleFile(const std::string& path, SampleFileKind kind) {
    OpenedSampleFile out;
    const bool single_shot = kind == SampleFileKind::kSingleShot;
    const char* const not_ours =
        single_shot ? " is not a single-shot file: " : " is not a recording: ";
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        out.status = kOpenUnreadable;
        out.error = path + ": " + std::strerror(errno);
        return out;
    }
    std::uint64_t size = 0;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(f.get());
        size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    }
    std::rewind(f.get());
    std::vector<char> head_bytes(kRecordingDataOffset);
    const std::size_t got = std::fread(head_bytes.data(), 1, head_bytes.size(), f.get());
    if (std::ferror(f.get())) {
        out.status = kOpenUnreadable;
        out.error = path + ": " + std::strerror(errno);
        return out;
    }
    auto head = std::make_unique<RecordingHead>();
    // The head check sees the whole file's size (a file cut inside a sample
    // is refused), but only bytes that were read. A single-shot file cut
    // inside a word is refused below, once its head has passed, in its own
    // words.
    std::uint64_t seen = got < kRecordingDataOffset ? got : size;
    std::uint64_t cut = 0;
    if (single_shot && seen >= kRecordingDataOffset) {
        cut = (seen - kRecordingDataOffset) % 4;
        seen -= cut;
    }
    const std::string why = ReadRecordingHead(head_bytes.data(), seen, *head);
    if (!why.empty()) {
        out.status = kOpenForeign;
        out.error = path + not_ours + why;
        return out;
    }
    if (cut != 0) {
        out.status = kOpenForeign;
        out.error = path + not_ours + "it ends inside a word";
        return out;
    }
    const std::uint64_t words = (size - kRecordingDataOffset) / 4;
    int status = 0;
    std::string error;
    std::unique_ptr<SampleFile> file;
    if (single_shot) {
        auto s = std::make_unique<SingleShotFile>(std::move(f), std::move(head), words);
        error = s->Check(path, &status);
        file = std::move(s);
    } else {
        auto r = std::make_unique<RecordingFile>(std::move(f), std::move(head), words);
        error = r->Check(path, &status);
        file = std::move(r);
    }
    if (!error.empty()) {
        out.status = status;
        out.error = std::move(error);
        return out;
    }
    file->FindJunctions();
    out.file = std::move(file);
    return out;
}

}  // namespace ostrel
