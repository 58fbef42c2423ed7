// Pins the module panels' callbacks on the real panels, offscreen, against
// the driver stand-in: OK on the Dunel/Hento panel with a count and rate
// entered reprograms the module and writes the records, hides the panel and
// puts the achieved rate back; the channel-count control sets the rate
// maximum; the Bemo common-ground switch extends and cuts back the count
// list; the Alvo OK shows the quantised rate at once; the Jorne OK writes
// the divisor; the Data Display button and the values panel's close show
// and hide the values panel with the button naming the next action; the
// keyboard: Enter in a module dialog confirms it as OK does, Escape closes
// it as its close box does, applying nothing.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/shell.h"
#include "config/channel_table.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "driver/driver_state.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "table/grid_table_view.h"
#include "table/module_dialogs.h"
#include "table/panels/module_dialog_callbacks.h"
#include "table/table_state.h"
#include "tests/support/panel_fixture.h"
#include "tests/support/tvk_standin.h"
#include "ui/panels.h"

using namespace ostrel;

namespace {

// Finds the Qt window behind a panel by comparing object names, so that a test can close it
// through Qt itself instead of through uirt. The result is null when no top-level widget carries
// the name, so check it before use.
QWidget* Top(int panel) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName().toStdString() == uirt::PanelName(panel)) return w;
    return nullptr;
}

class ModuleDialogPanels : public test_support::PanelTest {
  protected:
    void SetUp() override {
        LoadPanels({ui::MAIN_PANEL, ui::VALUES_PANEL, ui::RATE16_PANEL, ui::ALVO_PANEL,
                    ui::BEMO_PANEL, ui::JORNE_PANEL});
        if (HasFatalFailure()) return;
        main_ = Panel(ui::MAIN_PANEL);
        values_ = Panel(ui::VALUES_PANEL);
        rate16_ = Panel(ui::RATE16_PANEL);
        alvo_ = Panel(ui::ALVO_PANEL);
        bemo_ = Panel(ui::BEMO_PANEL);
        jorne_ = Panel(ui::JORNE_PANEL);
        FerrunClear();
        ResetProgrammingState();
        ResetTableState();
        ResetDialogState();
        tvk_standin::Reset();
        std::memset(&crate_, 0, sizeof crate_);
        crate_.module_kind[1] = TVK_KIND_DUNEL;
        crate_.module_kind[2] = TVK_KIND_ALVO;
        crate_.module_kind[3] = TVK_KIND_BEMO;
        crate_.module_kind[6] = TVK_KIND_JORNE;
        TheDriver().driver_handle = 7;
        TheTable().configuration = &crate_;
        InstallTableView(&view_);
        InstallDialogPanels(main_, values_);
    }
    void TearDown() override {
        ResetDialogState();
        ResetTableState();
        ResetProgrammingState();
        PanelTest::TearDown();
    }
    static void Press(int panel, int control, int event = uirt::kEventCommit) {
        ASSERT_EQ(uirt::CallCtrlCallback(panel, control, event), uirt::Status::kOk);
    }
    static void Leading(int m, int n, double rate) {
        for (int k = 0; k < kChannels; ++k) {
            Channel(m, k).rate = rate;
            if (k < n) Channel(m, k).flags |= kFlagOn;
        }
    }

    TVK_Configuration crate_{};
    GridTableView view_;
    int main_ = 0, values_ = 0, rate16_ = 0, alvo_ = 0, bemo_ = 0, jorne_ = 0;
};

TEST_F(ModuleDialogPanels, DunelOkReprogramsTheModule) {
    Leading(1, 16, 12500.0);
    TheTable().current_module = 1;
    tvk_standin::script.achieve = [](std::string_view, int, double r) { return r - 16.0; };
    uirt::ShowPanel(rate16_);
    uirt::SetValue(rate16_, ui::RATE16_NCHAN, 8);
    uirt::SetValue(rate16_, ui::RATE16_RATE, 1000.0);
    Press(rate16_, ui::RATE16_OK);

    EXPECT_FALSE(uirt::IsPanelVisible(rate16_));
    for (int k = 0; k < 16; ++k) EXPECT_EQ((Channel(1, k).flags & kFlagOn) != 0, k < 8) << k;
    const auto mask = tvk_standin::Named("Dunel_SetTable");
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_EQ(mask[0].args[0], 0xFF);
    const auto rates = tvk_standin::Named("Dunel_SetInputRate");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].slot, 1);
    EXPECT_DOUBLE_EQ(rates[0].args[0], 16000.0);
    EXPECT_DOUBLE_EQ(Channel(1, 0).rate, 999.0);  // achieved / (2 x 8)
    EXPECT_DOUBLE_EQ(uirt::GetDouble(rate16_, ui::RATE16_RATE), 999.0);
}

