/*
 * Turns the user's actions on the scope panel, and the main panel's scope button, into calls to
 * the scope core and the single-shot capture. The callbacks are registered by name; the views are
 * created here and lent to the core as plain pointers, which are taken back before the views are
 * destroyed. A typical handler passes over events other than a commit, reads its control and hands
 * the value on. Where the core refuses a value, the handler restores the control or logs the
 * reason. The graph handler also converts pixels to graph units and remembers the dragged cursor
 * between events.
 */
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "acq/run_control.h"
#include "config/settings_file.h"
#include "driver/report.h"
#include "platform/uirt/uirt.h"
#include "scope/panels/scope_panel_view.h"
#include "scope/panels/scope_panels.h"
#include "scope/osc_port.h"
#include "scope/scope.h"
#include "scope/single_shot.h"
#include "scope/fft_view.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

using namespace ostrel::ui;

// Owns the view that TheScope() points to; g_ss_view does the same for TheSingleShot(). Neither
// may be reset while the core still holds its pointer.
std::unique_ptr<PanelScopeView> g_view;
std::unique_ptr<PanelSingleShotView> g_ss_view;
// Kept for OscGo, which ignores the panel it is called with and needs the scope panel to test
// whether it is visible.
int g_scope_panel = 0;

bool RunActive() {
    return TheRun().run_state.load() != kRunIdle;
}

// The slot whose control of `table` is `control`, or -1.
int SlotOf(const int (&table)[kOscSlots], int control) {
    // The controls of a per-slot row share one callback, and the position in the table tells which
    // slot was meant.
    for (int i = 0; i < kOscSlots; ++i)
        if (table[i] == control) return i;
    return -1;
}

}  // namespace

void RegisterScopeCallbacks() {
    // Registers the spectrum panel's callbacks too, so start-up needs only this one call for both
    // panels.
    RegisterSpectrumCallbacks();
    RegisterCallback("OscGo", &OscGo);
    RegisterCallback("osc_close", &osc_close);
    RegisterCallback("osc_timer", &osc_timer);
    RegisterCallback("osc_triggerchan", &osc_triggerchan);
    RegisterCallback("osc_trigger_edge", &osc_trigger_edge);
    RegisterCallback("osc_trigger_mode", &osc_trigger_mode);
    RegisterCallback("osc_autoset", &osc_autoset);
    RegisterCallback("osc_set_scan", &osc_set_scan);
    RegisterCallback("osc_set_att", &osc_set_att);
    RegisterCallback("osc_set_offset", &osc_set_offset);
    RegisterCallback("osc_set_trigger", &osc_set_trigger);
    RegisterCallback("osc_set_xpos", &osc_set_xpos);
    RegisterCallback("osc_find_zero", &osc_find_zero);
    RegisterCallback("osc_graph_click", &osc_graph_click);
    RegisterCallback("osc_hide_trace", &osc_hide_trace);
    RegisterCallback("osc_measure", &osc_measure);
    RegisterCallback("osc_save", &osc_save);
    RegisterCallback("osc_math", &osc_math);
    RegisterCallback("osc_roll", &osc_roll);
    RegisterCallback("osc_singleshot_mode", &osc_singleshot_mode);
    RegisterCallback("osc_singleshot_bufsize", &osc_singleshot_bufsize);
    RegisterCallback("osc_singleshot_start", &osc_singleshot_start);
    RegisterCallback("osc_singleshot_offset", &osc_singleshot_offset);
    RegisterCallback("osc_ss_write_file", &osc_ss_write_file);
}

// Leaves the spectrum panel to InstallSpectrumPanel, which needs a call of its own, although
// UninstallScopePanels takes down both.
void InstallScopePanels(int main_panel, int scope_panel) {
    g_scope_panel = scope_panel;
    g_view = std::make_unique<PanelScopeView>(main_panel, scope_panel);
    TheScope().view = g_view.get();
    g_ss_view = std::make_unique<PanelSingleShotView>(scope_panel);
    TheSingleShot().view = g_ss_view.get();
}

void UninstallScopePanels() {
    // Clears the core's pointer only if it is still this view, and does so before the view is
    // destroyed. A view that something else has set stays.
    if (TheScope().view == g_view.get()) TheScope().view = nullptr;
    g_view.reset();
    if (TheSingleShot().view == g_ss_view.get()) TheSingleShot().view = nullptr;
    g_ss_view.reset();
    UninstallSpectrumPanel();
}

// The core keeps these as copies, so this must run again whenever the graph's size, position or
// grid changes.
void ReadScopeGraphGeometry(int scope_panel) {
    const uirt::Rect area = uirt::PlotArea(scope_panel, SCOPE_GRAPH);
    TheScope().graph_divisions = uirt::Divisions(scope_panel, SCOPE_GRAPH, uirt::Axis::kY);
    TheScope().graph_height = area.height;
    TheScope().graph_top = area.top;
}

