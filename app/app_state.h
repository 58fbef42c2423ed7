// The application shell's own state (outside the acquisition session): the command line's unit and
// instance count, the data server, the settings file, the single-shot memory
// budget, the value labels of the values panel and the thirteen panel
// handles. Other subsystems read it; start-up and shutdown write it.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "config/channel_table.h"

namespace ostrel {

struct AppState {
    int unit_number = 0;     // 0..3, from "-u%d"
    int instance_count = 0;  // 0..4, from "-m%d"
    bool side_by_side = false;  // one of the copies of -m (CommandLine::side_by_side)
    // Handle of the launched data server (platform/os), <= 0 when none.
    int server_handle = 0;
    // "Ostrel.ini", or "Ostrel-<serial>.ini" when the crate answers (the
    // serial made safe for a file name).
    std::string settings_name = "Ostrel.ini";
    int settings_loaded = 0;  // 1 when the settings file was read at start-up
    int forget_settings = 0;  // 1 after CallForget: Quit writes no settings
    int exit_status = 0;      // what OstrelMain returns once the window has gone
    // Budget in bytes for the single-shot buffer; 0 = single shot unavailable.
    std::int64_t ss_max_bytes = 0;
    // The process's working-set limits (locked-memory limits here) as read
    // at start-up, in bytes.
    std::uint64_t ws_min = 0;
    std::uint64_t ws_max = 0;
    // Control ids of the value labels on values_panel, by module and channel.
    int value_label[kModules][kChannels] = {};

    // Panel handles, in load order.
    int main_panel = 0;
    int alvo_panel = 0;
    int bemo_panel = 0;
    int cirra_panel = 0;
    int rate16_panel = 0;
    int esko_panel = 0;
    int scope_panel = 0;
    int values_panel = 0;
    int fft_panel = 0;
    int output_panel = 0;
    int ilva_panel = 0;
    int jorne_panel = 0;
    int balance_panel = 0;
    int trigger_panel = 0;
    int limits_panel = 0;
    int broker_panel = 0;
};

extern AppState g_app;

}  // namespace ostrel
