// Pins what confirming a module panel does, against the in-memory grid and
// the driver stand-in: leading-channel counting, the 36 MHz quantisation of
// Alvo and Bemo rates, channels switched on from 0 up and off above the
// count with their scope slots released, the table routine per kind, the
// Bemo 32-channel switch with its calibration exchange and the channel
// columns, the Cirra power mask and rate code, the Jorne divisor, the
// channel-count list plan and the Data Display label. Also the refusals of
// counts, rates, codes and divisors that would divide by zero or index
// past a table.
#include "table/module_dialogs.h"
#include "modules/kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "acq/run_control.h"
#include "table/grid_editing_view.h"
#include "table/table_interaction.h"
#include "table/table_refresh.h"
#include "table_fixture.h"
#include "table/tree_items.h"

namespace ostrel {
namespace {

using tvk_standin::Named;

// Channels 0..n-1 of `m` on at `rate`, the rest off.
void Leading(int m, int n, double rate) {
    // The rate goes to the off channels too, and kFlagOn is the one flag changed. Other flags and
    // the scope slots stay as they were, so a test that needs a clean module clears it first.
    for (int k = 0; k < kChannels; ++k) {
        ChannelRecord& rec = Channel(m, k);
        rec.rate = rate;
        // An n of 0 switches the whole module off, which the "no channel on" case of the list plan
        // relies on.
        if (k < n)
            rec.flags |= kFlagOn;
        else
            rec.flags &= static_cast<std::uint16_t>(~kFlagOn);
    }
}

// One label write as the view received it. The label is held as a string of its own because the
// view gets a string_view, which doesn't keep its text alive.
struct TreeLabel {
    SettingsTree tree;
    int item;
    std::string label;
};

class ModuleDialogsTest : public TableFixture {
  public:
    // The base fixture comes up first and the resets follow. The view pointer has to be set for
    // each test because googletest builds a new fixture object, and with it a new `labels`, every
    // time.
    void SetUp() override {
        TableFixture::SetUp();
        ResetDialogState();
        ResetRunControlState();
        ResetEditingState();
        TheEditing().view = &labels;
        // 300 is the height remembered for the table; the Bemo test expects to find it again once
        // 32 channels are visible.
        view.table_height = 300;
        RememberTableHeight();
    }
    // Undoes the set-up from the derived state down to the base, so the base fixture is torn down
    // last.
    void TearDown() override {
        ResetDialogState();
        ResetRunControlState();
        ResetEditingState();
        TableFixture::TearDown();
    }