int OscGo(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit || !RunActive()) return 0;
    // The button stays usable while the scope is open: pressed again, it
    // brings the open scope to the front.
    if (TheScope().state != kOscStopped && uirt::IsPanelVisible(g_scope_panel)) {
        // Returns before the setup and start below, so bringing the panel to the front does not
        // restart a running scope.
        OscView().ShowPanel();
        return 0;
    }
    // Reached when the scope is stopped or its panel is hidden. The single-shot setup comes first,
    // and the scope starts only once its panel is shown.
    osc_ss_setup();
    OscView().ShowPanel();
    osc_start();
    return 0;
}

int osc_close(int, int event, void*, int, int) {
    if (event != uirt::kEventClose) return 0;
    // The run state is read at the moment of closing and handed to the core, which is told to stop
    // even if no run is active.
    osc_stop(TheRun().run_state.load());
    return 0;
}

int osc_timer(int, int, int event, void*, int, int) {
    // Ticks that arrive while no run is active do nothing.
    if (event != uirt::kEventTimerTick || !RunActive()) return 0;
    OscTimerTick();
    return 0;
}

int osc_triggerchan(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    // Slots count from 0 and a negative trigger channel means free run, while the messages count
    // traces from 1: a choice of 2 is reported as trace 3.
    const int chosen = uirt::GetInt(panel, control);
    if (!OscSetTriggerChannel(chosen)) {
        // An empty slot has no signal to trigger on: the choice goes back.
        uirt::SetValue(panel, control, TheScope().trigger_channel);
        // The string made for the trace name is a temporary, but it lives until the whole call has
        // finished, so its c_str() stays valid for the logging.
        LogFailure("Scope: trace %d has no channel attached; the trigger stays on %s", chosen + 1,
                   TheScope().trigger_channel < 0
                       ? "free run"
                       : ("trace " + std::to_string(TheScope().trigger_channel + 1)).c_str());
    }
    return 0;
}

int osc_trigger_edge(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscSetTriggerEdge(uirt::GetInt(panel, control));
    return 0;
}

int osc_trigger_mode(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscSetTriggerMode(uirt::GetInt(panel, control));
    return 0;
}

int osc_autoset(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscAutoset();
    return 0;
}

int osc_set_trigger(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscSetTriggerLevel(uirt::GetDouble(panel, control));
    return 0;
}

int osc_set_scan(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscSetScan(uirt::GetDouble(panel, control));
    return 0;
}

int osc_set_xpos(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscSetPosition(uirt::GetDouble(panel, control));
    return 0;
}

int osc_set_att(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(SCOPE_SCALE, control);
    if (slot < 0) return 0;
    // When the core refuses the scale, the control goes back to the one still in use, so the panel
    // does not show a value that is not in effect.
    if (!OscSetScale(slot, uirt::GetDouble(panel, control)))
        uirt::SetValue(panel, control, TheScope().osc_settings[slot].volts_per_div);
    return 0;
}

int osc_set_offset(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(SCOPE_OFFSET, control);
    // A control outside the table gives -1 and is dropped here, before it could be used as an
    // index.
    if (slot >= 0) OscSetOffset(slot, uirt::GetDouble(panel, control));
    return 0;
}

int osc_find_zero(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(SCOPE_ZERO, control);
    double x = 0;
    // The order matters: the core is asked only for a valid slot, and x is used only when it
    // reports success.
    if (slot < 0 || !OscFindZeroValue(slot, &x)) return 0;
    // Through the controls and their callbacks, as if the user had typed.
    uirt::SetValue(panel, SCOPE_OFFSET[slot], -x);
    // Runs the offset control's callback, which reads the value just written and passes it to the
    // core. For x = 0.2 the offset becomes -0.2, which brings that value to zero.
    uirt::CallCtrlCallback(panel, SCOPE_OFFSET[slot], uirt::kEventCommit);
    // Only the trace that is the trigger source moves the trigger level; for others the level
    // belongs to a different signal.
    if (slot == TheScope().trigger_channel) {
        // The level takes x itself and not the negated offset: with x = 0.2 it is set to 0.2.
        uirt::SetValue(panel, SCOPE_TRIG_LEVEL, x);
        uirt::CallCtrlCallback(panel, SCOPE_TRIG_LEVEL, uirt::kEventCommit);
    }
    return 0;
}

