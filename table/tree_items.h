// The items of the channel settings trees, by their fixed index in the
// tree (the same index in every per-kind tree). The table core speaks of
// items by these names; the panel layer checks that the trees on the panels
// carry them at these indices (table/panels/tree_items_check.cpp).
#pragma once

namespace ostrel {

// Items are counted depth first from 0; group headings have no mark.
enum TreeItem : int {
    kTreeItemFirst = 0,        // heading, made the active item
    kTreeItemColour = 1,       // click: colour picker
    kTreeItemStrip = 3,        // check: strip chart
    kTreeItemMarkA = 4,        // check: free marker (mark_a)
    kTreeItemScope = 5,        // check: oscilloscope
    kTreeItemMarkB = 6,        // check: free marker (mark_b)
    kTreeItemRecord = 7,       // check: record
    kTreeItemPhysical = 9,     // check: physical view
    kTreeItemCalibrated = 10,  // check: calibrated view
    kTreeItemRms = 11,
    kTreeItemPerSecond = 12,
    kTreeItemExtStart = 13,  // module-wide
    kTreeItemRemoveMean = 14,
    kTreeItemClose = 15,  // click: hide the tree
    kTreeItemRate = 16,   // label "Rate: ..."
    // Kind-specific items.
    kTreeItemRangeFirst = 19,  // Alvo 19-22, Bemo 19-21, Dunel/Esko 19-20, Ilva 19-23
    kTreeItemCirraPanel = 18,
    kTreeItemJorneCount = 19,  // label "%d" of the divisor; click: Jorne panel
    kTreeItemDunelPanel = 21,
    kTreeItemEskoPanel = 21,
    kTreeItemBemoPanel = 22,
    kTreeItemAlvoPanel = 23,
    kTreeItemHentoHalfRange = 18,  // check: module-wide range bit
    kTreeItemHentoGainFirst = 20,  // 20-22
    kTreeItemHentoPanel = 23,
    kTreeItemIlvaPanel = 24,
    kTreeItemIlvaBalance = 25,
    kTreeItemIlvaReadout = 26,
    kTreeItemSensorFirst = 19,  // Lumbo thermocouple tree, 19-32
};

}  // namespace ostrel
