// Pins the start-up and shutdown of the application shell, run in process on
// the offscreen platform with the real data server: the titles and settings
// names with and without a crate, the table refreshed only with a crate, the
// log box (LogMessage appends, CheckErr shows), the panels moved 40 pixels
// per unit, the value grid, CallForget with and without a settings file,
// and a failed settings save reported on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "app/session.h"
#include "app/shell.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "table/table_state.h"
#include "tests/app/in_process_app.h"
#include "ui/panels.h"

using namespace ostrel;
using namespace app_test;

namespace {

class Shell : public InProcessApp {};

TEST_F(Shell, WithTheCrateTheTableIsRefreshedAndTheSettingsSavedAtQuit) {
    int server = 0;
    const int rc = RunMain({}, [&] {
        const int p = g_app.main_panel;
        EXPECT_EQ(uirt::PanelTitle(p), "Ostrel v3.17        Ferrun FR17-4410");
        EXPECT_EQ(g_app.settings_name, "Ostrel-FR17-4410.ini");
        EXPECT_EQ(g_app.settings_loaded, 0);
        EXPECT_NE(TheDriver().driver_handle, 0);
        EXPECT_TRUE(uirt::IsPanelVisible(p));
        EXPECT_FALSE(uirt::IsDimmed(p, ui::MAIN_GO));
        EXPECT_FALSE(uirt::IsDimmed(p, ui::MAIN_LOWER_LIMIT));
        EXPECT_EQ(uirt::GetInt(p, ui::MAIN_UPPER_LIMIT), 1);
        EXPECT_TRUE(uirt::IsVisible(p, ui::MAIN_DUNEL_16BIT));  // slot 2 holds a Dunel
        EXPECT_TRUE(uirt::IsVisible(g_app.output_panel, ui::OUTPUT_EXT_START));
        // Alvo in slot 0 shows its range end, the Folt in slot 3 "DAC".
        EXPECT_EQ(uirt::CellText(p, ui::MAIN_TABLE, {2, 9}), " 10.00 V");
        EXPECT_EQ(uirt::CellText(p, ui::MAIN_TABLE, {2, 6}), "DAC");
        EXPECT_EQ(LogLines(), std::vector<std::string>{});
        // A driver error shows the log box and lands in it.
        uirt::SetVisible(p, ui::MAIN_LOG, false);
        TVK_Alvo_ReadCC(TheDriver().driver_handle, 3, 0, &TheTable().cal_scratch[0]);
        CheckErr();
        EXPECT_TRUE(uirt::IsVisible(p, ui::MAIN_LOG));
        EXPECT_EQ(LogLines().size(), 1u);
        LogMessage("line %d", 2);
        EXPECT_TRUE(Logged("line 2"));
        server = g_app.server_handle;
        Close();
    });
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(fs::exists("Ostrel-FR17-4410.ini"));
    EXPECT_EQ(fs::file_size("Ostrel-FR17-4410.ini"), kSettingsFileBytes);
    EXPECT_TRUE(os::ExecutableHasEnded(server));
    EXPECT_EQ(g_app.main_panel, 0);  // panels discarded
}

TEST_F(Shell, WithoutACrateTheLoopRunsAndOstrelIniIsSaved) {
    // A crate description the data server refuses: it stops at once.
    std::ofstream("ferrun-u0.json") << "{ not json";
    const int rc = RunMain({}, [&] {
        const int p = g_app.main_panel;
        EXPECT_EQ(TheDriver().driver_handle, 0);
        EXPECT_EQ(uirt::PanelTitle(p), "Ostrel v3.17");
        EXPECT_EQ(g_app.settings_name, "Ostrel.ini");
        EXPECT_TRUE(Logged("ERROR: Ferrun not found."));
        EXPECT_FALSE(Logged("ERROR: cannot start data server."));  // it did start
        // No refresh: the channel cells stay empty, Go stays dimmed.
        for (int row = 2; row <= 9; ++row)
            EXPECT_EQ(uirt::CellText(p, ui::MAIN_TABLE, {2, row}), "");
        EXPECT_TRUE(uirt::IsDimmed(p, ui::MAIN_GO));
        Close();
    });
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(fs::exists("Ostrel.ini"));
    EXPECT_EQ(fs::file_size("Ostrel.ini"), kSettingsFileBytes);
}

TEST_F(Shell, UnitThreeMovesEveryPanel120PixelsAndAttachesToUnitThree) {
    ui::ClearCallbacks();
    RegisterAllCallbacks();
    ASSERT_TRUE(LoadPanels(os::ExecutableDir() + "/Ostrel.uir"));
    std::vector<uirt::Rect> designed;
    for (const PanelSlot* s = kPanelList; s->resource_id != 0; ++s)
        designed.push_back(uirt::PanelGeometry(g_app.*(s->handle)));
    uirt::Reset();
    ui::ClearCallbacks();

    const int rc = RunMain({"-u3", "--side-by-side"}, [&] {
        EXPECT_EQ(g_app.unit_number, 3);
        EXPECT_NE(TheDriver().driver_handle, 0);
        EXPECT_TRUE(fs::exists(run_.path / "ferrun-u3.sock"));
        int i = 0;
        for (const PanelSlot* s = kPanelList; s->resource_id != 0; ++s, ++i) {
            SCOPED_TRACE(s->resource_id);
            const int panel = g_app.*(s->handle);
            if (panel == g_app.main_panel) continue;
            const uirt::Rect g = uirt::PanelGeometry(panel);
            EXPECT_EQ(g.left, designed[i].left + 120);
            EXPECT_EQ(g.top, designed[i].top + 120);
        }
        // The main window, as large as the 1280 x 800 screen, keeps its
        // frame's top left corner 120 pixels into the screen (the other
        // units' title bars stay in view) and overhangs the right and bottom
        // edges rather than being pushed back onto unit 0's place.
        const uirt::Rect area = uirt::ScreenArea(g_app.main_panel);
        const uirt::Rect f = uirt::PanelFrameGeometry(g_app.main_panel);
        EXPECT_EQ(f.left, area.left + 120);
        EXPECT_EQ(f.top, area.top + 120);
        EXPECT_GT(f.top + f.height, area.top + area.height);
        Close();
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(Shell, SettingsRepairsAndSkippedCoefficientRecordsAreLogged) {
    ConfigState saved{};
    FerrunClear();
    Channel(5, 3).range = 99;           // beyond its ranges
    Channel(6, 9).phys_coef_count = 3;  // cleared before the import
    std::memcpy(static_cast<void*>(&saved), &TheConfig(), sizeof saved);
    ASSERT_EQ(SaveSettingsFile("Ostrel-FR17-4410.ini", saved), "");
    std::memset(static_cast<void*>(&TheConfig()), 0, sizeof TheConfig());
    std::ofstream("Coeff-FR17-4410.txt") << "6 10 2 0.5 2.0 -5 5 16;\n9 0 2 0 1 0 1 16;\n";

    const int rc = RunMain({}, [&] {
        EXPECT_EQ(g_app.settings_loaded, 1);
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("range"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("Coeff-FR17-4410.txt"), std::string::npos) << lines[1];
        EXPECT_EQ(Channel(5, 3).range, 0);
        EXPECT_EQ(Channel(6, 9).phys_coef_count, 0);
        EXPECT_EQ(Channel(6, 10).phys_coef_count, 2);
        EXPECT_EQ(Channel(6, 10).phys_unit, 16);
        Close();
    });
    EXPECT_EQ(rc, 0);
}

// A settings file that is no settings image is refused with a line naming
// it and why; the program goes on with the defaults, and the file is kept
// aside as it was, so the save at quit does not overwrite it unseen.
TEST_F(Shell, ABadSettingsFileIsKeptAsideAndTheDefaultsAreUsed) {
    std::vector<char> junk(kSettingsFileBytes);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 7919 >> 3);
    std::ofstream("Ostrel-FR17-4410.ini", std::ios::binary)
        .write(junk.data(), static_cast<std::streamsize>(junk.size()));
    const int rc = RunMain({}, [&] {
        EXPECT_EQ(g_app.settings_loaded, 0);
        bool told = false;
        for (const std::string& l : LogLines())
            told |= l.find("Ostrel-FR17-4410.ini is not a settings file: ") != std::string::npos &&
                    l.find("it is kept as Ostrel-FR17-4410.ini.bad") != std::string::npos;
        EXPECT_TRUE(told) << testing::PrintToString(LogLines());
        Close();
    });
    EXPECT_EQ(rc, 0);
    std::ifstream in("Ostrel-FR17-4410.ini.bad", std::ios::binary);
    const std::vector<char> kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(kept == junk);
    // The save at quit wrote a settings image of its own.
    auto state = std::make_unique<ConfigState>();
    const SettingsLoad reread = LoadSettingsFile("Ostrel-FR17-4410.ini", *state);
    EXPECT_TRUE(reread.loaded) << reread.error;
}

TEST_F(Shell, ForgetDeletesALoadedSettingsFileAndSavesNone) {
    // The file as a previous run left it.
    ConfigState saved{};
    FerrunClear();
    std::memcpy(static_cast<void*>(&saved), &TheConfig(), sizeof saved);
    ASSERT_EQ(SaveSettingsFile("Ostrel-FR17-4410.ini", saved), "");
    std::memset(static_cast<void*>(&TheConfig()), 0, sizeof TheConfig());
    // And the files kept beside it.
    const char* const beside[] = {"Ostrel-FR17-4410-trigger.ini", "Ostrel-FR17-4410-lab.ini"};
    std::ofstream("Ostrel-FR17-4410-trigger.ini") << "on = 1\n";
    std::ofstream("Ostrel-FR17-4410-lab.ini") << "limit m0c1 = - 1\n";

    std::vector<uirt::QuestionRequest> asked;
    int answer = 1;  // Cancel first
    uirt::SetQuestionHook([&](const uirt::QuestionRequest& q) {
        asked.push_back(q);
        return answer;
    });
    const int rc = RunMain({}, [&] {
        EXPECT_EQ(g_app.settings_loaded, 1);
        // Asked first: cancelled, nothing is deleted.
        uirt::CallCtrlCallback(g_app.main_panel, ui::MAIN_FORGET, uirt::kEventCommit);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].text.find("Ostrel-FR17-4410.ini"), std::string::npos) << asked[0].text;
        EXPECT_NE(asked[0].text.find("Ostrel-FR17-4410-scope.ini"), std::string::npos);
        for (const char* f : beside) {
            EXPECT_NE(asked[0].text.find(f), std::string::npos) << asked[0].text;
            EXPECT_TRUE(fs::exists(f)) << f;
        }
        EXPECT_EQ(asked[0].escape_button, 1);  // Escape cancels
        EXPECT_EQ(g_app.forget_settings, 0);
        EXPECT_TRUE(fs::exists("Ostrel-FR17-4410.ini"));
        answer = 0;
        uirt::CallCtrlCallback(g_app.main_panel, ui::MAIN_FORGET, uirt::kEventCommit);
        EXPECT_EQ(g_app.forget_settings, 1);
        EXPECT_FALSE(fs::exists("Ostrel-FR17-4410.ini"));
        for (const char* f : beside) EXPECT_FALSE(fs::exists(f)) << f;
        // A second press does nothing.
        std::ofstream("Ostrel-FR17-4410.ini") << "x";
        uirt::CallCtrlCallback(g_app.main_panel, ui::MAIN_FORGET, uirt::kEventCommit);
        EXPECT_TRUE(fs::exists("Ostrel-FR17-4410.ini"));
        fs::remove("Ostrel-FR17-4410.ini");
    });
    uirt::SetQuestionHook({});
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists("Ostrel-FR17-4410.ini"));
}

