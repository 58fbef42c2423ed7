// One module kind as the rest of the program sees it: a table of
// operations. Everything the program knows about a kind (its programming,
// calibration reads, channel initialisation, settings-tree items and ticks,
// dialog limits and confirm, table refresh) sits in one file,
// modules/<kind>.cpp, behind one KindOps; the table view and module
// programming look a kind up here and call through its table.
//
// The operations are defined in modules/ (a layer above this one);
// modules/registry.cpp lists them and InstallModuleKinds() hands the list to
// InstallKinds once at start-up. Until then every kind is unknown: no
// preparation, no tree, nothing programmed, as for an empty slot.
//
// User-interface thread only; the registry is written once, before any
// lookup, and never reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/channel_table.h"
#include "config/module_programming.h"
#include "table/channel_init.h"
#include "table/module_dialogs.h"
#include "table/table_view.h"

namespace ostrel {

// Any entry may be null (a kind that has nothing to do at that point).
struct KindOps {
    int code;          // TVK_KIND_*: its index in the registry
    const char* name;  // "Alvo", ...

    // The settings tree its channels open; `thermocouple_tree`, when not
    // kNone, is the tree of a channel whose tc_mode measures a
    // thermocouple. kNone: a click on its channels opens no tree.
    SettingsTree tree;
    SettingsTree thermocouple_tree;

    // Its rate dialog, when it has one (Dunel and Hento share kDunel), and
    // the dialog's channel count and module total.
    bool has_rate_dialog;
    RateDialog rate_dialog;
    RateDialogLimits dialog_limits;

    // Gives a module that was never configured (channel 0 not `on`) its
    // default channels and rate; nothing when it is configured.
    void (*prepare)(int module);
    // Programs the scan table and rate from the records (the table routine).
    void (*program)(int module);
    // Its rate dialog switched the module's 32-channel mode to `wide`
    // (mode32 already written), before the channels are updated.
    void (*mode32_changed)(int module, int wide);
    // The table refresh of one module: preparation, calibration reads into
    // TheTable().cal_scratch, CellRefresh with init for its channels, table
    // routine, each in the kind's order.
    void (*refresh)(int module);
    // The per-kind step of CellRefresh: with `init` nonzero initialises the
    // channel from the calibration scratch; refreshes the fields every call
    // derives; may narrow step.display_bound or set step.relay_mark.
    void (*init_channel)(int module, int channel, int init, KindStep& step);
    // A table click on a channel that is on, after its tree became the
    // current one. True: the click is handled, no tree is filled.
    bool (*click)(int module, int channel);
    // Ticks the kind's own items of `tree` (range list, sensor list ...)
    // for the clicked channel while the tree is filled.
    void (*mark_tree)(SettingsTree tree, int module, int channel);
    // A click on item `item` of its tree at main-panel pixel (x, y); only
    // while no run is active.
    void (*tree_click)(int item, int module, int channel, int x, int y);
    // Item `item` of its tree got tick state `ticked` for channel record
    // `rec` of `module` (the common items are already handled). True when
    // the module was reprogrammed, so that a scope attachment follows it.
    bool (*tree_mark)(ChannelRecord& rec, int module, int item, bool ticked);
    // Where the channel's samples sit in the module's scan as it is
    // programmed (recorded in the files, so that each channel's samples get
    // their own times); null: not known.
    ScanPlace (*scan_place)(int module, int channel);
};

// Codes 0 .. kKindCodes - 1 can be registered.
inline constexpr int kKindCodes = 32;

// Registers each kind of `kinds` at its code (later entries win); codes
// outside 0 .. kKindCodes - 1 are ignored.
void InstallKinds(const KindOps* const* kinds, std::size_t count);

// The kind registered for `code`, or null (empty slot, unknown code, or
// nothing installed).
const KindOps* FindKind(int code);

// The kind of a slot as the crate reports it, or null.
const KindOps* KindOfModule(int module);

// The kind whose tree (or thermocouple tree) is `tree`; null for kNone and
// the relay marker unless a kind claims it.
const KindOps* KindOfTree(SettingsTree tree);

// The kind whose table routine a confirm of `dialog` runs for `module`: the
// module's own kind when it uses that dialog, else the first registered
// kind that does; null when none does.
const KindOps* KindOfDialog(RateDialog dialog, int module);

// Preparation of module kind `kind` (TVK_KIND_*) for `slot`; kinds without
// one (Folt, Lumbo, unknown) do nothing.
void PrepareModule(int kind, int slot);

}  // namespace ostrel
