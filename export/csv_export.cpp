/*
 * Writes a sample file as CSV. Decoded samples pass through a SelectionSink, which drops those not
 * chosen, into a CsvSink that adds time and unit and hands the rows to a buffered writer. WriteCsv
 * works on a stream its caller owns; ExportCsvFile gives it a temporary file, which takes the
 * final name only when writing, syncing and closing have succeeded.
 */
#include "export/csv_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "acq/conversion.h"
#include "export/csv_writer.h"

namespace ostrel {

namespace {

class CsvSink final : public SampleSink {
  public:
    CsvSink(std::FILE* out, const SampleFile& file) : rows_(out), file_(file) {
        // The unit texts are built once per descriptor, so a row only looks its own up.
        for (int l = 0; l < kDescriptorCount; ++l) {
            const ChannelDescriptor& d = file.head().descriptors[l];
            unit_[l] = ValueUnitText(d.conversion, d.unit, d.phys_unit, d.range_scale);
        }
    }
    bool Put(int l, std::int32_t raw, double value, std::uint64_t index) override {
        // With 32 channels to a module, logical channel 37 is module 1, channel 5.
        rows_.Row(SampleTime(file_, l, index), l / kChannels, l % kChannels, raw, value, unit_[l]);
        return true;
    }
    bool Flush() { return rows_.Flush(); }

  private:
    CsvRowWriter rows_;
    const SampleFile& file_;
    std::string unit_[kDescriptorCount];
};

}  // namespace

std::string WriteCsv(SampleFile& file, double cj, std::FILE* out,
                     const ExportSelection& selection) {
    std::fputs(kCsvHeader, out);
    CsvSink rows(out, file);
    SelectionSink sink(file, selection, rows);
    const std::string why = file.Decode(sink, cj);
    // Flushed here rather than left to the writer's destructor, which could not report a failed
    // write.
    const bool flushed = rows.Flush();
    if (!why.empty()) return "reading the input: " + why;
    if (sink.cancelled()) return "cancelled";
    if (!flushed || std::fflush(out) != 0 || std::ferror(out))
        return std::string("writing the output: ") + std::strerror(errno);
    return {};
}

std::string ExportCsvFile(SampleFile& file, double cj, const std::string& path,
                          const ExportSelection& selection) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + "." + base + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // file goes from mkstemp's 0600 to 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    tmp.assign(name.data());
    std::FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return path + ": " + std::strerror(errno);
    }
    std::string why = WriteCsv(file, cj, out, selection);
    if (why.empty() && ::fsync(::fileno(out)) != 0)
        why = std::string("cannot flush: ") + std::strerror(errno);
    // Closed whether or not writing failed; a close error counts only when nothing failed earlier,
    // so the first reason is kept.
    if (std::fclose(out) != 0 && why.empty())
        why = std::string("writing the output: ") + std::strerror(errno);
    if (why.empty() && ::rename(tmp.c_str(), path.c_str()) != 0)
        why = std::string("cannot rename the finished file into place: ") + std::strerror(errno);
    if (!why.empty()) {
        ::unlink(tmp.c_str());
        // Cancelling is passed on without the path, so a caller can compare the result with the
        // plain word.
        return why == "cancelled" ? why : path + ": " + why;
    }
    return {};
}

}  // namespace ostrel
