// End to end through the panels, against a real ferrun_ds: the real panels
// loaded with the acquisition's callbacks, the table refreshed (which
// programs the modules), two Alvo channels recorded while the Go button and
// the real timers run the acquisition for three seconds. The recording read
// back with ostrel-dump holds the simulated DC level within 0.1 % of the
// range, the sine's frequency and amplitude within 1 %, and rate x time
// samples per channel within one main-timer tick; the live table showed the
// DC value, no sample was lost and no overrun was logged. A run of the whole
// default crate with the values panel shown keeps up as well, and its main
// window and values panel are written as PNG files for review.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acq/conversion.h"
#include "acq/live_display.h"
#include "acq/panels/acq_panels.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "app/shell.h"
#include "config/cell_format.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "tests/crate/server_process.h"
#include "tests/support/panel_fixture.h"
#include "tests/support/signal_measure.h"
#include "tools/ostrel-dump/dump.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using namespace ostrel::ui;
using testing::NowSeconds;
using testing::ServerProcess;

int g_main = 0;
std::vector<std::string> g_log;

void AppendLog(std::string_view line) {
    g_log.emplace_back(line);
    uirt::AppendLine(g_main, MAIN_LOG, line);
}

// The channel table view drawn on the real main panel (what a user sees).
class PanelTableView : public TableView {
  public:
    void SetCellText(int column, int row, std::string_view text) override {
        uirt::SetCellText(g_main, MAIN_TABLE, {column, row}, text);
    }
    void SetCellColours(int column, int row, std::int32_t background,
                        std::int32_t text_colour) override {
        uirt::SetCellBackground(g_main, MAIN_TABLE, {column, row}, background);
        uirt::SetCellTextColor(g_main, MAIN_TABLE, {column, row}, text_colour);
    }
    void SetCellBold(int column, int row, bool bold) override {
        uirt::SetCellBold(g_main, MAIN_TABLE, {column, row}, bold);
    }
    void SetModuleLabel(int module, std::string_view label) override {
        uirt::SetCellText(g_main, MAIN_TABLE, {1, ModuleRow(module)}, label);
    }
    int TableHeight() override { return uirt::CtrlGeometry(g_main, MAIN_TABLE).height; }
    void SetTableHeight(int pixels) override {
        const uirt::Rect g = uirt::CtrlGeometry(g_main, MAIN_TABLE);
        uirt::ResizeCtrl(g_main, MAIN_TABLE, g.width, pixels);
    }
    void SetTableScrollBar(bool horizontal) override {
        uirt::SetHorizontalScrollBar(g_main, MAIN_TABLE, horizontal);
    }
    void SetStripTraceCount(int traces) override {
        uirt::SetTraceCount(g_main, MAIN_STRIP, traces);
    }
    void SetStripTraceColour(int trace, std::int32_t colour) override {
        uirt::SetTraceColor(g_main, MAIN_STRIP, trace, colour);
    }
    void ShowStripChannelCount(int count) override {
        uirt::SetValue(g_main, MAIN_STRIP_COUNT, std::to_string(count));
    }
    void ShowScopeChannelCount(int count) override {
        uirt::SetValue(g_main, MAIN_SCOPE_COUNT, std::to_string(count));
    }
    void ShowDunelSwitch() override { uirt::SetVisible(g_main, MAIN_DUNEL_16BIT, true); }
    void SetLimitSwitches(bool upper_on, bool lower_on) override {
        uirt::SetValue(g_main, MAIN_UPPER_LIMIT, upper_on ? 1 : 0);
        uirt::SetValue(g_main, MAIN_LOWER_LIMIT, lower_on ? 1 : 0);
    }
    bool IsUpperLimitSwitch(int control) override { return control == MAIN_UPPER_LIMIT; }
    std::int32_t ColourPickerValue() override { return uirt::GetInt(g_main, MAIN_COLOR); }
    void HideColourPicker() override { uirt::SetVisible(g_main, MAIN_COLOR, false); }
    void HideTree(SettingsTree) override {}
    void SetTreeActiveItem(SettingsTree, int) override {}
    void ClearValueLabel(int, int) override {}
};

