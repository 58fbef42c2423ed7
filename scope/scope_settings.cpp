/*
 * Turns the scope and spectrum settings into "key = value" text and back, and moves that text to
 * and from a file. Saving takes a snapshot of the bound scope and spectrum, formats it and hands
 * the whole text over for replacing the file. Loading parses into fresh locals and touches the
 * shared state only once the text has yielded a setting; the scope half is then set aside and the
 * spectrum half applied at once. Writer and reader must agree on every key and word, so a change
 * to one needs the same change in the other.
 */
#include "scope/scope_settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "config/settings_file.h"
#include "driver/report.h"
#include "scope/fft_view.h"

namespace ostrel {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The parser cuts lines at '\n' alone, so a file with CRLF line ends leaves a '\r' here; kept,
    // it would make every number and word fail to match.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole text must be one finite number: "1.5x", "" and "nan" all fail. A failed call may still
// have written *v, so callers use it only on true.
bool ToDouble(std::string_view s, double* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*v);
}

bool ToInt(std::string_view s, int* v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// 17 significant digits bring any finite double back exactly, which the exact comparison in IsStep
// relies on: 0.1 is written as 0.10000000000000001 and read back as the same value.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool IsStep(double v) {
    for (double step : kOscTimeBaseSteps)
        if (step == v) return true;
    return false;
}

}  // namespace

std::string ScopeSettingsFileName(std::string_view settings_name) {
    std::string base(settings_name);
    // The ending is matched by case, and a name without it is kept whole: "a.ini" gives
    // "a-scope.ini", "a" gives the same.
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".ini") == 0)
        base.resize(base.size() - 4);
    return base + "-scope.ini";
}

ScopeSavedSettings CurrentScopeSettings() {
    const ScopeState& g = TheScope();
    ScopeSavedSettings s;
    // The span covers 40 time-base units, so a span of 0.4 gives 0.01 before it is matched to a
    // step.
    s.time_base = OscNearestTimeBase(g.span_setting / 40);
    s.trigger_channel = g.trigger_channel;
    s.trigger_edge = g.trigger_edge != 0 ? 1 : 0;
    s.trigger_mode = g.trigger_mode;
    s.trigger_level = g.trigger_level;
    // The saved position has the opposite sign to user_position; code that puts it back has to
    // negate it again.
    s.position = -g.user_position;
    s.fft_points = TheSpectrum().requested_points;
    for (int i = 0; i < kOscSlots; ++i) {
        const ScopeChannel& c = g.osc_settings[i];
        ScopeSavedSlot& k = s.traces[i];
        // Bit i of attached stands for slot i: a mask of 5 marks slots 0 and 2 as held. The fields
        // below are copied for free slots too, but the formatter leaves those out.
        k.held = (g.attached >> i & 1u) != 0;
        k.module = c.module;
        k.channel = c.channel;
        k.scale = c.volts_per_div;
        k.offset = c.display_offset;
    }
    return s;
}

namespace {

// Indexed by the FftWindow value, so the order must follow the enum, and a new window needs its
// word here or its entry is a null pointer. Changing a word makes files that hold the old one lose
// their window setting.
constexpr const char* kWindowKeys[kFftWindowCount] = {"blackman-harris", "hann", "flat-top",
                                                       "rectangular"};

}  // namespace

std::string FormatScopeSettings(const ScopeSavedSettings& s, const SpectrumSettings& spectrum) {
    std::ostringstream out;
    out << "# Ostrel scope and spectrum settings\n";
    out << "time_base = " << Number(s.time_base) << "\n";
    out << "trigger_slot = " << s.trigger_channel << "\n";
    out << "trigger_edge = " << (s.trigger_edge ? "rising" : "falling") << "\n";
    out << "trigger_level = " << Number(s.trigger_level) << "\n";
    out << "trigger_mode = " << (s.trigger_mode == kOscTriggerAuto ? "auto" : "normal") << "\n";
    out << "position = " << Number(s.position) << "\n";
    out << "fft_points = " << s.fft_points << "\n";
    const int window = static_cast<int>(spectrum.window);
    // A window value outside the table is written as the first word, not used as an index.
    out << "fft_window = " << kWindowKeys[window >= 0 && window < kFftWindowCount ? window : 0]
        << "\n";
    out << "fft_unit = " << FftUnitName(spectrum.unit) << "\n";
    out << "fft_peak_hold = " << (spectrum.peak_hold ? "on" : "off") << "\n";
    out << "fft_span = " << Number(spectrum.span_start) << " " << Number(spectrum.span_stop)
        << "\n";
    for (int i = 0; i < kOscSlots; ++i) {
        const ScopeSavedSlot& k = s.traces[i];
        // A free slot gets no line, so on reading its entry keeps the default.
        if (!k.held) continue;
        out << "slot" << i << " = " << k.module << " " << k.channel << " " << Number(k.scale)
            << " " << Number(k.offset) << "\n";
    }
    return out.str();
}

