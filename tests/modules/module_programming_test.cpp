// Pins module programming against a driver stand-in: the default channels
// of each kind's preparation, the scan items, gain codes, masks and rates
// each table routine hands the driver, the achieved rates written back, the
// blanking of cells of channels that are off, the Cirra rate codes, and the
// calibration moves (Bemo store, Ilva balance) and scope hand-over.
// Also the chosen behaviour where a value is otherwise undefined: a range
// beyond a kind's gain table, Hento channels that are off, the Cirra items,
// a failed rate call.
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "driver/driver_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

#include "table/table_state.h"
#include "tests/support/tvk_standin.h"
#include "tests/support/fake_scope.h"

namespace ostrel {
namespace {

using tvk_standin::Item;
using tvk_standin::Named;

constexpr std::int32_t kHandle = 7;
constexpr int S = 2;  // slot of the table cases

// The members are public because the check functions of the table cases reach them through a
// ModuleProgrammingTest reference, which protected access would not allow from a derived test
// class.
class ModuleProgrammingTest : public ::testing::Test {
  public:
    // Besides the framework, two tests call this for each of their cases, so it must bring
    // everything back to the start however often it runs. The hook and the handle are set after
    // the resets, so that these cannot undo them.
    void SetUp() override {
        FerrunClear();
        ResetProgrammingState();
        tvk_standin::Reset();
        blanked.clear();
        TheDriver().driver_handle = kHandle;
        // A set, so a cell that is blanked twice counts once.
        TheProgramming().hooks.blank_cell = [this](int m, int c) { blanked.insert({m, c}); };
    }
    // The hook captures this fixture, so the programming state is reset before the fixture goes.
    void TearDown() override { ResetProgrammingState(); }

    // Channels 0..n-1 of the slot on, channel 0 at `rate`.
    static void SwitchOn(int slot, int n, double rate) {
        for (int k = 0; k < n; ++k) Channel(slot, k).flags |= kFlagOn;
        // Only channel 0 gets the rate, because the routines take the scan's rate from it: with 6
        // channels on at 1000 Hz, Alvo is asked for 6000 Hz although channels 1 to 5 still hold 0.
        Channel(slot, 0).rate = rate;
    }

    // The end is not included: 6 to 16 gives the ten cells 6 to 15.
    static std::set<std::pair<int, int>> BlankRange(int slot, int from, int to) {
        std::set<std::pair<int, int>> s;
        for (int k = from; k < to; ++k) s.insert({slot, k});
        return s;
    }