    // Tree labels as the dialogs write them: the rate item apart.
    struct LabelView : GridEditingView {
        // Sorts by item id alone: a rate label is kept without its tree, whichever tree it was
        // written to, while other labels keep tree and item.
        void SetTreeItemLabel(SettingsTree t, int item, std::string_view label) override {
            if (item == kTreeItemRate)
                rate_labels.emplace_back(label);
            else
                tree_labels.push_back({t, item, std::string(label)});
        }
        std::vector<std::string> rate_labels;
        std::vector<TreeLabel> tree_labels;
    };
    LabelView labels;
    // Members are initialised in declaration order, so `labels` stands before the two references
    // bound into it.
    std::vector<std::string>& rate_labels = labels.rate_labels;
    std::vector<TreeLabel>& tree_labels = labels.tree_labels;
};

// The count runs from channel 0 to the first channel without the flag, at most k channels. Channel
// 0 decides which flag is counted.
TEST_F(ModuleDialogsTest, CountLeadingChannels) {
    struct Case {
        const char* what;
        std::vector<int> on;      // channels with `on`
        std::vector<int> out_on;  // channels with `out_on`
        int k;
        int expected;
    };
    // The two out_on cases pin the choice of flag. With 0..3 on and 0..1 out_on the result is 2,
    // not 4, because channel 0 has kFlagOutOn and that flag then decides.
    const Case cases[] = {
        {"channel 0 off", {1, 2, 3}, {}, 32, 0},
        {"0..5 on", {0, 1, 2, 3, 4, 5}, {}, 32, 6},
        {"stops at the first gap", {0, 1, 3, 4}, {}, 32, 2},
        {"at most K", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 8, 8},
        {"all 32",
         [] {
             std::vector<int> v;
             for (int k = 0; k < 32; ++k) v.push_back(k);
             return v;
         }(),
         {},
         32,
         32},
        {"out_on of channel 0 counts out_on", {0, 1, 2, 3}, {0, 1}, 32, 2},
        {"out_on only", {}, {0, 1, 2}, 16, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use module 3, so flags left from the case before would falsify the next: with
        // 0..5 still on, the gap at channel 2 would vanish and the count would be 6 instead of 2.
        FerrunClear();
        for (int k : c.on) Channel(3, k).flags |= kFlagOn;
        for (int k : c.out_on) Channel(3, k).flags |= kFlagOutOn;
        EXPECT_EQ(CountLeadingChannels(3, c.k), c.expected);
    }
}

// The divisor D is taken from the total rate of all channels and cut to a whole number. For 20000
// Hz x 16 the total is 320000, 36000000 / 320000 = 112.5 gives D = 112, and the final 20089.25 per
// channel becomes 20089.
TEST_F(ModuleDialogsTest, ClockRateQuantisation) {
    struct Case {
        double r;
        int n;
        double expected;
    };
    const Case cases[] = {
        // D = 112: 36000000 / 112 = 321428, / 16 = 20089, a little above.
        {20000.0, 16, 20089.0},
        {1000.0, 6, 6000.0 / 6},  // D = 6000 exactly
        {400000.0, 1, 400000.0},  // D = 90
        {333.0, 32, 333.0},       // D = 3378: 10657 / 32 = 333
        // The total exceeds the clock: D would be 0; clamped to 1.
        {2000000.0, 32, 36000000.0 / 32},
        // A count of 0 counts as 1.
        {20000.0, 0, 20000.0},
        // A rate of 0 would divide by zero; D is clamped to the clock.
        {0.0, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " Hz x " << c.n);
        EXPECT_DOUBLE_EQ(QuantiseClockRate(c.r, c.n), c.expected);
    }
}

TEST_F(ModuleDialogsTest, AlvoCountSwitchesChannelsOnFromZeroAndReprograms) {
    Crate({{0, TVK_KIND_ALVO}});
    // Starts with fewer channels and another rate than the confirm asks for, so both count and
    // rate have to change.
    Leading(0, 4, 20000.0);
    // 1000 x 10 = 10000 Hz divides the 36 MHz clock exactly (D = 3600), so quantising leaves the
    // rate alone and the expectations below can use round numbers.
    const double r = QuantiseClockRate(1000.0, 10);
    ASSERT_DOUBLE_EQ(r, 1000.0);
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kAlvo, 10, r, false));

    EXPECT_EQ(CountLeadingChannels(0, 32), 10);
    for (int k = 10; k < 32; ++k) EXPECT_FALSE(Channel(0, k).flags & kFlagOn) << k;
    const auto tables = Named("Alvo_SetTable");
    ASSERT_EQ(tables.size(), 1u);
    const auto rates = Named("Alvo_SetAdcRate");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].slot, 0);
    EXPECT_DOUBLE_EQ(rates[0].args[0], 10000.0);  // 10 channels x 1000 Hz
    for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(Channel(0, k).rate, 1000.0);
    // Stops at channel 15 because a table without a wide module shows 16 channel columns.
    for (int k = 10; k < 16; ++k) EXPECT_EQ(view.ChannelCell(0, k).text, " ") << k;
    EXPECT_EQ(rate_labels, std::vector<std::string>{RateLabel(1000.0)});
    EXPECT_EQ(TheTable().wide_module_count, 0);

    // The same values again change nothing and reach no driver.
    tvk_standin::calls.clear();
    EXPECT_FALSE(ConfirmClockRateDialog(RateDialog::kAlvo, 10, r, false));
    EXPECT_TRUE(tvk_standin::calls.empty());
}

TEST_F(ModuleDialogsTest, AlvoRateLabelShowsTheQuantisedRateBeforeTheTableRoutine) {
    Crate({{0, TVK_KIND_ALVO}});
    Leading(0, 16, 10000.0);
    // The driver reports a total of 304000 Hz whatever was asked; divided by the 16 channels this
    // puts 19000 into the records, clearly apart from the requested 20089.
    tvk_standin::script.achieve = [](std::string_view, int, double) { return 16 * 19000.0; };
    const double r = QuantiseClockRate(20000.0, 16);
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kAlvo, 16, r, false));
    // The label carries the quantised request; the records the achieved rate.
    EXPECT_EQ(rate_labels, std::vector<std::string>{RateLabel(20089.0)});
    EXPECT_DOUBLE_EQ(Channel(0, 0).rate, 19000.0);
}