// Fields are written in place as lines are accepted, so false also means that nothing was changed.
// Lines may come in any order; of several valid lines for one key the last wins, and an invalid
// one leaves the earlier value.
bool ParseScopeSettings(std::string_view text, ScopeSavedSettings* s,
                        SpectrumSettings* spectrum) {
    SpectrumSettings ignored;
    SpectrumSettings* sp = spectrum != nullptr ? spectrum : &ignored;
    bool any = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no newline: with none found, the rest of the text is the line and
        // the loop ends after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = Trim(line);
        const std::size_t eq = line.find('=');
        // '#' starts a comment only at the front of a line; in "position = 2 # left" it stays in
        // the value, which then fails as a number.
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        double d = 0;
        int n = 0;
        if (key == "time_base") {
            // The comma keeps both assignments under the if, here and below, so a rejected value
            // does not count as a setting.
            if (ToDouble(value, &d) && IsStep(d)) s->time_base = d, any = true;
        } else if (key == "trigger_slot") {
            if (ToInt(value, &n) && n >= -1 && n < kOscSlots) s->trigger_channel = n, any = true;
        } else if (key == "trigger_edge") {
            if (value == "rising" || value == "falling")
                s->trigger_edge = value == "rising" ? 1 : 0, any = true;
        } else if (key == "trigger_level") {
            if (ToDouble(value, &d)) s->trigger_level = d, any = true;
        } else if (key == "trigger_mode") {
            if (value == "auto" || value == "normal")
                s->trigger_mode = value == "auto" ? kOscTriggerAuto : kOscTriggerNormal, any = true;
        } else if (key == "position") {
            if (ToDouble(value, &d) && d >= -10 && d <= 10) s->position = d, any = true;
        } else if (key == "fft_points") {
            if (ToInt(value, &n) && FftWindowTable(n) != nullptr) s->fft_points = n, any = true;
        } else if (key == "fft_window") {
            for (int w = 0; w < kFftWindowCount; ++w)
                if (value == kWindowKeys[w]) sp->window = static_cast<FftWindow>(w), any = true;
        } else if (key == "fft_unit") {
            for (int u = 0; u < kFftUnitCount; ++u)
                if (value == FftUnitName(static_cast<FftUnit>(u)))
                    sp->unit = static_cast<FftUnit>(u), any = true;
        } else if (key == "fft_peak_hold") {
            if (value == "on" || value == "off") sp->peak_hold = value == "on", any = true;
        } else if (key == "fft_span") {
            std::istringstream in{std::string(value)};
            std::string start, stop, rest;
            in >> start >> stop;
            double a = 0, b = 0;
            if (!(in >> rest) && ToDouble(start, &a) && ToDouble(stop, &b) && a >= 0 && b >= 0 &&
                (b > a || (a == 0 && b == 0)))
                sp->span_start = a, sp->span_stop = b, any = true;
        } else if (key.size() == 5 && key.substr(0, 4) == "slot" && key[4] >= '0' &&
                   key[4] < '0' + kOscSlots) {
            // Filled aside and copied only when all four fields hold, so a bad line cannot leave a
            // slot half changed. The key has a single digit, which limits this form to ten slots.
            ScopeSavedSlot k;
            std::istringstream in{std::string(value)};
            std::string m, c, scale, offset, rest;
            in >> m >> c >> scale >> offset;
            // These ranges keep module * 32 + channel within the eight tag bits of a packed
            // sample: at most 7 * 32 + 31 = 255.
            if (!(in >> rest) && ToInt(m, &k.module) && ToInt(c, &k.channel) &&
                ToDouble(scale, &k.scale) && ToDouble(offset, &k.offset) && k.scale > 0 &&
                k.module >= 0 && k.module < 8 && k.channel >= 0 && k.channel < 32) {
                k.held = true;
                s->traces[key[4] - '0'] = k;
                any = true;
            }
        }
    }
    return any;
}

std::string SaveScopeSettings(const std::string& path) {
    // As the settings file is written: a full disk leaves the old file whole.
    const std::string text = FormatScopeSettings(CurrentScopeSettings(), TheSpectrum().settings);
    return ReplaceFileWith(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

bool LoadScopeSettings(const std::string& path) {
    std::error_code ec;
    // On Linux a directory can open as a stream and fail only when read, so it is turned away
    // first. The error_code overloads do not throw; if exists() itself fails, the open below
    // decides.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        LogMessage("Scope settings: %s is not a file; the scope starts from its defaults.",
                   path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // No file is the usual first start; any other reason is said.
        if (errno != ENOENT)
            LogMessage("Scope settings: %s cannot be read (%s); the scope starts from its defaults.",
                       path.c_str(), std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Both start from their defaults, so a key absent from the file gives the default and not the
    // value now in force.
    ScopeSavedSettings s;
    SpectrumSettings spectrum;
    if (in.bad() || !ParseScopeSettings(text.str(), &s, &spectrum)) {
        LogMessage("Scope settings: %s %s; the scope starts from its defaults.", path.c_str(),
                   in.bad()                ? "cannot be read"
                   : text.str().empty()    ? "is empty"
                                           : "holds no scope setting");
        return false;
    }
    // Parsing does not set this mark; it has to be raised before the copy below to reach the
    // shared state.
    s.restore_frame = true;
    TheScope().saved = s;
    // CurrentScopeSettings reads the frame length from here, so without this line the next save
    // could write the earlier length over the loaded one.
    TheSpectrum().requested_points = s.fft_points;
    FftView().SetPointsControl(s.fft_points);
    OscFftApplySettings(spectrum);
    return true;
}

}  // namespace ostrel
