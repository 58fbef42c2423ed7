// The recording file: a 24-byte date and time header, 256 channel
// descriptors of 104 bytes (module 0 channels 0-31 first), then the tagged
// samples of the recorded channels as the data server delivered them
// (uint16 tag word module << 5 | channel with high byte 0, uint16 value word).
// The single-shot file uses the same header, followed by packed samples.
// All numbers little-endian. The layout is a contract with every reader of
// old recordings: every offset is pinned below.
//
// Everything here runs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "acq/recording_writer.h"
#include "config/channel_table.h"
#include "config/module_programming.h"

namespace ostrel {

// Local date and time at which a file was created.
struct RecordingHeader {
    std::int32_t month;  // 1-12
    std::int32_t day;    // day of month
    std::int32_t year;   // four digits
    std::int32_t hour;   // 0-23
    std::int32_t minute;
    std::int32_t second;
};
static_assert(sizeof(RecordingHeader) == 24);
static_assert(offsetof(RecordingHeader, month) == 0);
static_assert(offsetof(RecordingHeader, day) == 4);
static_assert(offsetof(RecordingHeader, year) == 8);
static_assert(offsetof(RecordingHeader, hour) == 12);
static_assert(offsetof(RecordingHeader, minute) == 16);
static_assert(offsetof(RecordingHeader, second) == 20);

// One channel as it was set when the file was created; r is its `range`.
struct ChannelDescriptor {
    std::int16_t mark;        // record_capable: low 16 bits of `record`; else 5 if on, else 0
    std::int16_t per_second;  // -1 when the per_second flag is set, else 0
    std::int32_t conversion;
    std::int32_t sensor_type;  // all 32 bits: type code and pair shift (high 16)
    std::int32_t unit;
    std::int32_t phys_unit;
    // Where the channel's samples sit in its module's scan: 0 when not
    // known (files of earlier versions held 0 here, a reserved field);
    // else EncodeScanPlace. The channel's samples are taken
    // ScanTimeOffset seconds after the scan's start.
    std::int32_t scan;
    double rate;            // samples per second
    double phys_c0;         // phys_coef[0]
    double phys_c1;         // phys_coef[1]
    double phys_high;
    double phys_low;
    double cal_offset;   // cal[r][0]
    double cal_gain;     // cal[r][1]; value = raw * gain + offset
    double range_scale;  // range_scale[r]
    double range_high;   // range_high[r]
    double range_low;    // range_low[r]
};
static_assert(sizeof(ChannelDescriptor) == 104);
static_assert(offsetof(ChannelDescriptor, mark) == 0);
static_assert(offsetof(ChannelDescriptor, per_second) == 2);
static_assert(offsetof(ChannelDescriptor, conversion) == 4);
static_assert(offsetof(ChannelDescriptor, sensor_type) == 8);
static_assert(offsetof(ChannelDescriptor, unit) == 12);
static_assert(offsetof(ChannelDescriptor, phys_unit) == 16);
static_assert(offsetof(ChannelDescriptor, scan) == 20);
static_assert(offsetof(ChannelDescriptor, rate) == 24);
static_assert(offsetof(ChannelDescriptor, phys_c0) == 32);
static_assert(offsetof(ChannelDescriptor, phys_c1) == 40);
static_assert(offsetof(ChannelDescriptor, phys_high) == 48);
static_assert(offsetof(ChannelDescriptor, phys_low) == 56);
static_assert(offsetof(ChannelDescriptor, cal_offset) == 64);
static_assert(offsetof(ChannelDescriptor, cal_gain) == 72);
static_assert(offsetof(ChannelDescriptor, range_scale) == 80);
static_assert(offsetof(ChannelDescriptor, range_high) == 88);
static_assert(offsetof(ChannelDescriptor, range_low) == 96);

inline constexpr int kDescriptorCount = kModules * kChannels;
inline constexpr std::size_t kRecordingHeaderBytes = sizeof(RecordingHeader);
inline constexpr std::size_t kDescriptorTableBytes = kDescriptorCount * sizeof(ChannelDescriptor);
inline constexpr std::size_t kRecordingDataOffset = kRecordingHeaderBytes + kDescriptorTableBytes;
static_assert(kDescriptorTableBytes == 26624);
static_assert(kRecordingDataOffset == 26648);

// A tagged sample as stored in the ring and in the file (4 bytes).
inline constexpr std::size_t kTaggedSampleBytes = 4;
constexpr std::uint16_t MakeTag(int module, int channel) {
    return static_cast<std::uint16_t>(((module & 7) << 5) | (channel & 31));
}
constexpr int TagModule(std::uint16_t tag) {
    return (tag >> 5) & 7;
}
constexpr int TagChannel(std::uint16_t tag) {
    return tag & 31;
}

// The pair shift of wide samples: the high 16 bits of sensor_type, signed.
constexpr int PairShift(std::int32_t sensor_type) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(sensor_type) >> 16);
}
// The logical channel of tag channel k whose record has `sensor_type`: the
// word's pair (k halved) for a word of a two-word sample, else k itself.
constexpr int LogicalChannelOf(std::int32_t sensor_type, int k) {
    return PairShift(sensor_type) != 0 ? k >> 1 : k;
}
// The first word of a pair shifted into place, as two's complement wraps.
// A shift count outside 0..31 is taken modulo 32.
constexpr std::int32_t PairHigh(std::int32_t value, int shift) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << (shift & 31));
}