TEST_F(Shell, ForgetWithoutASettingsFileDeletesNothingAndSavesNone) {
    std::ofstream("Ostrel.ini") << "another crate's file";
    uirt::SetQuestionHook([](const uirt::QuestionRequest&) { return 0; });
    const int rc = RunMain({}, [&] {
        EXPECT_EQ(g_app.settings_loaded, 0);
        uirt::CallCtrlCallback(g_app.main_panel, ui::MAIN_FORGET, uirt::kEventCommit);
    });
    uirt::SetQuestionHook({});
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists("Ostrel-FR17-4410.ini"));
    EXPECT_EQ(ReadFile("Ostrel.ini"), "another crate's file");
}

TEST_F(Shell, AFailedSaveIsReportedWithTheFileNameAndKeepsTheOldFile) {
    fs::create_directory("Ostrel.ini");  // cannot be replaced by a file
    g_app.settings_name = "Ostrel.ini";
    // Asked before the window goes: try again (still failing), another
    // file (cancelled, then chosen), or quit without saving.
    std::vector<uirt::QuestionRequest> asked;
    std::vector<int> answers = {0, 1, 1, 2};
    uirt::SetQuestionHook([&](const uirt::QuestionRequest& q) {
        asked.push_back(q);
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    });
    int file_asks = 0;
    uirt::SetFileDialogHook([&](const uirt::FileSelectRequest&, std::string& path) {
        if (++file_asks == 1) return uirt::kFileSelectCancel;
        path = "Elsewhere.ini";
        return uirt::kFileSelectNew;
    });
    testing::internal::CaptureStderr();
    Quit();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not saved to Ostrel.ini"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory("Ostrel.ini"));
    // Two failures on Ostrel.ini, one more after the cancelled choice; the
    // chosen file then takes both.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[0].text.find("not saved to Ostrel.ini"), std::string::npos) << asked[0].text;
    EXPECT_EQ(asked[0].buttons.size(), 3u);
    EXPECT_EQ(asked[0].escape_button, 0);  // Escape tries again, never drops the settings
    EXPECT_EQ(fs::file_size("Elsewhere.ini"), kSettingsFileBytes);
    EXPECT_TRUE(fs::exists("Elsewhere-scope.ini"));
    EXPECT_EQ(g_app.exit_status, 0);

    // Quit without saving: the status says so.
    answers = {2};
    asked.clear();
    Quit();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(g_app.exit_status, kExitSettingsNotSaved);
    g_app.exit_status = 0;
    uirt::SetQuestionHook({});
    uirt::SetFileDialogHook({});

    g_app.settings_name = "Ostrel-A.ini";
    std::ofstream("Ostrel-A.ini") << "old";
    g_app.forget_settings = 1;
    Quit();
    EXPECT_EQ(ReadFile("Ostrel-A.ini"), "old");
    g_app.forget_settings = 0;
    Quit();
    EXPECT_EQ(fs::file_size("Ostrel-A.ini"), kSettingsFileBytes);
}

