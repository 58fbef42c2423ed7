/*
 * Opens a recording, checks its head and its stored samples, and later decodes those samples into
 * a sink. OpenSampleFile reads the head and runs Check, the first pass over the data, which also
 * counts samples per tag and per logical channel. Decode is a later pass that joins two-word
 * samples and converts the values, relying on Check having refused any tag above 255. Both passes
 * use one file handle and move its position, so they must not overlap.
 */
#include "tools/ostrel-dump/sample_file.h"

#include <cerrno>
#include <cstring>

#include "acq/conversion.h"

namespace ostrel {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose. The early returns of OpenSampleFile close the file through this.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kBlockSamples = 8192;

// Calls fn(tag word, value word) for `count` samples after the head.
// Returns an empty string, or why reading failed.
template <typename Fn>
std::string ForEachStored(std::FILE* f, std::uint64_t count, Fn&& fn) {
    // Each pass seeks to the first sample itself, so Decode works although Check has left the
    // position at the end of the data.
    if (std::fseek(f, static_cast<long>(kRecordingDataOffset), SEEK_SET) != 0)
        return std::strerror(errno);
    std::vector<std::uint16_t> buf(2 * kBlockSamples);
    std::uint64_t left = count;
    while (left > 0) {
        // The last block may be shorter: 20000 samples are read as 8192, 8192 and 3616.
        const std::size_t n = left < kBlockSamples ? static_cast<std::size_t>(left) : kBlockSamples;
        if (std::fread(buf.data(), kTaggedSampleBytes, n, f) != n)
            return std::ferror(f) ? std::strerror(errno) : "the file ended early";
        // When fn returns false the result is empty, just as after a full pass. Callers that need
        // to know of the stop keep their own record of it, as Check does with bad_tag.
        for (std::size_t i = 0; i < n; ++i)
            if (!fn(buf[2 * i], buf[2 * i + 1])) return {};
        left -= n;
    }
    return {};
}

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
            // This test must come before the count: a tag with a zero high byte is at most 255 and
            // so a valid index into per_tag_.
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
        // bad_tag doubles as the flag, because it is set only to a word with a bit in its high
        // byte and so never to 0.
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
            // The sensor type is looked up under the physical tag. If tags 36 and 37 (module 1,
            // channels 4 and 5) form a pair, 36 adds nothing and 37 adds its count to channel 32 +
            // (5 >> 1) = 34. The sum uses += because tag 34 may also hold plain samples of its
            // own.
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
    // Both tests are needed: a marked channel may have no samples, and the channel that receives a
    // joined pair may have no mark of its own.
    bool Recorded(int l) const override {
        return head_->descriptors[l].mark != 0 || per_channel_[l] != 0;
    }

    // Sample numbers count from 0 for each logical channel, over the whole pass. An empty result
    // also covers a sink that stopped the decoding, so the caller has to ask the sink.
    std::string Decode(SampleSink& sink, double cj) override {
        auto records = std::make_unique<ChannelRecord[]>(kLogicalChannels);
        std::vector<std::int8_t> shift(kLogicalChannels);
        for (int i = 0; i < kLogicalChannels; ++i) {
            DescriptorRecord(head_->descriptors[i], records[i]);
            shift[i] = static_cast<std::int8_t>(PairShift(head_->descriptors[i].sensor_type));
        }
        // The first word of a pair waits here for the second, one slot per logical channel, so
        // samples of other channels may come between them. A slot starts at 0, which is what a
        // second word joins if no first word came before it.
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
                    // The sum is taken unsigned so that it wraps, where signed overflow would be
                    // undefined.
                    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) +
                                                  static_cast<std::uint32_t>(pair_high[l]));
                }
                // Conversion uses the record of the logical channel, while the shift came from the
                // physical tag: a pair on tags 36 and 37 is converted with descriptor 34.
                const ChannelRecord& r = records[l];
                const double x = ConvertValue(r, static_cast<double>(v), r.tc_mode ? &cj : nullptr);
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

}  // namespace

std::string_view SampleFileKindName(SampleFileKind kind) {
    switch (kind) {
        case SampleFileKind::kRecording:
            return "recording";
    }
    return "?";
}

void DescriptorRecord(const ChannelDescriptor& d, ChannelRecord& r) {
    // The defaults go in first, since the descriptor fills only some of the record's fields and
    // the lines below must override them.
    SetChannelDefaults(r);
    r.conversion = d.conversion;
    // The descriptor has a single offset and gain, stored in calibration row 0, so the range index
    // is set to match.
    r.range = 0;
    r.cal[0][0] = d.cal_offset;
    r.cal[0][1] = d.cal_gain;
    r.phys_coef[0] = d.phys_c0;
    r.phys_coef[1] = d.phys_c1;
    r.phys_coef_count = 2;
    r.sensor_type = d.sensor_type;
    r.tc_mode = (PairShift(d.sensor_type) == 0 && (d.sensor_type & 0xFFFF) != 0) ? 1 : 0;
}

OpenedSampleFile OpenSampleFile(const std::string& path) {
    OpenedSampleFile out;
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
    // rewind also clears the stream's error flag, so the ferror test below reports on the head
    // read alone.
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
    // is refused), but only bytes that were read.
    const std::uint64_t seen = got < kRecordingDataOffset ? got : size;
    const std::string why = ReadRecordingHead(head_bytes.data(), seen, *head);
    if (!why.empty()) {
        out.status = kOpenForeign;
        out.error = path + " is not a recording: " + why;
        return out;
    }
    // Here a single-shot file, recognised by its head and its packed
    // samples, will get its own reader. Until then such a file is refused
    // by the recording's check below (its words are not tagged samples).
    const std::uint64_t samples = (size - kRecordingDataOffset) / kTaggedSampleBytes;
    auto file = std::make_unique<RecordingFile>(std::move(f), std::move(head), samples);
    int status = 0;
    // The file is handed out only after this pass succeeds, so a caller gets either a file with
    // its counts filled in or a status with a message.
    std::string error = file->Check(path, &status);
    if (!error.empty()) {
        out.status = status;
        out.error = std::move(error);
        return out;
    }
    out.file = std::move(file);
    return out;
}

}  // namespace ostrel
