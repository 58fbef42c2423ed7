/*
 * Watches each displayed channel against its limits, colours the cells that are out, and sends
 * frames and events to an MQTT broker when one is set. LabFrameReady drives each refresh:
 * CheckLimits runs first, with or without a broker, then PublishFrame hands on the same frame. The
 * limits and broker panels edit g_settings, save it to g_path and apply the change at once. Log
 * lines come back in through LabLogLine, which turns failures into broker events. All of it shares
 * the file-level variables without locks, so it must stay on one thread.
 */
#include "app/lab_panel.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>
#include <vector>

#include "acq/live_display.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "app/crate_startup.h"
#include "config/cell_format.h"
#include "driver/report.h"
#include "lab/lab_payloads.h"
#include "lab/lab_publisher.h"
#include "platform/uirt/uirt.h"
#include "table/cell_refresh.h"
#include "table/kind_ops.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

LabSettings g_settings;
std::string g_path;  // the lab settings file
LimitWatch g_watch;
int g_main_panel = 0, g_limits_panel = 0, g_broker_panel = 0;
std::unique_ptr<LabPublisher> g_lab;
// The birth last handed to the publisher; PublishFrame compares against it, and StartLabPublisher
// clears it so that a new publisher gets a birth with its first frame.
std::string g_last_birth;
// The lost-sample total last reported: after 120 was sent, another 120 is silent, and 150 sends an
// event naming 150.
std::uint64_t g_lost_said = 0;
bool g_publishing_limit = false;  // a limit's own warning is its limit event
int g_module = -1, g_channel = -1;  // the channel the panel edits

// The cell of a channel out of its limits: white on red while it is out.
constexpr std::int32_t kLimitMarkBackground = 0xD01010;

// Takes the colours from the channel's configuration, not from what the cell showed before it was
// marked, so nothing needs saving when a cell turns red.
void RestoreCell(int m, int c) {
    const CellColours colours = ValueCellColours(TheConfig().table[m][c]);
    View().SetCellColours(ChannelColumn(c), ModuleRow(m), colours.background, colours.text_colour);
}

void ShowSwitches(int p) {
    uirt::SetDimmed(p, ui::LIMITS_LOW, uirt::GetInt(p, ui::LIMITS_LOW_ON) == 0);
    uirt::SetDimmed(p, ui::LIMITS_HIGH, uirt::GetInt(p, ui::LIMITS_HIGH_ON) == 0);
}

// The tree's "Limits…": the panel with the channel's limits, over the tree.
void OpenLimits(int m, int c, int x, int y) {
    const int p = g_limits_panel;
    if (p <= 0 || m < 0 || m >= kModules || c < 0 || c >= kChannels) return;
    g_module = m;
    g_channel = c;
    const ChannelLimit& l = g_settings.limits[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)];
    const std::string unit = LiveUnit(TheConfig().table[m][c]);
    char title[96];
    std::snprintf(title, sizeof title, "Limits of m%dc%d%s%s%s", m, c, unit.empty() ? "" : " (in ",
                  unit.c_str(), unit.empty() ? "" : ")");
    uirt::SetValue(p, ui::LIMITS_TITLE, title);
    // A limit that is not set is held as NaN, the one value that differs from itself, so this
    // comparison means "is set". An unset side shows 0.0 in a dimmed field.
    uirt::SetValue(p, ui::LIMITS_LOW_ON, l.low == l.low ? 1 : 0);
    uirt::SetValue(p, ui::LIMITS_HIGH_ON, l.high == l.high ? 1 : 0);
    uirt::SetValue(p, ui::LIMITS_LOW, l.low == l.low ? l.low : 0.0);
    uirt::SetValue(p, ui::LIMITS_HIGH, l.high == l.high ? l.high : 0.0);
    ShowSwitches(p);
    // At the click, kept on the screen.
    const uirt::Rect main = uirt::PanelGeometry(g_main_panel);
    const uirt::Rect area = uirt::ScreenArea(g_main_panel);
    const uirt::Rect frame = uirt::PanelFrameGeometry(p);
    // The inner min keeps the right edge on the screen, the outer max the left edge. On a screen
    // 1920 wide from 0, a 300 wide frame asked for at 1800 goes to 1620; a frame wider than the
    // screen starts at the screen's left edge.
    const int left = std::max(area.left, std::min(main.left + x, area.left + area.width - frame.width));
    const int top = std::max(area.top, std::min(main.top + y, area.top + area.height - frame.height));
    uirt::MovePanel(p, {left, top});
    uirt::ShowPanel(p);
}