// Whether channel k of a module's channels `block` delivers samples of its
// own: a channel of single words, or the logical channel of a two-word
// sample whose words, tags 2k and 2k + 1, both carry the pair shift. The
// other records of a module of two-word samples (a Cirra's channels 4..7,
// whose tags are the words of channels 2 and 3) are no inputs.
inline bool IsLogicalChannel(const ChannelRecord* block, int k) {
    if (k < 0 || k >= kChannels) return false;
    if (PairShift(block[k].sensor_type) == 0) return true;
    return 2 * k + 1 < kChannels && PairShift(block[2 * k].sensor_type) != 0 &&
           PairShift(block[2 * k + 1].sensor_type) != 0;
}

// A packed word of a single-shot capture: the value in bits 8..31, the tag
// (module * 32 + logical channel) in bits 0..7. A channel whose joined
// samples are 24-bit codes (pair shift 8 or more: 16 + 8 bits) delivers
// codes up to 2^24 - 1, which fill the 24 bits: its values read unsigned.
// Every other channel's values read with their sign (a value with its
// baseline removed can be negative).
constexpr bool PackedValueUnsigned(std::int32_t sensor_type) {
    return PairShift(sensor_type) >= 8;
}
constexpr std::int32_t PackedValue(std::int32_t word, bool unsigned_value) {
    return unsigned_value ? static_cast<std::int32_t>(static_cast<std::uint32_t>(word) >> 8)
                          : word >> 8;  // arithmetic: keeps the sign
}
constexpr int PackedTag(std::int32_t word) {
    return word & 0xFF;
}

// A calendar date and time, local.
struct DateTime {
    int year;
    int month;  // 1-12
    int day;
    int hour;
    int minute;
    int second;
};
DateTime LocalDateTimeNow();
std::string DateText(const DateTime& dt);  // "MM-DD-YYYY"
std::string TimeText(const DateTime& dt);  // "HH:MM:SS"

RecordingHeader MakeRecordingHeader(const DateTime& dt);
// The descriptor of a channel as it is set, at `place` in its module's scan
// (unknown: scan 0).
ChannelDescriptor MakeChannelDescriptor(const ChannelRecord& rec, bool record_capable,
                                        ScanPlace place = {});

// A descriptor's scan field: positions << 8 | position (positions 1..32,
// position below it), 0 for an unknown place.
constexpr std::int32_t EncodeScanPlace(ScanPlace p) {
    return p.known() && p.positions <= kChannels ? p.positions << 8 | p.position : 0;
}
// The place a scan field gives; unknown for 0 or a field that is no place.
constexpr ScanPlace DecodeScanPlace(std::int32_t scan) {
    const ScanPlace p{scan & 0xFF, scan >> 8};
    return scan > 0 && scan < (1 << 16) && p.known() && p.positions <= kChannels ? p
                                                                                  : ScanPlace{};
}
// Seconds after its scan's start at which the descriptor's channel takes its
// samples: position / (rate x positions) (its samples follow the ones
// before it in the scan at the module's rate); 0 when the place or the rate
// is not known.
double ScanTimeOffset(const ChannelDescriptor& d);

