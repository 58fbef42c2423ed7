/*
 * Formats rows straight into a buffer of fixed size and writes it out when the next piece might
 * not fit. Row reserves room for its five numbers in one check, so the number forms of Put make
 * none themselves; the text form checks for itself.
 */
#include "export/csv_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ostrel {

namespace {
// The longest field: "%.9g" of a double ("-1.23456789e-308") or an int.
constexpr std::size_t kFieldBytes = 32;
}  // namespace

CsvRowWriter::CsvRowWriter(std::FILE* out, std::size_t buffer_bytes)
    : out_(out), buffer_(buffer_bytes < 4096 ? 4096 : buffer_bytes) {}

CsvRowWriter::~CsvRowWriter() {
    Flush();
}

bool CsvRowWriter::Flush() {
    if (used_ > 0 && !failed_ && std::fwrite(buffer_.data(), 1, used_, out_) != used_)
        failed_ = true;
    // Emptied after a failure too: later rows are dropped, and failed_ stays set, so later flushes
    // also return false.
    used_ = 0;
    return !failed_;
}

void CsvRowWriter::Put(double v) {
    const auto r = std::to_chars(buffer_.data() + used_, buffer_.data() + used_ + kFieldBytes, v,
                                 std::chars_format::general, 9);
    used_ = static_cast<std::size_t>(r.ptr - buffer_.data());
}

void CsvRowWriter::Put(int v) {
    const auto r = std::to_chars(buffer_.data() + used_, buffer_.data() + used_ + kFieldBytes, v);
    used_ = static_cast<std::size_t>(r.ptr - buffer_.data());
}

void CsvRowWriter::Put(std::string_view s) {
    if (used_ + s.size() > buffer_.size()) {
        Flush();
        // Text longer than the whole buffer goes straight out; the flush above has kept the order.
        if (s.size() > buffer_.size()) {
            if (!failed_ && std::fwrite(s.data(), 1, s.size(), out_) != s.size()) failed_ = true;
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, s.data(), s.size());
    used_ += s.size();
}

void CsvRowWriter::Row(double t, int module, int channel, std::int32_t raw, double value,
                       std::string_view unit) {
    // Room for five numbers and their separators; the unit goes by itself.
    if (used_ + 5 * (kFieldBytes + 1) > buffer_.size()) Flush();
    // The buffer is not resized after construction, so b stays valid across flushes, which only
    // reset used_.
    char* const b = buffer_.data();
    if (!std::isnan(t)) Put(t);
    b[used_++] = ',';
    Put(module);
    b[used_++] = ',';
    Put(channel);
    b[used_++] = ',';
    Put(static_cast<int>(raw));
    b[used_++] = ',';
    Put(value);
    b[used_++] = ',';
    Put(unit);
    // The unit may have filled the buffer to its last byte.
    if (used_ + 1 > buffer_.size()) Flush();
    buffer_[used_++] = '\n';
}

}  // namespace ostrel