TEST_F(ModuleDialogsTest, AlvoCountAboveSixteenWithoutCommonGroundIsCutToSixteen) {
    Crate({{0, TVK_KIND_ALVO}});
    Leading(0, 16, 1000.0);
    // The last argument, false, leaves the module at 16 channels, so 24 is cut before the total is
    // formed: 16 x 2000 = 32000 Hz, where 24 channels would have given 48000.
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kAlvo, 24, 2000.0, false));
    EXPECT_EQ(CountLeadingChannels(0, 32), 16);
    EXPECT_DOUBLE_EQ(Named("Alvo_SetAdcRate").at(0).args[0], 32000.0);
}

// Takes two modules through the wide count 0, 1, 2, 1, 0. The columns may change on the first and
// last step alone, while the coefficients are exchanged for the module being confirmed.
TEST_F(ModuleDialogsTest, BemoCommonGroundExchangesCoefficientsAndMovesTheColumns) {
    Crate({{2, TVK_KIND_BEMO}, {3, TVK_KIND_BEMO}});
    for (int m : {2, 3}) {
        Leading(m, 16, 20000.0);
        for (int k = 0; k < kChannels; ++k)
            for (int r = 0; r < kBemoRanges; ++r) {
                // The values tell set, range and channel apart. Range 1 of channel 20 reads {101,
                // 22} from the 32-channel set and would read {1, 21} from the 16-channel one.
                TheProgramming().bemo_cal.mode16[m][k][r] = {float(r), 1.0f + k};
                TheProgramming().bemo_cal.mode32[m][k][r] = {float(100 + r), 2.0f + k};
            }
    }
    // Sets the narrow layout as the starting point; its height is kept to check that the table
    // returns to it at the end.
    UpdateChannelColumns();
    ASSERT_EQ(TheTable().visible_channel_count, 16);
    const int narrow_height = view.table_height;

    // The confirm has no module argument and acts on current_module, so this must be set before
    // each call.
    TheTable().current_module = 2;
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kBemo, 20, 1000.0, true));
    EXPECT_TRUE(Channel(2, 0).flags & kFlagMode32);
    EXPECT_EQ(TheTable().wide_module_count, 1);
    EXPECT_EQ(TheTable().visible_channel_count, 32);
    EXPECT_TRUE(view.scroll_bar);
    EXPECT_EQ(view.table_height, 300);
    EXPECT_EQ(Channel(2, 20).cal[1][0], 101.0);  // the 32-channel set
    EXPECT_EQ(Channel(2, 20).cal[1][1], 22.0);
    EXPECT_EQ(CountLeadingChannels(2, 32), 20);
    const auto tables = Named("Bemo_SetTable");
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].items.size(), 20u);
    EXPECT_EQ(tables[0].items[16] / 100 % 10, 3);  // the 32-channel table's second half
    EXPECT_DOUBLE_EQ(Named("Bemo_SetAdcRate").at(0).args[0], 20000.0);

    // A second wide module moves the count from 1 to 2: no column update.
    view.table_height = 77;
    // The height of 77 and the hidden scroll bar are markers: a column update would overwrite
    // them, as the first confirm set 300 and true.
    view.scroll_bar = false;
    TheTable().current_module = 3;
    // Module 3 already has 16 channels at 20000 Hz, so the switch to 32-channel mode alone must
    // count as a change and return true.
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kBemo, 16, 20000.0, true));
    EXPECT_EQ(TheTable().wide_module_count, 2);
    EXPECT_EQ(view.table_height, 77);
    EXPECT_FALSE(view.scroll_bar);

    // Back to 16 channels: the 16-channel set, and the columns only when
    // the last wide module leaves.
    TheTable().current_module = 2;
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kBemo, 16, 20000.0, false));
    EXPECT_EQ(TheTable().wide_module_count, 1);
    EXPECT_EQ(view.table_height, 77);
    // Range 2 of channel 5 in the 16-channel set is {2, 1 + 5}; the 32-channel set would give
    // {102, 7}.
    EXPECT_EQ(Channel(2, 5).cal[2][0], 2.0);
    EXPECT_EQ(Channel(2, 5).cal[2][1], 6.0);
    TheTable().current_module = 3;
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kBemo, 16, 20000.0, false));
    EXPECT_EQ(TheTable().wide_module_count, 0);
    EXPECT_EQ(TheTable().visible_channel_count, 16);
    EXPECT_EQ(view.table_height, narrow_height);
}

