// The output panel on the real panels, offscreen: a mouse click on a DAC
// cell of the channel table opens it beside the click, filled from the
// channel's record; its controls change the record through their callbacks
// (bound by name from the resource file); the file button opens a WAV file
// through the run time's file dialog with the exact log lines (the log box
// cleared first) and closes it without the dialog; during a run the sample
// rate shows and the file button and external-start switch are dimmed; the
// output thread's lines reach the log box through the panel's timer. The
// panel is written as PNGs for review.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "acq/run_control.h"
#include "app/shell.h"
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "output/generator.h"
#include "output/panels/output_panel.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "tests/support/panel_clicks.h"
#include "table/panels/panel_table_view.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tests/support/tvk_standin.h"
#include "tests/support/offscreen.h"
#include "tests/support/wav_file.h"
#include "ui/panels.h"

using namespace ostrel;

namespace {

constexpr int kFolt = 3;
// The main panel's handle for AppendToLog, which is a free function and cannot reach the fixture's
// members.
int g_main = 0;

void AppendToLog(std::string_view line) { uirt::AppendLine(g_main, ui::MAIN_LOG, line); }

// Runs the real panels against a scripted crate: SetUp loads the panels, describes the modules in
// crate_ and lets a table refresh build the channel records, and the tests then click cells and
// send control events. The program's state is global, so SetUp resets it before each test and
// TearDown takes out everything that points into the fixture.
class OutputPanelTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite; what differs from test to test is reset in
    // SetUp.
    static void SetUpTestSuite() { ostrel::test_support::InitOffscreenRunTime(); }
    void SetUp() override {
        uirt::Reset();
        // The callbacks must be registered before the panels are loaded, because loading binds
        // each control to its callback by name. Clearing first drops those of the previous test.
        ui::ClearCallbacks();
        RegisterAllCallbacks();
        // The resource file is looked up beside the test executable, so the build has to place it
        // there.
        const std::string uir = os::ExecutableDir() + "/Ostrel.uir";
        panels_.main_panel = ui::LoadPanel(uir, ui::MAIN_PANEL);
        values_ = ui::LoadPanel(uir, ui::VALUES_PANEL);
        panels_.output_panel = ui::LoadPanel(uir, ui::OUTPUT_PANEL);
        // A failed load gives a handle that is not positive. The fatal check then skips the test
        // body, but TearDown still runs and has to cope with a half-finished setup.
        ASSERT_GT(panels_.main_panel, 0) << uirt::LastError();
        ASSERT_GT(panels_.output_panel, 0) << uirt::LastError();
        out_ = panels_.output_panel;
        g_main = panels_.main_panel;
        uirt::SetVisible(out_, ui::OUTPUT_EXT_START, true);
        // Installed after g_main is set, as each logged line is appended to that panel's log box.
        InstallLogSink({&AppendToLog, nullptr});

        FerrunClear();
        ResetProgrammingState();
        ResetTableState();
        ResetEditingState();
        ResetRunControlState();
        ResetOutputState();
        tvk_standin::Reset();
        // Answers the calibration reads made during the table refresh, so it must be in place
        // before TableRefresh. The Folt gets offset 32768 and gain 3276.8 codes a volt; the
        // published gain is checked against this later.
        tvk_standin::script.cal = [](std::string_view call, int, const std::vector<double>&) {
            if (call == "Folt_ReadCC") return tvk_standin::Rec(32768.0f, 3276.8f, 0);
            // The other module gets offset -10 and gain 20/65536, so that code 32768 comes to -10
            // + 32768 * 20 / 65536 = 0.
            return tvk_standin::Rec(-10.0f, 20.0f / 65536, 0x80);
        };
        std::memset(&crate_, 0, sizeof crate_);
        crate_.module_kind[0] = TVK_KIND_ALVO;
        crate_.module_kind[kFolt] = TVK_KIND_FOLT;
        TheDriver().driver_handle = 7;
        // The table keeps a pointer to the fixture's own crate_, so nothing may read the table's
        // configuration after the fixture is gone.
        TheTable().configuration = &crate_;
        table_view_ = std::make_unique<PanelTableView>(panels_.main_panel, values_);
        editing_view_ = std::make_unique<PanelEditingView>(panels_);
        // Raw pointers are handed over here and below; the fixture keeps ownership of both views
        // through its unique_ptrs.
        InstallTableView(table_view_.get());
        TheEditing().view = editing_view_.get();
        InstallOutputPanels(panels_.main_panel, out_);
        RememberTableHeight();
        // Builds the channel records from crate_ and the scripted calibration. It also finds the
        // output module's slot and marks its channels as outputs, which the tests rely on without
        // setting it themselves.
        TableRefresh();
        uirt::ShowPanel(panels_.main_panel);
        // Lets the pending show and layout events run: ClickCell works from the positions of the
        // cells on the screen.
        uirt::ProcessEvents();

        // The process id in the name keeps test processes running at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("ostrel-output-panel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The hooks set by the tests capture local variables by reference, and these are gone once
        // the test body has returned.
        uirt::SetFileDialogHook({});
        UninstallOutputPanels();
        // Closes a WAV file that a test left open, before its directory is removed below.
        ResetOutputState();
        ResetRunControlState();
        ResetEditingState();
        // Takes the view out before the unique_ptr that owns it is destroyed with the fixture.
        InstallTableView(nullptr);
        ResetTableState();
        ResetProgrammingState();
        // The sink goes before the panels do, so that no late line is appended to a log box that
        // no longer exists.
        InstallLogSink({});
        uirt::Reset();
        std::error_code ec;
        // The error_code form does not throw, so a directory that is missing or cannot be removed
        // does not fail the test.
        std::filesystem::remove_all(dir_, ec);
    }

