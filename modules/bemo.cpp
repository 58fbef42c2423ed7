// Bemo: 16 analog inputs (32 in `mode32`), three gain ranges, a
// calibration store per channel and range for either mode (read at each
// refresh, copied into the channels when the mode changes), scan items built
// by the driver, rate on the 36 MHz module clock.
#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "modules/kinds.h"
#include "table/cell_refresh.h"
#include "table/channel_tree.h"
#include "table/table_interaction.h"
#include "table/table_state.h"
#include "table/tree_items.h"

namespace ostrel {

namespace {

// Wide items run through 0 to 15 twice, first with 2 and then with 3: item 4 gives {4, 2} and item
// 20 gives {4, 3}. Alvo pairs neighbouring items instead.
InputMode BemoInput(int k, bool wide) {
    if (!wide) return InputMode{k, 0};
    return k < 16 ? InputMode{k, 2} : InputMode{k - 16, 3};
}

TVK_CalRecord* Scratch(int i) {
    return &TheTable().cal_scratch[i];
}

// Reads the module-level records, files the per-channel ones in the store for both modes, then
// refreshes the cells from the set of the current mode. Filling both sets lets CoeffExchange
// switch modes later without a read.
void Refresh(int m) {
    PrepareBemo(m);
    // The scratch index is the range and the entry its selector, the same mapping as BemoGainCode;
    // change the two together.
    static constexpr std::uint16_t kSelectors[3] = {1, 0, 2};
    for (int i = 0; i < 3; ++i)
        TVK_Bemo_ReadCC(DriverHandle(), SlotByte(m), 0, 0, kSelectors[i], Scratch(i));

    TVK_CalRecord* extended = TheTable().bemo_extended;
    TVK_Bemo_Ostrel_ReadCC(DriverHandle(), SlotByte(m), extended);
    BemoCalStore& store = TheProgramming().bemo_cal;
    for (int b = 0; b < 3; ++b) {
        for (int s = 0; s < kBemoRanges; ++s) {
            for (int k = 0; k < 16; ++k) {
                // Three blocks of 48 records, each 3 ranges of 16 channels: block 0 for the
                // 16-channel mode, blocks 1 and 2 for the lower and upper half of the wide mode.
                // With b = 2, s = 1 and k = 5 the index is 96 + 16 + 5 = 117, stored as channel
                // 21, range 1.
                const TVK_CalRecord& rec = extended[b * 48 + s * 16 + k];
                const BemoCalPair pair{rec.offset, rec.gain};
                if (b == 0)
                    store.mode16[m][k][s] = pair;
                else if (b == 1)
                    store.mode32[m][k][s] = pair;
                else
                    store.mode32[m][16 + k][s] = pair;
            }
        }
    }

    // Only offset and gain move into the scratch: the unit codes stay those
    // of the three module-level reads.
    const bool wide = (Channel(m, 0).flags & kFlagMode32) != 0;
    const auto& set = wide ? store.mode32 : store.mode16;
    for (int c = 0; c < (wide ? 32 : 16); ++c) {
        for (int s = 0; s < kBemoRanges; ++s) {
            // The scratch is shared and overwritten for each channel, so CellRefresh must run for
            // a channel before the next pass.
            Scratch(s)->offset = set[m][c][s].offset;
            Scratch(s)->gain = set[m][c][s].gain;
        }
        CellRefresh(m, c, 1);
    }
    SetBemoChTable(m);
}

void InitChannel(int module, int channel, int init, KindStep&) {
    ChannelRecord& rec = Channel(module, channel);
    // Loads three rows, one per range, and only on an initialising call.
    if (init) {
        SetKindLimits(rec, kBemoConstants);
        LoadRows(rec, 3);
    }
    rec.reserved_448 = kEveryCallReserved;
}

void TreeClick(int item, int m, int, int x, int y) {
    if (item == kTreeItemBemoPanel) OpenBemoPanel(m, x, y);
}

bool TreeMark(ChannelRecord& rec, int m, int item, bool s) {
    // Without a newly ticked range the old one stays, but the table is still programmed again.
    if (const int r = TickedRange(item, s, kBemoConstants.range_count); r >= 0) rec.range = r;
    SetBemoChTable(m);
    return true;
}

}  // namespace

// Ranges 0 and 1 swap codes; everything else, out-of-range values included, gets 2.
int BemoGainCode(int range) {
    switch (range) {
        case 0:
            return 1;
        case 1:
            return 0;
        default:
            return 2;
    }
}

void PrepareBemo(int slot) {
    PrepareChannels(slot, 16, 20000.0, true, 16);
}

void SetBemoChTable(int slot) {
    const bool wide = IsWideModule(slot);
    ProgramItemTable(slot, wide ? 32 : 16, wide, TVK_Bemo_BuildTableItem, TVK_Bemo_SetTable,
                     TVK_Bemo_SetAdcRate, BemoInput, BemoGainCode);
}

// Copies offset and gain from the store into the channel records, without a driver call, so
// Refresh must have filled the store for this slot. Going back to 16 channels leaves the
// calibration of channels 16 to 31 as it was.
void CoeffExchange(int slot, int wide) {
    const int count = wide ? 32 : 16;
    const auto& set = wide ? TheProgramming().bemo_cal.mode32 : TheProgramming().bemo_cal.mode16;
    for (int k = 0; k < count; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        for (int r = 0; r < kBemoRanges; ++r) {
            rec.cal[r][0] = set[slot][k][r].offset;
            rec.cal[r][1] = set[slot][k][r].gain;
        }
    }
}

void OpenBemoPanel(int module, int x, int y) {
    OpenWidePanel(ModulePanel::kBemo, module, x, y);
}

namespace {

ScanPlace BemoScanPlace(int m, int channel) {
    return FirstChannelsScanPlace(m, IsWideModule(m) ? 32 : 16, channel);
}

}  // namespace

// Unlike Alvo, the kind sets mode32_changed, because each mode has its own calibration.
const KindOps kBemoKind = {
    .code = TVK_KIND_BEMO,
    .name = "Bemo",
    .tree = SettingsTree::kBemo,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = true,
    .rate_dialog = RateDialog::kBemo,
    .dialog_limits = {32, 500000.0},
    .prepare = PrepareBemo,
    .program = SetBemoChTable,
    .mode32_changed = CoeffExchange,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = MarkRangeItem,
    .tree_click = TreeClick,
    .tree_mark = TreeMark,
    .scan_place = BemoScanPlace,
};

}  // namespace ostrel
