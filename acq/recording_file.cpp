/*
 * Creates, fills and closes recording files: a header and a channel table, then 4-byte tagged
 * samples. The head is written directly; after that, samples gather in record_buffer, and
 * RecordingFlush passes them to a RecordingWriter, which queues them for the disk. RecordingState
 * carries everything between the calls: recording_file >= 0 means open, and the writer has to
 * finish before the descriptor is closed. A failed write closes the file and ends the recording,
 * so code that goes on after a flush must test recording_file and the writer again. The remaining
 * functions read a recording's head, count down a sample budget and word the status texts.
 */
#include "acq/recording_file.h"

#include "acq/recording_summary.h"
#include "acq/run_control.h"
#include "config/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace ostrel {


namespace {

// The most names tried for one recording ("-2" ... "-999").
constexpr int kMaxNameTries = 999;

// For "a.bin", "cannot create the recording" and ENOENT this gives "a.bin: cannot create the
// recording: No such file or directory".
std::string Describe(const std::string& name, const char* what, int err) {
    std::string s = name;
    s += ": ";
    s += what;
    s += ": ";
    s += std::strerror(err);
    return s;
}


// Joins a note to an error text, "; " between.
void AddNote(std::string& error, const std::string& note) {
    if (note.empty()) return;
    if (!error.empty()) error += "; ";
    error += note;
}

// After the writer finished: what is on disk, its figures; then it goes.
// Returns the note on a summary that could not be written, empty when it
// was.
std::string KeepWriterFigures(RecordingState& rs) {
    // Everything wanted from the writer is copied before reset() destroys it. bytes_written had
    // counted bytes as they were queued; from here on it is the count on disk.
    const RecordingWriter::Figures f = rs.writer->figures();
    rs.queue_high_water = f.high_water_bytes;
    rs.writer_waits = f.waits;
    rs.bytes_written = rs.writer->bytes_on_disk();
    std::string note;
    if (!rs.writer->summary_error().empty())
        note = rs.summary_name + ": the recording's summary could not be written (" +
               rs.writer->summary_error() + "); the recording is whole without it";
    // The name was set when the summary was created. It is cleared only after the note above has
    // used it, and an empty name then means that no summary was completed.
    if (!rs.writer->summary_written()) rs.summary_name.clear();
    rs.writer.reset();
    return note;
}

// Closes the file after a failed write; the recording ends there. With a
// writer, what it wrote stays (up to the last whole sample) and `err` is the
// writer's error.
FileResult FailAndClose(RecordingState& rs, const char* what, int err) {
    FileResult r{false, Describe(rs.recording_name, what, err)};
    ++rs.failures;
    if (rs.writer) {
        // The writer must be done with the descriptor before it is closed. Its result is not
        // needed here, as `err` already names the failure.
        rs.writer->Finish();
        AddNote(r.error, KeepWriterFigures(rs));
    }
    ::close(rs.recording_file);
    rs.recording_file = -1;
    rs.recording_active = 0;
    // Samples still in the buffer belong to the recording that ended and are dropped with it.
    rs.record_fill = 0;
    return r;
}

}  // namespace

DateTime LocalDateTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // A tm counts years from 1900 and months from 0: tm_year 100 and tm_mon 0 become year 2000,
    // month 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Month first: 3 July 2000 gives "07-03-2000". RecordingFileName builds on this text, so a change
// here changes the file names too.
std::string DateText(const DateTime& dt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", dt.month, dt.day, dt.year);
    return buf;
}

std::string TimeText(const DateTime& dt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", dt.hour, dt.minute, dt.second);
    return buf;
}

RecordingHeader MakeRecordingHeader(const DateTime& dt) {
    // The header begins with the month, a DateTime with the year, so the fields cannot be copied
    // in one piece.
    return {dt.month, dt.day, dt.year, dt.hour, dt.minute, dt.second};
}

