/*
 * Turns control and timer events of the main panel into calls on run control and the live display,
 * and puts their results back on the panel. Events come in through callbacks, which check the
 * event kind before acting; results go out through the RunPanel object that InstallAcqPanels hands
 * to TheRun(), and through ShowDisplayFrame and ShowStatusLine. These share the installed panel
 * handles, a flag that holds an error on the status line, and one display frame that is filled
 * anew at each refresh.
 */
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "acq/panels/acq_panels.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/triggered_recording.h"
#include "config/cell_format.h"
#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

using namespace ostrel::ui;

// A handle of 0 stands for no panel: ShowStatusLine then returns at once, and CallDispTimer takes
// the values panel as hidden. value_label points at the caller's array and is not a copy.
struct AcqPanels {
    int main_panel = 0;
    int values_panel = 0;
    const int (*value_label)[kChannels] = nullptr;
};
AcqPanels g_panels;

// The status line holds an error until the next run starts.
bool g_status_error = false;

// With start position 0, rfind can match only at the very beginning, so a line that mentions ERROR
// further on is an ordinary one. Case counts.
bool IsFailureLine(std::string_view line) {
    return line.rfind("ERROR", 0) == 0 || line.rfind("WARNING", 0) == 0;
}

// The controls of the main panel that run control sets.
class MainRunPanel : public RunPanel {
  public:
    void SetGoLabel(std::string_view label) override {
        uirt::SetLabel(g_panels.main_panel, MAIN_GO, label);
    }
    // A stop leaves a held error alone, so the failure that ended a run can still be read
    // afterwards.
    void ShowRunActive(bool active) override {
        uirt::SetLook(g_panels.main_panel, MAIN_GO, active ? "running" : "");
        if (active && g_status_error) {  // a new run: the last failure has been seen
            g_status_error = false;
            uirt::SetValue(g_panels.main_panel, MAIN_STATUS, std::string_view());
        }
    }
    void ShowRecordingStatus(std::string_view text) override {
        uirt::SetValue(g_panels.main_panel, MAIN_RECORDING, text);
    }
    void SetElapsedText(std::string_view text) override {
        uirt::SetValue(g_panels.main_panel, MAIN_ELAPSED, text);
    }
    void SetStopTimeValue(std::uint32_t seconds) override {
        uirt::SetValue(g_panels.main_panel, MAIN_STOP_TIME, static_cast<double>(seconds));
    }
    void SetRecordSwitch(bool on) override {
        uirt::SetValue(g_panels.main_panel, MAIN_RECORD, on ? 1 : 0);
    }
    // The longest 64-bit count has 20 digits, so it fits the buffer with its terminator.
    void ShowLostSamples(std::uint64_t samples) override {
        char text[32];
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(samples));
        uirt::SetValue(g_panels.main_panel, MAIN_LOST_SAMPLES, text);
    }
    void SetScopeButtonDimmed(bool dimmed) override {
        uirt::SetDimmed(g_panels.main_panel, MAIN_SCOPE, dimmed);
    }
    void SetFftButtonDimmed(bool dimmed) override {
        uirt::SetDimmed(g_panels.main_panel, MAIN_FFT, dimmed);
    }
    void SetDunelSwitchDimmed(bool dimmed) override {
        uirt::SetDimmed(g_panels.main_panel, MAIN_DUNEL_16BIT, dimmed);
    }
    void StartStripChart() override { uirt::ClearStripChart(g_panels.main_panel, MAIN_STRIP); }
};
// TheRun().panel holds this object's address. It has no state of its own and draws on g_panels as
// it is at each call.
MainRunPanel g_run_panel;

// Reused from refresh to refresh.
DisplayFrame g_frame;

// Keeps the columns of the live text under those of the channel table when the table is scrolled
// sideways.
void CopyTableScroll(int panel) {
    uirt::SetHorizontalScrollOffset(panel, MAIN_LOG,
                                    uirt::HorizontalScrollOffset(panel, MAIN_TABLE));
}

}  // namespace

