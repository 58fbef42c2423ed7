// Recording on a trigger in the application, on the simulated default
// crate, as a user sets it up: the Alvo's channel 0 (a 50 Hz sine of 5 V)
// on and recorded at 10 kHz; "On trigger…" chooses it, rising through
// 0 V, 0.2 s before and 0.5 s after; Go, then Record: the run panel says
// it is armed, one file comes with its crossing at 0.2 s (within a sample
// period) and 0.7 s of samples, the switch goes off by itself and the
// panel says what was made; the mode is kept for the next start, and comes
// back then.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/triggered_recording.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "platform/uirt/uirt.h"
#include "tests/app/in_process_app.h"
#include "tests/support/dump_run.h"
#include "tests/support/step_script.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr double kRate = 10000.0;

using TriggeredEndToEnd = app_test::InProcessApp;

TEST_F(TriggeredEndToEnd, OneFileAroundTheFirstRisingCrossing) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        ChannelRecord& r = prepared.table[0][0];
        r.flags |= kFlagOn;
        r.record = 1;
        r.rate = kRate;
        r.range = 0;
        r.conversion = 1;
        for (int m = 1; m < kModules; ++m) prepared.table[m][0].passive = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }
    const int& p = g_app.main_panel;
    const int& t = g_app.trigger_panel;
    std::string label, channel, final_status;
    std::set<std::string> statuses;
    bool switch_off = false;
    test_support::TestSteps script;
    script
        .Do("set the trigger up",
            [&] {
                uirt::CallCtrlCallback(p, ui::MAIN_TRIGGER, uirt::kEventCommit);
                EXPECT_TRUE(uirt::IsPanelVisible(t));
                ASSERT_GE(uirt::ItemCount(t, ui::TRIGGER_CHANNEL), 1);
                channel = uirt::ItemLabel(t, ui::TRIGGER_CHANNEL, 0);
                uirt::SetValue(t, ui::TRIGGER_MODE, 1);
                uirt::SetCurrentIndex(t, ui::TRIGGER_CHANNEL, 0);
                uirt::SetValue(t, ui::TRIGGER_EDGE, 0);
                uirt::SetValue(t, ui::TRIGGER_LEVEL, 0.0);
                uirt::SetValue(t, ui::TRIGGER_PRE, 0.2);
                uirt::SetValue(t, ui::TRIGGER_POST, 0.5);
                uirt::CallCtrlCallback(t, ui::TRIGGER_POST, uirt::kEventCommit);
                uirt::CallCtrlCallback(t, ui::TRIGGER_CLOSE, uirt::kEventCommit);
                label = uirt::GetLabel(p, ui::MAIN_RECORD);
            })
        .Do("press Go", [&] { uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit); })
        .After("switch recording on", 0.3,
               [&] {
                   uirt::SetValue(p, ui::MAIN_RECORD, 1);
                   uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
                   statuses.insert(uirt::GetText(p, ui::MAIN_RECORDING));
               })
        .Until(
            "wait for the file", 20,
            [&] {
                statuses.insert(uirt::GetText(p, ui::MAIN_RECORDING));
                return !TheTriggerMode().active && uirt::GetInt(p, ui::MAIN_RECORD) == 0;
            },
            [&] { return "the panel says " + uirt::GetText(p, ui::MAIN_RECORDING); },
            [&] {
                switch_off = uirt::GetInt(p, ui::MAIN_RECORD) == 0;
                final_status = uirt::GetText(p, ui::MAIN_RECORDING);
            })
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    EXPECT_EQ(OstrelMain(1, argv), 0);
    ASSERT_TRUE(script.finished());

    EXPECT_EQ(channel, "m0c0");
    EXPECT_EQ(label, "Record on trigger");
    EXPECT_TRUE(switch_off);
    // Armed at the switch, then the file's name while it was written, and
    // what was made at the end.
    EXPECT_TRUE(statuses.count("Trigger: armed") == 1) << *statuses.begin();
    EXPECT_EQ(final_status, "Trigger: 1 file recorded");
    std::vector<std::filesystem::path> bins;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    ASSERT_EQ(bins.size(), 1u);
    const auto trigger = ReadTriggerSidecar(bins[0].string());
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->channel, "m0c0");
    EXPECT_NEAR(trigger->crossing_time, 0.2, 1 / kRate * 1.5);
    const test_support::DumpOut dump = test_support::RunDump({"--csv", bins[0].string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const test_support::CsvChannels csv = test_support::CsvByChannel(dump.out);
    const double rate = 1 / (csv.channels.at("m0c0").time[1] - csv.channels.at("m0c0").time[0]);
    EXPECT_NEAR(static_cast<double>(csv.channels.at("m0c0").time.size()), 0.7 * rate, 1.0);
    // The mode is kept beside the settings file for the next start.
    std::ifstream in("Ostrel-FR17-4410-trigger.ini");
    std::stringstream kept;
    kept << in.rdbuf();
    TriggerModeState back;
    ASSERT_TRUE(ParseTriggerSettings(kept.str(), &back)) << kept.str();
    EXPECT_TRUE(back.on);
    EXPECT_EQ(back.spec.logical, 0);
    EXPECT_EQ(back.spec.edge, TriggerEdge::kRising);
    EXPECT_EQ(back.spec.level, 0.0);
    EXPECT_EQ(back.spec.pre, 0.2);
    EXPECT_EQ(back.spec.post, 0.5);
    EXPECT_EQ(back.spec.count, 1);
}

// The mode kept at the last run comes back at the start: the Record switch
// says so and the trigger panel opens with it.
TEST_F(TriggeredEndToEnd, TheModeKeptComesBackAtTheStart) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        ChannelRecord& r = prepared.table[0][2];
        r.flags |= kFlagOn;
        r.rate = 1000;
        r.record = 1;
        r.conversion = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
        std::ofstream kept("Ostrel-FR17-4410-trigger.ini");
        kept << "on = 1\ntrigger = m0c2:falling:0.5\npre = 0.25\npost = 2\nrepeat = 1\n";
    }
    const int& p = g_app.main_panel;
    const int& t = g_app.trigger_panel;
    std::string label, channel;
    int mode = -1, edge = -1, repeat = -1;
    double level = 0, pre = 0, post = 0;
    test_support::TestSteps script;
    script
        .Do("open the trigger panel",
            [&] {
                label = uirt::GetLabel(p, ui::MAIN_RECORD);
                uirt::CallCtrlCallback(p, ui::MAIN_TRIGGER, uirt::kEventCommit);
                mode = uirt::GetInt(t, ui::TRIGGER_MODE);
                channel = uirt::ItemLabel(t, ui::TRIGGER_CHANNEL, uirt::CurrentIndex(t, ui::TRIGGER_CHANNEL));
                edge = uirt::GetInt(t, ui::TRIGGER_EDGE);
                level = uirt::GetDouble(t, ui::TRIGGER_LEVEL);
                pre = uirt::GetDouble(t, ui::TRIGGER_PRE);
                post = uirt::GetDouble(t, ui::TRIGGER_POST);
                repeat = uirt::GetInt(t, ui::TRIGGER_REPEAT);
            })
        .Finally("close", [&] { Close(); });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    EXPECT_EQ(OstrelMain(1, argv), 0);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(label, "Record on trigger");
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(channel, "m0c2");
    EXPECT_EQ(edge, static_cast<int>(TriggerEdge::kFalling));
    EXPECT_EQ(level, 0.5);
    EXPECT_EQ(pre, 0.25);
    EXPECT_EQ(post, 2.0);
    EXPECT_EQ(repeat, 1);
}

}  // namespace
}  // namespace ostrel
