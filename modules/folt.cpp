// Folt: the analog output module. Only the first one in the crate is used
// (TheProgramming().output_module_slot, read by the output thread); its channels
// with a usable calibration become output channels (`out_on`). The output
// generator itself is reached through OutputPort.
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "table/cell_refresh.h"
#include "table/table_state.h"

namespace ostrel {

namespace {

void Refresh(int m) {
    // Only the first output module is used, and only at its first refresh.
    if (TheProgramming().output_module_slot.load() != -1) return;
    TheProgramming().output_module_slot.store(m);
    for (int c = 0; c < 8; ++c) {
        TVK_Folt_ReadCC(DriverHandle(), SlotByte(m), c, &TheTable().cal_scratch[0]);
        CellRefresh(m, c, 1);
    }
}

void InitChannel(int module, int channel, int init, KindStep&) {
    if (!init) return;
    ChannelRecord& rec = Channel(module, channel);
    const TVK_CalRecord& s = CalScratch(0);
    if (s.offset > 0.0f && s.offset < 65536.0f) {
        rec.flags |= kFlagOutOn;
        rec.cal[0][0] = s.offset;
        rec.cal[0][1] = s.gain;
    } else {
        rec.flags &= ~kFlagOutOn;
    }
}

}  // namespace

const KindOps kFoltKind = {
    .code = TVK_KIND_FOLT,
    .name = "Folt",
    .tree = SettingsTree::kNone,
    .thermocouple_tree = SettingsTree::kNone,
    .has_rate_dialog = false,
    .rate_dialog = RateDialog::kAlvo,  // none
    .dialog_limits = {0, 0.0},
    .prepare = nullptr,
    .program = nullptr,
    .mode32_changed = nullptr,
    .refresh = Refresh,
    .init_channel = InitChannel,
    .click = nullptr,
    .mark_tree = nullptr,
    .tree_click = nullptr,
    .tree_mark = nullptr,
};

}  // namespace ostrel