    // Finds the main panel's window by matching the object name with the run time's name for the
    // panel; null when there is no such window.
    QWidget* Top() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName().toStdString() == uirt::PanelName(panels_.main_panel)) return w;
        return nullptr;
    }

    // Clicks the middle of the table cell of (module, channel); returns the
    // click's main-panel position.
    uirt::Point ClickCell(int module, int channel) {
        QWidget* top = Top();
        auto* t = top ? top->findChild<QTableWidget*>("channelTable") : nullptr;
        if (!t) {
            ADD_FAILURE() << "no table";
            return {};
        }
        // Column first, then row. The loop does not compute the widget cell itself: it asks the
        // run time which table cell lies under the centre of each one and clicks the match, so the
        // run time's mapping from point to cell is tested as well.
        const uirt::Cell want{ChannelColumn(channel), ModuleRow(module)};
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c) {
                const QPoint centre = t->visualRect(t->model()->index(r, c)).center();
                // Two coordinate systems are in use: CellFromPoint and the returned position are
                // relative to the main window, while the mouse click takes the table viewport's
                // own coordinates.
                const QPoint p = t->viewport()->mapTo(top, centre);
                if (uirt::CellFromPoint(panels_.main_panel, ui::MAIN_TABLE, {p.x(), p.y()}) ==
                    want) {
                    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, centre);
                    return {p.x(), p.y()};
                }
            }
        // Not fatal: the test goes on with the point (0, 0), and its later checks may fail as a
        // consequence of this one.
        ADD_FAILURE() << "no cell for module " << module << " channel " << channel;
        return {};
    }

    // The user sets a control and commits it.
    void Commit(int control, double value) {
        // Setting the value and sending the commit are separate steps; the record is expected to
        // change on the commit.
        uirt::SetValue(out_, control, value);
        ASSERT_EQ(uirt::CallCtrlCallback(out_, control, uirt::kEventCommit), uirt::Status::kOk);
    }
    void Press(int control) {
        // A fatal failure in a helper leaves the helper but not the test that called it.
        ASSERT_EQ(uirt::CallCtrlCallback(out_, control, uirt::kEventCommit), uirt::Status::kOk);
    }

    // Reads the lines back from the log box itself, so the tests see what a user would see,
    // including when the box was cleared.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        for (int i = 0; i < uirt::LineCount(panels_.main_panel, ui::MAIN_LOG); ++i)
            lines.push_back(uirt::LineText(panels_.main_panel, ui::MAIN_LOG, i));
        return lines;
    }

    // Checks that the picture can be written, not what it shows; the PNG is there to be looked at.
    void Shot(const std::string& name) {
        std::filesystem::create_directories(OSTREL_SHOTS_DIR);
        EXPECT_EQ(uirt::SavePanelPng(out_, std::string(OSTREL_SHOTS_DIR) + "/" + name + ".png"),
                  uirt::Status::kOk);
    }

    EditingPanels panels_;
    int values_ = 0;
    int out_ = 0;
    TVK_Configuration crate_{};
    std::unique_ptr<PanelTableView> table_view_;
    std::unique_ptr<PanelEditingView> editing_view_;
    std::filesystem::path dir_;
};