TEST_F(ModuleDialogsTest, AlvoCommonGroundExchangesNoCoefficients) {
    Crate({{0, TVK_KIND_ALVO}});
    Leading(0, 16, 1000.0);
    // 42 marks the coefficient in use and 7 the one an exchange would bring in. Finding 42
    // afterwards shows that the wide mode of an Alvo leaves the coefficients alone, though the
    // module still counts as wide.
    Channel(0, 3).cal[0][0] = 42.0;
    TheProgramming().bemo_cal.mode32[0][3][0] = {7.0f, 7.0f};
    EXPECT_TRUE(ConfirmClockRateDialog(RateDialog::kAlvo, 32, 1000.0, true));
    EXPECT_EQ(Channel(0, 3).cal[0][0], 42.0);
    EXPECT_EQ(TheTable().wide_module_count, 1);
    EXPECT_EQ(CountLeadingChannels(0, 32), 32);
}

TEST_F(ModuleDialogsTest, DunelReductionReleasesScopeChannels) {
    Crate({{5, TVK_KIND_DUNEL}});
    TheTable().current_module = 5;
    Leading(5, 16, 1000.0);
    // scope_slot in the record counts from 1, with 0 for a channel not on the scope, while the
    // scope calls count slots from 0. Slot 1 here therefore appears as slot 0 below.
    Channel(5, 3).scope_slot = 1;
    Channel(5, 10).scope_slot = 2;
    TheTable().scope_channel_count = 2;

    EXPECT_TRUE(ConfirmRateDialog(RateDialog::kDunel, 8, 1000.0));
    // Channel 3 re-attached, channel 10 detached from its slot (index 1).
    ASSERT_EQ(scope.calls.size(), 2u);
    EXPECT_EQ(scope.calls[0].slot, 0);
    EXPECT_EQ(scope.calls[0].enable, 1);
    EXPECT_EQ(scope.calls[0].channel, 3);
    EXPECT_EQ(scope.calls[1].slot, 1);
    EXPECT_EQ(scope.calls[1].enable, 0);
    EXPECT_EQ(Channel(5, 10).scope_slot, 0);
    EXPECT_EQ(TheTable().scope_channel_count, 1);
    EXPECT_EQ(view.scope_indicator, 1);
    // Channel 3 is still on the scope, so the view must keep running.
    EXPECT_TRUE(scope.stops.empty());
    for (int k = 8; k < 16; ++k) {
        EXPECT_FALSE(Channel(5, k).flags & kFlagOn) << k;
        EXPECT_EQ(view.ChannelCell(5, k).text, " ") << k;
    }
    const auto mask = Named("Dunel_SetTable").at(0).args[0];
    // One bit per channel that is on: 8 leading channels give the low 8 bits.
    EXPECT_EQ(mask, 0xFF);
    EXPECT_DOUBLE_EQ(Named("Dunel_SetInputRate").at(0).args[0], 16000.0);  // 1000 x 8 x 2

    // The last scope channel leaving stops the scope view.
    EXPECT_TRUE(ConfirmRateDialog(RateDialog::kDunel, 2, 1000.0));
    EXPECT_EQ(TheTable().scope_channel_count, 0);
    EXPECT_EQ(view.scope_indicator, 0);
    ASSERT_EQ(scope.stops.size(), 1u);
    EXPECT_EQ(scope.stops[0], kRunIdle);
}

