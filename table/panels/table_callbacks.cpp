/*
 * Binds the table's callback names to their functions and turns a commit of the Dunel switch into
 * a stored setting, a log line and a full table refresh.
 */
#include "table/panels/table_callbacks.h"

#include "config/module_programming.h"
#include "driver/report.h"
#include "platform/uirt/uirt.h"
#include "table/cell_refresh.h"
#include "table/table_refresh.h"
#include "ui/panels.h"

namespace ostrel {

void RegisterTableCallbacks() {
    ui::RegisterCallback("set_cfg_type", &set_cfg_type);
    ui::RegisterCallback("CallGetColor", &CallGetColor);
    ui::RegisterCallback("set_dunel_bits", &set_dunel_bits);
}

void DunelBitsCommit(std::int32_t on) {
    // Stored before the refresh, which programs the modules from it.
    TheProgramming().dunel_16bit = on;
    LogMessage("dunel_16bits = %d", on);
    TableRefresh();
}

int set_dunel_bits(int panel, int control, int event, void* /*callback_data*/, int /*event_data1*/,
                   int /*event_data2*/) {
    if (event != uirt::kEventCommit) return 0;
    DunelBitsCommit(uirt::GetInt(panel, control));
    return 0;
}

}  // namespace ostrel