TEST_F(OutputPanelTest, ClickOnADacCellOpensThePanelFilledBesideTheClick) {
    ASSERT_EQ(TheProgramming().output_module_slot.load(), kFolt);
    // The record is filled before the click, because the panel takes its values from it when it
    // opens.
    ChannelRecord& r = Channel(kFolt, 2);
    ASSERT_TRUE(r.flags & kFlagOutOn) << "the refresh made the channel an output";
    r.rate = 37.0;
    r.phys_coef[0] = 3.0;
    r.phys_coef[1] = 30.0;
    r.flags = WithOutMode(r.flags, 1);

    EXPECT_FALSE(uirt::IsPanelVisible(out_));
    const uirt::Point click = ClickCell(kFolt, 2);
    ASSERT_TRUE(uirt::IsPanelVisible(out_));
    EXPECT_EQ(TheOutput().output_channel, 2);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_TITLE), "wave:  DAC channel 2");
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE), "");
    EXPECT_EQ(uirt::GetInt(out_, ui::OUTPUT_WAVEFORM), 1);
    EXPECT_DOUBLE_EQ(uirt::GetDouble(out_, ui::OUTPUT_FREQ), 37.0);
    EXPECT_DOUBLE_EQ(uirt::GetDouble(out_, ui::OUTPUT_AMPL), 3.0);
    EXPECT_DOUBLE_EQ(uirt::GetDouble(out_, ui::OUTPUT_PHASE), 30.0);
    EXPECT_EQ(uirt::GetLabel(out_, ui::OUTPUT_FILE), "Play file");
    for (int id : {ui::OUTPUT_WAVEFORM, ui::OUTPUT_FREQ, ui::OUTPUT_AMPL, ui::OUTPUT_PHASE,
                   ui::OUTPUT_FILE, ui::OUTPUT_EXT_START})
        EXPECT_FALSE(uirt::IsDimmed(out_, id)) << id;
    // Left edge at the click (channels 0..2), the whole window, frame
    // included, under the clicked row: the row stays visible.
    const uirt::Rect main = uirt::PanelGeometry(panels_.main_panel);
    const uirt::Rect panel = uirt::PanelGeometry(out_);
    EXPECT_EQ(panel.left, main.left + click.x);
    // The click is at the centre of the cell, so a gap of at least 14 pixels keeps the window's
    // frame clear of the lower half of the row. The upper limit of 40 keeps the panel close to it.
    EXPECT_GE(uirt::PanelFrameGeometry(out_).top, main.top + click.y + 14);
    EXPECT_LE(uirt::PanelFrameGeometry(out_).top, main.top + click.y + 40);
    Shot("output_panel");

    // Channel 3 and up: 150 pixels further left.
    const uirt::Point click5 = ClickCell(kFolt, 5);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_TITLE), "wave:  DAC channel 5");
    // The horizontal position is that of the panel without its frame: a click at x = 500 puts it
    // 350 pixels from the main panel's left edge.
    EXPECT_EQ(uirt::PanelGeometry(out_).left, main.left + click5.x - 150);

    EXPECT_EQ(uirt::CallCtrlCallback(out_, ui::OUTPUT_DONE, uirt::kEventCommit), uirt::Status::kOk);
    EXPECT_FALSE(uirt::IsPanelVisible(out_));
}