ChannelDescriptor MakeChannelDescriptor(const ChannelRecord& rec, bool record_capable,
                                        ScanPlace place) {
    // Zeroed first, so that no field reaches the file uninitialised.
    ChannelDescriptor d{};
    // A record-capable crate passes on the channel's record setting. Otherwise that setting is
    // ignored, and the mark is 5 for a channel that is on and 0 for one that is off.
    if (record_capable)
        d.mark = static_cast<std::int16_t>(rec.record);
    else
        d.mark = (rec.flags & kFlagOn) ? 5 : 0;
    // Set is stored as -1, not 1, so a reader should compare with zero.
    d.per_second = (rec.flags & kFlagPerSecond) ? -1 : 0;
    d.conversion = rec.conversion;
    d.sensor_type = rec.sensor_type;
    d.unit = rec.unit;
    d.phys_unit = rec.phys_unit;
    d.scan = EncodeScanPlace(place);
    d.rate = rec.rate;
    d.phys_c0 = rec.phys_coef[0];
    d.phys_c1 = rec.phys_coef[1];
    d.phys_high = rec.phys_high;
    d.phys_low = rec.phys_low;
    const int r = rec.range;  // kept below range_count (<= 16) by every writer of the table
    // The table has these values for every range; the descriptor keeps only those of the range in
    // use.
    d.cal_offset = rec.cal[r][0];
    d.cal_gain = rec.cal[r][1];
    d.range_scale = rec.range_scale[r];
    d.range_high = rec.range_high[r];
    d.range_low = rec.range_low[r];
    return d;
}

std::string RecordingFileName(std::string_view serial, const DateTime& dt) {
    std::string name;
    for (char c : serial) {
        // A slash in the serial would otherwise become part of the path. Serial "A/7 b" on 3 July
        // 2000 at 09:05:00 gives "A_7_b_07_03_2000_09_05_00.bin".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '+';
        name += keep ? c : '_';
    }
    name += '_';
    name += DateText(dt);
    name += '_';
    name += TimeText(dt);
    for (char& c : name)
        if (c == '-' || c == ':') c = '_';
    // CreateRecording cuts off exactly these four characters to put a number before them.
    name += ".bin";
    return name;
}

// Returns an empty text when the head is good. `bytes` must hold at least kRecordingDataOffset
// bytes, while file_size is the length of the whole file. `head` is filled before its contents are
// checked, so after a later error it holds values that did not pass.
std::string ReadRecordingHead(const void* bytes, std::uint64_t file_size, RecordingHead& head) {
    char why[160];
    // Must come first: in a shorter file the unsigned subtraction below would wrap round and the
    // copies would read past the end.
    if (file_size < kRecordingDataOffset) {
        std::snprintf(why, sizeof why, "too short (%llu bytes; a recording has at least %zu)",
                      static_cast<unsigned long long>(file_size), kRecordingDataOffset);
        return why;
    }
    // Ten bytes after the table are two and a half samples: 10 % 4 leaves 2. No data at all leaves
    // 0 and is accepted.
    if ((file_size - kRecordingDataOffset) % kTaggedSampleBytes != 0)
        return "the data after the channel table is not a whole number of 4-byte samples";
    std::memcpy(&head.header, bytes, sizeof head.header);
    std::memcpy(head.descriptors, static_cast<const char*>(bytes) + kRecordingHeaderBytes,
                kDescriptorTableBytes);
    const RecordingHeader& h = head.header;
    // Second 60 is a leap second. The day is tested against 31 for every month.
    if (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31 || h.year < 1900 || h.year > 9999 ||
        h.hour < 0 || h.hour > 23 || h.minute < 0 || h.minute > 59 || h.second < 0 || h.second > 60)
        return "the header holds no valid date and time";
    for (int i = 0; i < kDescriptorCount; ++i) {
        const std::int32_t scan = head.descriptors[i].scan;
        // Zero means that the descriptor states no scan place, which is allowed; any other value
        // has to decode to a known one.
        if (scan != 0 && !DecodeScanPlace(scan).known()) {
            std::snprintf(why, sizeof why,
                          "the descriptor of module %d channel %d has no scan place in its "
                          "scan field (0x%08x)",
                          i / kChannels, i % kChannels, static_cast<unsigned>(scan));
            return why;
        }
    }
    return {};
}

