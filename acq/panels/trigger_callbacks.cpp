// The recording mode "on trigger" on its panel: the main panel's "On
// trigger…" button, the trigger panel's controls (applied as they change),
// and what the main timer does for a triggered recording. UI thread only.
// No Qt here.
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "acq/panels/acq_panels.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/triggered_recording.h"
#include "config/settings_file.h"
#include "driver/report.h"
#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

using namespace ostrel::ui;

// Both handles are 0 until InstallTriggerPanel has run; until then CallTriggerDialog does nothing
// and UseTriggerSettingsFile sets no label.
int g_trigger_panel = 0;
int g_main_panel = 0;
std::string g_settings_path;  // the mode's settings file, once known

// The mode's settings into their file, as the settings file is written.
void SaveSettings() {
    if (g_settings_path.empty()) return;
    const std::string text = FormatTriggerSettings(TheTriggerMode());
    // A failed save is only logged; the settings stay in force in memory.
    if (const std::string why =
            ReplaceFileWith(g_settings_path, std::as_bytes(std::span(text.data(), text.size())));
        !why.empty())
        LogMessage("ERROR: Record on trigger: its settings were not saved to %s: %s", g_settings_path.c_str(),
                   why.c_str());
}

// The trigger panel's controls into the mode.
void ReadControls(int panel) {
    TriggerModeState& t = TheTriggerMode();
    t.on = uirt::GetInt(panel, TRIGGER_MODE) != 0;
    // An empty list has no value to read, so the channel chosen earlier is kept.
    if (uirt::ItemCount(panel, TRIGGER_CHANNEL) > 0)
        t.spec.logical = uirt::GetInt(panel, TRIGGER_CHANNEL);
    // The values of the edge control are the numbers of TriggerEdge, the same that
    // CallTriggerDialog writes to it.
    t.spec.edge = static_cast<TriggerEdge>(uirt::GetInt(panel, TRIGGER_EDGE));
    t.spec.level = uirt::GetDouble(panel, TRIGGER_LEVEL);
    t.spec.pre = uirt::GetDouble(panel, TRIGGER_PRE);
    t.spec.post = uirt::GetDouble(panel, TRIGGER_POST);
    // The repeat switch stands for a count: off is 1, on is 1000000. CallTriggerDialog goes the
    // other way and shows any count above 1 as on.
    t.spec.count = uirt::GetInt(panel, TRIGGER_REPEAT) != 0 ? 1000000 : 1;
    // The label follows the same flag that TriggeredSwitch tests, so it tells which kind of
    // recording the switch will start.
    uirt::SetLabel(g_main_panel, MAIN_RECORD, t.on ? "Record on trigger" : "Record to file");
    SaveSettings();
}

}  // namespace

void InstallTriggerPanel(int main_panel, int trigger_panel) {
    g_main_panel = main_panel;
    g_trigger_panel = trigger_panel;
}

void UseTriggerSettingsFile(const std::string& path) {
    g_settings_path.clear();  // nothing is written while the file is read
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        // The settings are parsed straight into the mode. A file that cannot be opened passes
        // without a message.
        if (!ParseTriggerSettings(text.str(), &TheTriggerMode()))
            LogMessage("Record on trigger: %s holds no setting; the defaults are used.", path.c_str());
    }
    // Set even when the file could not be opened, so that later changes are saved there.
    g_settings_path = path;
    if (g_main_panel > 0)
        uirt::SetLabel(g_main_panel, MAIN_RECORD, TheTriggerMode().on ? "Record on trigger" : "Record to file");
}

