#include "config/coeff_file.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace ostrel {

namespace {

// Reads numbers the way scanf's %d and %lf do (leading white space skipped,
// optional sign), but independent of the process locale: the file always
// uses a decimal point.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    template <typename T>
    bool Read(T& out) {
        while (p_ < end_ && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
        // One sign at most. from_chars reads a minus itself (so the most
        // negative int parses without a negation that would overflow), but
        // no plus: skip that one, and refuse "+-5" as scanf would.
        const char* start = p_;
        if (start < end_ && *start == '+') {
            ++start;
            if (start < end_ && *start == '-') return false;
        }
        T value{};
        auto [ptr, ec] = std::from_chars(start, end_, value);
        if (ec != std::errc() || ptr == start) return false;
        p_ = ptr;
        out = value;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

struct CoeffRecord {
    int module, channel, count;
    double c0, c1, low, high;
    int unit;
};

// Returns an empty string when the record is usable, else why it is not.
std::string ParseRecord(std::string_view text, CoeffRecord& r) {
    if (text.size() > kCoeffRecordMaxChars) return "longer than 99 characters";
    NumberReader in(text);
    if (!(in.Read(r.module) && in.Read(r.channel) && in.Read(r.count) && in.Read(r.c0) &&
          in.Read(r.c1) && in.Read(r.low) && in.Read(r.high) && in.Read(r.unit)))
        return "does not hold eight numbers";
    if (r.module < 0 || r.module >= kModules) return "module outside 0..7";
    if (r.channel < 0 || r.channel >= kChannels) return "channel outside 0..31";
    if (r.count < 0 || r.count > kMaxPhysCoefs) return "coefficient count outside 0..16";
    if (r.unit < 0 || r.unit >= kUnitCount) return "unit outside 0..32";
    if (!std::isfinite(r.c0) || !std::isfinite(r.c1) || !std::isfinite(r.low) ||
        !std::isfinite(r.high))
        return "a coefficient or limit is not a finite number";
    return {};
}

}  // namespace

std::vector<std::string> ApplyCoeffText(std::span<const char> text, std::string_view source,
                                        ConfigState& state) {
    std::vector<std::string> lines;
    const bool longer = text.size() > kCoeffFileMaxBytes;
    if (longer) text = text.first(kCoeffFileMaxBytes);

    std::string record;
    std::size_t record_start = 0;  // byte offset of the record's first character
    int record_number = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') continue;
        if (record.empty()) record_start = i;
        if (c != ';') {
            record.push_back(c);
            continue;
        }
        ++record_number;
        // The record ends at the first NUL, as the text of a C string would.
        std::string_view body(record.data(), record.find('\0') == std::string::npos
                                                 ? record.size()
                                                 : record.find('\0'));
        CoeffRecord r{};
        std::string why = ParseRecord(body, r);
        if (why.empty()) {
            ChannelRecord& ch = state.table[r.module][r.channel];
            ch.phys_coef_count = r.count;
            ch.phys_coef[0] = r.c0;
            ch.phys_coef[1] = r.c1;
            ch.phys_low = r.low;
            ch.phys_high = r.high;
            ch.phys_unit = r.unit;
        } else {
            char line[256];
            std::snprintf(line, sizeof line, "%.*s: record %d at byte %zu skipped: %s",
                          static_cast<int>(source.size()), source.data(), record_number,
                          record_start, why.c_str());
            lines.emplace_back(line);
        }
        record.clear();
    }
    if (longer) {
        // Said once: where reading stopped, and the record the limit cut.
        char line[256];
        std::string cut;
        if (record.find_first_not_of(" \t") != std::string::npos) {
            char r[96];
            std::snprintf(r, sizeof r, "; record %d at byte %zu is cut there and not taken",
                          record_number + 1, record_start);
            cut = r;
        }
        std::snprintf(line, sizeof line, "%.*s: longer than %zu bytes: reading stopped at byte %zu%s",
                      static_cast<int>(source.size()), source.data(), kCoeffFileMaxBytes,
                      kCoeffFileMaxBytes, cut.c_str());
        lines.emplace_back(line);
    }
    return lines;
}

std::vector<std::string> ImportCoeffFile(const std::string& path, ConfigState& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<char> buf(kCoeffFileMaxBytes + 1);  // one more: whether the file is longer
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    buf.resize(static_cast<std::size_t>(in.gcount()));
    auto slash = path.rfind('/');
    return ApplyCoeffText(buf, slash == std::string::npos ? path : path.substr(slash + 1), state);
}

}  // namespace ostrel