void SetRecordingBudget(RecordingState& rs, const ConfigState& cfg, int visible, double seconds) {
    // A time that is zero, negative, infinite or NaN sets no limit. All counts are then 0, and
    // `budgeted` tells that zero from a spent budget.
    rs.budgeted = seconds > 0 && std::isfinite(seconds);
    for (int tag = 0; tag < kModules * kChannels; ++tag) {
        const int m = tag / kChannels;
        const int k = tag % kChannels;
        // The budget is kept by sample tag, but rate and record setting stand in the logical
        // channel's row. The sensor type in the tag's own row leads from one to the other.
        const int logical = LogicalChannelOf(cfg.table[m][k].sensor_type, k);
        const ChannelRecord& r = cfg.table[m][logical];
        std::int64_t n = 0;
        // The added 1e-9 saves a sample when the product falls just short of a whole number: 0.29
        // * 100 is 28.999999999999996 in doubles, and floor alone would give 28. The finite test
        // keeps infinity out of the integer cast.
        if (rs.budgeted && logical < visible && r.record != 0 && (r.flags & kFlagOn) &&
            r.rate > 0 && std::isfinite(r.rate))
            n = static_cast<std::int64_t>(std::floor(seconds * r.rate + 1e-9));
        rs.record_left[tag] = n;
    }
}

// Without a budget the answer is false. With one, it is true once no tag has samples left, so a
// budget in which no channel records is spent from the start.
bool RecordingBudgetSpent(const RecordingState& rs) {
    if (!rs.budgeted) return false;
    for (std::int64_t left : rs.record_left)
        if (left > 0) return false;
    return true;
}

double ScanTimeOffset(const ChannelDescriptor& d) {
    const ScanPlace p = DecodeScanPlace(d.scan);
    if (!p.known() || !(d.rate > 0) || !std::isfinite(d.rate)) return 0.0;
    // The share of the scan that has passed, times the sample period: position 3 of 8 at a rate of
    // 100 gives 3 / (100 * 8) = 0.00375 s.
    return p.position / (d.rate * p.positions);
}

namespace {

// Writes the header and the channel table into the new file `fd` and makes
// it the open recording; `previous` is the result of closing the one before.
FileResult StartRecordingFile(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                              const DateTime& now, int fd, const std::string& name,
                              const FileResult& previous, bool summarize) {
    const RecordingHeader header = MakeRecordingHeader(now);
    auto table = std::make_unique<ChannelDescriptor[]>(kDescriptorCount);
    for (int m = 0; m < kModules; ++m)
        for (int k = 0; k < kChannels; ++k)
            table[m * kChannels + k] =
                MakeChannelDescriptor(cfg.table[m][k], record_capable, TheTableLink().place(m, k));

    // Set before the first write, so that FailAndClose finds the descriptor to close and the name
    // to report.
    rs.recording_file = fd;
    rs.recording_name = name;
    rs.bytes_written = 0;
    rs.summary_name.clear();

    // Header and table go straight to the file while no writer exists. The writer is then told to
    // begin at kRecordingDataOffset, right behind them.
    int err = WriteAll(fd, &header, sizeof header);
    if (err == 0) err = WriteAll(fd, table.get(), kDescriptorTableBytes);
    if (err == 0) {
        rs.bytes_written = kRecordingDataOffset;
        rs.queue_high_water = rs.writer_waits = 0;
        rs.writer = std::make_unique<RecordingWriter>(fd, kRecordingDataOffset);
    }
    if (err != 0) {
        FileResult r = FailAndClose(rs, "cannot write the recording header", err);
        // The earlier failure stands first in the text, as it happened first.
        if (!previous.ok) r.error = previous.error + "; " + r.error;
        return r;
    }
    // The new recording is open; a failure to close the previous one is
    // still worth a log line, and so is a summary that cannot be written.
    FileResult r{true, previous.error};
    if (summarize) {
        auto head = std::make_unique<unsigned char[]>(kRecordingDataOffset);
        std::memcpy(head.get(), &header, sizeof header);
        std::memcpy(head.get() + sizeof header, table.get(), kDescriptorTableBytes);
        const std::string path = SummaryPathBeside(name);
        auto summary = std::make_unique<SummaryWriter>();
        // A summary that cannot be created only adds a note; r.ok stays true and the recording
        // runs without it.
        if (summary->Create(path, head.get())) {
            rs.writer->AttachSummary(std::move(summary));
            rs.summary_name = path;
        } else {
            AddNote(r.error, path + ": the recording's summary cannot be written (" +
                                 summary->error() + "); the recording goes on without it");
        }
    }
    return r;
}

FileResult CreateRecording(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                           std::string_view serial, const DateTime& now, const std::string& dir,
                           bool summarize) {
    // The state holds one open file, so the previous one is closed first. Its result is carried
    // along so that its error is not lost.
    FileResult previous = CloseRecording(rs);
    rs.record_fill = 0;

    std::string base = RecordingFileName(serial, now);
    base.resize(base.size() - 4);  // without ".bin"
    if (!dir.empty()) base = dir + "/" + base;

    int fd = -1;
    std::string name;
    // Two recordings begun in the same second share a base name: the first is x.bin, the next
    // x-2.bin, up to x-999.bin.
    for (int n = 1; n <= kMaxNameTries; ++n) {
        name = n == 1 ? base + ".bin" : base + "-" + std::to_string(n) + ".bin";
        // O_EXCL makes the test and the creation one step, so an existing recording is not
        // overwritten. Only EEXIST leads to the next number; with another error a new name would
        // not help.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) {
        FileResult r{false, Describe(name, "cannot create the recording", errno)};
        ++rs.failures;
        if (!previous.ok) r.error = previous.error + "; " + r.error;
        return r;
    }
    return StartRecordingFile(rs, cfg, record_capable, now, fd, name, previous, summarize);
}

}  // namespace