TEST_F(OutputPanelTest, ControlsChangeTheOutputChannelOfTheOutputModule) {
    ClickCell(kFolt, 1);
    Commit(ui::OUTPUT_FREQ, 37.0);
    Commit(ui::OUTPUT_AMPL, 3.0);
    Commit(ui::OUTPUT_PHASE, -90.0);
    Commit(ui::OUTPUT_WAVEFORM, 1);
    // Sent from channel 1's panel, but stored in the module's channel 0, as the check on the flag
    // below shows.
    Commit(ui::OUTPUT_EXT_START, 1);
    Commit(ui::OUTPUT_CYCLE, 1);
    const ChannelRecord& r = Channel(kFolt, 1);
    EXPECT_EQ(r.rate, 37.0);
    EXPECT_EQ(r.phys_coef[0], 3.0);
    EXPECT_EQ(r.phys_coef[1], -90.0);
    EXPECT_EQ(OutMode(r.flags), 1);
    EXPECT_TRUE(Channel(kFolt, 0).flags & kFlagExtStart);
    EXPECT_EQ(TheOutput().wav_cycle.load(), 1);
    // The output thread's copy follows each change.
    const OutputSettings s = PublishedOutputSettings();
    EXPECT_EQ(s[1].rate, 37.0);
    EXPECT_EQ(s[1].amplitude, 3.0);
    EXPECT_EQ(s[1].phase, -90.0);
    EXPECT_EQ(s[1].mode, 1);
    // Comes from the scripted Folt calibration: the published copy carries the calibration along
    // with the wave's settings.
    EXPECT_EQ(s[1].gain, 3276.8f);
    // Channel 0 received the external-start flag, but the frequency set for channel 1 must not
    // reach it.
    EXPECT_EQ(Channel(kFolt, 0).rate, 0.0) << "channel 0 untouched";

    // Value changes without a commit change nothing.
    uirt::SetValue(out_, ui::OUTPUT_FREQ, 50.0);
    // The result is not checked; what counts is that the record still holds 37.0 although the
    // control shows 50.0.
    uirt::CallCtrlCallback(out_, ui::OUTPUT_FREQ, uirt::kEventValueChanged);
    EXPECT_EQ(r.rate, 37.0);
}

