#include "app/shell.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <array>
#include <optional>
#include <string_view>

#include "acq/panels/acq_panels.h"
#include "acq/conversion.h"
#include "acq/live_display.h"
#include "acq/output_port.h"
#include "acq/recording_file.h"
#include "acq/triggered_recording.h"
#include <QGuiApplication>
#include <QMessageBox>

#include "acq/run_control.h"
#include "app/crate_startup.h"
#include "app/session.h"
#include "app/startup_logic.h"
#include "config/cell_format.h"
#include "config/coeff_file.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "config/scope_port.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "output/generator.h"
#include "output/panels/output_panel.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "review/panels/review_window.h"
#include "lab/lab_payloads.h"
#include "lab/lab_publisher.h"
#include "app/lab_panel.h"
#include "table/kind_ops.h"
#include "scope/osc_port.h"
#include "scope/panels/scope_panels.h"
#include "scope/scope.h"
#include "scope/scope_settings.h"
#include "scope/single_shot.h"
#include "scope/fft_view.h"
#include "table/panels/editing_callbacks.h"
#include "table/panels/module_dialog_callbacks.h"
#include "table/module_dialogs.h"
#include "table/panels/panel_table_view.h"
#include "table/panels/table_callbacks.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tvk/tvk.h"
#include "ui/panels.h"