TEST_F(Shell, ValueGridIsBuiltFromThePrototype) {
    ui::ClearCallbacks();
    RegisterAllCallbacks();
    ASSERT_TRUE(LoadPanels(os::ExecutableDir() + "/Ostrel.uir"));
    const int p = g_app.values_panel;
    BuildValueGrid(p);
    std::set<int> ids;
    for (int m = 0; m < kModules; ++m) {
        for (int c = 0; c < kChannels; ++c) {
            const int id = g_app.value_label[m][c];
            ASSERT_GT(id, 0);
            ids.insert(id);
            // Labels are 96 x 17 with a one-pixel gap, hence steps of 97 and 18. Module 1, channel
            // 2 lies at left 24 + 97 = 121, top 19 + 36 = 55. The origin is one pixel past the
            // prototype's edges: 1 + 22 + 1 = 24 and 1 + 17 + 1 = 19.
            EXPECT_EQ(uirt::CtrlGeometry(p, id), (uirt::Rect{24 + 97 * m, 19 + 18 * c, 96, 17}));
            EXPECT_EQ(uirt::GetText(p, id), "");
        }
    }
    // A set drops duplicates, so 256 entries prove that each of the 8 x 32 cells has a label of
    // its own.
    EXPECT_EQ(ids.size(), 256u);
    // The prototype keeps its own text and place, while the labels made from it start out blank.
    EXPECT_EQ(uirt::GetText(p, ui::VALUES_PROTO), "Ch.");
    EXPECT_EQ(uirt::CtrlGeometry(p, ui::VALUES_PROTO), (uirt::Rect{1, 1, 22, 17}));
}