FileResult write_bin_header(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                            std::string_view serial, const DateTime& now, const std::string& dir) {
    // Leaves recording_active at 0, as CloseRecording set it; OpenRecording is the one that sets
    // it to 1.
    return CreateRecording(rs, cfg, record_capable, serial, now, dir, false);
}

FileResult write_bin_header_to(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                               const DateTime& now, const std::string& path) {
    FileResult previous = CloseRecording(rs);
    rs.record_fill = 0;
    // The caller chose the path, so an existing file is emptied and reused, unlike in
    // CreateRecording.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        FileResult r{false, Describe(path, "cannot create the file", errno)};
        ++rs.failures;
        if (!previous.ok) r.error = previous.error + "; " + r.error;
        return r;
    }
    return StartRecordingFile(rs, cfg, record_capable, now, fd, path, previous, false);
}

FileResult OpenRecording(RecordingState& rs, const ConfigState& cfg, bool record_capable,
                         std::string_view serial, const DateTime& now, const std::string& dir) {
    FileResult r = CreateRecording(rs, cfg, record_capable, serial, now, dir, true);
    // The open file decides, not the error text: that may hold a note on the summary although the
    // recording runs.
    if (rs.recording_file >= 0) rs.recording_active = 1;
    return r;
}

FileResult RecordingWrite(RecordingState& rs, const void* data, std::size_t bytes) {
    if (rs.recording_file < 0) return {false, rs.recording_name + ": the file is not open"};
    // A file opened elsewhere (a device, a file set up by a test) gets its
    // writer at the first write.
    if (!rs.writer) rs.writer = std::make_unique<RecordingWriter>(rs.recording_file, rs.bytes_written);
    if (!rs.writer->Append(data, bytes))
        return FailAndClose(rs, "cannot write the recording", rs.writer->error());
    // Counts what the writer has accepted, which can be ahead of the disk until the writer
    // finishes.
    rs.bytes_written += bytes;
    return {};
}

void ResetRecordingState() {
    CloseRecording(TheRecording());
    // CloseRecording leaves the writer alone when no file is open, so one left over is dropped
    // here.
    TheRecording().writer.reset();
    TheRecording() = RecordingState{};
}

FileResult RecordingFlush(RecordingState& rs) {
    std::size_t bytes = static_cast<std::size_t>(rs.record_fill) * sizeof rs.record_buffer[0];
    // Emptied before the write, so a block that fails is not sent a second time.
    rs.record_fill = 0;
    if (bytes == 0) {
        // With nothing to pass on, the writer is still asked for an error, so that a failed queued
        // write is noticed now and not only at the next block.
        if (rs.writer && rs.writer->error() != 0)
            return FailAndClose(rs, "cannot write the recording", rs.writer->error());
        return {};
    }
    return RecordingWrite(rs, rs.record_buffer, bytes);
}

FileResult RecordingHandOff(RecordingState& rs) {
    if (rs.recording_file < 0) return {};
    FileResult r = RecordingFlush(rs);
    // The flush may have failed, closed the file and destroyed the writer, so both are tested.
    if (r.ok && rs.writer) rs.writer->HandOff();
    return r;
}