void RegisterAcqCallbacks() {
    RegisterCallback("CallGo", &CallGo);
    RegisterCallback("set_stop_time", &set_stop_time);
    RegisterCallback("write_file", &write_file);
    RegisterTriggerCallbacks();
    RegisterCallback("CallMainTimer", &CallMainTimer);
    RegisterCallback("CallDispTimer", &CallDispTimer);
    RegisterCallback("CallTind", &CallTind);
    RegisterCallback("CallShift", &CallShift);
    RegisterCallback("CallRange", &CallRange);
}

void InstallAcqPanels(int main_panel, int values_panel, const int (*value_label)[kChannels]) {
    // The handles are in place before run control gets the object that draws on them.
    g_panels = {main_panel, values_panel, value_label};
    TheRun().panel = &g_run_panel;
}

void ShowStatusLine(std::string_view line, bool failure) {
    if (g_panels.main_panel <= 0) return;
    failure = failure || IsFailureLine(line);
    // Only ordinary lines are turned away. After "ERROR: a", the line "Ready" is dropped, but
    // "WARNING: b" replaces the error and is held in its turn.
    if (g_status_error && !failure) return;  // an error stays until the next run
    g_status_error = failure;
    uirt::SetValue(g_panels.main_panel, MAIN_STATUS, line);
    // Errors in a dark red that reads on the line's light grey (7:1).
    uirt::SetTextColor(g_panels.main_panel, MAIN_STATUS, failure ? 0xA4101C : 0x17202A);
}

void UninstallAcqPanels() {
    g_panels = {};
    g_status_error = false;
    // Clears the pointer only while it is this object, so a panel installed by other code stays.
    if (TheRun().panel == &g_run_panel) TheRun().panel = nullptr;
    TheTableLink() = TableLink{};
}

void ShowDisplayFrame(int main_panel, int values_panel, const int (*value_label)[kChannels],
                      const DisplayFrame& frame, bool values_shown) {
    uirt::SetValue(main_panel, MAIN_LOG, std::string_view(frame.text));
    CopyTableScroll(main_panel);
    if (values_shown && value_label != nullptr) {
        for (int m = 0; m < kModules; ++m) {
            for (int c = 0; c < kChannels; ++c) {
                // A label that the frame does not mark keeps its last text.
                if (frame.label_set[m][c])
                    uirt::SetValue(values_panel, value_label[m][c],
                                   std::string_view(frame.label[m][c]));
            }
        }
    }
    const int traces = frame.strip_traces;
    if (traces > 0) {
        if (uirt::TraceCount(main_panel, MAIN_STRIP) != traces) {
            uirt::SetTraceCount(main_panel, MAIN_STRIP, traces);
            // The chart numbers its traces from 1, the frame's arrays start at 0.
            for (int t = 0; t < traces; ++t)
                uirt::SetTraceColor(main_panel, MAIN_STRIP, t + 1, frame.strip_colour[t]);
        }
        // One point per trace and refresh; the span is as long as the trace count that the chart
        // has by now.
        uirt::PlotStripChart(main_panel, MAIN_STRIP,
                             std::span<const double>(frame.strip_points, traces));
    }
}

int LiveCellChars(int main_panel) {
    // A hundred characters measure the font's advance to a hundredth of a
    // pixel.
    static const std::string kHundredZeros(100, '0');
    const int column = uirt::ColumnWidth(main_panel, MAIN_TABLE, 2);
    const int hundred = uirt::TextWidth(main_panel, MAIN_LOG, kHundredZeros);
    // Without two positive widths there is no ratio, and a zero text width would be a division by
    // zero.
    if (column <= 0 || hundred <= 0) return kLiveCellChars;
    // A column of 84 pixels and 700 pixels for the hundred zeros give 100 * 84 / 700 = 12
    // characters. Rounding matters: a plain cast would turn 11.99 into 11.
    return static_cast<int>(std::lround(100.0 * column / hundred));
}