// A session holds all of it: a second session starts at program start
// (the stream's accumulators and read position, the recording, the run
// control's memory of the data server's words) and leaves the one bound
// before it as it was; when it ends it closes its open recording whole, with
// its samples, and the one before is bound again.
TEST(Session, EachHoldsItsOwnStateAndLetsGoOfItWhenItEnds) {
    Session* const outer = BoundSession();
    ASSERT_NE(outer, nullptr);
    const std::int32_t outer_count = TheStream().acc[2][3].count;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ostrel-session-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string name;
    {
        ScopedSession inner;
        EXPECT_EQ(BoundSession(), &*inner);
        TheStream().acc[2][3].count = outer_count + 7;
        TheStream().read_index = 64;
        TheRun().words_last_tick = 1234;
        auto cfg = std::make_unique<ConfigState>();
        FerrunClear(*cfg);
        ASSERT_TRUE(
            OpenRecording(TheRecording(), *cfg, true, "SN", {2024, 1, 2, 3, 4, 5}, dir.string()).ok);
        name = TheRecording().recording_name;
        FileResult e;
        ASSERT_TRUE(RecordSample(TheRecording(), MakeTag(0, 1), 42, e));
        EXPECT_EQ(outer->acq.stream.acc[2][3].count, outer_count);
        EXPECT_EQ(outer->acq.recording.recording_file, -1);

        ScopedSession fresh;
        EXPECT_EQ(TheStream().acc[2][3].count, 0);
        EXPECT_EQ(TheStream().acc[2][3].total, 0.0);
        EXPECT_EQ(TheStream().read_index, 0u);
        EXPECT_EQ(TheStream().lost_samples, 0u);
        EXPECT_EQ(TheRun().words_last_tick, 0u);
        EXPECT_EQ(TheRecording().recording_file, -1);
        EXPECT_FALSE(TheRecording().writer);
        EXPECT_EQ(TheRecording().record_fill, 0);
        EXPECT_EQ(TheTable().visible_channel_count, 16);
        EXPECT_EQ(Scope().AllocateSlot(), 0);  // the inert port: no oscilloscope installed
    }
    EXPECT_EQ(BoundSession(), outer);
    EXPECT_EQ(TheStream().acc[2][3].count, outer_count);
    // The open file was closed whole, with its sample.
    EXPECT_EQ(std::filesystem::file_size(name), kRecordingDataOffset + kTaggedSampleBytes);
    std::filesystem::remove_all(dir);
}

TEST(ShellCommandLines, ServerAndInstances) {
    EXPECT_EQ(ServerCommandLine("/opt/o", 2, 4711),
              (std::vector<std::string>{"/opt/o/ferrun_ds", "-p3", "-u2", "--owner=4711"}));
    using Lines = std::vector<std::vector<std::string>>;
    // The copies of -m are told that they run side by side.
    EXPECT_EQ(InstanceCommandLines("./ost rel", 4),
              (Lines{{"./ost rel", "-u1", "--side-by-side"},
                     {"./ost rel", "-u2", "--side-by-side"},
                     {"./ost rel", "-u3", "--side-by-side"}}));
    EXPECT_EQ(InstanceCommandLines("ostrel", 3),
              (Lines{{"ostrel", "-u1", "--side-by-side"}, {"ostrel", "-u2", "--side-by-side"}}));
    EXPECT_EQ(InstanceCommandLines("ostrel", 1), Lines{});
    EXPECT_EQ(InstanceCommandLines("ostrel", 0), Lines{});
}

}  // namespace