TEST_F(ModuleDialogPanels, ChannelCountSetsTheRateMaximum) {
    uirt::SetValue(rate16_, ui::RATE16_NCHAN, 4);
    // No OK is pressed here: the count control's own callback has to move the maximum. Four
    // channels at 250000 Hz make 1 MHz together; the ten Alvo channels below at 40000 Hz make 400
    // kHz.
    Press(rate16_, ui::RATE16_NCHAN);
    EXPECT_DOUBLE_EQ(uirt::NumericRange(rate16_, ui::RATE16_RATE).max, 250000.0);
    EXPECT_DOUBLE_EQ(uirt::NumericRange(rate16_, ui::RATE16_RATE).min, 1.0);

    uirt::SetValue(alvo_, ui::ALVO_NCHAN, 10);
    Press(alvo_, ui::ALVO_NCHAN);
    EXPECT_DOUBLE_EQ(uirt::NumericRange(alvo_, ui::ALVO_RATE).max, 40000.0);
}

TEST_F(ModuleDialogPanels, BemoCommonGroundExtendsAndCutsTheCountList) {
    Leading(3, 10, 20000.0);
    TheTable().current_module = 3;
    ASSERT_EQ(uirt::ItemCount(bemo_, ui::BEMO_NCHAN), 16);
    uirt::SetValue(bemo_, ui::BEMO_COMMONGND, 1);
    Press(bemo_, ui::BEMO_COMMONGND, uirt::kEventValueChanged);
    EXPECT_EQ(uirt::ItemCount(bemo_, ui::BEMO_NCHAN), 32);
    EXPECT_EQ(uirt::ItemLabel(bemo_, ui::BEMO_NCHAN, 0), "0-31");
    EXPECT_EQ(uirt::ItemValue(bemo_, ui::BEMO_NCHAN, 0), 32.0);
    EXPECT_EQ(uirt::ItemLabel(bemo_, ui::BEMO_NCHAN, 15), "0-16");
    EXPECT_EQ(uirt::ItemLabel(bemo_, ui::BEMO_NCHAN, 16), "0-15");
    EXPECT_EQ(uirt::GetInt(bemo_, ui::BEMO_NCHAN), 10);
    EXPECT_DOUBLE_EQ(uirt::NumericRange(bemo_, ui::BEMO_RATE).max, 50000.0);
    // The table itself changes only at the confirm.
    EXPECT_FALSE(Channel(3, 0).flags & kFlagMode32);
    EXPECT_TRUE(tvk_standin::calls.empty());

    Leading(3, 20, 20000.0);
    uirt::SetValue(bemo_, ui::BEMO_COMMONGND, 0);
    Press(bemo_, ui::BEMO_COMMONGND, uirt::kEventValueChanged);
    EXPECT_EQ(uirt::ItemCount(bemo_, ui::BEMO_NCHAN), 16);
    EXPECT_EQ(uirt::ItemLabel(bemo_, ui::BEMO_NCHAN, 0), "0-15");
    EXPECT_EQ(uirt::GetInt(bemo_, ui::BEMO_NCHAN), 16);
}

TEST_F(ModuleDialogPanels, AlvoOkShowsTheQuantisedRate) {
    Leading(2, 16, 10000.0);
    TheTable().current_module = 2;
    uirt::SetValue(alvo_, ui::ALVO_NCHAN, 16);
    uirt::SetValue(alvo_, ui::ALVO_RATE, 20000.0);
    Press(alvo_, ui::ALVO_OK);
    EXPECT_DOUBLE_EQ(uirt::GetDouble(alvo_, ui::ALVO_RATE), 20089.0);
    const auto rates = tvk_standin::Named("Alvo_SetAdcRate");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_DOUBLE_EQ(rates[0].args[0], 16 * 20089.0);
    EXPECT_DOUBLE_EQ(Channel(2, 15).rate, 20089.0);
}