// The main timer's callback wrapped so the test knows when the last drain
// before the stop happened (monotonic seconds).
double g_last_drain = 0;
int MainTimerSpy(int panel, int control, int event, void* data, int d1, int d2) {
    CallMainTimer(panel, control, event, data, d1, d2);
    if (event == uirt::kEventTimerTick) g_last_drain = NowSeconds();
    return 0;
}

struct Sample {
    double time;
    int module;
    int channel;
    int raw;
    double physical;
};

class Acquisition : public test_support::PanelTest {
  protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        server_ = std::make_unique<ServerProcess>(0);
        server_->Start();
        // Recordings are created in the working directory.
        std::filesystem::current_path(server_->dir());

        LoadPanels();
        if (HasFatalFailure()) return;
        g_main = handle_[MAIN_PANEL];
        g_log.clear();
        InstallLogSink({&AppendLog, nullptr});
        BuildValueGrid(handle_[VALUES_PANEL]);

        // Start-up against the crate, as the application does it.
        FerrunClear();
        ResetTableState();
        ResetProgrammingState();
        ResetRunControlState();
        ResetLiveDisplayState();
        TheStream() = StreamState{};
        TheRecording() = RecordingState{};
        TheConversion() = ConversionState{};
        TheDriver() = DriverState{};
        const std::int32_t h = TVK_CircBufAttach(0);
        ASSERT_GT(h, 0);
        TheDriver().driver_handle = h;
        TVK_InitModules(h, 0, 0);
        ASSERT_EQ(TVK_GetConfiguration(h, &TheDriver().configuration), 0);
        TVK_MOD_SetActive(h, 0, 1);
        TVK_Prepare(h, 100, &TheDriver().configuration);
        TVK_MOD_SetActive(h, 0, 0);
        TheTable().configuration = &TheDriver().configuration;
        TheTable().tc_range = &TC_range;
        InstallTableView(&view_);
        InstallAcqPanels(g_main, handle_[VALUES_PANEL], value_label_);
        LinkTableCounts();
        uirt::InstallCtrlCallback(g_main, MAIN_TIMER, &MainTimerSpy, nullptr);
        uirt::SetDimmed(g_main, MAIN_GO, false);
        uirt::ShowPanel(g_main);
        RememberTableHeight();
        TableRefresh();
    }

    void TearDown() override {
        if (TheRun().run_state.load() != kRunIdle) StopRun();
        CloseRecording(TheRecording());
        UninstallAcqPanels();
        InstallTableView(nullptr);
        InstallLogSink({});
        ResetTableState();
        ResetProgrammingState();
        ResetRunControlState();
        if (TheDriver().driver_handle > 0) TVK_CircBufDetach(TheDriver().driver_handle);
        TheDriver() = DriverState{};
        PanelTest::TearDown();
        std::filesystem::current_path(old_cwd_);
        server_.reset();
    }

    // The values grid as start-up builds it from the prototype label.
    void BuildValueGrid(int p) {
        uirt::ResizeCtrl(p, VALUES_PROTO, 96, 17);
        uirt::MoveCtrl(p, VALUES_PROTO, {1, 1});
        int header = 0;
        for (int m = 0; m < kModules; ++m)
            header = uirt::DuplicateCtrl(p, VALUES_PROTO, p, "Module " + std::to_string(m),
                                         {24 + 97 * m, 1});
        for (int m = 0; m < kModules; ++m)
            for (int c = 0; c < kChannels; ++c)
                value_label_[m][c] = uirt::DuplicateCtrl(p, header, p, std::string_view(""),
                                                         {24 + 97 * m, 19 + 18 * c});
        uirt::ResizeCtrl(p, VALUES_PROTO, 22, 17);
        for (int c = 0; c < kChannels; ++c)
            uirt::DuplicateCtrl(p, VALUES_PROTO, p, std::to_string(c), {1, 19 + 18 * c});
        uirt::SetValue(p, VALUES_PROTO, "Ch.");
    }

    void Press(int control) {
        ASSERT_EQ(uirt::CallCtrlCallback(g_main, control, uirt::kEventCommit), uirt::Status::kOk);
    }
    void SetAndCommit(int control, double value) {
        uirt::SetValue(g_main, control, value);
        uirt::CallCtrlCallback(g_main, control, uirt::kEventValueChanged);
        Press(control);
    }
    static void Pump(double seconds) {
        const double end = NowSeconds() + seconds;
        while (NowSeconds() < end) {
            uirt::ProcessEvents();
            usleep(2000);
        }
    }
    std::vector<std::filesystem::path> Recordings() const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(server_->dir()))
            if (e.path().extension() == ".bin") out.push_back(e.path());
        return out;
    }
    static std::vector<Sample> DumpCsv(const std::filesystem::path& file) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const std::string path = file.string();
        const char* argv[] = {"ostrel-dump", "--csv", path.c_str()};
        EXPECT_EQ(DumpMain(3, argv, out, err), 0);
        std::rewind(out);
        std::vector<Sample> samples;
        char line[256];
        std::fgets(line, sizeof line, out);  // column names
        while (std::fgets(line, sizeof line, out)) {
            Sample s{};
            if (std::sscanf(line, "%lf,%d,%d,%d,%lf", &s.time, &s.module, &s.channel, &s.raw,
                            &s.physical) == 5)
                samples.push_back(s);
        }
        std::fclose(out);
        std::fclose(err);
        return samples;
    }
    static bool LoggedOverrun() {
        for (const std::string& l : g_log)
            if (l.find("overrun") != std::string::npos) return true;
        return false;
    }

    std::filesystem::path old_cwd_;
    std::unique_ptr<ServerProcess> server_;
    int value_label_[kModules][kChannels] = {};
    PanelTableView view_;
};

