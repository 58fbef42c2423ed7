// A file of samples opened for export: its head (date and time, the 256
// channel descriptors) and its samples, decoded as the stream decoding
// decodes them (two-word samples joined under their logical channel) and
// converted with the calibration the descriptors hold. Every exporter
// (the CSV text, the HDF5 file) reads through this interface, so a new
// kind of file is one more implementation of SampleFile and one more case
// in OpenSampleFile.
//
// Files are read in blocks: memory stays bounded whatever the file size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acq/recording_file.h"

namespace ostrel {

// Logical channel index: module * 32 + channel.
inline constexpr int kLogicalChannels = kDescriptorCount;

// Receives the decoded samples in file order.
class SampleSink {
  public:
    virtual ~SampleSink() = default;
    // Sample number `index` (0, 1, ... per channel) of logical channel `l`:
    // its raw (joined) value and its value after the file's conversion.
    // Returns false to stop the decoding (the sink then says why).
    virtual bool Put(int l, std::int32_t raw, double value, std::uint64_t index) = 0;
};

// What a file holds, by how it was written.
enum class SampleFileKind {
    kRecording,  // the raw tagged stream of the recorded channels
    // The single-shot capture file (the same head, then packed int32
    // samples with the value in bits 8-31) gets its own kind and reader
    // here once its format is settled.
};

std::string_view SampleFileKindName(SampleFileKind kind);  // "recording"

class SampleFile {
  public:
    virtual ~SampleFile() = default;
    virtual SampleFileKind kind() const = 0;
    virtual const RecordingHead& head() const = 0;
    // Samples in the file, as stored (a two-word sample counts twice).
    virtual std::uint64_t stored_samples() const = 0;
    // Stored samples under each tag (module * 32 + physical channel).
    virtual const std::vector<std::uint64_t>& per_tag() const = 0;
    // Decoded samples each logical channel will receive (Decode gives
    // exactly this many).
    virtual const std::vector<std::uint64_t>& per_channel() const = 0;
    // Whether the logical channel is one the file was made for: marked in
    // its descriptor, or holding samples.
    virtual bool Recorded(int l) const = 0;
    // Decodes every sample into the sink. `cj` is the cold-junction
    // temperature (°C) for thermocouple channels. Returns an empty string,
    // or why reading failed.
    virtual std::string Decode(SampleSink& sink, double cj) = 0;
};

// Open outcome: a file, or the exit status and message for the caller.
struct OpenedSampleFile {
    std::unique_ptr<SampleFile> file;
    // 0 opened; kOpenUnreadable: the file cannot be read; kOpenForeign: it is
    // not a file of ours, or it was cut short.
    int status = 0;
    std::string error;  // "<path>: why", ready to print
};
inline constexpr int kOpenUnreadable = 1;
inline constexpr int kOpenForeign = 3;

// Opens `path`, reads its head and checks every stored sample (one pass
// over the file) before anything is exported.
OpenedSampleFile OpenSampleFile(const std::string& path);

// A channel record that converts like the descriptor: its calibration row,
// the two polynomial coefficients the descriptor keeps, and a thermocouple
// when the conversion is physical and a type code is set (the file keeps
// no tc_mode).
void DescriptorRecord(const ChannelDescriptor& d, ChannelRecord& r);

}  // namespace ostrel