namespace {

// Graph units (x -10 … 10, y -5 … 5) of a panel pixel of the scope graph.
uirt::PointF GraphPoint(int panel, int x, int y) {
    const uirt::Rect a = uirt::PlotArea(panel, SCOPE_GRAPH);
    // Dividing by width - 1 puts the first pixel at 0 and the last at 1. With left 50 and width
    // 401, pixel 150 gives 0.25 and so x = -5. An area one pixel wide or less gives the middle and
    // avoids a division by zero.
    const double fx = a.width > 1 ? static_cast<double>(x - a.left) / (a.width - 1) : 0.5;
    const double fy = a.height > 1 ? static_cast<double>(y - a.top) / (a.height - 1) : 0.5;
    // Pixel rows grow downwards and graph units upwards, so the top row gives 5 and the bottom row
    // -5. Points outside the area give values beyond these limits, as nothing is clamped here.
    return {-10 + 20 * fx, 5 - 10 * fy};
}

// The measuring cursor a drag that starts there takes: 0, 1 time cursors,
// 2, 3 level cursors, -1 none within 6 pixels.
int g_dragged = -1;
// Works in pixels, with the inverse of GraphPoint's formulas, so that the reach is the same on
// both axes whatever the graph's size.
int CursorNear(int panel, int x, int y) {
    const uirt::Rect a = uirt::PlotArea(panel, SCOPE_GRAPH);
    const ScopeCursors& c = TheScope().cursors;
    int best = -1;
    // Serves as the limit and as the best distance so far. Exactly 6 pixels still count, and of
    // two equally near cursors the one tested later wins.
    double nearest = 6.0;
    for (int k = 0; k < 2; ++k) {
        if (c.time_on[k]) {
            // With left 50 and width 401, a cursor at time 0 lies at pixel 50 + 0.5 * 400 = 250.
            const double px = a.left + (c.time[k] + 10) / 20 * (a.width - 1);
            if (std::abs(px - x) <= nearest) nearest = std::abs(px - x), best = k;
        }
        if (c.level_on[k]) {
            const double py = a.top + (5 - c.level[k]) / 10 * (a.height - 1);
            // Level cursors are numbered after the two time cursors; MoveCursor takes the 2 off
            // again. The comma keeps both assignments under the if.
            if (std::abs(py - y) <= nearest) nearest = std::abs(py - y), best = 2 + k;
        }
    }
    return best;
}

void MoveCursor(int which, uirt::PointF at) {
    // Expects 0 to 3, so the caller must sort out -1 first. For example, 3 moves level cursor 1.
    if (which < 2)
        OscSetTimeCursor(which, true, at.x);
    else
        OscSetLevelCursor(which - 2, true, at.y);
}

}  // namespace

// Double click: the trigger level. Shift+click and Shift+right-click place
// the time cursors A and B, Ctrl+click and Ctrl+right-click the level
// cursors; a drag that starts on a cursor line moves it.
int osc_graph_click(int panel, int, int event, void*, int data1, int data2) {
    // For mouse events data1 is the pixel row and data2 the column, so the calls below that want x
    // before y pass them in reverse order.
    switch (event) {
        case uirt::kEventLeftDoubleClick:
            // Only the row is passed on, still in pixels, because a level depends on the height
            // alone.
            OscGraphDoubleClick(data1);
            break;
        case uirt::kEventLeftClick:
        case uirt::kEventRightClick: {
            const int mods = uirt::KeyModifiers();
            const int k = event == uirt::kEventLeftClick ? 0 : 1;
            const uirt::PointF at = GraphPoint(panel, data2, data1);
            // Shift is tested first and wins when both keys are held. A click with neither key
            // changes nothing.
            if (mods & uirt::kShiftModifier) OscSetTimeCursor(k, true, at.x);
            else if (mods & uirt::kControlModifier) OscSetLevelCursor(k, true, at.y);
            break;
        }
        case uirt::kEventDragStart:
            // The cursor is picked once, at the start, so a drag that passes over another cursor
            // does not switch to it. With none in reach this is -1 and the moves are ignored.
            g_dragged = CursorNear(panel, data2, data1);
            break;
        case uirt::kEventDragMove:
            if (g_dragged >= 0) MoveCursor(g_dragged, GraphPoint(panel, data2, data1));
            break;
        case uirt::kEventMouseUp:
            // Ends the drag, so that later moves cannot go on shifting the cursor.
            g_dragged = -1;
            break;
        default:
            break;
    }
    return 0;
}

// Hide (commit): the slot's trace is not drawn; its measurements go on.
int osc_hide_trace(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(SCOPE_HIDE, control);
    // The core gets the state of the toggle, not a request to flip it, so a repeated commit does
    // no harm.
    if (slot >= 0) OscSetHidden(slot, uirt::GetInt(panel, control) != 0);
    return 0;
}

