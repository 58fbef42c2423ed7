// The main-window callbacks of the channel table view, bound by name from
// the resource file: the limit switches (set_cfg_type), the colour picker
// (CallGetColor) and the Dunel sample-width switch (set_dunel_bits).
//
// User-interface thread only.
#pragma once

#include <cstdint>

namespace ostrel {

// Registers set_cfg_type, CallGetColor and set_dunel_bits under their names.
// Start-up calls it before loading the panels.
void RegisterTableCallbacks();

// The Dunel switch turned on (16-bit samples) or off: sets dunel_16bit,
// logs "dunel_16bits = %d" and runs the full refresh, which reprograms every
// Dunel module for the new sample width.
void DunelBitsCommit(std::int32_t on);

// Commit of the Dunel sample-width switch; other events are ignored. The
// switch is dimmed during runs, so the refresh never meets a running crate.
int set_dunel_bits(int panel, int control, int event, void* callback_data, int event_data1,
                   int event_data2);

}  // namespace ostrel
