#include "app/crate_startup.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "acq/conversion.h"
#include "acq/run_control.h"
#include "app/startup_logic.h"
#include "platform/tvk/wire.h"
#include "config/coeff_file.h"
#include "config/module_programming.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "platform/os/os.h"
#include "table/table_refresh.h"
#include "table/table_state.h"
#include "tvk/tvk.h"

namespace ostrel {

namespace {

void LogLines(const std::vector<std::string>& lines) {
    // The "%s" keeps a percent sign in a line from being read as a format.
    for (const std::string& line : lines) LogMessage("%s", line.c_str());
}

}  // namespace

std::string TakeCrateControl(int unit) {
    std::string error;
    return tvk::TakeUnitControl(unit, &error) ? std::string() : error;
}

int LaunchDataServer(const std::string& exe_dir, int unit) {
    // Named as its owner: a server that outlives this program (killed
    // outright) ends by itself once no client is attached.
    const std::vector<std::string> argv =
        ServerCommandLine(exe_dir, unit, static_cast<int>(::getpid()));
    // In a session of its own: Ctrl+C in a terminal reaches this program,
    // which stops the run and ends the server, never the server first.
    const int handle = os::LaunchExecutable(argv, nullptr, /*own_session=*/true);
    if (handle <= 0) LogMessage("ERROR: cannot start data server.");
    return handle;
}

void AttachCrate(int unit) {
    os::Delay(0.5);  // time for the data server to come up
    TheDriver().driver_handle = TVK_CircBufAttach(static_cast<std::uint16_t>(unit));
    if (TheDriver().driver_handle <= 0) {
        // Why the driver could not attach (no server, a refusal), before the
        // caller says that there is no crate.
        char text[TVK_ERROR_TEXT_MAX] = {};
        if (TVK_GetLastError(0, text, sizeof text) != 0) LogMessage("ERROR: %s.", text);
        TheDriver().driver_handle = 0;
        return;
    }
    TVK_InitModules(TheDriver().driver_handle, 0, 0);
    CheckErr();
}

std::string CrateSerial() {
    const char* s = TheDriver().configuration.serial;
    return std::string(s, strnlen(s, sizeof TheDriver().configuration.serial));
}

std::string ReadConfiguration() {
    if (TheDriver().driver_handle == 0) return SettingsFileName(std::nullopt);
    TVK_GetConfiguration(TheDriver().driver_handle, &TheDriver().configuration);
    return SettingsFileName(CrateSerial());
}

bool LoadSettings(const std::string& name, bool set_aside, bool* refused) {
    const SettingsLoad load = LoadSettingsFile(name, TheConfig());
    if (refused != nullptr) *refused = load.refused;
    if (load.loaded) {
        LogLines(load.repairs);
        return true;
    }
    if (load.refused) {
        std::string why;
        const std::string aside = set_aside ? SetAsideBadFile(name, &why) : std::string();
        if (!aside.empty())
            LogFailure("Settings: %s; it is kept as %s, and the defaults are used.",
                       load.error.c_str(), aside.c_str());
        else if (set_aside)
            LogFailure("Settings: %s; the defaults are used (it could not be set aside: %s).",
                       load.error.c_str(), why.c_str());
        else
            LogFailure("Settings: %s; the defaults are used (the file is left as it is).",
                       load.error.c_str());
    } else if (!load.error.empty()) {
        LogMessage("%s", load.error.c_str());
    }
    FerrunClear();
    return false;
}


void WireCrateHooks() {
    TheTable().configuration = &TheDriver().configuration;
    TheTable().tc_range = &TC_range;
}

void ActivateCrate() {
    const std::int32_t h = TheDriver().driver_handle;
    TVK_MOD_SetActive(h, 0, 1);
    CheckErr();
    TVK_Prepare(h, 100, &TheDriver().configuration);
    CheckErr();
    TVK_MOD_SetActive(h, 0, 0);
    CheckErr();
    TheDriver().crate.Bind(h, TheDriver().configuration);

    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) Channel(m, c).phys_coef_count = 0;
    LogLines(ImportCoeffFile(CoeffFileName(CrateSerial()), TheConfig()));
    TableRefresh();
}

void StopCrate() {
    if (TheRun().run_state.load() != 0) {
        StopRun();
        return;
    }
    if (!TheRun().crate_lost) TVK_Stop(TheDriver().driver_handle, 0);  // a lost server gets no call
}

}  // namespace ostrel