TEST_F(OutputPanelTest, FileButtonOpensAndClosesAWavFile) {
    const std::string wav = (dir_ / "tone.wav").string();
    ASSERT_TRUE(test_support::WriteWav(wav, {}, {1, 2, 3, 4}));
    int dialogs = 0;
    uirt::FileSelectRequest seen;
    std::string answer = wav;
    // Stands in for the file dialog: an empty answer acts as Cancel, any other is returned as the
    // chosen file. The request is copied so that its title and filters can be checked afterwards.
    uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
        ++dialogs;
        seen = r;
        if (answer.empty()) return uirt::kFileSelectCancel;
        path = answer;
        return uirt::kFileSelectExisting;
    });

    ClickCell(kFolt, 0);
    // A line that has to disappear: the log compared below holds the file's line alone, which
    // proves that the press cleared the box first.
    LogMessage("an older line");
    Press(ui::OUTPUT_FILE);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(seen.title, "File to play");
    EXPECT_EQ(seen.default_spec, "*.wav");
    EXPECT_EQ(seen.type_list, "*.wav");
    EXPECT_EQ(seen.default_dir, "");
    // Two channels at 48000 Hz are what WriteWav produces from a default WavSpec.
    EXPECT_EQ(Log(), (std::vector<std::string>{"File " + wav + ": channels: 2, rate: 48000 Hz"}));
    EXPECT_FALSE(uirt::IsPanelVisible(out_));

    // Opening the file closed the panel, so it has to be opened again to see how it shows the
    // file.
    ClickCell(kFolt, 0);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_TITLE), " DAC channel 0");
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE), "tone.wav: 48000 Hz");
    EXPECT_EQ(uirt::GetLabel(out_, ui::OUTPUT_FILE), "Close file");
    for (int id : {ui::OUTPUT_WAVEFORM, ui::OUTPUT_FREQ, ui::OUTPUT_AMPL, ui::OUTPUT_PHASE})
        EXPECT_TRUE(uirt::IsDimmed(out_, id)) << id;
    EXPECT_FALSE(uirt::IsDimmed(out_, ui::OUTPUT_FILE));
    Shot("output_panel_file");

    // With a file open the button closes it without the dialog.
    Press(ui::OUTPUT_FILE);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"File " + wav + " closed"}));
    EXPECT_FALSE(WavFileOpen());
    EXPECT_FALSE(uirt::IsPanelVisible(out_));

    // Cancel: the log box is cleared, the panel stays.
    ClickCell(kFolt, 0);
    answer.clear();
    Press(ui::OUTPUT_FILE);
    EXPECT_EQ(dialogs, 2);
    // The box is cleared before the dialog's answer is known, so even a cancelled press removes
    // the line about closing the file.
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(uirt::IsPanelVisible(out_));
    EXPECT_FALSE(WavFileOpen());

    // An unsupported file: logged, closed; the panel stays open and says
    // why, for another choice. Opened anew, it no longer does.
    const std::string bad = (dir_ / "bad.wav").string();
    test_support::WavSpec spec;
    spec.bits = 24;
    ASSERT_TRUE(test_support::WriteWav(bad, spec, {1, 2, 3}));
    answer = bad;
    Press(ui::OUTPUT_FILE);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         bad + ": unsupported wav format: 24-bit samples; 16-bit PCM is played"}));
    EXPECT_FALSE(WavFileOpen());
    EXPECT_TRUE(uirt::IsPanelVisible(out_));
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE),
              "bad.wav not played: unsupported wav format: 24-bit samples");
    EXPECT_EQ(uirt::GetLabel(out_, ui::OUTPUT_FILE), "Play file");
    // The reason for the refusal belongs to that one attempt; opening the panel again fills it
    // from the current state, in which no file is open.
    ClickCell(kFolt, 0);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE), "");

    // Escape closes the panel as Done does.
    ASSERT_TRUE(uirt::IsPanelVisible(out_));
    // Goes to the widget as a real key press, not through CallCtrlCallback, so the panel's own key
    // handling is tested.
    QTest::keyClick(test_support::PanelWidget(out_), Qt::Key_Escape);
    EXPECT_FALSE(uirt::IsPanelVisible(out_));
}

TEST_F(OutputPanelTest, DuringARun) {
    Channel(kFolt, 8).rate = 12500.0;
    // Only the state is set: no output is started, so record 8 keeps the rate given above.
    TheRun().run_state.store(kRunRunning);
    ClickCell(kFolt, 4);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE), "Sample rate  12500.00 Hz");
    EXPECT_TRUE(uirt::IsDimmed(out_, ui::OUTPUT_FILE));
    EXPECT_TRUE(uirt::IsDimmed(out_, ui::OUTPUT_EXT_START));
    EXPECT_FALSE(uirt::IsDimmed(out_, ui::OUTPUT_FREQ)) << "waves can change while they play";
    EXPECT_EQ(uirt::GetInt(out_, ui::OUTPUT_EXT_START), 0);
    Shot("output_panel_running");

    TheRun().ext_start_all = 1;
    // Clicked again so that the panel is filled anew with the changed ext_start_all.
    ClickCell(kFolt, 4);
    EXPECT_EQ(uirt::GetInt(out_, ui::OUTPUT_EXT_START), 1);
    TheRun().run_state.store(kRunIdle);
}

