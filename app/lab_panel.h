// The application's lab: the crate's lab settings file (its broker and its
// channels' limits, lab/lab_settings.h) read at start-up; the publisher to
// the broker (each display refresh, the birth again whenever the channels
// change, failures and limit crossings as events); the limits checked at
// each display refresh; the limits panel that a channel's "Limits…" tree
// item opens and the broker panel of the main window's "Broker…", both
// saved to the file at once. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lab/lab_publisher.h"
#include "lab/lab_settings.h"

namespace ostrel {

struct DisplayFrame;

// The crate's lab settings as read (and edited since).
LabSettings& TheLabSettings();

// Reads the lab settings file of `settings_name` (the crate's settings
// file); what it leaves out goes to the log. Returns its broker, or none.
std::optional<std::string> LoadLabSettingsOf(const std::string& settings_name);

// Publishes to `url` from now on (a publisher that ran before ends, saying
// "offline"), or to no broker.
void StartLabPublisher(const std::optional<MqttUrl>& url);
// Ends the publisher (at the program's end).
void StopLabPublisher();

// The frame-ready point's consumer: the limits (a crossing goes to the log
// and the status line as a warning, which stays there until the next run;
// the cell is red while the value is out; the broker gets the event), then
// the frame to the broker.
void LabFrameReady(const DisplayFrame& frame);

// A line of the log: a failure (a lost crate, a recording error, ...) goes
// to the broker as an event while publishing. A line that begins with
// "ERROR" or "WARNING" is one as it is appended; another only when the
// log's failure hook sees it (`failure_hook`), so that none goes twice.
void LabLogLine(std::string_view line, bool failure_hook);

// The limits and broker panels, and the tree's hook that opens the first.
void InstallLabPanels(int main_panel, int limits_panel, int broker_panel);
void RegisterLabCallbacks();

}  // namespace ostrel