int limits_set(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) ShowSwitches(panel);
    return 0;
}

int limits_ok(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit || g_module < 0) return 0;
    // A side whose switch is off keeps the default of ChannelLimit; the number left in its dimmed
    // field is not read.
    ChannelLimit l;
    if (uirt::GetInt(panel, ui::LIMITS_LOW_ON) != 0) l.low = uirt::GetDouble(panel, ui::LIMITS_LOW);
    if (uirt::GetInt(panel, ui::LIMITS_HIGH_ON) != 0) l.high = uirt::GetDouble(panel, ui::LIMITS_HIGH);
    // Tested only when both sides are set. Equal limits pass: 5 and 5 are accepted, 6 and 5 are
    // refused.
    if (l.low == l.low && l.high == l.high && l.low > l.high) {
        LogMessage("ERROR: Limits of m%dc%d: the low limit %g is above the high limit %g.", g_module,
                   g_channel, l.low, l.high);
        return 0;  // the panel stays open to be put right
    }
    g_settings.limits[static_cast<std::size_t>(g_module)][static_cast<std::size_t>(g_channel)] = l;
    // The channel is judged afresh at the next refresh against its new limits.
    if (g_watch.Side(g_module, g_channel) != LimitSide::kWithin) RestoreCell(g_module, g_channel);
    // Must follow the Side test above: the watch is what knows that the cell is red, and once it
    // forgets the channel nothing would restore the colours.
    g_watch.Forget(g_module, g_channel);
    if (!g_path.empty()) {
        // A failed save is only logged; the new limits stay in force for this session and the
        // panel still closes.
        if (const std::string why = SaveLabSettings(g_path, g_settings); !why.empty())
            LogMessage("ERROR: Lab settings not saved to %s: %s", g_path.c_str(), why.c_str());
    }
    uirt::HidePanel(panel);
    return 0;
}

int limits_cancel(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) uirt::HidePanel(panel);
    return 0;
}

}  // namespace

LabSettings& TheLabSettings() {
    return g_settings;
}

std::optional<std::string> LoadLabSettingsOf(const std::string& settings_name) {
    // Defaults come first, so nothing of an earlier crate's limits or broker survives into this
    // load. A load that fails without giving a reason is passed over in silence.
    g_settings = LabSettings{};
    g_watch.Reset();
    g_path = LabSettingsFileName(settings_name);
    std::vector<std::string> ignored;
    std::string error;
    if (LoadLabSettings(g_path, &g_settings, &ignored, &error)) {
        for (const std::string& line : ignored)
            LogMessage("Lab settings: %s, %s (left out)", g_path.c_str(), line.c_str());
    } else if (!error.empty()) {
        LogMessage("WARNING: lab settings: %s", error.c_str());
    }
    if (g_settings.mqtt.empty()) return std::nullopt;
    return g_settings.mqtt;
}

