#include "acq/live_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "acq/conversion.h"
#include "acq/recording_file.h"
#include "config/numeric.h"
#include "config/cell_format.h"
#include "driver/report.h"

namespace ostrel {


namespace {

// Text-table line width: the module label and up to 32 cells of at most
// 12 characters (" %05d" of any int) or the padded width.
std::size_t LineChars(int cell_chars) {
    return kLiveLabelChars + static_cast<std::size_t>(kChannels) * std::max(12, cell_chars);
}

// Appends `cell` right-aligned in `width` characters (whole when wider).
void AppendCell(std::string& text, std::string_view cell, int width) {
    if (static_cast<int>(cell.size()) < width) text.append(width - cell.size(), ' ');
    text += cell;
}

void StripPoints(const ConfigState& cfg, const LiveDisplayState& ds, DisplayFrame& out);

// A thermocouple whose module has no junction sensor: its value with three
// decimals and the note, as wide as the usual "%13.6f" so that it fits the
// values panel's label.
void FormatNoJunctionLabel(char* buffer, std::size_t size, double v) {
    const std::string text = FormatFixed(v, 8, 3) + " @0\u00b0C";
    std::snprintf(buffer, size, "%s", text.c_str());
}

}  // namespace

void ResetLiveDisplayState() {
    TheDisplay() = LiveDisplayState{};
}

void FormatValueLabel(char* buffer, std::size_t size, double v) {
    if (size == 0) return;
    const std::string text = v > 1e13 || v < -1e12 ? FormatGeneral(v) : FormatFixed(v, 13, 6);
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void FormatDisplayCell(char* buffer, std::size_t size, double v, std::int32_t conversion) {
    if (conversion == kConversionRaw) {
        std::snprintf(buffer, size, " %05d", TruncInt32(v));
    } else {
        FormatCellValue(buffer, size, v);
    }
}

double JunctionTemperature(const ChannelRecord& rec, double mean) {
    if (!RmsConvertedPerSample(rec) || rec.conversion == kConversionRaw)
        return PolyValue(rec, LinearValue(rec, mean));
    // The mean of per-sample values: calibrated in the calibrated view,
    // already the temperature otherwise.
    return rec.conversion == kConversionCalibrated ? PolyValue(rec, mean) : mean;
}

namespace {

// The module's junction temperature from its sensor's samples of this
// refresh, taken before any channel of the module is converted; a sensor
// without new samples leaves the last reading. A module with compensated
// thermocouples and no sensor is compensated for 0 °C, told once per run.
void TakeJunction(const ChannelRecord* block, int visible, int m, const StreamState& st,
                  ConversionState& conv) {
    const int jc = JunctionChannel(block, visible);
    if (jc < 0) {
        conv.cj_channel[m] = -1;
        if (!HasCompensatedThermocouples(block, visible)) return;
        conv.cj_temp[m] = 0.0;
        if (!conv.cj_missing_told[m]) {
            conv.cj_missing_told[m] = true;
            LogMessage("module %d: no temperature sensor is on; its thermocouples are "
                       "compensated for a junction at 0 °C",
                       m);
        }
        return;
    }
    conv.cj_channel[m] = jc;
    const ChannelAccumulators& a = st.acc[m][jc];
    if (a.count > 0) conv.cj_temp[m] = JunctionTemperature(block[jc], a.sum / a.count);
}

}  // namespace

int HighestHeldTrace(const ConfigState& cfg) {
    for (int k = kStripTraces - 1; k >= 0; --k) {
        if (cfg.strip_slots[k] != 0) return k + 1;
    }
    return 0;
}

void DisplayRefresh(StreamState& st, const ConfigState& cfg, ConversionState& conv,
                    LiveDisplayState& ds, const DisplayInput& in, DisplayFrame& out) {
    const int visible =
        in.visible_channel_count < 0
            ? 0
            : (in.visible_channel_count > kChannels ? kChannels : in.visible_channel_count);
    const int width = std::clamp(in.cell_chars, kLiveCellChars, kLiveCellCharsMax);
    std::string& text = out.text;
    text.clear();
    text.reserve(static_cast<std::size_t>(kModules + 1) * (LineChars(width) + 1));
    char cell[24];
    text.append(kLiveLabelChars - 1, ' ');
    for (int j = 0; j < visible; ++j) {
        std::snprintf(cell, sizeof cell, "%d ", j);
        AppendCell(text, cell, width);
    }
    for (auto& row : out.label_set)
        for (bool& b : row) b = false;
    for (auto& row : out.value_set)
        for (bool& b : row) b = false;

    for (int m = kModules - 1; m >= 0; --m) {
        text += '\n';
        text += static_cast<char>('0' + m);
        text.append(kLiveLabelChars - 1, ' ');
        TakeJunction(cfg.table[m], visible, m, st, conv);
        const bool no_junction = conv.cj_channel[m] < 0;
        // A module that sits out runs delivers nothing, and the records
        // that are words of another channel's two-word samples are no
        // inputs: both are shown as off.
        const bool sits_out = cfg.table[m][0].passive != 0;
        for (int j = 0; j < visible; ++j) {
            const ChannelRecord& rec = cfg.table[m][j];
            if (!(rec.flags & kFlagOn) || sits_out || !IsLogicalChannel(cfg.table[m], j)) {
                AppendCell(text, " _____", width);
                continue;
            }
            ChannelAccumulators& a = st.acc[m][j];
            const std::int32_t n = a.count;
            if (n == 0) {
                AppendCell(text, " xxxx-", width);
                continue;
            }
            const double mean = a.sum / n;
            a.mean = mean;

            double value = mean;
            if (rec.counter_kind == kCounterWrap) {
                // Running count: wraps at 10000.
                if (a.sum > 9999) a.sum -= 10000;
                value = a.sum;
            } else if (rec.counter_kind == kCounterDifference) {
                // Difference count against the next channel; both restart
                // when the difference leaves -999 .. 999. The last channel
                // has no next one and counts against 0.
                ChannelAccumulators* next = j + 1 < kChannels ? &st.acc[m][j + 1] : nullptr;
                double d = a.sum - (next ? next->sum : 0.0);
                if (d > 999 || d < -999) {
                    d += d > 999 ? -1000 : 1000;
                    a.sum = 0.0;
                    if (next) next->sum = 0.0;
                }
                value = d;
            }

            // Its samples were converted as they came: the root of their
            // mean square is the value (converting it again would not be).
            const bool rms = RmsConvertedPerSample(rec);
            double v;
            if (rms) {
                v = std::sqrt(a.sum_sq / n);
                a.sum_sq = 0.0;
            } else {
                v = ConvertValue(rec, value, &conv.cj_temp[m]);
            }

            if (rec.flags & kFlagPerSecond) {
                double p = a.previous;
                a.previous = v;
                if (p == kNoPrevious) p = v;
                v = (v - p) * rec.rate / n;
            }

            out.value[m][j] = v;
            out.value_set[m][j] = true;
            FormatDisplayCell(cell, sizeof cell, v, rec.conversion);
            if (rec.trace >= 1 && rec.trace <= kStripTraces) {
                ds.strip_values[rec.trace - 1] = v - ds.strip_shift_coarse - ds.strip_shift_fine;
            }
            if (in.values_shown) {
                if (no_junction && IsCompensatedThermocouple(rec))
                    FormatNoJunctionLabel(out.label[m][j], kValueLabelChars, v);
                else
                    FormatValueLabel(out.label[m][j], kValueLabelChars, v);
                out.label_set[m][j] = true;
            }
            if (rec.counter_kind == kCounterMean) a.sum = 0.0;
            a.count = 0;
            AppendCell(text, cell, width);
        }
    }

    out.strip_traces = 0;
    if (in.strip_channel_count != 0) StripPoints(cfg, ds, out);
    for (const auto& ready : ds.frame_ready)
        if (ready) ready(out);
}

namespace {

// The strip-chart points and trace colours of the frame.
void StripPoints(const ConfigState& cfg, const LiveDisplayState& ds, DisplayFrame& out) {
    const int traces = HighestHeldTrace(cfg);
    for (int t = 0; t < traces; ++t) {
        out.strip_points[t] =
            cfg.strip_slots[t] != 0 ? ds.strip_values[t] : std::numeric_limits<double>::quiet_NaN();
        out.strip_colour[t] = kBlack;
    }
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            const ChannelRecord& rec = cfg.table[m][k];
            if (rec.trace >= 1 && rec.trace <= traces)
                out.strip_colour[rec.trace - 1] = StripTraceColour(rec.colour);
        }
    }
    out.strip_traces = traces;
}

}  // namespace

}  // namespace ostrel
