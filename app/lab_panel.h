// The application's lab settings and limits: the crate's lab settings file
// (its broker and its channels' limits, lab/lab_settings.h) read at
// start-up, the limits checked at each display refresh, and the limits
// panel that a channel's "Limits…" tree item opens (saved to the file at
// once). UI thread only.
#pragma once

#include <optional>
#include <string>

#include "lab/lab_settings.h"

namespace ostrel {

struct DisplayFrame;
class LabPublisher;

// The crate's lab settings as read (and edited since).
LabSettings& TheLabSettings();

// Reads the lab settings file of `settings_name` (the crate's settings
// file); what it leaves out goes to the log. Returns its broker, or none.
std::optional<std::string> LoadLabSettingsOf(const std::string& settings_name);

// The limits at a display refresh: a crossing goes to the log and the
// status line (a warning, which stays there until the next run), the cell
// is red while the value is out, and `lab` (when there is one) gets the
// event.
void CheckLimits(const DisplayFrame& frame, LabPublisher* lab);

// The limits panel and the tree's hook that opens it.
void InstallLimitsPanel(int main_panel, int limits_panel);
void RegisterLimitsCallbacks();

}  // namespace ostrel