namespace {

void CheckLimits(const DisplayFrame& frame, LabPublisher* lab) {
    // A new run starts with every channel within (its clock starts again).
    static double last_time = 0;
    const double now = static_cast<double>(TheRun().elapsed_seconds);
    const int visible = TheTable().visible_channel_count;
    // Elapsed time falls only when the clock was restarted, for example from 340 to 0. The red
    // cells are restored before the watch is reset, while it still knows which they are.
    if (now < last_time) {
        for (int m = 0; m < kModules; ++m)
            for (int k = 0; k < visible && k < kChannels; ++k)
                if (g_watch.Side(m, k) != LimitSide::kWithin) RestoreCell(m, k);
        g_watch.Reset();
    }
    last_time = now;
    for (const LimitChange& c : g_watch.Check(g_settings.limits, frame)) {
        const std::string unit = LiveUnit(TheConfig().table[c.module][c.channel]);
        const std::string text = LimitChangeText(c, unit);
        // LogMessage leads back to LabLogLine through the log sink, where a "WARNING" line would
        // go out as a failure event. The flag holds that off while the line is logged; the limit
        // event itself is sent below.
        g_publishing_limit = true;
        if (c.side == LimitSide::kWithin) {
            LogMessage("Limit: %s", text.c_str());
            RestoreCell(c.module, c.channel);
        } else {
            LogMessage("WARNING: limit: %s", text.c_str());
        }
        g_publishing_limit = false;
        if (lab) lab->Event(LimitEventPayload(now, c, unit));
    }
    // Painted at every refresh, not only on a change, so that a cell redrawn in its normal colours
    // meanwhile turns red again.
    for (int m = 0; m < kModules; ++m)
        for (int k = 0; k < visible && k < kChannels; ++k)
            if (g_watch.Side(m, k) != LimitSide::kWithin)
                View().SetCellColours(ChannelColumn(k), ModuleRow(m), kLimitMarkBackground, kWhite);
}

// One display refresh to the broker, and the birth when the set of
// channels shown (or their limits) changed.
void PublishFrame(LabPublisher& lab, const DisplayFrame& frame) {
    if (const std::string said = lab.TakeStatus(); !said.empty()) LogMessage("%s", said.c_str());
    bool takes_part[kModules] = {};
    std::array<std::string, kModules> kinds;
    for (int m = 0; m < kModules; ++m) {
        takes_part[m] = ModuleTakesPart(m);
        const KindOps* k = KindOfModule(m);
        // A module without a kind or a kind name gives an empty string; a std::string must not be
        // built from a null pointer.
        kinds[static_cast<std::size_t>(m)] = k != nullptr && k->name != nullptr ? k->name : "";
    }
    const int visible = TheTable().visible_channel_count;
    const std::string birth =
        BirthPayload(TheConfig(), visible, CrateSerial(), "ostrel", kinds, takes_part, &g_settings.limits);
    // The whole payload is rebuilt and compared at each frame, so whatever alters its text sends a
    // new birth, ahead of the data that relies on it.
    if (birth != g_last_birth) {
        lab.Birth(birth);
        g_last_birth = birth;
    }
    DataState d;
    d.time = static_cast<double>(TheRun().elapsed_seconds);
    d.running = TheRun().run_state.load() != kRunIdle;
    d.recording = TheRecording().recording_file >= 0;
    d.file = d.recording ? TheRecording().recording_name : std::string();
    d.lost = TheStream().lost_samples;
    lab.Data(DataPayload(TheConfig(), visible, frame, d, takes_part));
    // Without this, a run after one that lost 150 samples would report nothing until it had lost
    // more than 150 itself.
    if (d.lost < g_lost_said) g_lost_said = 0;  // a new run
    if (d.lost > g_lost_said) {
        lab.Event(EventPayload(d.time, "overrun",
                               std::to_string(d.lost) + " samples lost"));
        g_lost_said = d.lost;
    }
}

std::string UrlText(const MqttUrl& u) {
    return "mqtt://" + u.host + ":" + std::to_string(u.port) + "/" + u.prefix;
}

void ShowBrokerState(int p) {
    std::string state = "No broker: nothing is published.";
    if (g_lab) state = g_lab->connected() ? "Connected: publishing." : "Not connected yet (retrying in the background).";
    uirt::SetValue(p, ui::BROKER_STATE, state);
}

// Main panel "Broker…": the broker kept with the crate's settings.
int CallBrokerDialog(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit || g_broker_panel <= 0) return 0;
    const int p = g_broker_panel;
    // Shows the stored address. A broker given by --mqtt is not stored here, so the field can be
    // empty while the state below says "Connected".
    uirt::SetValue(p, ui::BROKER_URL, g_settings.mqtt);
    ShowBrokerState(p);
    uirt::ShowPanel(p);
    return 0;
}

