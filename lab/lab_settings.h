// The lab's settings kept per crate across program runs, in a file of their
// own beside the crate's settings file ("Ostrel-<serial>.ini" gives
// "Ostrel-<serial>-lab.ini"; the settings file itself is not touched): the
// broker to publish to and the channels' limits. Plain "key = value" lines,
// '#' starting a comment:
//
//   mqtt = mqtt://HOST[:PORT][/PREFIX]    (absent or empty: no broker)
//   limit m<M>c<C> = <low> <high>          ("-" for a side without a limit)
//
// No Qt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acq/channel_limits.h"

namespace ostrel {

struct LabSettings {
    std::string mqtt;
    ChannelLimits limits;
};

// "<name without .ini>-lab.ini".
std::string LabSettingsFileName(std::string_view settings_name);

std::string FormatLabSettings(const LabSettings& s);
// Takes the lines it understands into *s; every other line (an unknown key,
// a channel out of the crate, a number that is none, a low limit above the
// high one) is left out with a line saying why in *ignored. A limit line
// replaces the channel's limits, "- -" takes them away.
void ParseLabSettings(std::string_view text, LabSettings* s, std::vector<std::string>* ignored);

// Written as the settings file is (a new file renamed over the old one, so
// that a full disk leaves the old file whole): the reason when it failed,
// else empty.
std::string SaveLabSettings(const std::string& path, const LabSettings& s);
// False when the file is missing (s unchanged, no error) or cannot be read
// (*error says why); else its settings, with what was left out in *ignored.
bool LoadLabSettings(const std::string& path, LabSettings* s, std::vector<std::string>* ignored,
                     std::string* error);

}  // namespace ostrel
