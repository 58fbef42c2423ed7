// The lab in the application, on the simulated default crate.
//
// Channel limits: the
// crate's lab settings (beside its settings file) give Alvo channel 1, which
// the crate description holds at 1.25 V, a high limit of 1.2 V, and channel
// 2 (the 2 Hz square from -1.5 V to 2.5 V) limits it never leaves. During a
// run the first is said in the status line as a warning and its cell is
// marked; the second's cell keeps its colours; a line of the file that
// names no channel of the crate is left out with the reason in the log.
// Then the limits set as a user sets them: the channel's "Limits…" in its
// settings tree, the limits panel, OK; the lab settings file holds them
// at once, and the run marks the channel.
//
// The broker set on its panel (the main window's "Broker…"): an address
// that is none is refused on the panel, a good one is kept in the lab
// settings file and published to at once: a subscriber of a real broker
// (mosquitto, skipped without it) sees the birth, the data of the run with
// the crate description's 1.25 V of Alvo channel 1, "online", and
// "offline" once the application ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "platform/uirt/uirt.h"
#include "table/table_view.h"
#include "tests/app/in_process_app.h"
#include "tests/e2e/broker.h"
#include "tests/e2e/e2e_ui.h"
#include "tests/support/panel_clicks.h"
#include "tests/support/step_script.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using LabInTheApplication = app_test::InProcessApp;

// Alvo channels 1 (1.25 V) and 2 (the 2 Hz square) on at 1 kHz, calibrated.
void PrepareTwoChannels() {
    static ConfigState prepared;
    FerrunClear(prepared);
    for (int c : {1, 2}) {
        ChannelRecord& r = prepared.table[0][c];
        r.flags |= kFlagOn;
        r.rate = 1000;
        r.range = 0;
        r.conversion = 1;
    }
    for (int m = 1; m < kModules; ++m) prepared.table[m][0].passive = 1;
    ASSERT_EQ(SaveSettingsFile("Ostrel-FR17-4410.ini", prepared), "");
}