// "<serial>_MM_DD_YYYY_HH_MM_SS.bin": "%s_%s_%s.bin" of the serial number,
// DateText and TimeText with every '-' and ':' turned into '_'. Characters
// of the serial number other than ASCII letters, digits, '_', '.' and '+'
// also become '_', so crate text can never name another folder.
std::string RecordingFileName(std::string_view serial, const DateTime& dt);

// The head of a recording file as read back.
struct RecordingHead {
    RecordingHeader header;
    ChannelDescriptor descriptors[kDescriptorCount];  // module * 32 + channel
};

// Reads the head of a file of `file_size` bytes from its first
// min(file_size, kRecordingDataOffset) bytes at `bytes`, and checks that it
// is a recording: long enough, whole 4-byte samples after the head, a valid
// date and time, and every descriptor's scan field 0 or a scan place. Returns an empty
// string for a recording, else why the file is not one.
std::string ReadRecordingHead(const void* bytes, std::uint64_t file_size, RecordingHead& head);

// Recording state. record_buffer holds the words of the tagged samples not
// yet handed on; each kRecordBufferWords words go to the recording's writer
// (its own thread, acq/recording_writer.h), which writes them to the file in
// large blocks.
inline constexpr int kRecordBufferWords = 1024;
struct RecordingState {
    std::uint16_t record_buffer[kRecordBufferWords] = {};
    std::int32_t record_fill = 0;        // words held in record_buffer
    std::int32_t recording_active = 0;   // a recording is open and receives samples
    std::int32_t record_on_request = 0;  // set by the record switch, served by the main timer
    std::int32_t record_off_request = 0;
    int recording_file = -1;     // descriptor of the open file, -1 when none
    std::string recording_name;  // path of the open (or last) file
    // Bytes of the open (or last) file, header included: while it is open
    // everything handed to its writer (on disk or queued), after its close
    // what is on disk. Words still in record_buffer are not counted.
    std::uint64_t bytes_written = 0;
    // The open file's writing thread and its queue of blocks.
    std::unique_ptr<RecordingWriter> writer;
    // The summary written beside the open (or last) recording by its
    // writing thread (acq/recording_summary.h): its path, empty when it has
    // none (a single-shot file, a summary that could not be written, or one
    // given up when a write of the recording failed).
    std::string summary_name;
    // RecordingBehindText as of the last tick: shown under the status while
    // the writing falls behind.
    std::string behind;
    // Of the open (or last) file's writer: the most bytes ever queued, and
    // how often the decoder had to wait for a free block.
    std::uint64_t queue_high_water = 0;
    std::uint64_t writer_waits = 0;
    // Folder in which the record switch creates recordings; empty: the
    // current directory.
    std::string folder;
    // Recording operations that failed (a file not created, a write or a
    // close that failed) since program start; each was also reported.
    std::uint64_t failures = 0;
    // A recording of a set length (SetRecordingBudget): each stored tag
    // takes at most record_left[tag] more samples, and later ones are not
    // recorded (the recording's sink counts them, acq/recording_sink.h).
    bool budgeted = false;
    std::int64_t record_left[kModules * kChannels] = {};
};
// The recording of the bound session (acq/acq_session.h).
namespace bound {
extern RecordingState* recording;
}
inline RecordingState& TheRecording() {
    return *bound::recording;
}

// Back to program start: an open recording is closed (its buffered words
// written), and every field is initial.
void ResetRecordingState();

// The outcome of a file operation. `error` names the file and the reason,
// ready for the log; it can be set with `ok` true when the operation itself
// succeeded but closing an earlier file failed. Log `error` whenever it is
// not empty; act on `ok`.
struct FileResult {
    bool ok = true;
    std::string error;
};

// Creates the recording file in `dir` (the current directory when empty),
// writes the header and the descriptor table (two writes) and leaves the
// file open in rs.recording_file with an empty buffer; recording_active is
// left to the caller. A file that is still open is closed first, with its
// buffered words (the record switch turned off and on again between two
// ticks). The file is created new (O_EXCL): when the name is taken
// the name gets "-2", "-3", ... before ".bin". On failure no file is open and
// the error says which name failed and why.
FileResult write_bin_header(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                            std::string_view serial, const DateTime& now,
                            const std::string& dir = {});