// The same dialog value serves Dunel and Hento modules, so the routine must follow the kind in the
// crate and, for a Dunel, the dunel_16bit setting.
TEST_F(ModuleDialogsTest, Rate16DialogRunsTheTableRoutineOfTheModuleKind) {
    struct Case {
        int kind;
        int dunel_16bit;
        const char* rate_call;
    };
    const Case cases[] = {
        {TVK_KIND_DUNEL, 0, "Dunel_SetInputRate"},
        {TVK_KIND_DUNEL, 1, "Dunel_SetInputRate_16"},
        {TVK_KIND_HENTO, 0, "Hento_SetInputRate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate_call);
        FerrunClear();
        tvk_standin::Reset();
        crate.module_kind[1] = static_cast<std::uint16_t>(c.kind);
        TheProgramming().dunel_16bit = c.dunel_16bit;
        TheTable().current_module = 1;
        Leading(1, 16, 12500.0);
        // The check below compares the whole list, so a label from the previous case would make it
        // fail.
        rate_labels.clear();
        // The driver achieves half of what it is asked. 1000 Hz x 4 channels x 2 requests 8000,
        // 4000 comes back, and 4000 / 8 puts 500 into the records.
        tvk_standin::script.achieve = [](std::string_view, int, double r) { return r * 0.5; };
        EXPECT_TRUE(ConfirmRateDialog(RateDialog::kDunel, 4, 1000.0));
        const auto rates = Named(c.rate_call);
        ASSERT_EQ(rates.size(), 1u);
        EXPECT_DOUBLE_EQ(rates[0].args[0], 8000.0);
        // Achieved rate back into the records and the label.
        EXPECT_DOUBLE_EQ(Channel(1, 0).rate, 500.0);
        EXPECT_EQ(rate_labels, std::vector<std::string>{RateLabel(500.0)});
        // Channels above the count keep the requested rate.
        EXPECT_DOUBLE_EQ(Channel(1, 12).rate, 1000.0);
    }
}

TEST_F(ModuleDialogsTest, EskoAndIlvaKeepToTheirChannels) {
    Crate({{4, TVK_KIND_ESKO}, {6, TVK_KIND_ILVA}});
    Leading(4, 8, 100000.0);
    // 5.0 is a marker: a loop running past the Esko's channels would replace it with 2000.
    Channel(4, 9).rate = 5.0;  // beyond the Esko's 8 channels
    TheTable().current_module = 4;
    // A count above the maximum counts as the maximum.
    EXPECT_TRUE(ConfirmRateDialog(RateDialog::kEsko, 12, 2000.0));
    EXPECT_EQ(CountLeadingChannels(4, 32), 8);
    EXPECT_DOUBLE_EQ(Channel(4, 9).rate, 5.0);
    // 8 x 2000: the total is formed from the count after it was cut from 12.
    EXPECT_DOUBLE_EQ(Named("Esko_SetAdcRate").at(0).args[0], 16000.0);

    Leading(6, 16, 10000.0);
    TheTable().current_module = 6;
    // The rate stays at 10000, so the smaller count alone must bring about the table and rate
    // calls.
    EXPECT_TRUE(ConfirmRateDialog(RateDialog::kIlva, 5, 10000.0));
    EXPECT_EQ(CountLeadingChannels(6, 32), 5);
    EXPECT_EQ(Named("Ilva_SetTable").at(0).args[0], 5.0);
    EXPECT_DOUBLE_EQ(Named("Ilva_SetAdcRate").at(0).args[0], 50000.0);
}

TEST_F(ModuleDialogsTest, RefusedConfirmsTouchNothing) {
    Crate({{0, TVK_KIND_ALVO}, {1, TVK_KIND_DUNEL}});
    Leading(0, 16, 1000.0);
    Leading(1, 16, 1000.0);
    struct Case {
        const char* what;
        RateDialog dialog;
        int n;
        double r;
    };
    // NaN needs a case of its own because every ordered comparison with it is false: a test for r
    // <= 0 would let it through.
    const Case cases[] = {
        {"Dunel count 0", RateDialog::kDunel, 0, 2000.0},
        {"Dunel rate 0", RateDialog::kDunel, 8, 0.0},
        {"Dunel negative rate", RateDialog::kDunel, 8, -5.0},
        {"Alvo count 0", RateDialog::kAlvo, 0, 2000.0},
        {"Alvo rate NaN", RateDialog::kAlvo, 8, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Points at the module whose kind belongs to the dialog: the Alvo in slot 0, the Dunel in
        // slot 1.
        TheTable().current_module = c.dialog == RateDialog::kAlvo ? 0 : 1;
        const bool changed = c.dialog == RateDialog::kAlvo
                                 ? ConfirmClockRateDialog(c.dialog, c.n, c.r, false)
                                 : ConfirmRateDialog(c.dialog, c.n, c.r);
        EXPECT_FALSE(changed);
        // The call list isn't cleared between cases, so it must stay empty over the whole loop.
        EXPECT_TRUE(tvk_standin::calls.empty());
        EXPECT_EQ(CountLeadingChannels(TheTable().current_module, 32), 16);
        EXPECT_DOUBLE_EQ(Channel(TheTable().current_module, 0).rate, 1000.0);
    }
}

TEST_F(ModuleDialogsTest, CirraRateCodeAndSensorPower) {
    Crate({{2, TVK_KIND_CIRRA}});
    TheTable().current_module = 2;
    Leading(2, 8, 35156.25);
    // Channel 1 starts with a scope slot and sensor power. The confirm below passes false for its
    // power, so the flag has to be cleared, and being the one channel on the scope it gives the
    // single scope call.
    Channel(2, 1).scope_slot = 3;
    Channel(2, 1).flags |= kFlagSensorPower;

    const bool power[4] = {true, false, true, false};
    EXPECT_TRUE(ConfirmCirra(2, power));
    // Bit s of the mask stands for power[s]: true for 0 and 2 gives 1 + 4 = 5, and all four give
    // 15.
    EXPECT_EQ(Named("Cirra_SetSensorPower").at(0).args[0], 5.0);
    EXPECT_EQ(Named("Cirra_SetInputRate").at(0).args[0], 2.0);
    EXPECT_EQ(Named("Cirra_SetInputRate").at(0).slot, 2);
    // Rate code 2 stands for 70312.5 Hz and reaches channels 0 to 3; channel 4 keeps its old rate.
    for (int s = 0; s < 4; ++s) {
        EXPECT_DOUBLE_EQ(Channel(2, s).rate, 70312.5) << s;
        EXPECT_EQ((Channel(2, s).flags & kFlagSensorPower) != 0, power[s]) << s;
    }
    EXPECT_DOUBLE_EQ(Channel(2, 4).rate, 35156.25);
    ASSERT_EQ(scope.calls.size(), 1u);
    EXPECT_EQ(scope.calls[0].channel, 1);
    EXPECT_EQ(rate_labels, std::vector<std::string>{RateLabel(70312.5)});

    // Nothing changed: no driver call.
    tvk_standin::calls.clear();
    EXPECT_FALSE(ConfirmCirra(2, power));
    EXPECT_TRUE(tvk_standin::calls.empty());

    // Only the power changes: both calls, the rate code unchanged.
    const bool all[4] = {true, true, true, true};
    EXPECT_TRUE(ConfirmCirra(2, all));
    EXPECT_EQ(Named("Cirra_SetSensorPower").at(0).args[0], 15.0);
    EXPECT_EQ(Named("Cirra_SetInputRate").at(0).args[0], 2.0);

    // A code past the rate list is refused.
    tvk_standin::calls.clear();
    EXPECT_FALSE(ConfirmCirra(4, power));
    EXPECT_FALSE(ConfirmCirra(-1, power));
    EXPECT_TRUE(tvk_standin::calls.empty());
    EXPECT_DOUBLE_EQ(Channel(2, 0).rate, 70312.5);
}

TEST_F(ModuleDialogsTest, JorneDivisor) {
    Crate({{6, TVK_KIND_JORNE}});
    TheTable().current_module = 6;
    TheTable().current_channel = 1;
    TheTable().current_tree = SettingsTree::kJorne;
    Leading(6, 2, 3000000.0);
    // cal[0][1] is the divisor in c1, and cal[0][0] is the offset taken off: -(-4) x c1 gives the
    // expected phys_coef[0] of 4 x c1.
    Channel(6, 1).cal[0][1] = 8.0;
    Channel(6, 1).cal[0][0] = -4.0;
    // Hz per level change counted in one value of 12001 samples at 3 MHz,
    // divided by N; the offset is taken off.
    const auto c1 = [](int n) { return 3e6 / 2 / 12001 / (8.0 * n); };

    EXPECT_TRUE(ConfirmJorneCount(1000));
    EXPECT_EQ(Channel(6, 1).counter_divisor, 1000);
    // Half the 3 MHz rate divided by the divisor: 1500000 / 1000 = 1500. With a divisor of 1 it is
    // the full 1500000.
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_high, 1500.0);
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_coef[1], c1(1000));
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_coef[0], 4.0 * c1(1000));
    ASSERT_EQ(tree_labels.size(), 1u);
    EXPECT_EQ(tree_labels[0].tree, SettingsTree::kJorne);
    EXPECT_EQ(tree_labels[0].item, 19);
    EXPECT_EQ(tree_labels[0].label, "1000");

    // A divisor of 0 (or below) would make phys_high and c1 infinite.
    for (int n : {0, -3}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(ConfirmJorneCount(n));
        EXPECT_EQ(Channel(6, 1).counter_divisor, 1000);
        EXPECT_DOUBLE_EQ(Channel(6, 1).phys_high, 1500.0);
        EXPECT_DOUBLE_EQ(Channel(6, 1).phys_coef[1], c1(1000));
    }
    // Still the one label of the first confirm: a refused divisor writes none.
    EXPECT_EQ(tree_labels.size(), 1u);

    EXPECT_TRUE(ConfirmJorneCount(1));
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_high, 1500000.0);
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_coef[1], c1(1));
    EXPECT_DOUBLE_EQ(Channel(6, 1).phys_coef[0], 4.0 * c1(1));
}