// The text under the title wraps in its label, which holds it whole: the
// full reason a file was refused, and during a run the rate with the file
// played on a line of its own.
TEST_F(OutputPanelTest, TheFileLineShowsTheWholeReasonAndTheFileDuringARun) {
    QLabel* line = test_support::PanelWidget(out_)->findChild<QLabel*>("sampleRate");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->wordWrap());
    // Every line the wrapped text takes is inside the label, and no word is
    // wider than it.
    auto shown_whole = [&] {
        uirt::ProcessEvents();
        const std::string text = line->text().toStdString();
        const int needed = line->heightForWidth(line->width());
        EXPECT_GT(needed, 0) << text;
        EXPECT_LE(needed, line->height()) << text;
        const QFontMetrics metrics(line->font());
        for (const QString& word : line->text().split(QRegularExpression("\\s+")))
            EXPECT_LE(metrics.horizontalAdvance(word), line->width()) << word.toStdString();
    };
    // Long and without a space, so that the name counts as a single word in the width check.
    const std::string name = "calibration-sweep-left-channel.wav";
    const std::string path = (dir_ / name).string();
    std::string answer = path;
    uirt::SetFileDialogHook([&](const uirt::FileSelectRequest&, std::string& chosen) {
        chosen = answer;
        return uirt::kFileSelectExisting;
    });

    struct Refusal {
        test_support::WavSpec spec;
        long cut_at;  // bytes kept; -1 for the whole file
        std::string reason;
    };
    // All but `whole` are refused for what their header says. `whole` has a valid default header
    // and is spoiled by cutting the file: in a plain WAV file the 16 bytes of format data start at
    // byte 20, so keeping 30 bytes leaves 10 of them.
    test_support::WavSpec eight, none, whole;
    eight.bits = 8;
    none.channels = 0;
    test_support::WavSpec wide;
    wide.bits = 24;
    const Refusal refusals[] = {
        {wide, -1, "24-bit samples"},
        {eight, -1, "8-bit samples"},
        {none, -1, "0 channels"},
        {whole, 30, "format chunk cut short by the end of the file"},
    };
    // One click serves all the refusals, since a refused file leaves the panel open.
    ClickCell(kFolt, 0);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.reason);
        ASSERT_TRUE(test_support::WriteWav(path, r.spec, {1, 2, 3}));
        if (r.cut_at >= 0) {
            ASSERT_EQ(::truncate(path.c_str(), r.cut_at), 0);
        }
        Press(ui::OUTPUT_FILE);
        // Fatal, because with a file open the next press would close it instead of trying the next
        // one.
        ASSERT_FALSE(WavFileOpen());
        EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE),
                  name + " not played: unsupported wav format: " + r.reason);
        shown_whole();
    }

    // A file that plays, then a run: the rate line, and the file under it.
    ASSERT_TRUE(test_support::WriteWav(path, {}, {1, 2, 3, 4}));
    Press(ui::OUTPUT_FILE);
    ASSERT_TRUE(WavFileOpen());
    Channel(kFolt, 8).rate = 12500.0;
    TheRun().run_state.store(kRunRunning);
    // The panel closed when the file was opened; this click opens it with both the run and the
    // file in place.
    ClickCell(kFolt, 0);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE),
              "Sample rate  12500.00 Hz\n" + name + ": 48000 Hz");
    shown_whole();
    TheOutput().run.resampling = true;
    ClickCell(kFolt, 0);
    EXPECT_EQ(uirt::GetText(out_, ui::OUTPUT_SAMPLE_RATE),
              "Sample rate  12500.00 Hz\n" + name + ": 48000 Hz, resampled");
    shown_whole();
    Shot("output_panel_running_file");
    TheRun().run_state.store(kRunIdle);
    CloseWavFile();
}

TEST_F(OutputPanelTest, OutputThreadLinesReachTheLogBoxAtTheNextPanelTimerTick) {
    PostOutputLog("ERROR: cannot read %s: %s; playback ended.", "x.wav", "Input/output error");
    EXPECT_TRUE(Log().empty());
    // The tick is sent by hand instead of waiting for the timer. No events are processed before
    // it, so the empty log above shows that posting by itself writes nothing to the box.
    ASSERT_EQ(uirt::CallCtrlCallback(out_, ui::OUTPUT_LOG_TIMER, uirt::kEventTimerTick),
              uirt::Status::kOk);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "ERROR: cannot read x.wav: Input/output error; playback ended."}));
    // The tick sent by hand would work with a stopped timer too, so this checks separately that
    // the real one is enabled.
    EXPECT_TRUE(uirt::IsTimerEnabled(out_, ui::OUTPUT_LOG_TIMER));
}

}  // namespace