TEST_F(Acquisition, TwoRecordedChannelsMatchTheSimulatedSignals) {
    // Only the Alvo in slot 0 takes part, with channel 0 (a 50 Hz sine of
    // 5 V) and channel 1 (1.25 V DC) at 1000 Hz each in the +-10 V range.
    for (int m = 1; m < kModules; ++m) Channel(m, 0).flags &= ~(kFlagOn | kFlagOutOn);
    for (int k = 0; k < kChannels; ++k) {
        ChannelRecord& r = Channel(0, k);
        if (k < 2) {
            r.flags |= kFlagOn;
            r.rate = 1000.0;
            r.range = 0;
            r.conversion = 1;
            r.record = 1;
        } else {
            r.flags &= ~kFlagOn;
        }
    }
    SetAlvoChTable(0);
    const double rate = Channel(0, 0).rate;
    ASSERT_NEAR(rate, 1000.0, 1e-6);
    ASSERT_EQ(Channel(0, 1).rate, rate);

    SetAndCommit(MAIN_RECORD, 1);  // asked while idle: served at the run's first tick
    const double go0 = NowSeconds();
    Press(MAIN_GO);
    const double go1 = NowSeconds();
    ASSERT_EQ(TheRun().run_state.load(), kRunRunning);
    EXPECT_EQ(uirt::GetLabel(g_main, MAIN_GO), "Stop");
    Pump(3.0);

    // The live table showed the DC channel (module 0 is the last line).
    ASSERT_EQ(uirt::LineCount(g_main, MAIN_LOG), 9);
    const std::string module0 = uirt::LineText(g_main, MAIN_LOG, 8);
    EXPECT_EQ(module0.substr(kLiveLabelChars + 6, 6), "  1.25") << module0;  // channel 1
    EXPECT_EQ(module0.substr(kLiveLabelChars + 12, 6), " _____") << module0;
    const std::string elapsed = uirt::GetText(g_main, MAIN_ELAPSED);
    EXPECT_TRUE(elapsed == "Time: 2" || elapsed == "Time: 3") << elapsed;

    const double stop0 = NowSeconds();
    Press(MAIN_GO);
    const double stop1 = NowSeconds();
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_EQ(uirt::GetLabel(g_main, MAIN_GO), "Go");
    EXPECT_EQ(uirt::GetInt(g_main, MAIN_RECORD), 0);
    EXPECT_EQ(uirt::GetText(g_main, MAIN_LOST_SAMPLES), "0");
    EXPECT_FALSE(LoggedOverrun());
    EXPECT_EQ(TheStream().lost_samples, 0u);

    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<Sample> samples = DumpCsv(files[0]);
    std::vector<double> sine, dc, sine_t;
    for (const Sample& s : samples) {
        ASSERT_EQ(s.module, 0);
        ASSERT_TRUE(s.channel == 0 || s.channel == 1) << s.channel;
        if (s.channel == 0) {
            sine.push_back(s.physical);
            sine_t.push_back(s.time);
        } else {
            dc.push_back(s.physical);
        }
    }

    // rate x time samples: the run began at TVK_Start, somewhere inside the
    // Go press, and the stop drains what came up to TVK_Stop, somewhere
    // inside the Stop press; a millisecond of the crate's own stepping aside.
    const double expected = rate * ((stop0 + stop1) / 2 - (go0 + go1) / 2);
    const double slack = rate * ((go1 - go0) / 2 + (stop1 - stop0) / 2 + 0.002);
    EXPECT_NEAR(static_cast<double>(sine.size()), expected, slack);
    EXPECT_NEAR(static_cast<double>(dc.size()), expected, slack);
    EXPECT_LE(std::abs(static_cast<double>(sine.size()) - static_cast<double>(dc.size())), 1.0);
    EXPECT_EQ(static_cast<double>(sine.size()), TheStream().acc[0][0].total);

    // DC level within 0.1 % of the 20 V range.
    EXPECT_NEAR(test_support::Mean(dc), 1.25, 0.001 * 20.0);

    const test_support::SineMeasure sm = test_support::MeasureSine(sine, sine_t);
    ASSERT_GE(sm.crossings, 100u);
    EXPECT_NEAR(sm.frequency, 50.0, 0.5);
    EXPECT_NEAR(sm.amplitude, 5.0, 0.05);
}