TEST_F(ModuleDialogsTest, ChannelCountListPlan) {
    struct Case {
        const char* what;
        int on;
        bool w;
        int list_items;
        double limit;
        std::size_t inserts;
        bool delete16;
        int count;
        double rate_max;
    };
    // The rate maximum is the limit shared among the counted channels: 500000 / 10 = 50000. With
    // 20 channels and the wide mode off the count is first cut to 16, giving 31250. With no
    // channel on, the limit itself comes back instead of a division by zero.
    const Case cases[] = {
        {"on with 10 channels", 10, true, 16, 500000.0, 16, false, 10, 50000.0},
        {"off with 20 channels", 20, false, 32, 500000.0, 0, true, 16, 31250.0},
        {"on with the list already long", 32, true, 32, 400000.0, 0, false, 32, 12500.0},
        {"off with the list short", 8, false, 16, 400000.0, 0, false, 8, 50000.0},
        {"no channel on", 0, false, 16, 400000.0, 0, false, 0, 400000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FerrunClear();
        Leading(3, c.on, 1000.0);
        const ChannelCountListPlan plan = PlanChannelCountList(3, c.w, c.list_items, c.limit);
        EXPECT_EQ(plan.insert_at_top.size(), c.inserts);
        EXPECT_EQ(plan.delete_top16, c.delete16);
        EXPECT_EQ(plan.count, c.count);
        EXPECT_DOUBLE_EQ(plan.rate_maximum, c.rate_max);
    }
    // Inserted at the top in this order, the 32-channel item ends up first.
    const auto plan = PlanChannelCountList(3, true, 16, 500000.0);
    EXPECT_EQ(plan.insert_at_top.front(), 17);
    EXPECT_EQ(plan.insert_at_top.back(), 32);
}

TEST_F(ModuleDialogsTest, DataDisplayLabelNamesTheNextAction) {
    std::vector<std::pair<bool, std::string>> shown;
    // The hook holds `shown` by reference, so it must not be called after the test body ends. The
    // label is copied into a string because the view passed in may not outlive the call.
    TheDialogs().hooks.show_values_panel = [&](bool on, std::string_view label) {
        shown.emplace_back(on, std::string(label));
    };
    ShowValuesPanel(true);
    EXPECT_EQ(TheDialogs().values_shown, 1);
    ShowValuesPanel(false);
    EXPECT_EQ(TheDialogs().values_shown, 0);
    const std::vector<std::pair<bool, std::string>> expected = {{true, "Data Display off"},
                                                                {false, "Data Display on"}};
    // Comparing the whole list pins the order and that each call reaches the hook exactly once.
    EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace ostrel