int CallGo(int, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) GoPressed();
    return 0;
}

int set_stop_time(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) SetStopTime(uirt::GetDouble(panel, control));
    return 0;
}

int write_file(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const bool on = uirt::GetInt(panel, control) != 0;
    // The trigger mode is asked first. It answers true whenever it is on, even when its start
    // failed, so a triggered switch does not fall through to a plain recording.
    if (!TriggeredSwitch(on)) RecordSwitchChanged(on);
    return 0;
}

int CallMainTimer(int, int, int event, void*, int, int) {
    if (event != uirt::kEventTimerTick) return 0;
    // The ring is drained first, so that TriggeredTick sees the state this tick leaves behind,
    // including a run state that has become idle.
    MainTimerTick(uirt::TickTime());
    TriggeredTick();
    return 0;
}

int CallDispTimer(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventTimerTick) return 0;
    // Done before the idle test, so that the text follows the table between runs too.
    CopyTableScroll(panel);
    if (TheRun().run_state.load() == kRunIdle) return 0;
    DisplayInput in;
    in.visible_channel_count = TheTableLink().visible();
    in.strip_channel_count = TheTableLink().strip();
    in.values_shown = g_panels.values_panel > 0 && uirt::IsPanelVisible(g_panels.values_panel);
    in.cell_chars = LiveCellChars(panel);
    DisplayRefresh(TheStream(), TheConfig(), TheConversion(), TheDisplay(), in, g_frame);
    ShowDisplayFrame(panel, g_panels.values_panel, g_panels.value_label, g_frame, in.values_shown);
    // The size so far (a triggered recording says its own state instead).
    if (TheRecording().recording_file >= 0 && !TheTriggerMode().active) ShowRecordingStatus();
    return 0;
}

int CallTind(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const double dt = uirt::GetDouble(panel, MAIN_STRIP_INTERVAL);
    // The interval serves as the timer's period and as the chart's X gain: each tick plots one
    // point, so points lie one interval apart.
    uirt::SetTimerInterval(panel, MAIN_DISP_TIMER, dt);
    uirt::SetXGain(panel, MAIN_STRIP, dt);
    // A division spans five points: an interval of 0.2 makes 5 * 0.2 = 1 per division.
    uirt::SetValue(panel, MAIN_STRIP_TIME_PER_DIV, FormatGeneral(5 * dt));
    // Points already drawn were spaced by the old interval and would be misread on the new scale.
    uirt::ClearStripChart(panel, MAIN_STRIP);
    return 0;
}

int CallShift(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) {
        uirt::ClearStripChart(panel, MAIN_STRIP);
    } else if (event == uirt::kEventValueChanged) {
        TheDisplay().strip_shift_coarse = uirt::GetInt(panel, MAIN_STRIP_SHIFT_COARSE);
        TheDisplay().strip_shift_fine = uirt::GetInt(panel, MAIN_STRIP_SHIFT_FINE);
        // Coarse and fine add up: 20 and -3 shift the chart by 17. The commit event reads neither
        // control; it only clears the chart.
        uirt::SetYOffset(
            panel, MAIN_STRIP,
            static_cast<double>(TheDisplay().strip_shift_coarse + TheDisplay().strip_shift_fine));
    }
    return 0;
}

int CallRange(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) {
        uirt::ClearStripChart(panel, MAIN_STRIP);
    } else if (event == uirt::kEventValueChanged) {
        TheDisplay().strip_range = uirt::GetDouble(panel, MAIN_STRIP_RANGE);
        // The axis lies symmetrically about zero: a range of 0.5 runs from -5 to 5. The shift is
        // applied apart from it, in CallShift.
        uirt::SetAxisRange(panel, MAIN_STRIP, uirt::Axis::kY, -10 * TheDisplay().strip_range,
                           10 * TheDisplay().strip_range);
    }
    return 0;
}

}  // namespace ostrel