TEST_F(Acquisition, DefaultCrateRunKeepsUpAndShowsItsValues) {
    // Two channels on the strip chart, a fast display, the values panel shown.
    Channel(0, 0).trace = SetStrip1Trace();
    Channel(0, 0).colour = 0xD02020;
    Channel(0, 2).trace = SetStrip1Trace();
    Channel(0, 2).colour = 0x2040D0;
    TableRefresh();
    SetAndCommit(MAIN_STRIP_INTERVAL, 0.1);
    uirt::ShowPanel(handle_[VALUES_PANEL]);

    Press(MAIN_GO);
    ASSERT_EQ(TheRun().run_state.load(), kRunRunning);
    Pump(3.5);

    EXPECT_EQ(uirt::GetText(g_main, MAIN_LOST_SAMPLES), "0");
    EXPECT_FALSE(LoggedOverrun());
    EXPECT_EQ(uirt::TraceCount(g_main, MAIN_STRIP), 2);
    EXPECT_GE(uirt::TracePoints(g_main, MAIN_STRIP, 1).size(), 20u);
    // Alvo channel 1 reads 1.25 V on the values panel.
    const double v = std::stod(uirt::GetText(handle_[VALUES_PANEL], value_label_[0][1]));
    EXPECT_NEAR(v, 1.25, 0.01);

    const std::filesystem::path dir = OSTREL_SHOTS_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_EQ(uirt::SavePanelPng(g_main, (dir / "run_main_panel.png").string()), uirt::Status::kOk);
    EXPECT_EQ(uirt::SavePanelPng(handle_[VALUES_PANEL], (dir / "run_values_panel.png").string()),
              uirt::Status::kOk);
    Press(MAIN_GO);
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
    EXPECT_TRUE(Recordings().empty());  // the record switch was never turned on

    // Between runs the chart keeps the run's points; Go starts it again at
    // 0 s, its time axis labelled in whole divisions of 0.5 s.
    EXPECT_GE(uirt::TracePoints(g_main, MAIN_STRIP, 1).size(), 20u);
    Press(MAIN_GO);
    ASSERT_EQ(TheRun().run_state.load(), kRunRunning);
    EXPECT_TRUE(uirt::TracePoints(g_main, MAIN_STRIP, 1).empty());
    const std::vector<uirt::StripTick> ticks = uirt::StripChartTicks(g_main, MAIN_STRIP);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().x, 0);
    EXPECT_EQ(ticks.front().label, "0.0");
    Pump(0.6);
    EXPECT_LE(uirt::TracePoints(g_main, MAIN_STRIP, 1).size(), 8u);
    Press(MAIN_GO);
    EXPECT_EQ(TheRun().run_state.load(), kRunIdle);
}

}  // namespace
}  // namespace ostrel