TEST_F(LabInTheApplication, AChannelAboveItsHighLimitIsSaidAndItsCellMarked) {
    PrepareTwoChannels();
    {
        std::ofstream lab("Ostrel-FR17-4410-lab.ini");
        lab << "limit m0c1 = - 1.2\nlimit m0c2 = -10 10\nlimit m9c1 = 0 1\n";
    }
    const int& p = g_app.main_panel;
    std::string status, log;
    int marked = -1, other = -1, other_before = -1, marked_text = -1;
    test_support::TestSteps script;
    script
        .Do("press Go",
            [&] {
                other_before = uirt::CellBackground(p, ui::MAIN_TABLE, {ChannelColumn(2), ModuleRow(0)});
                log = uirt::GetText(p, ui::MAIN_LOG);  // the live values cover it during the run
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            })
        .Until(
            "wait for the limit", 20,
            [&] { return uirt::GetText(p, ui::MAIN_STATUS).find("WARNING: limit") != std::string::npos; },
            [&] { return "status line: " + uirt::GetText(p, ui::MAIN_STATUS); },
            [&] {
                status = uirt::GetText(p, ui::MAIN_STATUS);
                marked = uirt::CellBackground(p, ui::MAIN_TABLE, {ChannelColumn(1), ModuleRow(0)});
                marked_text = uirt::CellTextColor(p, ui::MAIN_TABLE, {ChannelColumn(1), ModuleRow(0)});
                other = uirt::CellBackground(p, ui::MAIN_TABLE, {ChannelColumn(2), ModuleRow(0)});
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
    EXPECT_EQ(status.rfind("WARNING: limit: m0c1 1.2", 0), 0u) << status;
    EXPECT_NE(status.find(" V above its high limit 1.2 V"), std::string::npos) << status;
    EXPECT_EQ(marked, 0xD01010);
    EXPECT_EQ(marked_text, 0xFFFFFF);
    EXPECT_EQ(other, other_before);
    EXPECT_NE(log.find("line 3 (limit m9c1 = 0 1): no channel m<M>c<C> of the crate (left out)"),
              std::string::npos)
        << log;
}


TEST_F(LabInTheApplication, LimitsSetFromTheSettingsTreeAreKeptAndChecked) {
    PrepareTwoChannels();
    std::filesystem::remove("Ostrel-FR17-4410-lab.ini");
    const int& p = g_app.main_panel;
    const int& l = g_app.limits_panel;
    std::string title, status;
    bool shown = false, hidden_after_ok = false, refused_stays = false;
    int marked = -1;
    test_support::TestSteps script;
    script
        .Do("open the limits of m0c1 from its tree",
            [&] {
                ASSERT_TRUE(e2e::ClickCell(p, 0, 1));
                const int items = uirt::TreeItemCount(p, ui::MAIN_TREE_ALVO);
                e2e::ClickTreeItem(p, "alvoTree", items - 1);
                shown = uirt::IsPanelVisible(l);
                title = uirt::GetText(l, ui::LIMITS_TITLE);
            })
        .Do("a low limit above the high one is refused",
            [&] {
                test_support::CommitValue(l, ui::LIMITS_LOW_ON, 1);
                uirt::SetValue(l, ui::LIMITS_LOW, 2.0);
                test_support::CommitValue(l, ui::LIMITS_HIGH_ON, 1);
                uirt::SetValue(l, ui::LIMITS_HIGH, 1.2);
                uirt::CallCtrlCallback(l, ui::LIMITS_OK, uirt::kEventCommit);
                refused_stays = uirt::IsPanelVisible(l);
            })
        .Do("a high limit alone, OK",
            [&] {
                test_support::CommitValue(l, ui::LIMITS_LOW_ON, 0);
                uirt::CallCtrlCallback(l, ui::LIMITS_OK, uirt::kEventCommit);
                hidden_after_ok = !uirt::IsPanelVisible(l);
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            })
        .Until(
            "wait for the limit", 20,
            [&] { return uirt::GetText(p, ui::MAIN_STATUS).find("WARNING: limit") != std::string::npos; },
            [&] { return "status line: " + uirt::GetText(p, ui::MAIN_STATUS); },
            [&] {
                status = uirt::GetText(p, ui::MAIN_STATUS);
                marked = uirt::CellBackground(p, ui::MAIN_TABLE, {ChannelColumn(1), ModuleRow(0)});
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
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Limits of m0c1 (in V)");
    EXPECT_TRUE(refused_stays);
    EXPECT_TRUE(hidden_after_ok);
    std::ifstream in("Ostrel-FR17-4410-lab.ini");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("limit m0c1 = - 1.2\n"), std::string::npos) << file.str();
    EXPECT_NE(status.find("m0c1 1.2"), std::string::npos) << status;
    EXPECT_NE(status.find("above its high limit 1.2 V"), std::string::npos) << status;
    EXPECT_EQ(marked, 0xD01010);
}

TEST_F(LabInTheApplication, TheBrokerSetOnItsPanelIsKeptAndPublishedTo) {
    using namespace broker_test;
    if (const std::string missing = Missing(); !missing.empty()) GTEST_SKIP() << missing;
    PrepareTwoChannels();
    std::filesystem::remove("Ostrel-FR17-4410-lab.ini");
    app_test::TempDir broker_dir;
    TestBroker broker;
    UseBroker(broker, broker_dir.path, "lab-app", false);
    ASSERT_GT(broker.port, 0) << app_test::ReadFile(broker.own.err);
    const std::string& prefix = broker.prefix;
    app_test::Proc sub = StartSubscriber(broker_dir.path, broker.port, prefix + "/#");
    EndWhenDone end_sub{sub};
    ASSERT_GT(sub.pid, 0);
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port) + "/" + prefix;

    const int& p = g_app.main_panel;
    const int& b = g_app.broker_panel;
    std::string refused;
    bool refused_stays = false, hidden = false;
    nlohmann::json birth, data;
    auto seen = [&](const std::string& leaf, nlohmann::json* out) {
        for (const Message& m : Messages(sub.out))
            if (m.topic == prefix + "/FR17-4410/" + leaf) {
                *out = nlohmann::json::parse(m.payload, nullptr, false);
                if (out->is_object()) return true;
            }
        return false;
    };
    test_support::TestSteps script;
    script
        .Do("an address that is none is refused",
            [&] {
                uirt::CallCtrlCallback(p, ui::MAIN_BROKER, uirt::kEventCommit);
                uirt::SetValue(b, ui::BROKER_URL, "http://127.0.0.1:1883");
                uirt::CallCtrlCallback(b, ui::BROKER_OK, uirt::kEventCommit);
                refused = uirt::GetText(b, ui::BROKER_STATE);
                refused_stays = uirt::IsPanelVisible(b);
            })
        .Do("the broker, OK, and Go",
            [&] {
                uirt::SetValue(b, ui::BROKER_URL, url);
                uirt::CallCtrlCallback(b, ui::BROKER_OK, uirt::kEventCommit);
                hidden = !uirt::IsPanelVisible(b);
                uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            })
        .Until(
            "wait for the birth and data", 20, [&] { return seen("birth", &birth) && seen("data", &data); },
            [&] { return "the subscriber saw: " + app_test::ReadFile(sub.out); }, [] {})
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    EXPECT_EQ(OstrelMain(1, argv), 0);
    ASSERT_TRUE(script.finished());
    EXPECT_EQ(refused.rfind("Not a broker's address: ", 0), 0u) << refused;
    EXPECT_TRUE(refused_stays);
    EXPECT_TRUE(hidden);
    std::ifstream in("Ostrel-FR17-4410-lab.ini");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("mqtt = " + url + "\n"), std::string::npos) << file.str();
    EXPECT_EQ(birth["program"], "ostrel");
    EXPECT_EQ(data["run"], "running");
    ASSERT_TRUE(data["values"].contains("m0c1")) << data.dump();
    EXPECT_NEAR(data["values"]["m0c1"].get<double>(), 1.25, 0.005);
    // "online" while it ran, "offline" once it ended.
    std::vector<std::string> states;
    EXPECT_TRUE(app_test::WaitFor(
        [&] {
            states.clear();
            for (const Message& m : Messages(sub.out))
                if (m.topic == prefix + "/FR17-4410/state") states.push_back(m.payload);
            return !states.empty() && states.back() == "offline";
        },
        10));
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), "online");
    app_test::EndGroup(sub);
}

}  // namespace
}  // namespace ostrel