namespace ostrel {

AppState g_app{};

const PanelSlot kPanelList[] = {
    {ui::MAIN_PANEL, &AppState::main_panel},       {ui::ALVO_PANEL, &AppState::alvo_panel},
    {ui::BEMO_PANEL, &AppState::bemo_panel},       {ui::CIRRA_PANEL, &AppState::cirra_panel},
    {ui::RATE16_PANEL, &AppState::rate16_panel},   {ui::ESKO_PANEL, &AppState::esko_panel},
    {ui::SCOPE_PANEL, &AppState::scope_panel},     {ui::VALUES_PANEL, &AppState::values_panel},
    {ui::FFT_PANEL, &AppState::fft_panel},         {ui::OUTPUT_PANEL, &AppState::output_panel},
    {ui::ILVA_PANEL, &AppState::ilva_panel},       {ui::JORNE_PANEL, &AppState::jorne_panel},
    {ui::BALANCE_PANEL, &AppState::balance_panel}, {ui::TRIGGER_PANEL, &AppState::trigger_panel},
    {ui::LIMITS_PANEL, &AppState::limits_panel},   {ui::BROKER_PANEL, &AppState::broker_panel},
    {0, nullptr},
};

namespace {

// The table view on the main window, alive from start-up to the discard of
// the panels.
std::unique_ptr<PanelTableView> g_panel_view;
// Owns the view that g_editing.view points at, so it must outlive every use of that raw pointer.
std::unique_ptr<PanelEditingView> g_editing_view;

void AppendToLogBox(std::string_view line) {
    uirt::AppendLine(g_app.main_panel, ui::MAIN_LOG, line);
    ShowStatusLine(line);
    LabLogLine(line, false);
}

void ShowFailure(std::string_view line) {
    ShowStatusLine(line, true);
    LabLogLine(line, true);
}

void ShowLogBox() {
    uirt::SetVisible(g_app.main_panel, ui::MAIN_LOG, true);
}

// Connects the table view, module programming and conversion to the panels
// and the driver.
void WireTableView() {
    g_panel_view =
        std::make_unique<PanelTableView>(g_app.main_panel, g_app.values_panel, g_app.value_label);
    InstallTableView(g_panel_view.get());
    InstallModuleKinds();
    WireCrateHooks();
    EditingPanels panels;
    panels.main_panel = g_app.main_panel;
    panels.alvo_panel = g_app.alvo_panel;
    panels.bemo_panel = g_app.bemo_panel;
    panels.cirra_panel = g_app.cirra_panel;
    panels.rate16_panel = g_app.rate16_panel;
    panels.esko_panel = g_app.esko_panel;
    panels.ilva_panel = g_app.ilva_panel;
    panels.jorne_panel = g_app.jorne_panel;
    panels.balance_panel = g_app.balance_panel;
    panels.output_panel = g_app.output_panel;
    g_editing_view = std::make_unique<PanelEditingView>(panels);
    TheEditing().view = g_editing_view.get();
    InstallScopePort(&OscPort());
    AddStreamSink(&OscIntake());
    // The output generator installs its port with its panel (OstrelMain).
}

void UnwireTableView() {
    RemoveStreamSink(&OscIntake());
    InstallScopePort(nullptr);
    ResetEditingState();
    g_editing_view.reset();
    InstallTableView(nullptr);
    g_panel_view.reset();
    InstallLogSink({});
}

// With "-m3" this starts two copies, "-u1" and "-u2", because this process is itself unit 0. The
// copies get "-u" and not "-m", so they start no copies of their own.
void LaunchInstances(const char* argv0) {
    for (const auto& argv : InstanceCommandLines(argv0 ? argv0 : "", g_app.instance_count))
        os::LaunchExecutable(argv);  // a copy that cannot start is ignored
}

// Settings file name, configuration and title once the crate answers.
void ReadConfigurationAndTitle() {
    g_app.settings_name = ReadConfiguration();
    if (TheDriver().driver_handle != 0)
        uirt::SetPanelTitle(g_app.main_panel, MainTitle(CrateSerial()));
}

// Activates the crate, imports the coefficient file and refreshes the
// table; the limit switches and the Go button become usable.
void ActivateCrateAndPanel() {
    const int p = g_app.main_panel;
    uirt::SetDimmed(p, ui::MAIN_UPPER_LIMIT, false);
    uirt::SetDimmed(p, ui::MAIN_LOWER_LIMIT, false);
    uirt::SetDimmed(p, ui::MAIN_GO, false);
    ActivateCrate();
}

// After the data server stopped answering during a run: lets go of it,
// starts it again when this program started it (or attaches to the one
// running), and programs the crate as at start-up. False, with the reason
// logged, when no crate answers.
bool ReconnectCrate() {
    if (TheDriver().driver_handle != 0) TVK_CircBufDetach(TheDriver().driver_handle);
    TheDriver().driver_handle = 0;
    TheDriver().crate = CrateView{};
    if (g_app.server_handle > 0) {
        // Ours: one that hangs is ended, and a new one started.
        os::TerminateExecutable(g_app.server_handle, 0.0);
        g_app.server_handle = LaunchDataServer(os::ExecutableDir(), g_app.unit_number);
    }
    AttachCrate(g_app.unit_number);
    if (TheDriver().driver_handle == 0) {
        LogMessage("ERROR: Ferrun not found (unit %d).", g_app.unit_number);
        return false;
    }
    ActivateCrateAndPanel();
    return true;
}

}  // namespace

void RegisterAppCallbacks() {
    ui::RegisterCallback("CallQuit", &CallQuit);
    ui::RegisterCallback("CallForget", &CallForget);
}

void RegisterAllCallbacks() {
    RegisterAppCallbacks();
    RegisterTableCallbacks();
    RegisterDialogCallbacks();
    RegisterEditingCallbacks();
    RegisterAcqCallbacks();
    RegisterScopeCallbacks();
    RegisterOutputCallbacks();
    RegisterReviewCallbacks();
    RegisterLabCallbacks();
}

bool LoadPanels(const std::string& resource_file) {
    for (const PanelSlot* s = kPanelList; s->resource_id != 0; ++s) {
        const int handle = ui::LoadPanel(resource_file, s->resource_id);
        if (handle <= 0) return false;
        g_app.*(s->handle) = handle;
    }
    // The panels opened from the main window (scope, spectrum, values,
    // output and module panels) stay above it while open, so that a click
    // on the main window does not bury them.
    for (const PanelSlot* s = kPanelList; s->resource_id != 0; ++s)
        if (s->resource_id != ui::MAIN_PANEL)
            uirt::SetPanelOwner(g_app.*(s->handle), g_app.main_panel);
    return true;
}

void MovePanels(int unit_number, bool side_by_side) {
    const int d = kUnitPanelOffset * unit_number;
    // The copies of -m cascade: each keeps its panels d pixels from the
    // screen's top left corner, so that a main window as large as the
    // screen keeps its offset (overhanging the right and bottom edges)
    // rather than being pushed back onto the other copies' windows. A copy
    // that runs alone has no others to keep clear of: its panels start d
    // pixels further on as far as the screen has room, frame included.
    uirt::SetScreenInset(side_by_side ? uirt::Point{d, d} : uirt::Point{0, 0});
    for (const PanelSlot* s = kPanelList; s->resource_id != 0; ++s) {
        const int panel = g_app.*(s->handle);
        const uirt::Rect g = uirt::PanelGeometry(panel);
        uirt::MovePanel(panel, {g.left + d, g.top + d});
    }
}

void DiscardPanels() {
    // main_panel is first in the list and goes last.
    int count = 0;
    while (kPanelList[count].resource_id != 0) ++count;
    // The handle is set to 0 even when nothing was discarded, so a second call finds nothing to
    // do, and a list only partly loaded is handled too.
    for (int i = count - 1; i >= 0; --i) {
        int& handle = g_app.*(kPanelList[i].handle);
        if (handle > 0) uirt::DiscardPanel(handle);
        handle = 0;
    }
}

// The budget counts only when the working-set limits can be read as well. Without them it goes
// back to 0, and ws_min and ws_max keep the values they had.
void ComputeMemoryBudget() {
    g_app.ss_max_bytes = SingleShotBudget(os::PhysicalMemoryBytes());
    const std::optional<os::WorkingSetLimits> ws = os::GetWorkingSetLimits();
    if (ws) {
        g_app.ws_min = ws->minimum;
        g_app.ws_max = ws->maximum;
    } else {
        g_app.ss_max_bytes = 0;
    }
}

void BuildValueGrid(int panel) {
    // The prototype gets its cell size before it is copied. The steps of 97 and 18 pixels leave a
    // one-pixel gap between cells of 96 by 17: module 7 starts at 24 + 679 = 703, and channel 31
    // at 19 + 558 = 577.
    const int proto = ui::VALUES_PROTO;
    uirt::ResizeCtrl(panel, proto, 96, 17);
    uirt::MoveCtrl(panel, proto, {1, 1});
    char text[32];
    int header = proto;
    for (int m = 0; m < kModules; ++m) {
        std::snprintf(text, sizeof text, "Module %d", m);
        header = uirt::DuplicateCtrl(panel, proto, panel, std::string_view(text), {24 + 97 * m, 1});
    }
    for (int m = 0; m < kModules; ++m) {
        for (int c = 0; c < kChannels; ++c) {
            // Copies of the last header, blank until a value is shown.
            g_app.value_label[m][c] = uirt::DuplicateCtrl(panel, header, panel, std::string_view(),
                                                          {24 + 97 * m, 19 + 18 * c});
        }
    }
    // The prototype is narrowed only after the headers and value labels have been copied from it
    // at full width. At 22 pixels from position 1 it ends just left of the first module column at
    // 24.
    const uirt::Rect g = uirt::CtrlGeometry(panel, proto);
    uirt::ResizeCtrl(panel, proto, 22, g.height);
    for (int c = 0; c < kChannels; ++c) {
        std::snprintf(text, sizeof text, "%d", c);
        uirt::DuplicateCtrl(panel, proto, panel, std::string_view(text), {1, 19 + 18 * c});
    }
    uirt::SetValue(panel, proto, "Ch.");
}

void InstallPanelLogSink() {
    InstallLogSink({&AppendToLogBox, &ShowLogBox, &ShowFailure});
}

void FerrunClearLite() {
    for (double& t : TheConversion().cj_temp) t = 0.0;
}

// Saves the settings and the scope settings under `name`; the reasons of
// what failed (also on standard error), empty when both were written.
std::string SaveAllSettings(const std::string& name) {
    std::string reasons;
    const std::string error = SaveSettingsFile(name, TheConfig());
    if (!error.empty()) {
        std::fprintf(stderr, "Ostrel: the settings were not saved to %s: %s\n", name.c_str(),
                     error.c_str());
        reasons += "The settings were not saved to " + name + ": " + error + ".\n";
    }
    const std::string scope_name = ScopeSettingsFileName(name);
    const std::string scope_error = SaveScopeSettings(scope_name);
    if (!scope_error.empty()) {
        std::fprintf(stderr, "Ostrel: the scope settings were not saved to %s: %s\n",
                     scope_name.c_str(), scope_error.c_str());
        reasons += "The scope settings were not saved to " + scope_name + ": " + scope_error + ".\n";
    }
    return reasons;
}

// Saves before the window goes; a failure is asked about until the
// settings are saved or the user quits without them (exit status
// kExitSettingsNotSaved).
void SaveSettingsAtQuit() {
    std::string name = g_app.settings_name;
    for (;;) {
        const std::string reasons = SaveAllSettings(name);
        if (reasons.empty()) return;
        uirt::QuestionRequest q;
        q.title = "Ostrel: settings not saved";
        q.text = reasons +
                 "\nTry again (after making room), save them to another file, or quit without "
                 "saving: the changes of this session, the recording marks among them, are "
                 "then lost.";
        q.buttons = {"Try again", "Save to another file…", "Quit without saving"};
        q.default_button = 0;
        q.escape_button = 0;
        const int answer = uirt::QuestionPopup(q);
        if (answer == 1) {
            uirt::FileSelectRequest r;
            r.default_dir = ".";
            r.default_spec = name.substr(name.find_last_of('/') + 1);
            r.type_list = "*.ini";
            r.title = "Save the settings to";
            std::string chosen;
            if (uirt::FileSavePopup(r, chosen) == uirt::kFileSelectNew) name = chosen;
        } else if (answer == 2) {
            g_app.exit_status = kExitSettingsNotSaved;
            return;
        }
    }
}

void Quit() {
    StopCrate();
    if (!g_app.forget_settings) SaveSettingsAtQuit();
    // A server of ours that stopped answering is not waited for.
    if (g_app.server_handle > 0 && !os::ExecutableHasEnded(g_app.server_handle))
        os::TerminateExecutable(g_app.server_handle, TheRun().crate_lost ? 0.0 : 2.0);
    uirt::QuitEventLoop();
}

int CallQuit(int /*panel*/, int event, void* /*callback_data*/, int /*event_data1*/,
             int /*event_data2*/) {
    if (event == uirt::kEventClose) Quit();
    return 0;
}

int CallForget(int /*panel*/, int /*control*/, int event, void* /*callback_data*/,
               int /*event_data1*/, int /*event_data2*/) {
    if (event != uirt::kEventCommit || g_app.forget_settings) return 0;
    uirt::QuestionRequest q;
    q.title = "Ostrel: forget settings";
    q.text = "Delete " + g_app.settings_name + ", " + ScopeSettingsFileName(g_app.settings_name) + ", " +
             TriggerSettingsFileName(g_app.settings_name) + " and " +
             LabSettingsFileName(g_app.settings_name) +
             " (the broker and the limits) and quit? The next start begins from the defaults.";
    q.buttons = {"Forget and quit", "Cancel"};
    q.default_button = 1;
    q.escape_button = 1;
    if (uirt::QuestionPopup(q) != 0) return 0;
    g_app.forget_settings = 1;
    if (g_app.settings_loaded) os::DeleteFile(g_app.settings_name);
    os::DeleteFile(ScopeSettingsFileName(g_app.settings_name));
    os::DeleteFile(TriggerSettingsFileName(g_app.settings_name));
    os::DeleteFile(LabSettingsFileName(g_app.settings_name));
    Quit();
    return 0;
}

bool InstallReviewInstruments(const std::string& resource_file) {
    // This process has no crate to share the oscilloscope and the spectrum
    // with: they are the review's, which plays stretches of its file into
    // them.
    g_app.scope_panel = ui::LoadPanel(resource_file, ui::SCOPE_PANEL);
    g_app.fft_panel = ui::LoadPanel(resource_file, ui::FFT_PANEL);
    const bool instruments = g_app.scope_panel > 0 && g_app.fft_panel > 0;
    if (instruments) {
        InstallScopePort(&OscPort());
        InstallSpectrumPanel(0, g_app.fft_panel);
        osc_init_fft();
        ComputeMemoryBudget();
        SetSingleShotBudget(g_app.ss_max_bytes, g_app.ws_min, g_app.ws_max);
        InstallScopePanels(0, g_app.scope_panel);
        ReadScopeGraphGeometry(g_app.scope_panel);
        // The file plays as a run: the scope's and spectrum's timers go.
        TheRun().run_state.store(kRunRunning);
    }
    SetReviewInstruments(instruments);
    return instruments;
}

void UninstallReviewInstruments() {
    SetReviewInstruments(false);
    TheRun().run_state.store(kRunIdle);
    UninstallScopePanels();
    InstallScopePort(nullptr);
    for (int* handle : {&g_app.scope_panel, &g_app.fft_panel}) {
        if (*handle > 0) uirt::DiscardPanel(*handle);
        *handle = 0;
    }
}

namespace {

}  // namespace

int ReviewMain(int argc, char** argv, const std::string& path) {
    if (uirt::Init(argc, argv) != uirt::Status::kOk) return kExitNoRunTime;
    RegisterAllCallbacks();
    InstallCloseOnSignal();
    const bool instruments =
        InstallReviewInstruments(os::ExecutableDir() + "/" + ui::kResourceFileName);
    std::string error;
    const int panel = OpenReviewWindow(path, 0, [] { uirt::QuitEventLoop(); }, {}, &error);
    if (panel <= 0) {
        std::fprintf(stderr, "ostrel: cannot open the review window: %s\n", error.c_str());
        return kExitPanelLoad;
    }
    if (instruments) {
        uirt::SetPanelOwner(g_app.scope_panel, panel);
        uirt::SetPanelOwner(g_app.fft_panel, panel);
    }
    uirt::RunEventLoop();
    CloseReviewWindows();
    UninstallReviewInstruments();
    return 0;
}

int OstrelMain(int argc, char** argv) {
    // The run's acquisition session: the one bound (a test's), or its own.
    std::optional<ScopedSession> own_session;
    if (BoundSession() == nullptr) own_session.emplace();
    // 1-3: the command line.
    const CommandLine cl = ParseCommandLine(argc, argv);
    if (cl.exit_code != 0 || cl.help) {
        std::fputs(cl.message.c_str(), stdout);
        std::fflush(stdout);
        return cl.exit_code;
    }
    if (!cl.review_path.empty()) return ReviewMain(argc, argv, cl.review_path);
    std::optional<MqttUrl> mqtt_url;
    if (!cl.mqtt.empty()) {
        std::string why;
        mqtt_url = ParseMqttUrl(cl.mqtt, &why);
        if (!mqtt_url) {
            std::fprintf(stdout, "--mqtt: %s\n", why.c_str());
            return kExitBadArgument;
        }
    }
    g_app.unit_number = cl.unit_number;
    g_app.instance_count = cl.instance_count;
    g_app.side_by_side = cl.side_by_side;

    // 4-5: the run time and the panels.
    if (uirt::Init(argc, argv) != uirt::Status::kOk) return kExitNoRunTime;
    // One program controls a crate: a second copy on the unit is refused
    // before it reaches anything of the first one's.
    if (const std::string refused = TakeCrateControl(g_app.unit_number); !refused.empty()) {
        std::fprintf(stderr, "ostrel: %s\n", refused.c_str());
        if (QGuiApplication::platformName() != "offscreen")
            QMessageBox::critical(nullptr, "Ostrel", QString::fromStdString(refused + "."));
        return kExitCrateInUse;
    }
    RegisterAllCallbacks();
    if (!LoadPanels(os::ExecutableDir() + "/" + ui::kResourceFileName)) return kExitPanelLoad;
    InstallPanelLogSink();
    InstallCloseOnSignal();

    // 6-7: memory budget, title.
    ComputeMemoryBudget();
    uirt::SetPanelTitle(g_app.main_panel, MainTitle(std::nullopt));

    // 8: the spectrum view's buffers and points control.
    InstallSpectrumPanel(g_app.main_panel, g_app.fft_panel);
    osc_init_fft();
    SetSingleShotBudget(g_app.ss_max_bytes, g_app.ws_min, g_app.ws_max);

    // 9-11: values grid, limit switches, channel columns.
    BuildValueGrid(g_app.values_panel);
    WireTableView();
    const bool upper = TheTable().limit_view == kLimitUpper;
    View().SetLimitSwitches(upper, !upper);
    RememberTableHeight();
    UpdateChannelColumns();
    InstallAcqPanels(g_app.main_panel, g_app.values_panel, g_app.value_label);
    InstallTriggerPanel(g_app.main_panel, g_app.trigger_panel);
    InstallLabPanels(g_app.main_panel, g_app.limits_panel, g_app.broker_panel);
    LinkTableCounts();  // the run control and the display read the table's counts
    InstallDialogPanels(g_app.main_panel, g_app.values_panel);
    InstallOutputPanels(g_app.main_panel, g_app.output_panel);
    TheEditing().hooks.update_channel_count_list = [](ModulePanel panel, int module, int mode32,
                                                   double limit) {
        const int handle = panel == ModulePanel::kBemo ? g_app.bemo_panel : g_app.alvo_panel;
        UpdateChannelCountList(handle, module, mode32, limit);
    };
    ResetRunClock();

    // 12: the scope graph's vertical divisions, plot-area top and height.
    InstallScopePanels(g_app.main_panel, g_app.scope_panel);
    ReadScopeGraphGeometry(g_app.scope_panel);

    // 13-16: data server, further copies, panel positions, main window.
    g_app.server_handle = LaunchDataServer(os::ExecutableDir(), g_app.unit_number);
    LaunchInstances(argc > 0 ? argv[0] : nullptr);
    MovePanels(g_app.unit_number, g_app.side_by_side);
    uirt::ShowPanel(g_app.main_panel);
    // Run control points the recording buffer pointer at its buffer here.
    FerrunClearLite();

    // 17-20: crate, settings.
    AttachCrate(g_app.unit_number);
    uirt::SetVisible(g_app.output_panel, ui::OUTPUT_EXT_START, true);
    ReadConfigurationAndTitle();
    g_app.settings_loaded = LoadSettings(g_app.settings_name) ? 1 : 0;
    // The scope's own file: restored as its channels are attached again.
    LoadScopeSettings(ScopeSettingsFileName(g_app.settings_name));
    UseTriggerSettingsFile(TriggerSettingsFileName(g_app.settings_name));
    // The lab's file: the broker (when --mqtt names none) and the limits.
    if (const std::optional<std::string> broker = LoadLabSettingsOf(g_app.settings_name);
        broker && !mqtt_url) {
        std::string why;
        mqtt_url = ParseMqttUrl(*broker, &why);
        if (!mqtt_url)
            LogMessage("WARNING: lab settings: %s: mqtt: %s", LabSettingsFileName(g_app.settings_name).c_str(),
                       why.c_str());
    }

    TheRun().reconnect = &ReconnectCrate;

    // 21-22: without a crate nothing more; with one, activate and refresh.
    if (TheDriver().driver_handle == 0) {
        LogMessage("ERROR: Ferrun not found.");
    } else {
        ActivateCrateAndPanel();
    }

    // The lab: the limits at each display refresh, and the broker (when
    // there is one) gets each refresh, the birth again whenever the
    // channels change, and the failures.
    StartLabPublisher(mqtt_url);
    TheDisplay().frame_ready.push_back([](const DisplayFrame& frame) { LabFrameReady(frame); });

    // 23-24.
    uirt::RunEventLoop();
    TheDisplay().frame_ready.pop_back();  // the lab's
    StopLabPublisher();
    CloseReviewWindows();
    UninstallScopePanels();
    UninstallOutputPanels();
    UninstallAcqPanels();
    UnwireTableView();
    DiscardPanels();
    if (TheDriver().driver_handle != 0) TVK_CircBufDetach(TheDriver().driver_handle);
    TheDriver().driver_handle = 0;
    return g_app.exit_status;
}

}  // namespace ostrel
