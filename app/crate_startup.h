// The start-up and shutdown steps that reach the crate, shared by the
// application and the headless recorder: launching the data server,
// attaching, the configuration and the settings file name, loading the
// settings (or the defaults), activating the crate once with the
// coefficient import and the full table refresh that programs every
// module, and stopping the crate at the end. No panels: messages go
// through LogMessage (driver/report.h) to whatever log sink is installed
// (standard error when none is).
//
// User-interface thread (or the one thread of a headless program).
#pragma once

#include <string>

namespace ostrel {

// One crate has one controlling program: takes the control of `unit` for
// the rest of this process's life. Returns an empty string, or why not,
// naming the unit and the program that controls it ("unit 0 is controlled
// by another program (process 1234)"). Call it before anything reaches the
// crate; a refused program changes nothing of the other's run.
std::string TakeCrateControl(int unit);

// Launches the data server of `unit` from `exe_dir` (ServerCommandLine),
// this process named as its owner.
// Returns the process handle (> 0), or <= 0 after logging
// "ERROR: cannot start data server.". A server already running for the
// unit keeps it: the new one ends at once and the attach reaches the old one.
int LaunchDataServer(const std::string& exe_dir, int unit);

// Waits 0.5 s for the data server to come up, attaches to `unit` (the
// handle goes to TheDriver().driver_handle, 0 when no crate answers) and
// initialises the modules (TVK_InitModules, CheckErr).
void AttachCrate(int unit);

// The crate's serial number from the configuration record, bounded by its
// field.
std::string CrateSerial();

// Fills the configuration record when a crate is attached and returns the
// settings file name: "Ostrel-<serial>.ini", or "Ostrel.ini" without one.
std::string ReadConfiguration();

// Reads the settings file `name` into the channel table; its repairs are
// logged one line each. A file that cannot be read logs why; then, as for a
// missing file, the table gets its defaults (FerrunClear). A file that is no
// settings image is refused with a failure line naming it and why; with
// `set_aside` (a program that writes the settings file at its end) it is
// renamed to "<name>.bad" so that the next save does not overwrite it
// unseen, else it is left as it is. Returns true when the file was read;
// *refused (when given) says whether it was there and refused.
bool LoadSettings(const std::string& name, bool set_aside = true, bool* refused = nullptr);

// Points the table view at the driver layer's configuration record and
// the conversion code's thermocouple ranges.
void WireCrateHooks();

// Activates the crate once so that it reports its configuration (with
// CheckErr after each call), binds the shared segment, clears every
// channel's polynomial count, imports "Coeff-<serial>.txt" (its lines
// logged) and runs the full table refresh, which reads each module's
// calibration and programs it. Only with a crate attached.
void ActivateCrate();

// Stops the crate before the settings are written or the program ends. A
// run still going is ended as the Stop button ends it, so an open
// recording is closed with the samples still in its buffer.
void StopCrate();

}  // namespace ostrel