TEST_F(ModuleDialogPanels, EnterConfirmsAsOkAndEscapeClosesWithoutApplying) {
    Leading(2, 16, 10000.0);
    TheTable().current_module = 2;
    uirt::SetValue(alvo_, ui::ALVO_NCHAN, 16);
    uirt::SetValue(alvo_, ui::ALVO_RATE, 10000.0);
    uirt::ShowPanel(alvo_);
    auto* rate = Top(alvo_)->findChild<QDoubleSpinBox*>("rate");
    ASSERT_NE(rate, nullptr);

    // A rate typed in and Enter: confirmed as by OK (quantised to the
    // module clock, programmed, the dialog closed).
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, "20000");
    QTest::keyClick(rate, Qt::Key_Return);
    EXPECT_FALSE(uirt::IsPanelVisible(alvo_));
    EXPECT_DOUBLE_EQ(Channel(2, 0).rate, 20089.0);
    ASSERT_EQ(tvk_standin::Named("Alvo_SetAdcRate").size(), 1u);
    EXPECT_DOUBLE_EQ(tvk_standin::Named("Alvo_SetAdcRate")[0].args[0], 16 * 20089.0);

    // Another rate typed in and Escape: closed, nothing applied.
    uirt::ShowPanel(alvo_);
    tvk_standin::Reset();
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, "5000");
    QTest::keyClick(rate, Qt::Key_Escape);
    EXPECT_FALSE(uirt::IsPanelVisible(alvo_));
    EXPECT_DOUBLE_EQ(Channel(2, 0).rate, 20089.0);
    EXPECT_TRUE(tvk_standin::calls.empty());

    // Every module dialog answers both keys the same way.
    for (int panel : {alvo_, bemo_, rate16_, jorne_}) {
        SCOPED_TRACE(uirt::PanelName(panel));
        QWidget* top = Top(panel);
        EXPECT_EQ(top->property("defaultButton").toString(), "okButton");
        EXPECT_TRUE(top->property("escapeCloses").toBool());
    }
}

TEST_F(ModuleDialogPanels, JorneOkWritesTheDivisorAndTheTreeItem) {
    Leading(6, 2, 3000000.0);
    Channel(6, 1).cal[0][1] = 8.0;
    TheTable().current_module = 6;
    TheTable().current_channel = 1;
    TheTable().current_tree = SettingsTree::kJorne;
    uirt::SetValue(jorne_, ui::JORNE_COUNT, 1000);
    Press(jorne_, ui::JORNE_OK);
    EXPECT_EQ(Channel(6, 1).counter_divisor, 1000);
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_high, 1500.0);
    EXPECT_EQ(uirt::TreeItemLabel(main_, ui::MAIN_TREE_JORNE, 19), "1000");
}

TEST_F(ModuleDialogPanels, DataDisplayButtonAndValuesPanelClose) {
    ASSERT_FALSE(uirt::IsPanelVisible(values_));
    Press(main_, ui::MAIN_DATA_DISPLAY);
    EXPECT_TRUE(uirt::IsPanelVisible(values_));
    EXPECT_EQ(uirt::GetLabel(main_, ui::MAIN_DATA_DISPLAY), "Data Display off");
    Press(main_, ui::MAIN_DATA_DISPLAY);
    EXPECT_FALSE(uirt::IsPanelVisible(values_));
    EXPECT_EQ(uirt::GetLabel(main_, ui::MAIN_DATA_DISPLAY), "Data Display on");

    // Closing the window hides the panel; the next press shows it again.
    Press(main_, ui::MAIN_DATA_DISPLAY);
    ASSERT_TRUE(uirt::IsPanelVisible(values_));
    QWidget* top = Top(values_);
    ASSERT_NE(top, nullptr);
    top->close();
    EXPECT_FALSE(uirt::IsPanelVisible(values_));
    EXPECT_EQ(TheDialogs().values_shown, 0);
    EXPECT_EQ(uirt::GetLabel(main_, ui::MAIN_DATA_DISPLAY), "Data Display on");
    Press(main_, ui::MAIN_DATA_DISPLAY);
    EXPECT_TRUE(uirt::IsPanelVisible(values_));
}

}  // namespace
