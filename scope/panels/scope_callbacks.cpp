#include <memory>
#include <string>

#include "acq/run_control.h"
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

std::unique_ptr<PanelScopeView> g_view;
std::unique_ptr<PanelSingleShotView> g_ss_view;
int g_scope_panel = 0;

bool RunActive() {
    return TheRun().run_state.load() != kRunIdle;
}

// The slot whose control of `table` is `control`, or -1.
int SlotOf(const int (&table)[kOscSlots], int control) {
    for (int i = 0; i < kOscSlots; ++i)
        if (table[i] == control) return i;
    return -1;
}

}  // namespace

void RegisterScopeCallbacks() {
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
    RegisterCallback("osc_singleshot_mode", &osc_singleshot_mode);
    RegisterCallback("osc_singleshot_bufsize", &osc_singleshot_bufsize);
    RegisterCallback("osc_singleshot_start", &osc_singleshot_start);
    RegisterCallback("osc_singleshot_offset", &osc_singleshot_offset);
    RegisterCallback("osc_ss_write_file", &osc_ss_write_file);
}

void InstallScopePanels(int main_panel, int scope_panel) {
    g_scope_panel = scope_panel;
    g_view = std::make_unique<PanelScopeView>(main_panel, scope_panel);
    TheScope().view = g_view.get();
    g_ss_view = std::make_unique<PanelSingleShotView>(scope_panel);
    TheSingleShot().view = g_ss_view.get();
}

void UninstallScopePanels() {
    if (TheScope().view == g_view.get()) TheScope().view = nullptr;
    g_view.reset();
    if (TheSingleShot().view == g_ss_view.get()) TheSingleShot().view = nullptr;
    g_ss_view.reset();
    UninstallSpectrumPanel();
}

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
        OscView().ShowPanel();
        return 0;
    }
    osc_ss_setup();
    OscView().ShowPanel();
    osc_start();
    return 0;
}

int osc_close(int, int event, void*, int, int) {
    if (event != uirt::kEventClose) return 0;
    osc_stop(TheRun().run_state.load());
    return 0;
}

int osc_timer(int, int, int event, void*, int, int) {
    if (event != uirt::kEventTimerTick || !RunActive()) return 0;
    OscTimerTick();
    return 0;
}

int osc_triggerchan(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int chosen = uirt::GetInt(panel, control);
    if (!OscSetTriggerChannel(chosen)) {
        // An empty slot has no signal to trigger on: the choice goes back.
        uirt::SetValue(panel, control, TheScope().trigger_channel);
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
    if (!OscSetScale(slot, uirt::GetDouble(panel, control)))
        uirt::SetValue(panel, control, TheScope().osc_settings[slot].volts_per_div);
    return 0;
}

int osc_set_offset(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(SCOPE_OFFSET, control);
    if (slot >= 0) OscSetOffset(slot, uirt::GetDouble(panel, control));
    return 0;
}

int osc_find_zero(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(SCOPE_ZERO, control);
    double x = 0;
    if (slot < 0 || !OscFindZeroValue(slot, &x)) return 0;
    // Through the controls and their callbacks, as if the user had typed.
    uirt::SetValue(panel, SCOPE_OFFSET[slot], -x);
    uirt::CallCtrlCallback(panel, SCOPE_OFFSET[slot], uirt::kEventCommit);
    if (slot == TheScope().trigger_channel) {
        uirt::SetValue(panel, SCOPE_TRIG_LEVEL, x);
        uirt::CallCtrlCallback(panel, SCOPE_TRIG_LEVEL, uirt::kEventCommit);
    }
    return 0;
}

int osc_graph_click(int, int, int event, void*, int data1, int) {
    if (event == uirt::kEventLeftDoubleClick) OscGraphDoubleClick(data1);
    return 0;
}

// ---- Single shot -------------------------------------------------------------------

int osc_singleshot_mode(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscSsMode(uirt::GetInt(panel, control));
    return 0;
}

int osc_singleshot_bufsize(int, int, int event, void*, int, int) {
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
    const std::size_t slash = suggested.rfind('/');
    uirt::FileSelectRequest request;
    request.default_dir = slash == std::string::npos ? "." : suggested.substr(0, slash);
    request.default_spec = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
    request.type_list = "*.bin";
    request.title = "Save the single-shot capture";
    std::string path;
    if (uirt::FileSavePopup(request, path) != uirt::kFileSelectNew || path.empty()) return 0;
    OscSsWriteFile(path);
    return 0;
}

}  // namespace ostrel