FileResult CloseRecording(RecordingState& rs) {
    rs.recording_active = 0;
    if (rs.recording_file < 0) {
        rs.record_fill = 0;
        return {};
    }
    // Writes the last, partly filled buffer. If that fails, FailAndClose has already closed the
    // file; both blocks below are then skipped and its error is returned.
    FileResult r = RecordingFlush(rs);
    rs.behind.clear();
    if (rs.recording_file >= 0 && rs.writer) {
        // Bytes may still be queued, so Finish comes before close; the reverse order would leave
        // the writer with a closed descriptor.
        const int err = rs.writer->Finish();
        if (err != 0) return FailAndClose(rs, "cannot write the recording", err);
        // A note on the summary goes into r.error while r.ok stays true, so callers have to look
        // at the text even on success.
        AddNote(r.error, KeepWriterFigures(rs));
    }
    if (rs.recording_file >= 0) {
        // close can report a write error that the system held back, so its result counts as a
        // failure of the recording.
        if (::close(rs.recording_file) != 0 && r.ok) {
            r = {false, Describe(rs.recording_name, "cannot close the recording", errno)};
            ++rs.failures;
        }
        rs.recording_file = -1;
    }
    return r;
}

std::string RecordingBehindText(RecordingState& rs) {
    if (!rs.writer) return {};
    const RecordingWriter::Figures f = rs.writer->figures();
    const double fill = f.capacity_bytes != 0 ? static_cast<double>(f.queued_bytes) /
                                                    static_cast<double>(f.capacity_bytes)
                                              : 0.0;
    // Slow takes a writing rate below 97 % of the appending rate and a queue over an eighth full.
    // Appending 10 MB/s and writing 9 MB/s with 20 % queued qualifies: 9 < 9.7 and 0.20 > 0.125.
    const bool slow = f.append_rate > 0.0 && f.write_rate < 0.97 * f.append_rate &&
                      f.queued_bytes > f.capacity_bytes / 8;
    // A queue more than a quarter full is reported whatever the rates are.
    if (fill <= 0.25 && !slow) return {};
    char queue[32];
    std::snprintf(queue, sizeof queue, ", queue %.0f %%", fill * 100.0);
    return "writing " + FileSizeText(static_cast<std::uint64_t>(f.write_rate)) +
           "/s, recording needs " + FileSizeText(static_cast<std::uint64_t>(f.append_rate)) + "/s" +
           queue;
}

std::uint64_t RecordedSamples(const RecordingState& rs) {
    // The comparison keeps the unsigned subtraction from wrapping when not even the head was
    // written. 1000 bytes behind the head are 250 samples.
    return rs.bytes_written > kRecordingDataOffset
               ? (rs.bytes_written - kRecordingDataOffset) / kTaggedSampleBytes
               : 0;
}

// Units are decimal: 999 gives "999 bytes", 1500 gives "1.5 kB" and 2340000 gives "2.34 MB".
std::string FileSizeText(std::uint64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.1f kB", b / 1e3);
    else if (bytes < 1000000000)
        std::snprintf(text, sizeof text, "%.2f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    return text;
}

namespace {

std::string SamplesWritten(const RecordingState& rs) {
    const std::uint64_t n = RecordedSamples(rs);
    return std::to_string(n) + (n == 1 ? " sample written" : " samples written");
}

}  // namespace

std::string RecordingStatusText(const RecordingState& rs) {
    if (rs.recording_file >= 0)
        return "Recording: " + FileSizeText(rs.bytes_written) + " written\n" +
               BaseName(rs.recording_name) + (rs.behind.empty() ? "" : "\n" + rs.behind);
    // The name is kept after a close, so an empty one means that this state has had no recording
    // yet.
    if (rs.recording_name.empty()) return {};
    return "Closed: " + SamplesWritten(rs) + "\n" + BaseName(rs.recording_name);
}

// Meant for after the close, when the name is still there and the sample count comes from the
// bytes on disk.
std::string RecordingClosedLine(const RecordingState& rs) {
    return "Recording " + BaseName(rs.recording_name) + " closed, " + SamplesWritten(rs) + ".";
}

}  // namespace ostrel
