/*
 * Turns the lab settings into text and back, and keeps that text in a file. Saving formats the
 * whole struct and replaces the file; loading reads the file in one go and passes it to the
 * parser. The parser works line by line and changes the struct only for lines it accepts, so one
 * bad line does not cost the others.
 */
#include "lab/lab_settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/settings_file.h"

namespace ostrel {
namespace {

// Dropping '\r' lets files with CRLF line ends parse. The result points into the caller's text and
// must not outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "m<M>c<C>" of a channel of the crate.
bool ParseChannel(std::string_view s, int* m, int* c) {
    // The shortest valid name, such as "m0c1", has four characters.
    if (s.size() < 4 || s[0] != 'm') return false;
    const char* p = s.data() + 1;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(p, end, *m);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != 'c') return false;
    r = std::from_chars(r.ptr + 1, end, *c);
    // The whole text must be used up, so "m0c1x" is refused; from_chars accepts a minus sign,
    // hence the tests against 0.
    return r.ec == std::errc() && r.ptr == end && *m >= 0 && *m < kModules && *c >= 0 && *c < kChannels;
}

// A finite number, or "-" for none (NaN).
bool ParseLimit(std::string_view s, double* v) {
    if (s == "-") {
        *v = std::nan("");
        return true;
    }
    // strtod needs a terminated string, which a view does not promise.
    const std::string text(s);
    char* stop = nullptr;
    errno = 0;
    *v = std::strtod(text.c_str(), &stop);
    // errno catches overflow such as "1e999"; isfinite catches "inf" and "nan", which strtod
    // accepts.
    return stop != text.c_str() && *stop == '\0' && errno == 0 && std::isfinite(*v);
}

std::string LimitText(double v) {
    // Only NaN differs from itself. Other values get 17 significant digits, enough to read back
    // the same double.
    if (v != v) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace

std::string LabSettingsFileName(std::string_view settings_name) {
    std::string base(settings_name);
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".ini") == 0) base.resize(base.size() - 4);
    return base + "-lab.ini";
}

std::string FormatLabSettings(const LabSettings& s) {
    std::string out = "# Ostrel lab settings: the broker and the channels' limits\n";
    out += "mqtt = " + s.mqtt + "\n";
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            const ChannelLimit& l = s.limits[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)];
            // A channel without a line keeps whatever the struct held when parsed, so parse into a
            // fresh LabSettings to get back exactly what was saved.
            if (!l.Any()) continue;
            out += "limit m" + std::to_string(m) + "c" + std::to_string(c) + " = " + LimitText(l.low) + " " +
                   LimitText(l.high) + "\n";
        }
    return out;
}

void ParseLabSettings(std::string_view text, LabSettings* s, std::vector<std::string>* ignored) {
    int number = 0;
    auto leave_out = [&](std::string_view line, const std::string& why) {
        if (ignored)
            ignored->push_back("line " + std::to_string(number) + " (" + std::string(line) + "): " + why);
    };
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Without the npos case, eol + 1 would wrap to 0 and the loop would take the same last
        // line forever.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // Counted before blank and comment lines are skipped, so the reported number matches the
        // file.
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            leave_out(line, "no '='");
            continue;
        }
        const std::string_view key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (key == "mqtt") {
            s->mqtt = std::string(value);
            continue;
        }
        if (key.substr(0, 6) != "limit ") {
            leave_out(line, "unknown key");
            continue;
        }
        int m = 0, c = 0;
        if (!ParseChannel(Trim(key.substr(6)), &m, &c)) {
            leave_out(line, "no channel m<M>c<C> of the crate");
            continue;
        }
        // The value is already trimmed, so the first blank separates the two limits. In "1 2 3"
        // the second part is "2 3", which ParseLimit refuses.
        const std::size_t gap = value.find_first_of(" \t");
        ChannelLimit l;
        if (gap == std::string_view::npos || !ParseLimit(Trim(value.substr(0, gap)), &l.low) ||
            !ParseLimit(Trim(value.substr(gap + 1)), &l.high)) {
            leave_out(line, "not <low> <high> (numbers, or - for none)");
            continue;
        }
        // Compared only when both sides are set; equal limits pass.
        if (l.low == l.low && l.high == l.high && l.low > l.high) {
            leave_out(line, "the low limit is above the high one");
            continue;
        }
        s->limits[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)] = l;
    }
}

std::string SaveLabSettings(const std::string& path, const LabSettings& s) {
    const std::string text = FormatLabSettings(s);
    return ReplaceFileWith(path, std::as_bytes(std::span(text.data(), text.size())));
}

bool LoadLabSettings(const std::string& path, LabSettings* s, std::vector<std::string>* ignored,
                     std::string* error) {
    std::error_code ec;
    // With ec this overload does not throw; a failed lookup also counts as missing.
    if (!std::filesystem::exists(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot be opened";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file does not set bad() and loads as settings with no lines.
    if (in.bad()) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    ParseLabSettings(text.str(), s, ignored);
    return true;
}

}  // namespace ostrel