    std::set<std::pair<int, int>> blanked;
};

// --- Preparation ----------------------------------------------------------

TEST_F(ModuleProgrammingTest, PreparationGivesEachKindItsDefaultChannelsAndRate) {
    struct Case {
        int kind;
        int on_count;
        double rate;   // on the channels switched on; NaN: unchanged
        int off_from;  // first channel switched off (32: none)
    };
    // Alvo, for example, must switch on channels 0 to 15 at 20000 Hz and switch off 16 to 31,
    // while Esko switches on 0 to 7 and leaves the others as they are.
    const Case cases[] = {
        {TVK_KIND_ALVO, 16, 20000, 16},        {TVK_KIND_BEMO, 16, 20000, 16},
        {TVK_KIND_CIRRA, 8, 35156.25, 32},     {TVK_KIND_DUNEL, 32, 12500, 32},
        {TVK_KIND_HENTO, 32, 12500, 32},       {TVK_KIND_ESKO, 8, 100000, 32},
        {TVK_KIND_GARRO, 8, std::nan(""), 32}, {TVK_KIND_ILVA, 16, 10000, 32},
        {TVK_KIND_JORNE, 2, 3000000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        FerrunClear();
        const int slot = 3;
        // Channels beyond the defaults: one already on (must it be cleared?),
        // with a rate that must survive on channels not switched on.
        for (int k = 0; k < kChannels; ++k) Channel(slot, k).rate = 5.0;
        Channel(slot, 31).flags |= kFlagOn;
        Channel(slot, 1).flags |= kFlagOn;  // channel 0 is off: not configured yet
        PrepareModule(c.kind, slot);
        for (int k = 0; k < kChannels; ++k) {
            SCOPED_TRACE(k);
            const ChannelRecord& rec = Channel(slot, k);
            if (k < c.on_count) {
                EXPECT_TRUE(rec.flags & kFlagOn);
                // A NaN rate means the kind sets none, so the 5.0 written before must still be
                // there.
                EXPECT_EQ(rec.rate, std::isnan(c.rate) ? 5.0 : c.rate);
            } else {
                EXPECT_EQ(rec.rate, 5.0);
                if (k >= c.off_from) {
                    EXPECT_FALSE(rec.flags & kFlagOn);
                }
            }
        }
        // Where nothing is switched off, channel 31 stays on either because the kind leaves it
        // alone, as Cirra does with its 8 channels, or because it is one of the defaults, as with
        // Dunel's 32.
        if (c.off_from == 32) {
            EXPECT_TRUE(Channel(slot, 31).flags & kFlagOn);
        }
        // No other slot is touched.
        EXPECT_FALSE(Channel(2, 0).flags & kFlagOn);
        EXPECT_FALSE(Channel(4, 0).flags & kFlagOn);
    }
}

TEST_F(ModuleProgrammingTest, PreparationLeavesAConfiguredModuleAlone) {
    for (int kind : {TVK_KIND_ALVO, TVK_KIND_JORNE, TVK_KIND_GARRO}) {
        SCOPED_TRACE(kind);
        FerrunClear();
        // Channel 0 being on is what marks the module as configured; the preparation must then
        // change nothing.
        SwitchOn(0, 3, 777.0);
        Channel(0, 20).flags |= kFlagOn;
        PrepareModule(kind, 0);
        EXPECT_EQ(Channel(0, 0).rate, 777.0);
        // Alvo's defaults would switch channel 3 on, and Jorne's would switch channel 20 off.
        EXPECT_FALSE(Channel(0, 3).flags & kFlagOn);
        EXPECT_TRUE(Channel(0, 20).flags & kFlagOn);
    }
}

TEST_F(ModuleProgrammingTest, FoltAndLumboHaveNoPreparation) {
    // The table was just cleared, so a flag found below could only come from these calls.
    PrepareModule(TVK_KIND_FOLT, 0);
    PrepareModule(TVK_KIND_LUMBO, 1);
    PrepareModule(TVK_KIND_EMPTY, 2);
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < kChannels; ++k) EXPECT_EQ(Channel(m, k).flags, 0);
}

// --- Table routines: the documented cases, one table ------------------------

struct TableCase {
    const char* name;
    // setup fills slot S, routine is then called with S, and check gets the fixture so that it can
    // see the blanked cells.
    std::function<void()> setup;
    std::function<void(int)> routine;
    std::function<void(ModuleProgrammingTest&)> check;
};

TEST_F(ModuleProgrammingTest, TableRoutinesProgramTheDriverAsDocumented) {
    const TableCase cases[] = {
        {"Alvo 16 channels, 0..5 on at 1000 Hz", [] { SwitchOn(S, 6, 1000.0); }, SetAlvoChTable,
         [](ModuleProgrammingTest& t) {
             // An item is built for each of the 16 channels, on or off; its arguments are the
             // input, the mode and the gain code.
             const auto builds = Named("Alvo_BuildTableItem");
             ASSERT_EQ(builds.size(), 16u);
             for (int k = 0; k < 16; ++k)
                 EXPECT_EQ(builds[k].args, (std::vector<double>{double(k), 0, 0}));
             const auto table = Named("Alvo_SetTable");
             ASSERT_EQ(table.size(), 1u);
             EXPECT_EQ(table[0].slot, S);
             EXPECT_EQ(table[0].handle, kHandle);
             // Only the channels that are on go into the table. With mode 0 and gain 0 the item is
             // just the channel number.
             EXPECT_EQ(table[0].items, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
             const auto rate = Named("Alvo_SetAdcRate");
             ASSERT_EQ(rate.size(), 1u);
             // 6 channels on x 1000 Hz.
             EXPECT_EQ(rate[0].args[0], 6000.0);
             for (int k = 0; k < 6; ++k) EXPECT_EQ(Channel(S, k).rate, 1000.0);
             // In 16-channel mode blanking ends at channel 15; cells 16 to 31 are not touched.
             EXPECT_EQ(t.blanked, t.BlankRange(S, 6, 16));
         }},
        {"Alvo 32-channel mode pairs channels on one input",
         [] {
             SwitchOn(S, 32, 500.0);
             Channel(S, 0).flags |= kFlagMode32;
         },
         SetAlvoChTable,
         [](ModuleProgrammingTest& t) {
             const auto builds = Named("Alvo_BuildTableItem");
             ASSERT_EQ(builds.size(), 32u);
             for (int k = 0; k < 32; ++k) {
                 SCOPED_TRACE(k);
                 // Neighbours share an input: channels 0 and 1 are input 0 in modes 2 and 3,
                 // channels 30 and 31 are input 15.
                 EXPECT_EQ(builds[k].args[0], k / 2);
                 EXPECT_EQ(builds[k].args[1], k % 2 == 0 ? 2 : 3);
             }
             EXPECT_EQ(Named("Alvo_SetTable")[0].items.size(), 32u);
             EXPECT_EQ(Named("Alvo_SetAdcRate")[0].args[0], 16000.0);
             EXPECT_TRUE(t.blanked.empty());
         }},
        {"Bemo 32-channel mode: inputs 0..15 twice, modes 2 then 3",
         [] {
             SwitchOn(S, 32, 500.0);
             Channel(S, 0).flags |= kFlagMode32;
         },
         SetBemoChTable,
         [](ModuleProgrammingTest&) {
             const auto builds = Named("Bemo_BuildTableItem");
             ASSERT_EQ(builds.size(), 32u);
             for (int k = 0; k < 32; ++k) {
                 SCOPED_TRACE(k);
                 // Unlike Alvo, Bemo runs through the inputs in mode 2 first and then again in
                 // mode 3, so channel 16 is input 0 and not input 8.
                 EXPECT_EQ(builds[k].args[0], k < 16 ? k : k - 16);
                 EXPECT_EQ(builds[k].args[1], k < 16 ? 2 : 3);
             }
         }},
        {"Bemo gain codes: range 0 -> 1, 1 -> 0, 2 -> 2",
         [] {
             SwitchOn(S, 3, 1000.0);
             Channel(S, 0).range = 0;
             Channel(S, 1).range = 1;
             Channel(S, 2).range = 2;
         },
         SetBemoChTable,
         [](ModuleProgrammingTest&) {
             const auto builds = Named("Bemo_BuildTableItem");
             ASSERT_EQ(builds.size(), 16u);
             // The gain code is not the range here: ranges 0 and 1 swap their codes, and range 2
             // keeps its own.
             EXPECT_EQ(builds[0].args, (std::vector<double>{0, 0, 1}));
             EXPECT_EQ(builds[1].args, (std::vector<double>{1, 0, 0}));
             EXPECT_EQ(builds[2].args, (std::vector<double>{2, 0, 2}));
             EXPECT_EQ(Named("Bemo_SetTable")[0].items,
                       (std::vector<std::uint16_t>{Item(0, 0, 1), Item(1, 0, 0), Item(2, 0, 2)}));
         }},
        {"Esko: 8 channels, gain code = range",
         [] {
             SwitchOn(S, 8, 1000.0);
             Channel(S, 3).range = 1;
         },
         SetEskoChTable,
         [](ModuleProgrammingTest& t) {
             const auto builds = Named("Esko_BuildTableItem");
             ASSERT_EQ(builds.size(), 8u);
             EXPECT_EQ(builds[3].args, (std::vector<double>{3, 0, 1}));
             EXPECT_EQ(Named("Esko_SetAdcRate")[0].args[0], 8000.0);
             EXPECT_TRUE(t.blanked.empty());
         }},
        {"Dunel, 4 channels on at 1000 Hz, channel 0 in range 1",
         [] {
             SwitchOn(S, 4, 1000.0);
             Channel(S, 0).range = 1;
             Channel(S, 2).range = 0;
             Channel(S, 7).range = 0;  // off: keeps its range
         },
         SetDunelChTable,
         [](ModuleProgrammingTest& t) {
             const auto table = Named("Dunel_SetTable");
             ASSERT_EQ(table.size(), 1u);
             // The mask 0xF has one bit for each of channels 0 to 3; the second argument is the
             // range of channel 0, which holds for the whole table.
             EXPECT_EQ(table[0].args, (std::vector<double>{0xF, 1}));
             EXPECT_TRUE(Named("Dunel_SetTable_16").empty());
             const auto rate = Named("Dunel_SetInputRate");
             ASSERT_EQ(rate.size(), 1u);
             // Dunel is asked for twice the sum of the channel rates: 2 x 4 x 1000.
             EXPECT_EQ(rate[0].args[0], 8000.0);
             for (int k = 0; k < 4; ++k) {
                 // Channel 2 had range 0 and is brought to the range the table was programmed
                 // with, so that its record matches the hardware setting.
                 EXPECT_EQ(Channel(S, k).range, 1);
                 EXPECT_EQ(Channel(S, k).rate, 1000.0);
             }
             EXPECT_EQ(Channel(S, 7).range, 0);
             EXPECT_EQ(t.blanked, t.BlankRange(S, 4, 16));
         }},
        {"Dunel in 16-bit mode uses the 16-bit calls",
         [] {
             SwitchOn(S, 2, 1000.0);
             TheProgramming().dunel_16bit = 1;
         },
         SetDunelChTable,
         [](ModuleProgrammingTest&) {
             EXPECT_TRUE(Named("Dunel_SetTable").empty());
             EXPECT_TRUE(Named("Dunel_SetInputRate").empty());
             ASSERT_EQ(Named("Dunel_SetTable_16").size(), 1u);
             ASSERT_EQ(Named("Dunel_SetInputRate_16").size(), 1u);
             // The doubling also holds in 16-bit mode: 2 x 2 channels x 1000 Hz.
             EXPECT_EQ(Named("Dunel_SetInputRate_16")[0].args[0], 4000.0);
         }},
        {"Hento: mask, module bit, gains from bits 1-2",
         [] {
             SwitchOn(S, 3, 1000.0);
             Channel(S, 0).range = 1 | (2 << 1);  // module bit set, gain 2
             Channel(S, 1).range = 1 << 1;        // gain 1, module bit clear
             Channel(S, 2).range = 0;             // gain 0
         },
         SetHentoChTable,
         [](ModuleProgrammingTest& t) {
             const auto table = Named("Hento_SetTable");
             ASSERT_EQ(table.size(), 1u);
             // Mask 0x7 for channels 0 to 2, then the module bit, which is bit 0 of channel 0's
             // range.
             EXPECT_EQ(table[0].args, (std::vector<double>{0x7, 1}));
             const auto gains = Named("Hento_SetChannelGains");
             ASSERT_EQ(gains.size(), 1u);
             // The list has 16 entries whatever is on; channels that are off get 0.
             EXPECT_EQ(gains[0].items, (std::vector<std::uint16_t>{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                   0, 0, 0, 0, 0}));
             // Every enabled channel carries the module bit.
             EXPECT_EQ(Channel(S, 0).range, 5);
             EXPECT_EQ(Channel(S, 1).range, 3);
             EXPECT_EQ(Channel(S, 2).range, 1);
             // Twice the sum, as for Dunel: 2 x 3 x 1000.
             EXPECT_EQ(Named("Hento_SetInputRate")[0].args[0], 6000.0);
             EXPECT_EQ(t.blanked, t.BlankRange(S, 3, 16));
         }},
        {"Ilva channel 5 with range 7 gets item 0x45",
         [] {
             SwitchOn(S, 6, 100.0);
             Channel(S, 5).range = 7;
             Channel(S, 1).range = 3;
         },
         SetIlvaChTable,
         [](ModuleProgrammingTest& t) {
             // An item holds the gain code in the upper four bits and the channel in the lower
             // four. Range 7 is past the gain table and gets the top code 4, so channel 5 gives
             // 0x45; range 3 on channel 1 gives 0x31.
             EXPECT_EQ(TheProgramming().ilva_items[5], 0x45);
             EXPECT_EQ(TheProgramming().ilva_items[1], 0x31);
             EXPECT_EQ(TheProgramming().ilva_items[9], 0x09);  // off, still built
             const auto table = Named("Ilva_SetTable");
             ASSERT_EQ(table.size(), 1u);
             // The table takes the first six items only, though all 16 were built.
             EXPECT_EQ(table[0].items,
                       (std::vector<std::uint16_t>{0x00, 0x31, 0x02, 0x03, 0x04, 0x45}));
             EXPECT_EQ(Named("Ilva_SetAdcRate")[0].args[0], 600.0);
             EXPECT_EQ(t.blanked, t.BlankRange(S, 6, 16));
         }},
        {"Cirra at 70312.7 Hz gets rate code 2, power mask of channels 0..3",
         [] {
             SwitchOn(S, 8, 70312.7);
             Channel(S, 1).flags |= kFlagSensorPower;
             Channel(S, 3).flags |= kFlagSensorPower;
             Channel(S, 5).flags |= kFlagSensorPower;  // beyond channel 3: ignored
         },
         SetCirraChTable,
         [](ModuleProgrammingTest& t) {
             const auto table = Named("Alvo_SetTable");
             ASSERT_EQ(table.size(), 1u);
             // Cirra goes through Alvo's table call, with eight items of value 0.
             EXPECT_EQ(table[0].items, std::vector<std::uint16_t>(8, 0));
             // Bits 1 and 3 stand for channels 1 and 3; channel 5 would have been bit 5.
             EXPECT_EQ(Named("Cirra_SetSensorPower")[0].args[0], 0b1010);
             // 70312.7 is within half a hertz of 70312.5, whose code is 2.
             EXPECT_EQ(Named("Cirra_SetInputRate")[0].args[0], 2);
             EXPECT_EQ(Channel(S, 0).rate, 70312.7);  // nothing written back
             EXPECT_TRUE(t.blanked.empty());
         }},
        {"Cirra at 50000 Hz gets rate code 0", [] { SwitchOn(S, 8, 50000.0); }, SetCirraChTable,
         [](ModuleProgrammingTest&) { EXPECT_EQ(Named("Cirra_SetInputRate")[0].args[0], 0); }},
        {"Alvo with no channel on asks for 0 Hz and writes nothing back",
         [] {
             for (int k = 0; k < 16; ++k) Channel(S, k).rate = 123.0;
         },
         SetAlvoChTable,
         [](ModuleProgrammingTest& t) {
             EXPECT_EQ(Named("Alvo_SetTable")[0].items.size(), 0u);
             EXPECT_EQ(Named("Alvo_SetAdcRate")[0].args[0], 0.0);
             // With no channel on there is no count to divide the achieved rate by, so the records
             // must keep their 123.
             for (int k = 0; k < 16; ++k) EXPECT_EQ(Channel(S, k).rate, 123.0);
             EXPECT_EQ(t.blanked, t.BlankRange(S, 0, 16));
         }},
        {"Hento with no channel on asks for 0 Hz and writes nothing back",
         [] { Channel(S, 0).rate = 123.0; }, SetHentoChTable,
         [](ModuleProgrammingTest& t) {
             // An empty mask still goes to the driver, so the module is programmed with no
             // channels and not left with an earlier table.
             EXPECT_EQ(Named("Hento_SetTable")[0].args[0], 0);
             EXPECT_EQ(Named("Hento_SetInputRate")[0].args[0], 0.0);
             EXPECT_EQ(Channel(S, 0).rate, 123.0);
             EXPECT_EQ(t.blanked, t.BlankRange(S, 0, 16));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework ran SetUp once for the whole test; each case needs a cleared table and an
        // empty call record again.
        SetUp();
        c.setup();
        c.routine(S);
        c.check(*this);
    }
}

// Where each kind's channels sit in its scan, as crates/README.md has it:
// the item-programmed kinds scan their first n channels (n of them on),
// the mask-programmed ones the channels that are on in ascending order, the
// Cirra its four inputs, the Jorne its two channels, the Lumbo every
// position holding a sub-module. The outputs scan nothing.
TEST_F(ModuleProgrammingTest, EachKindKnowsWhereItsChannelsSitInTheScan) {
    struct Place {
        // positions is the length of the scan, and 0 says that the channel is not in it.
        int channel, position, positions;  // positions 0: unknown
    };
    struct Case {
        const char* name;
        const KindOps* kind;
        std::function<void()> setup;
        std::vector<Place> places;
    };
    const Case cases[] = {
        {"Alvo, 0..5 on", &kAlvoKind, [] { SwitchOn(S, 6, 1000.0); },
         {{0, 0, 6}, {5, 5, 6}, {6, 0, 0}, {31, 0, 0}}},
        {"Alvo 32-channel mode", &kAlvoKind,
         [] {
             SwitchOn(S, 32, 500.0);
             Channel(S, 0).flags |= kFlagMode32;
         },
         {{0, 0, 32}, {31, 31, 32}}},
        {"Esko, 0..7 on", &kEskoKind, [] { SwitchOn(S, 8, 1000.0); }, {{7, 7, 8}, {8, 0, 0}}},
        {"Ilva, 0..3 on", &kIlvaKind, [] { SwitchOn(S, 4, 1000.0); }, {{3, 3, 4}, {4, 0, 0}}},
        {"Dunel, 1, 4 and 9 on", &kDunelKind,
         [] {
             // The mask kinds count only channels that are on: 1, 4 and 9 take positions 0, 1 and
             // 2 of 3, and channel 5 between them has none.
             for (int k : {1, 4, 9}) Channel(S, k).flags |= kFlagOn;
         },
         {{1, 0, 3}, {4, 1, 3}, {9, 2, 3}, {0, 0, 0}, {5, 0, 0}}},
        {"Hento, 0 and 15 on", &kHentoKind,
         [] {
             for (int k : {0, 15}) Channel(S, k).flags |= kFlagOn;
         },
         {{0, 0, 2}, {15, 1, 2}, {7, 0, 0}}},
        {"Cirra", &kCirraKind, [] {}, {{0, 0, 4}, {3, 3, 4}, {4, 0, 0}}},
        {"Jorne", &kJorneKind, [] {}, {{0, 0, 2}, {1, 1, 2}, {2, 0, 0}}},
        {"Lumbo with sub-modules on 0, 2, 3 and 14", &kLumboKind,
         [] {
             // Emptied first, so that just the four positions set below hold a sub-module. They
             // are counted in ascending order, which puts channel 14 at position 3 of 4.
             std::memset(TheTable().kemmo_config[S], 0, sizeof TheTable().kemmo_config[S]);
             TheTable().kemmo_config[S][0] = kLumboThermocouple;
             TheTable().kemmo_config[S][2] = kLumboInPm10;
             TheTable().kemmo_config[S][3] = kLumboCounter;
             TheTable().kemmo_config[S][14] = kLumboTempSensor;
         },
         {{0, 0, 4}, {2, 1, 4}, {3, 2, 4}, {14, 3, 4}, {1, 0, 0}, {15, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        ASSERT_NE(c.kind->scan_place, nullptr);
        for (const Place& p : c.places) {
            SCOPED_TRACE("channel " + std::to_string(p.channel));
            const ScanPlace got = c.kind->scan_place(S, p.channel);
            EXPECT_EQ(got.positions, p.positions);
            // For a channel outside the scan the position has no meaning and is not compared.
            if (p.positions > 0) {
                EXPECT_EQ(got.position, p.position);
            }
        }
    }
    // The output kinds leave the pointer null, so a caller must test it before the call.
    EXPECT_EQ(kFoltKind.scan_place, nullptr);
    EXPECT_EQ(kGarroKind.scan_place, nullptr);
}

TEST_F(ModuleProgrammingTest, TheAchievedRateIsSharedAmongTheChannelsThatAreOn) {
    // The driver reaches 0.6 Hz less than asked, which tells a rate written back from one that was
    // merely left in place.
    tvk_standin::script.achieve = [](std::string_view, int, double requested) {
        return requested - 0.6;
    };
    SwitchOn(1, 6, 1000.0);
    SetAlvoChTable(1);
    // 6000 Hz are asked for and 5999.4 reached, so each of the six channels gets 999.9 Hz.
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(Channel(1, k).rate, 5999.4 / 6);
    // Channel 6 is off and gets no share.
    EXPECT_EQ(Channel(1, 6).rate, 0.0);

    SwitchOn(2, 4, 1000.0);
    SetDunelChTable(2);  // asks 8000, achieves 7999.4, per channel / (2 n)
    // The factor of two in Dunel's request is taken out again: 7999.4 / 8 is 999.925 Hz per
    // channel.
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(Channel(2, k).rate, 7999.4 / 8);
}

// A failed rate call reports no achieved rate; the requested rates stay.
TEST_F(ModuleProgrammingTest, AFailedRateCallLeavesTheRatesAlone) {
    // Both signs of failure are scripted, an achieved rate of 0 and a result of -1. Sharing that 0
    // out would wipe the rates.
    tvk_standin::script.achieve = [](std::string_view, int, double) { return 0.0; };
    tvk_standin::script.rate_result = -1;
    using Routine = void (*)(int);
    for (Routine routine : {SetAlvoChTable, SetBemoChTable, SetEskoChTable, SetIlvaChTable,
                            SetDunelChTable, SetHentoChTable}) {
        FerrunClear();
        SwitchOn(0, 4, 1000.0);
        // SwitchOn sets the rate of channel 0 only, so the others get theirs here to have
        // something that could be lost.
        for (int k = 1; k < 4; ++k) Channel(0, k).rate = 1000.0;
        routine(0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Channel(0, k).rate, 1000.0);
    }
}

TEST_F(ModuleProgrammingTest, ErrorsAreCheckedAfterTheDriverCallsThatMatter) {
    auto checks_made = [] { return Named("GetLastError").size(); };
    std::size_t checks = 0;
    SwitchOn(0, 2, 1000.0);
    SetAlvoChTable(0);
    EXPECT_EQ(checks_made() - checks, 2u);  // table, rate
    checks = checks_made();
    SetHentoChTable(0);
    EXPECT_EQ(checks_made() - checks, 3u);  // table, gains, rate
    checks = checks_made();
    SetCirraChTable(0);
    EXPECT_EQ(checks_made() - checks, 3u);  // table, power, rate code
}

// --- Values the hardware tables do not define ------------------------------

TEST_F(ModuleProgrammingTest, ARangeBeyondTheGainTableGetsTheHighestGainCode) {
    // code is the kind's own function from a range to the driver's gain code, called here without
    // a table or a driver.
    struct Case {
        const char* kind;
        int (*code)(int);
        int range;
        int expected;
    };
    // The highest codes are 3 for Alvo, 2 for Bemo, 1 for Esko and 4 for Ilva, and a negative
    // range gets them too. Hento first takes bits 1 and 2 of the range: 3 gives code 1, 5 gives 2,
    // and 6 gives 3, which is held at 2.
    const Case cases[] = {
        {"Alvo", AlvoGainCode, 3, 3},   {"Alvo", AlvoGainCode, 4, 3},
        {"Alvo", AlvoGainCode, -1, 3},  {"Bemo", BemoGainCode, 2, 2},
        {"Bemo", BemoGainCode, 3, 2},   {"Bemo", BemoGainCode, 15, 2},
        {"Bemo", BemoGainCode, -1, 2},  {"Esko", EskoGainCode, 0, 0},
        {"Esko", EskoGainCode, 1, 1},   {"Esko", EskoGainCode, 2, 1},
        {"Ilva", IlvaGainCode, 3, 3},   {"Ilva", IlvaGainCode, 4, 4},
        {"Ilva", IlvaGainCode, -2, 4},  {"Hento", HentoGainCode, 4, 2},
        {"Hento", HentoGainCode, 5, 2}, {"Hento", HentoGainCode, 3, 1},
        {"Hento", HentoGainCode, 6, 2}, {"Hento", HentoGainCode, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " range " + std::to_string(c.range));
        EXPECT_EQ(c.code(c.range), c.expected);
    }

    // In a scan list, the code does not depend on the previous channel.
    SwitchOn(0, 3, 1000.0);
    Channel(0, 0).range = 9;  // first channel, beyond the table
    Channel(0, 1).range = 1;
    Channel(0, 2).range = 9;  // after a channel with gain code 0
    SetBemoChTable(0);
    const auto builds = Named("Bemo_BuildTableItem");
    EXPECT_EQ(builds[0].args[2], 2);
    EXPECT_EQ(builds[1].args[2], 0);
    // Channel 2 gets the top code 2 and not the 0 of channel 1 before it.
    EXPECT_EQ(builds[2].args[2], 2);
}

TEST_F(ModuleProgrammingTest, HentoChannelsThatAreOffGetGainZero) {
    SwitchOn(0, 2, 1000.0);
    // The channels that are off also hold a range with gain 2, so the zeros expected below come
    // from their being off.
    for (int k = 0; k < 16; ++k) Channel(0, k).range = 4;  // gain 2 everywhere
    SetHentoChTable(0);
    const auto gains = Named("Hento_SetChannelGains");
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0].items,
              (std::vector<std::uint16_t>{2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Half a hertz itself still counts: 96000.5 gives code 3, 96000.6 does not. Code 0 serves both for
// 35156.25 and for a rate that matches nothing, so it does not tell the two apart; NaN ends there
// as well.
TEST(CirraRateCode, FindsTheRateWithinHalfAHertz) {
    const std::pair<double, int> cases[] = {
        {35156.25, 0}, {48000.0, 1}, {47999.6, 1}, {70312.5, 2}, {70312.7, 2},  {96000.0, 3},
        {96000.5, 3},  {96000.6, 0}, {50000.0, 0}, {0.0, 0},     {-48000.0, 0}, {std::nan(""), 0},
    };
    for (const auto& [rate, code] : cases) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(CirraRateCode(rate), code);
    }
}

// --- Calibration moves and the scope ---------------------------------------

TEST_F(ModuleProgrammingTest, CoeffExchangeCopiesTheStoreOfTheChosenMode) {
    for (int k = 0; k < kChannels; ++k)
        for (int r = 0; r < kBemoRanges; ++r) {
            // Each value tells where it came from: the first number is the channel, negative in
            // the 32-channel store, and the second is the range plus a fraction that differs
            // between the stores.
            TheProgramming().bemo_cal.mode16[4][k][r] = {float(k), float(r) + 0.5f};
            TheProgramming().bemo_cal.mode32[4][k][r] = {float(-k), float(r) + 0.25f};
        }
    Channel(4, 20).cal[0][0] = 99.0;
    // Mode 0 copies the 16-channel store: channel 15 in range 2 gets 15 and 2.5.
    CoeffExchange(4, 0);
    EXPECT_EQ(Channel(4, 15).cal[2][0], 15.0);
    EXPECT_EQ(Channel(4, 15).cal[2][1], 2.5);
    EXPECT_EQ(Channel(4, 20).cal[0][0], 99.0);  // beyond 16 channels: untouched
    EXPECT_EQ(Channel(4, 0).cal[3][1], 0.0);    // row 3 untouched

    // Mode 1 covers 32 channels, so the 99 on channel 20, which the first exchange left alone, is
    // now replaced by -20.
    CoeffExchange(4, 1);
    EXPECT_EQ(Channel(4, 20).cal[0][0], -20.0);
    EXPECT_EQ(Channel(4, 31).cal[1][1], 1.25);
    EXPECT_EQ(Channel(5, 0).cal[0][1], 0.0);  // other slots untouched
}

TEST_F(ModuleProgrammingTest, IlvaBalanceGoesIntoTheRowOfEachEnabledChannelsRange) {
    for (int k = 0; k < 16; ++k)
        tvk_standin::script.ilva_balance[k] = tvk_standin::Rec(float(k) * 0.5f, 1e-3f * k, 0);
    // Balance results exist for 16 channels but only 0 to 2 are on, so only these may take theirs
    // over, each into the row of its own range.
    SwitchOn(6, 3, 1000.0);
    Channel(6, 1).range = 2;
    Channel(6, 2).range = 7;  // beyond the Ilva ranges: its row still receives it
    SetIlvaChTable(6);
    EXPECT_EQ(Channel(6, 0).cal[0][0], 0.0);
    EXPECT_EQ(Channel(6, 1).cal[2][0], 0.5);
    // The balance gain is a float and 1e-3 has no exact binary form, so this one is compared with
    // float tolerance.
    EXPECT_FLOAT_EQ(Channel(6, 1).cal[2][1], 1e-3f);
    // The row follows the range itself, 7, although the gain code sent to the driver for it stops
    // at 4.
    EXPECT_EQ(Channel(6, 2).cal[7][0], 1.0);
    EXPECT_EQ(Channel(6, 2).cal[0][0], 0.0);
    EXPECT_EQ(Channel(6, 3).cal[0][0], 0.0);  // off: untouched

    // Balance results left by an earlier module are not copied into a
    // channel that is off.
    FerrunClear();
    // The channel has a range but is not on. The balance results of the SetIlvaChTable call above
    // are still held, so a copy that ignored the flag would put 0.5 into row 1.
    Channel(6, 1).range = 1;
    CopyIlvaBalance(6);
    EXPECT_EQ(Channel(6, 1).cal[1][0], 0.0);
}

TEST_F(ModuleProgrammingTest, AttachScopeChannelHandsOverTheCurrentRange) {
    test_support::FakeScope scope;
    // The installed port points to the local scope object, so it must be taken out again before
    // that object goes.
    InstallScopePort(&scope);
    Channel(1, 5).scope_slot = 2;
    ChannelRecord& rec = Channel(1, 5);
    // Range 2 selects entry 2 of the scale, limit and calibration arrays; only those entries are
    // filled, so a wrong index would hand over zeros.
    rec.range = 2;
    rec.unit = 16;
    rec.rate = 2500.0;
    rec.range_scale[2] = 1000.0;
    rec.range_low[2] = -625.0;
    rec.range_high[2] = 625.0;
    rec.cal[2][0] = -0.01;
    rec.cal[2][1] = 7.6e-5;
    AttachScopeChannel(1, 5);
    // Done before the checks, because a failed ASSERT returns at once and would leave the port
    // pointing to a dead object.
    InstallScopePort(nullptr);
    ASSERT_EQ(scope.calls.size(), 1u);
    EXPECT_EQ(scope.calls[0], (test_support::ScopeCall{1, 1, 1, 5}));
    const ScopeAttachment& a = scope.attached[0];
    EXPECT_EQ(a.module, 1);
    EXPECT_EQ(a.channel, 5);
    EXPECT_EQ(a.unit, 16);
    EXPECT_EQ(a.rate, 2500.0);
    EXPECT_EQ(a.display_scale, 1000.0);
    // The span is the width of the range: 625 - (-625).
    EXPECT_EQ(a.span, 1250.0);
    EXPECT_EQ(a.conv_offset, -0.01);
    EXPECT_EQ(a.conv_gain, 7.6e-5);
}

}  // namespace
}  // namespace ostrel
