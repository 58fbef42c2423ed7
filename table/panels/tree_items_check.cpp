// The core's tree item names (table/tree_items.h) are the indices of the
// items on the panels' settings trees (ui/panel_ids.h).
#include "table/tree_items.h"
#include "ui/panel_ids.h"

namespace ostrel {
// The core names tree items by its own constants so that it need not include the panel ids, and
// the view takes these numbers as item indices. A mismatch therefore stops the build here instead
// of ticking or relabelling the wrong item at run time. An item added to both lists needs its own
// line.
static_assert(kTreeItemAlvoPanel == ui::TREE_ITEM_ALVO_PANEL);
static_assert(kTreeItemBemoPanel == ui::TREE_ITEM_BEMO_PANEL);
static_assert(kTreeItemCalibrated == ui::TREE_ITEM_CALIBRATED);
static_assert(kTreeItemCirraPanel == ui::TREE_ITEM_CIRRA_PANEL);
static_assert(kTreeItemClose == ui::TREE_ITEM_CLOSE);
static_assert(kTreeItemColour == ui::TREE_ITEM_COLOUR);
static_assert(kTreeItemDunelPanel == ui::TREE_ITEM_DUNEL_PANEL);
static_assert(kTreeItemEskoPanel == ui::TREE_ITEM_ESKO_PANEL);
static_assert(kTreeItemExtStart == ui::TREE_ITEM_EXT_START);
static_assert(kTreeItemFirst == ui::TREE_ITEM_FIRST);
// Only the first of three gain items is compared. FillTree adds 0 to 2 to it, so the other two
// must follow directly on the panel.
static_assert(kTreeItemHentoGainFirst == ui::TREE_ITEM_HENTO_GAIN_FIRST);
static_assert(kTreeItemHentoHalfRange == ui::TREE_ITEM_HENTO_HALF_RANGE);
static_assert(kTreeItemHentoPanel == ui::TREE_ITEM_HENTO_PANEL);
static_assert(kTreeItemIlvaBalance == ui::TREE_ITEM_ILVA_BALANCE);
static_assert(kTreeItemIlvaPanel == ui::TREE_ITEM_ILVA_PANEL);
static_assert(kTreeItemIlvaReadout == ui::TREE_ITEM_ILVA_READOUT);
static_assert(kTreeItemJorneCount == ui::TREE_ITEM_JORNE_COUNT);
static_assert(kTreeItemMarkA == ui::TREE_ITEM_MARK_A);
static_assert(kTreeItemMarkB == ui::TREE_ITEM_MARK_B);
static_assert(kTreeItemPerSecond == ui::TREE_ITEM_PER_SECOND);
static_assert(kTreeItemPhysical == ui::TREE_ITEM_PHYSICAL);
// FillTree adds the channel's range to this index, so the range items must stay consecutive and in
// range order.
static_assert(kTreeItemRangeFirst == ui::TREE_ITEM_RANGE_FIRST);
static_assert(kTreeItemRate == ui::TREE_ITEM_RATE);
static_assert(kTreeItemRecord == ui::TREE_ITEM_RECORD);
static_assert(kTreeItemRemoveMean == ui::TREE_ITEM_REMOVE_MEAN);
static_assert(kTreeItemRms == ui::TREE_ITEM_RMS);
static_assert(kTreeItemScope == ui::TREE_ITEM_SCOPE);
static_assert(kTreeItemSensorFirst == ui::TREE_ITEM_SENSOR_FIRST);
static_assert(kTreeItemStrip == ui::TREE_ITEM_STRIP);
}  // namespace ostrel
