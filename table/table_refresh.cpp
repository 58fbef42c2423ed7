#include "table/table_refresh.h"

#include "config/module_programming.h"
#include "driver/driver_state.h"
#include "config/cell_format.h"
#include "table/cell_refresh.h"
#include "table/table_state.h"
#include "tvk/tvk.h"

namespace ostrel {

namespace {

constexpr int kNarrowHeightLoss = 12;  // pixels

std::int32_t Handle() {
    return g_driver.driver_handle;
}
std::uint8_t Slot8(int m) {
    return static_cast<std::uint8_t>(m);
}
TVK_CalRecord* Scratch(int i) {
    return &g_table.cal_scratch[i];
}

void RefreshCells(int m, int from, int to) {
    for (int c = from; c < to; ++c) CellRefresh(m, c, 1);
}

void RefreshAlvo(int m) {
    PrepareAlvo(m);
    for (int r = 0; r < 4; ++r) TVK_Alvo_ReadCC(Handle(), Slot8(m), r, Scratch(r));
    RefreshCells(m, 0, 32);
    SetAlvoChTable(m);
}

void RefreshBemo(int m) {
    PrepareBemo(m);
    static constexpr std::uint16_t kSelectors[3] = {1, 0, 2};
    for (int i = 0; i < 3; ++i)
        TVK_Bemo_ReadCC(Handle(), Slot8(m), 0, 0, kSelectors[i], Scratch(i));

    TVK_CalRecord* extended = g_table.bemo_extended;
    TVK_Bemo_Ostrel_ReadCC(Handle(), Slot8(m), extended);
    BemoCalStore& store = g_programming.bemo_cal;
    for (int b = 0; b < 3; ++b) {
        for (int s = 0; s < kBemoRanges; ++s) {
            for (int k = 0; k < 16; ++k) {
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
            Scratch(s)->offset = set[m][c][s].offset;
            Scratch(s)->gain = set[m][c][s].gain;
        }
        CellRefresh(m, c, 1);
    }
    SetBemoChTable(m);
}

void RefreshCirra(int m) {
    PrepareCirra(m);
    for (int c = 0; c < 4; ++c) {
        TVK_Cirra_ReadCC(Handle(), Slot8(m), c, Scratch(c));
        CellRefresh(m, c, 1);
    }
    SetCirraChTable(m);
}

void RefreshDunel(int m) {
    View().ShowDunelSwitch();
    PrepareDunel(m);
    for (int i = 0; i < 2; ++i) TVK_Dunel_ReadCC(Handle(), Slot8(m), i, Scratch(i));
    RefreshCells(m, 0, 16);
    SetDunelChTable(m);
}

void RefreshEsko(int m) {
    PrepareEsko(m);
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < 2; ++k) TVK_Esko_ReadCC(Handle(), Slot8(m), c, k, Scratch(k));
        CellRefresh(m, c, 1);
    }
    SetEskoChTable(m);
}

void RefreshFolt(int m) {
    // Only the first output module is used, and only at its first refresh.
    if (g_table.output_module_slot.load() != -1) return;
    g_table.output_module_slot.store(m);
    for (int c = 0; c < 8; ++c) {
        TVK_Folt_ReadCC(Handle(), Slot8(m), c, Scratch(0));
        CellRefresh(m, c, 1);
    }
}

void RefreshHento(int m) {
    PrepareHento(m);
    for (int j = 0; j < 6; ++j) TVK_Hento_ReadCC(Handle(), Slot8(m), j & 1, j >> 1, Scratch(j));
    RefreshCells(m, 0, 16);
    SetHentoChTable(m);
}

void RefreshLumbo(int m) {
    TVK_Kemmo_GetConfiguration(Handle(), Slot8(m), g_table.kemmo_config[m]);
    RefreshCells(m, 0, 16);
}

void RefreshModule(int m) {
    switch (ModuleKind(m)) {
        case TVK_KIND_ALVO:
            return RefreshAlvo(m);
        case TVK_KIND_BEMO:
            return RefreshBemo(m);
        case TVK_KIND_CIRRA:
            return RefreshCirra(m);
        case TVK_KIND_DUNEL:
            return RefreshDunel(m);
        case TVK_KIND_ESKO:
            return RefreshEsko(m);
        case TVK_KIND_FOLT:
            return RefreshFolt(m);
        case TVK_KIND_GARRO:
            PrepareGarro(m);
            return RefreshCells(m, 0, 8);
        case TVK_KIND_HENTO:
            return RefreshHento(m);
        case TVK_KIND_ILVA:
            PrepareIlva(m);
            SetIlvaChTable(m);
            return RefreshCells(m, 0, 16);
        case TVK_KIND_JORNE:
            PrepareJorne(m);
            return RefreshCells(m, 0, 2);
        case TVK_KIND_LUMBO:
            return RefreshLumbo(m);
        default:
            return;
    }
}

// Strip-chart colours and scope attachments of module m's displayed
// channels; they win over the colours CellRefresh drew.
void RefreshTracesAndScope(int m) {
    TableView& view = View();
    for (int c = 0; c < g_table.visible_channel_count; ++c) {
        const ChannelRecord& rec = Channel(m, c);
        if (rec.trace != 0) {
            const int col = ChannelColumn(c);
            const int row = ModuleRow(m);
            view.SetStripTraceColour(rec.trace, StripTraceColour(rec.colour));
            view.SetCellBold(col, row, true);
            view.SetCellColours(col, row, rec.colour & 0xFFFFFF, ComplementColour(rec.colour));
        }
        if (rec.scope_slot != 0) {
            AttachScopeChannel(m, c);
            ++g_table.scope_channel_count;
        }
    }
}

bool ChannelCellIsCurrent() {
    return g_table.current_module >= 0 && g_table.current_module < kModules &&
           g_table.current_channel >= 0 && g_table.current_channel < kChannels;
}

bool IsTree(SettingsTree t) {
    return t != SettingsTree::kNone && t != SettingsTree::kRelayMarker;
}

}  // namespace