// Add, Remove (the trace and measurement the rings name) and Reset.
int osc_measure(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = uirt::GetInt(panel, SCOPE_MEASURE_TRACE);
    // The control's values must follow the order of Measure, since the integer is cast as it is.
    // MeasureName answers "?" for one outside the enum.
    const auto what = static_cast<Measure>(uirt::GetInt(panel, SCOPE_MEASURE_WHAT));
    if (control == SCOPE_MEASURE_ADD) {
        // The name is copied into a string for the message because %s needs a closing zero byte,
        // which a string_view does not promise.
        if (!OscAddMeasurement(slot, what))
            LogMessage("The scope measures Trace %d %s already, or %d measurements at most.",
                       slot + 1, std::string(MeasureName(what)).c_str(), kOscMaxMeasurements);
    } else if (control == SCOPE_MEASURE_REMOVE) {
        OscRemoveMeasurement(slot, what);
    } else if (control == SCOPE_MEASURE_RESET) {
        OscResetMeasurements();
    }
    return 0;
}

// Show and Off of the math row.
int osc_math(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = uirt::GetInt(panel, SCOPE_MATH_SLOT);
    // Off needs only the slot, so it leaves before the operands are read. Any other control that
    // uses this callback counts as Show.
    if (control == SCOPE_MATH_OFF) {
        OscClearMath(slot);
        return 0;
    }
    std::string why;
    // The core checks the operands and gives its reason in why, which the message quotes.
    if (!OscSetMath(slot, static_cast<MathOp>(uirt::GetInt(panel, SCOPE_MATH_OP)),
                    uirt::GetInt(panel, SCOPE_MATH_A), uirt::GetInt(panel, SCOPE_MATH_B),
                    uirt::GetDouble(panel, SCOPE_MATH_K), uirt::GetDouble(panel, SCOPE_MATH_C), &why))
        LogMessage("The math trace cannot go on trace %d: %s.", slot + 1, why.c_str());
    return 0;
}

// Roll (commit).
int osc_roll(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscSetRoll(uirt::GetInt(panel, control) != 0);
    return 0;
}

// Save data… (the frame as CSV) and Save picture… (the graph as PNG).
int osc_save(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    // Both save buttons share this callback; any control but SCOPE_SAVE_PICTURE saves the data.
    const bool picture = control == SCOPE_SAVE_PICTURE;
    uirt::FileSelectRequest r;
    r.default_dir = ".";
    r.default_spec = picture ? "scope.png" : "scope.csv";
    r.type_list = picture ? "*.png" : "*.csv";
    r.title = picture ? "Save the scope's picture" : "Save the scope's frame";
    std::string path;
    if (uirt::FileSavePopup(r, path) != uirt::kFileSelectNew) return 0;
    std::string why;
    if (picture) {
        if (uirt::SaveCtrlPng(panel, SCOPE_GRAPH, path) != uirt::Status::kOk) why = uirt::LastError();
    } else {
        // Made after the dialog has closed, so the file holds the frame of that moment and not the
        // one shown when the button was pressed. The text needs a name of its own, as the byte
        // span below only refers to it.
        const std::string csv = OscFrameCsv();
        why = ReplaceFileWith(path, std::as_bytes(std::span(csv.data(), csv.size())));
    }
    // Both ways of saving leave why empty on success, so a good save is silent.
    if (!why.empty()) LogMessage("ERROR: cannot save %s: %s", path.c_str(), why.c_str());
    return 0;
}

// ---- Single shot -------------------------------------------------------------------

int osc_singleshot_mode(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscSsMode(uirt::GetInt(panel, control));
    return 0;
}

int osc_singleshot_bufsize(int, int, int event, void*, int, int) {
    // Passes on only that the duration changed; the value is not read here. The position handler
    // below works alike.
    if (event == uirt::kEventCommit) OscSsDuration();
    return 0;
}

int osc_singleshot_start(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscSsStart();
    return 0;
}

int osc_singleshot_offset(int, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscSsPosition();
    return 0;
}

int osc_ss_write_file(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    // Where the record goes is the user's choice, starting at the name a
    // recording of now would get in the working folder.
    const std::string suggested = OscSsDefaultName();
    // Splits the suggestion for the dialog: data/shot.bin gives folder data and name shot.bin,
    // while a plain shot.bin gives the working folder and the whole name.
    const std::size_t slash = suggested.rfind('/');
    uirt::FileSelectRequest request;
    request.default_dir = slash == std::string::npos ? "." : suggested.substr(0, slash);
    request.default_spec = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
    request.type_list = "*.bin";
    request.title = "Save the single-shot capture";
    std::string path;
    // A cancelled dialog or an empty path writes nothing.
    if (uirt::FileSavePopup(request, path) != uirt::kFileSelectNew || path.empty()) return 0;
    OscSsWriteFile(path);
    return 0;
}

}  // namespace ostrel
