// The CSV rows of ostrel-dump --csv, "time,module,channel,raw,physical,unit",
// formatted with std::to_chars into a buffer that goes out in large writes.
// Numbers read as printf's "%.9g" and "%d" write them (in the C locale,
// whatever the process's locale), which to_chars guarantees.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace ostrel {

class CsvRowWriter {
  public:
    explicit CsvRowWriter(std::FILE* out, std::size_t buffer_bytes = 1 << 16);
    CsvRowWriter(const CsvRowWriter&) = delete;
    CsvRowWriter& operator=(const CsvRowWriter&) = delete;
    ~CsvRowWriter();

    // One row; a NaN time leaves the time column empty (a channel without
    // a rate).
    void Row(double t, int module, int channel, std::int32_t raw, double value,
             std::string_view unit);
    // Writes out what is buffered; false when a write failed (then or
    // before).
    bool Flush();

  private:
    void Put(double v);
    void Put(int v);
    void Put(std::string_view s);

    std::FILE* out_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace ostrel
