/*
 * Translates mouse and tick events of the channel table and the settings trees into calls of the
 * table interaction code. Both callbacks turn the pixel position into a cell or tree item first
 * and pass the pixel on with it.
 */
#include "table/panels/editing_callbacks.h"

#include "platform/uirt/uirt.h"
#include "table/channel_tree.h"
#include "modules/kinds.h"
#include "table/panels/panel_table_view.h"
#include "table/table_interaction.h"
#include "ui/panels.h"

namespace ostrel {

void RegisterEditingCallbacks() {
    ui::RegisterCallback("CallTable", &CallTable);
    ui::RegisterCallback("CallTree", &CallTree);
}

int CallTable(int panel, int control, int event, void* /*callback_data*/, int event_data1,
              int event_data2) {
    if (event != uirt::kEventLeftClick) return 0;
    // The event carries y first and x second, so the two are swapped to build the point.
    const uirt::Point mouse{event_data2, event_data1};
    const uirt::Cell cell = uirt::CellFromPoint(panel, control, mouse);
    TableClick({cell.column, cell.row}, mouse.x, mouse.y);
    return 0;
}

int CallTree(int panel, int control, int event, void* /*callback_data*/, int event_data1,
             int event_data2) {
    // The relay marker has no tree control of its own, so no tree event can belong to it.
    if (TheTable().current_tree == SettingsTree::kRelayMarker) return 0;
    // Only the tree that shows the current channel acts on it.
    if (control != TreeControl(TheTable().current_tree)) return 0;
    if (event == uirt::kEventLeftClick) {
        const uirt::Point mouse{event_data2, event_data1};
        TreeClick(uirt::TreeItemFromPoint(panel, control, mouse), mouse.x, mouse.y);
    } else if (event == uirt::kEventMarkStateChange) {
        // For this event the second value is the item and the first its new state, the order
        // TreeMarkChange takes them in.
        TreeMarkChange(event_data2, event_data1);
    }
    return 0;
}

}  // namespace ostrel
