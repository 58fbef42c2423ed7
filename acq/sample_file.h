// A file of samples opened for export: its head (date and time, the 256
// channel descriptors) and its samples, decoded as the stream decoding
// decodes them (two-word samples joined under their logical channel) and
// converted with the calibration the descriptors hold. Every exporter
// (the CSV text, the HDF5 file) reads through this interface, so a new
// kind of file is one more implementation of SampleFile and one more case
// in OpenSampleFile.
//
// Two kinds are read: the recording, and the single-shot capture file. The
// capture file has the recording's head, then packed int32 words (the value
// in bits 8..31: unsigned for 24-bit codes, else signed, PackedValue; the
// tag module * 32 + channel in bits 0..7; the
// decoding joined pairs before they were captured). Per channel, in
// ascending tag order, it starts with the channel's alignment words (the
// tag itself, value 0), one per sample period between the capture's common
// start and the channel's first kept sample; then come the kept samples in
// capture order. Alignment words are no samples: the reader leaves them out
// and counts them (leading_periods), so that sample k of channel l is at
// (leading_periods(l) + k) / rate from the common start. A kept sample of
// value 0 is also its bare tag, so only the run at the start of the file
// whose tags ascend counts as alignment words: the first word that is not a
// bare tag, or whose tag is below the one before it, is the first sample,
// and everything from there on is a sample.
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
    kRecording,   // the raw tagged stream of the recorded channels
    kSingleShot,  // a single-shot capture: alignment words, then packed samples
};

std::string_view SampleFileKindName(SampleFileKind kind);  // "recording", "single-shot"

class SampleFile {
  public:
    virtual ~SampleFile() = default;
    virtual SampleFileKind kind() const = 0;
    virtual const RecordingHead& head() const = 0;
    // Samples in the file, as stored (a two-word sample of a recording
    // counts twice; a single-shot file's alignment words do not count).
    virtual std::uint64_t stored_samples() const = 0;
    // Stored samples under each tag (module * 32 + physical channel; in a
    // single-shot file the logical channel).
    virtual const std::vector<std::uint64_t>& per_tag() const = 0;
    // Decoded samples each logical channel will receive (Decode gives
    // exactly this many).
    virtual const std::vector<std::uint64_t>& per_channel() const = 0;
    // Whether the logical channel is one the file was made for: in a
    // recording marked in its descriptor, or holding samples; in a
    // single-shot file holding words (samples or alignment words).
    virtual bool Recorded(int l) const = 0;
    // Sample periods of logical channel l between the file's common start
    // and the channel's first sample: a single-shot file's alignment words
    // of the channel; 0 in a recording, whose channels all start together.
    virtual std::uint64_t leading_periods(int l) const = 0;
    // The logical channel of the module's junction sensor among the
    // channels the file holds samples of (FileJunctionChannel), -1 when
    // there is none.
    int junction_channel(int module) const { return junction_[module]; }
    // Decodes every sample into the sink. A thermocouple in the physical
    // view is compensated with its module's junction sensor when the file
    // holds it, sample by sample (the sensor's latest reading before the
    // sample; before the sensor's first sample, that first reading), else
    // with `cj` (°C). Returns an empty string, or why reading failed.
    virtual std::string Decode(SampleSink& sink, double cj) = 0;
    // Finds each module's junction sensor once the samples are counted
    // (OpenSampleFile calls it).
    void FindJunctions();

  protected:
    int junction_[kModules] = {-1, -1, -1, -1, -1, -1, -1, -1};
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

// Opens `path` as a file of `kind`, reads its head and checks every stored
// word (one pass over the file) before anything is exported. A single-shot
// file is refused (kOpenForeign) when it ends inside a word or a word names
// a channel the head does not show as on (no mark, or no rate).
OpenedSampleFile OpenSampleFile(const std::string& path,
                                SampleFileKind kind = SampleFileKind::kRecording);

// The time of sample `index` of logical channel `l`, in seconds from the
// file's common start: FirstSampleTime + ScanTimeOffset + index / rate, the
// channel's own place in its module's scan included; NaN when the channel
// has no rate.
double SampleTime(const SampleFile& file, int l, std::uint64_t index);
// The whole sample periods between the file's common start and the
// channel's first sample: leading_periods(l) / rate (0 in a recording); NaN
// without a rate.
double FirstSampleTime(const SampleFile& file, int l);

// Whether the descriptor's channel is a thermocouple in the physical view,
// whose values need a junction temperature: a type code is set (a file
// keeps no tc_mode) on a channel of single words, and the conversion is
// physical.
bool DescriptorIsThermocouple(const ChannelDescriptor& d);

// Whether the descriptor's channel is a temperature sensor that can serve
// as its module's junction: calibrated in ohms, physical in °C through a
// polynomial, no thermocouple type and single words.
bool DescriptorIsJunctionSensor(const ChannelDescriptor& d);

// The junction sensor of module `module` among the channels holding
// samples (per_channel): channel 14 when it is one, else the lowest; -1
// when there is none.
int FileJunctionChannel(const RecordingHead& head, const std::vector<std::uint64_t>& per_channel,
                        int module);

// Whether the file holds samples of a thermocouple of the module.
bool FileHasThermocouples(const SampleFile& file, int module);

// A channel record that converts like the descriptor: its calibration row,
// the two polynomial coefficients the descriptor keeps, and a thermocouple
// when the conversion is physical and a type code is set (the file keeps
// no tc_mode).
void DescriptorRecord(const ChannelDescriptor& d, ChannelRecord& r);

}  // namespace ostrel
