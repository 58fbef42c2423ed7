// Channel limits in the application, on the simulated default crate: the
// crate's lab settings (beside its settings file) give Alvo channel 1, which
// the crate description holds at 1.25 V, a high limit of 1.2 V, and channel
// 2 (the 2 Hz square from -1.5 V to 2.5 V) limits it never leaves. During a
// run the first is said in the status line as a warning and its cell is
// marked; the second's cell keeps its colours; a line of the file that
// names no channel of the crate is left out with the reason in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "platform/uirt/uirt.h"
#include "table/table_view.h"
#include "tests/app/in_process_app.h"
#include "tests/support/step_script.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using LimitsEndToEnd = app_test::InProcessApp;

TEST_F(LimitsEndToEnd, AChannelAboveItsHighLimitIsSaidAndItsCellMarked) {
    {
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

}  // namespace
}  // namespace ostrel