void RememberTableHeight() {
    g_table.startup_table_height = View().TableHeight();
}

void UpdateChannelColumns() {
    TableView& view = View();
    if (g_table.wide_module_count != 0) {
        g_table.visible_channel_count = 32;
        view.SetTableScrollBar(true);
        view.SetTableHeight(g_table.startup_table_height);
    } else {
        g_table.visible_channel_count = 16;
        view.SetTableScrollBar(false);
        view.SetTableHeight(g_table.startup_table_height - kNarrowHeightLoss);
    }
}

void TableRefresh() {
    g_table.wide_module_count = 0;
    g_table.strip_channel_count = 0;
    g_table.scope_channel_count = 0;
    for (int m = 0; m < kModules; ++m) {
        if (Channel(m, 0).flags & kFlagMode32) ++g_table.wide_module_count;
        for (int c = 0; c < kChannels; ++c) {
            const ChannelRecord& rec = Channel(m, c);
            if ((rec.flags & kFlagOn) && rec.trace != 0) ++g_table.strip_channel_count;
        }
    }
    if (g_table.strip_channel_count != 0) View().SetStripTraceCount(g_table.strip_channel_count);
    UpdateChannelColumns();

    for (int m = 0; m < kModules; ++m) {
        RefreshModule(m);
        RefreshTracesAndScope(m);
    }
    View().ShowStripChannelCount(g_table.strip_channel_count);
    View().ShowScopeChannelCount(g_table.scope_channel_count);
}

void TableClear() {
    TableView& view = View();
    for (int row = kFirstModuleRow; row <= kLastModuleRow; ++row) {
        for (int col = 1; col <= kLastColumn; ++col) {
            view.SetCellText(col, row, " ");
            view.SetCellColours(col, row, kWhite, kBlack);
        }
    }
    view.HideColourPicker();
    view.HideTree(SettingsTree::kAlvo);
    view.HideTree(SettingsTree::kLumbo);
    g_table.previous_tree = SettingsTree::kNone;
}

void GetColorCommit(std::int32_t colour) {
    TableView& view = View();
    view.HideColourPicker();
    // A click outside the channel cells leaves the current module and
    // channel outside the table; there is no channel to colour then.
    if (!ChannelCellIsCurrent()) return;
    ChannelRecord& rec = Channel(g_table.current_module, g_table.current_channel);
    if (rec.trace != 0) {
        view.SetCellColours(g_table.current_cell.column, g_table.current_cell.row,
                            colour & 0xFFFFFF, ComplementColour(colour));
        view.SetStripTraceColour(rec.trace, StripTraceColour(colour));
    }
    rec.colour = colour;
    if (IsTree(g_table.current_tree)) view.SetTreeActiveItem(g_table.current_tree, 0);
}

int CallGetColor(int /*panel*/, int /*control*/, int event, void* /*callback_data*/,
                 int /*event_data1*/, int /*event_data2*/) {
    if (event != kEventCommit) return 0;
    GetColorCommit(View().ColourPickerValue());
    return 0;
}

}  // namespace ostrel