// As write_bin_header, into the file `path` the user chose (replaced when
// it exists: the choice was made knowing it).
FileResult write_bin_header_to(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                               const DateTime& now, const std::string& path);

// write_bin_header, then recording_active := 1, with the recording's
// summary (the file's name + ".summary", acq/recording_summary.h) written
// beside it by its writing thread. A summary that cannot be written never
// stops the recording: `error` says so (with `ok` true), once, here or at
// the close.
FileResult OpenRecording(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                         std::string_view serial, const DateTime& now, const std::string& dir = {});

// Appends bytes to the open file (the single-shot writer's packed samples)
// through its writer.
FileResult RecordingWrite(RecordingState& rs, const void* data, std::size_t bytes);

// Hands the record_fill buffered words to the writer and empties the buffer.
// When an earlier write has failed, the file is closed (ending at its last
// whole sample) and recording_active cleared; the error is returned for the
// log.
FileResult RecordingFlush(RecordingState& rs);

// Once per main-timer tick: RecordingFlush, then the writer's partly filled
// block goes to its thread too, so a slow recording reaches the disk within
// a tick and a failed write is seen at the next tick.
FileResult RecordingHandOff(RecordingState& rs);

// The recording close: hands on the buffered words, waits until the writer
// has written everything (and finished the summary), closes the file and
// clears recording_active. Closing when no file is open does nothing and
// succeeds. A summary that could not be finished is named in `error`, with
// `ok` as the recording's close was (one given up for a failed write of the
// recording is not: the recording's error says what happened).
FileResult CloseRecording(RecordingState& rs);

// While a recording is open: a note for the main panel when its writing
// falls behind (the queue more than a quarter full, or writing slower than
// the recording produces): "writing 150 MB/s, recording needs 192 MB/s,
// queue 40 %" (sizes as FileSizeText); empty while the disk keeps up.
// Measures the rates over windows of half a second: call it once per tick.
std::string RecordingBehindText(RecordingState& rs);

// Tagged samples written so far to the open (or last) recording: the bytes
// after its head, 4 per sample.
std::uint64_t RecordedSamples(const RecordingState& rs);

// What the main panel shows of the recording, two lines: while a file is
// open "Recording: <size> written" (its size so far: "26.6 kB", "1.25 MB")
// and the file name, and a third line while its writing falls behind
// (`behind`); after it closed "Closed: <n> samples written" ("1
// sample written") and the file name; empty before the first recording.
// The file name is without its folder.
std::string RecordingStatusText(const RecordingState& rs);
// The log line at a recording's close: "Recording <file name> closed,
// <n> samples written."
std::string RecordingClosedLine(const RecordingState& rs);
// "812 bytes", "26.6 kB", "1.25 MB", "3.10 GB" (powers of 1000).
std::string FileSizeText(std::uint64_t bytes);

// Gives every channel that is on, below `visible`, and marked for recording
// exactly floor(seconds x rate) samples (both words of a two-word sample
// under its logical channel's rate): what it records beyond is left out,
// so a recording of a set length holds each channel's first `seconds`.
// Clears the budget when seconds is not positive.
void SetRecordingBudget(RecordingState& rs, const ConfigState& cfg, int visible, double seconds);

// Whether a budgeted recording still takes every stored tag's samples
// (none is left: the recording is whole).
bool RecordingBudgetSpent(const RecordingState& rs);

// Adds one tagged sample to the buffer (the tag's high byte cleared).
// Returns true when the buffer is now full and must be written with
// RecordingFlush before the next sample.
inline bool RecordSampleBuffered(RecordingState& rs, std::uint16_t tag, std::uint16_t value) {
    rs.record_buffer[rs.record_fill] = tag & 0xFF;
    rs.record_buffer[rs.record_fill + 1] = value;
    rs.record_fill += 2;
    return rs.record_fill >= kRecordBufferWords;
}

// Adds one tagged sample; when the buffer is full it is written as one
// block. Returns false when that write failed (see RecordingFlush); `error`
// then holds the reason.
inline bool RecordSample(RecordingState& rs, std::uint16_t tag, std::uint16_t value,
                         FileResult& error) {
    if (!RecordSampleBuffered(rs, tag, value)) return true;
    error = RecordingFlush(rs);
    return error.ok;
}

}  // namespace ostrel
