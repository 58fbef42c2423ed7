// The live display: at each display-timer tick during a run, one value per
// channel from the accumulators the stream decoding fills (a mean, an RMS, a
// running or difference count, or a change per second), converted to
// physical units with the module's cold-junction temperature; the text
// table for the main panel's text box, the texts of the values panel's
// labels and the strip-chart points. The accumulators are emptied for the
// next period (the counting modes keep their sums and wrap them instead).
//
// This is the computing half: DisplayRefresh fills a DisplayFrame of plain
// data, and the panel binding puts it on the panels. No Qt.
//
// Threading: UI thread only; the display timer and the main timer never
// overlap, so the accumulators are read and emptied without a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acq/conversion.h"
#include "acq/stream.h"
#include "config/channel_table.h"

namespace ostrel {

struct DisplayFrame;

// Strip-chart settings and the last charted values.
struct LiveDisplayState {
    // strip_values[t - 1]: the last value of strip-chart trace t, less the
    // two shifts (the chart's y axis is offset by their sum).
    double strip_values[kStripTraces] = {};
    std::int32_t strip_shift_coarse = 0;
    std::int32_t strip_shift_fine = 0;
    double strip_range = 10.0;  // the chart's y axis spans -10 x .. +10 x this
    // The frame-ready point: each is called with every frame a refresh has
    // filled, after the refresh (a publisher of the live values, a logger);
    // the refresh empties the accumulators, so this is where the values of
    // a refresh can be had.
    std::vector<std::function<void(const DisplayFrame&)>> frame_ready;
};
// The live display of the bound session (acq/acq_session.h).
namespace bound {
extern LiveDisplayState* display;
}
inline LiveDisplayState& TheDisplay() {
    return *bound::display;
}

// Back to program start.
void ResetLiveDisplayState();

inline constexpr int kValueLabelChars = 32;

// Characters before the first channel cell of a module line: the module
// digit and blanks, as wide as the channel table's row labels ("7 Folt"),
// so that the cells stand under the table's channel columns.
inline constexpr int kLiveLabelChars = 7;

// The narrowest channel cell of the text table, in characters: the width
// of a cell value (FormatDisplayCell), and the table's channel columns at
// their designed width.
inline constexpr int kLiveCellChars = 6;
// The widest a cell is padded to (as wide as the main window's channel
// table lets its columns grow, maxColumnChars in ui/panels/main_panel.ui).
inline constexpr int kLiveCellCharsMax = 40;

// One refresh's output, reused from refresh to refresh (the text keeps its
// capacity, so a refresh allocates nothing once the first has run at a
// cell width).
struct DisplayFrame {
    // The text box's new content: the header line (kLiveLabelChars - 1
    // blanks, then per displayed channel its number and a blank), then one
    // line per module 7 .. 0: "%d" of the module padded with blanks to
    // kLiveLabelChars and a cell per channel (" _____" off, in a module that
    // sits out runs, or no input of its own (IsLogicalChannel); " xxxx-" no
    // new sample). Every cell, the header's too, is right-aligned: padded
    // with blanks in front to the input's cell_chars (6: "%5d " and the
    // 6-character cells); a value wider than that is written whole.
    // Lines are separated by '\n'.
    std::string text;
    // Values-panel label texts, filled only when the panel is shown and only
    // for channels that got a value (label_set).
    bool label_set[kModules][kChannels];
    char label[kModules][kChannels][kValueLabelChars];
    // The value of every channel that got one (value_set), as the text
    // table shows it before formatting: the mean in physical units, or the
    // RMS, count or change per second the channel is set to show.
    bool value_set[kModules][kChannels];
    double value[kModules][kChannels];
    // Strip-chart points, one per trace 1 .. strip_traces (0: plot nothing).
    // A trace number no channel holds gets NaN, which the chart draws as a
    // gap.
    int strip_traces = 0;
    double strip_points[kStripTraces];
    // The trace colour of each charted trace (0xRRGGBB), for a chart whose
    // trace count has to change.
    std::int32_t strip_colour[kStripTraces];
};

struct DisplayInput {
    int visible_channel_count = 16;  // channel columns shown, 16 or 32
    int strip_channel_count = 0;     // channels on with a trace
    bool values_shown = false;       // the values panel is displayed
    // Characters per channel cell, so that the cells stand under columns of
    // the channel table that the window has widened; kLiveCellChars ..
    // kLiveCellCharsMax (a width outside is taken as the nearer end).
    int cell_chars = kLiveCellChars;
};

// One refresh over the channels below the visible channel count, modules 7
// down to 0, channels in ascending order. Each module's junction
// temperature is taken first, from the samples of this refresh of its
// junction sensor (JunctionChannel), so that every thermocouple of the
// module is converted with the same fresh reading; a module with
// thermocouples in the physical view and no sensor that is on is
// compensated for 0 °C, logged once per run, and its values-panel labels
// say so ("  300.070 @0°C", as wide as a usual label). Writes the mean table and, for the counting modes, the sums of
// st; cj_temp and cj_channel of conv; strip_values of ds.
//
// The strip chart shows traces 1 up to the highest trace number held in
// cfg.strip_slots, so every charted channel is drawn even after a lower
// trace has been freed; nothing is plotted while no channel that is on has
// a trace. Last, the frame goes to every ds.frame_ready consumer.
void DisplayRefresh(StreamState& st, const ConfigState& cfg, ConversionState& conv,
                    LiveDisplayState& ds, const DisplayInput& in, DisplayFrame& out);

// The junction temperature in °C that the junction sensor's record and the
// mean of its accumulators give: the mean through the sensor's whole chain,
// its calibration row and then its polynomial, whatever view the sensor
// itself is shown in (on an RMS channel the mean already holds calibrated or
// physical values, and only the rest of the chain is applied). The display
// refresh takes it as the module's cj_temp.
double JunctionTemperature(const ChannelRecord& rec, double mean);

// The text of a value on the values panel: "%g" when v > 1e13 or
// v < -1e12, else "%13.6f"; with a '.' whatever the process locale.
// Truncated to fit `size` bytes, zero-terminated.
void FormatValueLabel(char* buffer, std::size_t size, double v);

// The text-table cell of a value: " %05d" of v truncated for a raw channel
// (conversion 0), else the 6-character cell format.
void FormatDisplayCell(char* buffer, std::size_t size, double v, std::int32_t conversion);

// The highest trace number (1..8) held in the slot flags, 0 when none.
int HighestHeldTrace(const ConfigState& cfg);

}  // namespace ostrel