// Main panel "On trigger…": the panel with the inputs that are on.
int CallTriggerDialog(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit || g_trigger_panel <= 0) return 0;
    const int p = g_trigger_panel;
    TriggerModeState& t = TheTriggerMode();
    // The list is built anew at each opening, because the channels that are on may have changed;
    // without the deletion the inputs would be listed twice.
    uirt::DeleteItems(p, TRIGGER_CHANNEL, 0, -1);
    int index = 0, chosen = -1;
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            const ChannelRecord& r = TheConfig().table[m][c];
            // Written as !(rate > 0) so that a NaN rate is turned away too; rate <= 0 would let it
            // through.
            if (!(r.flags & kFlagOn) || !(r.rate > 0)) continue;
            char name[16];
            std::snprintf(name, sizeof name, "m%dc%d", m, c);
            // The item's value is the logical channel number that ReadControls gets back. For m2c3
            // it is 2 * kChannels + 3.
            uirt::InsertItem(p, TRIGGER_CHANNEL, -1, name, m * kChannels + c);
            // SetCurrentIndex wants the row, not the channel number, and the two part as soon as
            // one channel is skipped.
            if (m * kChannels + c == t.spec.logical) chosen = index;
            ++index;
        }
    if (chosen >= 0) uirt::SetCurrentIndex(p, TRIGGER_CHANNEL, chosen);
    uirt::SetValue(p, TRIGGER_MODE, t.on ? 1 : 0);
    uirt::SetValue(p, TRIGGER_EDGE, static_cast<int>(t.spec.edge));
    uirt::SetValue(p, TRIGGER_LEVEL, t.spec.level);
    uirt::SetValue(p, TRIGGER_PRE, t.spec.pre);
    uirt::SetValue(p, TRIGGER_POST, t.spec.post);
    uirt::SetValue(p, TRIGGER_REPEAT, t.spec.count > 1 ? 1 : 0);
    // Reads back what the panel now shows, so that panel and mode agree. If the earlier channel is
    // no longer listed, the list's current item takes its place. This also saves the settings.
    ReadControls(p);
    uirt::ShowPanel(p);
    return 0;
}

int trigger_set(int panel, int, int event, void*, int, int) {
    // A commit reads the whole panel again, whichever control it came from.
    if (event == uirt::kEventCommit) ReadControls(panel);
    return 0;
}

int trigger_close(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) uirt::HidePanel(panel);
    return 0;
}

// The result tells whether the switch has been dealt with, not whether a recording began: a failed
// start also returns true.
bool TriggeredSwitch(bool on) {
    TriggerModeState& t = TheTriggerMode();
    if (!t.on) return false;
    if (!on) {
        StopTriggeredRecording();
        return true;
    }
    if (const std::string why = StartTriggeredRecording(TheConfig(), TheRecording()); !why.empty()) {
        LogMessage("ERROR: Record on trigger: %s.", why.c_str());
        // The control already shows "on" when its callback runs, so a failed start has to set it
        // back.
        if (TheRun().panel) TheRun().panel->SetRecordSwitch(false);
        return true;
    }
    if (TheRun().panel) TheRun().panel->ShowRecordingStatus("Trigger: armed");
    return true;
}

void TriggeredTick() {
    TriggerModeState& t = TheTriggerMode();
    // The mode being on is not enough: `active` is empty unless a triggered recording has been
    // started.
    if (!t.active) return;
    if (TheRun().run_state.load() == kRunIdle) {  // the run ended: so does the mode's recording
        StopTriggeredRecording();
        if (TheRun().panel) TheRun().panel->SetRecordSwitch(false);
        return;
    }
    const bool done = TriggeredRecordingTick();
    if (TheRun().panel) {
        std::string text = "Trigger: " + t.active->StatusText();
        const std::string& name = TheRecording().recording_name;
        // recording_name outlives the close, so the open file is tested as well. "/data/a.bin" is
        // shown as "a.bin"; without a slash, find_last_of gives npos, and npos + 1 is 0, the whole
        // name.
        if (TheRecording().recording_file >= 0 && !name.empty())
            text += ", into " + name.substr(name.find_last_of('/') + 1);
        TheRun().panel->ShowRecordingStatus(text);
    }
    if (done) {
        // Taken before the stop, since t.active cannot be counted on after StopTriggeredRecording.
        const std::string said = t.active->StatusText();
        StopTriggeredRecording();
        LogMessage("Record on trigger: %s.", said.c_str());
        if (TheRun().panel) TheRun().panel->SetRecordSwitch(false);
    }
}

void RegisterTriggerCallbacks() {
    RegisterCallback("CallTriggerDialog", &CallTriggerDialog);
    RegisterCallback("trigger_set", &trigger_set);
    RegisterCallback("trigger_close", &trigger_close);
}

}  // namespace ostrel