int broker_ok(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    std::string text = uirt::GetText(panel, ui::BROKER_URL);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    // Stays empty when the field was cleared, which makes StartLabPublisher end publishing.
    std::optional<MqttUrl> url;
    if (!text.empty()) {
        std::string why;
        url = ParseMqttUrl(text, &why);
        if (!url) {
            uirt::SetValue(panel, ui::BROKER_STATE, "Not a broker's address: " + why);
            return 0;  // the panel stays open to be put right
        }
    }
    g_settings.mqtt = text;
    if (!g_path.empty()) {
        if (const std::string why = SaveLabSettings(g_path, g_settings); !why.empty())
            LogMessage("ERROR: Lab settings not saved to %s: %s", g_path.c_str(), why.c_str());
    }
    StartLabPublisher(url);
    // Both formats take exactly one string; "none%s" uses up the empty one.
    LogMessage(url ? "Lab broker: publishing to %s." : "Lab broker: none%s.",
               url ? UrlText(*url).c_str() : "");
    uirt::HidePanel(panel);
    return 0;
}

int broker_cancel(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) uirt::HidePanel(panel);
    return 0;
}

}  // namespace

void StartLabPublisher(const std::optional<MqttUrl>& url) {
    // The old publisher ends before the new one is made, so the two never run side by side.
    g_lab.reset();  // says "offline" when it was connected
    g_last_birth.clear();
    if (!url) return;
    g_lab = std::make_unique<LabPublisher>();
    if (const std::string e = g_lab->Start(*url, CrateSerial(), 5); !e.empty()) LogMessage("%s", e.c_str());
}

void StopLabPublisher() {
    g_lab.reset();
}

void LabFrameReady(const DisplayFrame& frame) {
    CheckLimits(frame, g_lab.get());
    if (g_lab) PublishFrame(*g_lab, frame);
}

void LabLogLine(std::string_view line, bool failure_hook) {
    if (!g_lab || g_publishing_limit) return;
    const bool marked = line.rfind("ERROR", 0) == 0 || line.rfind("WARNING", 0) == 0;
    // Each failure may arrive twice, once as appended and once from the failure hook, and exactly
    // one is sent. "ERROR: x" passes as appended (false against true) and is dropped from the
    // hook; an unmarked line is dropped as appended and passes from the hook.
    if (failure_hook == marked) return;
    g_lab->Event(EventPayload(static_cast<double>(TheRun().elapsed_seconds), "failure", std::string(line)));
}

void InstallLabPanels(int main_panel, int limits_panel, int broker_panel) {
    g_main_panel = main_panel;
    g_limits_panel = limits_panel;
    g_broker_panel = broker_panel;
    // The table reaches the limits panel only through this pointer; OpenLimits does nothing while
    // the panel's handle is 0.
    TheTable().open_limits = &OpenLimits;
}

// The strings are what callbacks are looked up by, so they must stay as they are even if a
// function here is renamed. OstrelMain registers them before it loads the panels.
void RegisterLabCallbacks() {
    ui::RegisterCallback("limits_set", &limits_set);
    ui::RegisterCallback("limits_ok", &limits_ok);
    ui::RegisterCallback("limits_cancel", &limits_cancel);
    ui::RegisterCallback("CallBrokerDialog", &CallBrokerDialog);
    ui::RegisterCallback("broker_ok", &broker_ok);
    ui::RegisterCallback("broker_cancel", &broker_cancel);
}

}  // namespace ostrel
