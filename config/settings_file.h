// The settings file: a raw image of the channel table (0xBC000 bytes)
// followed by the eight strip-chart slot flags.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "config/channel_table.h"

namespace ostrel {

inline constexpr std::size_t kSettingsFileBytes = sizeof(ConfigState);
static_assert(kSettingsFileBytes == 0xBC000 + 8);

// Copies a settings image into the state. A short image fills the state from
// its start and leaves the rest as it was; bytes beyond the full image are
// not read. Afterwards every field used as an index, count or bound is
// checked (RepairChannelTable); the returned lines describe the repairs.
std::vector<std::string> LoadSettingsImage(std::span<const std::byte> image, ConfigState& state);

// Resets out-of-bound fields to their defaults, one line per repaired
// record naming the module, channel and fields. Valid fields are untouched.
std::vector<std::string> RepairChannelTable(ConfigState& state);

struct SettingsLoad {
    bool loaded = false;              // the file existed and was read
    // The file is there but is no settings image of this program (refused
    // with `error` saying why): the state is unchanged.
    bool refused = false;
    std::string error;                // why it could not be read (empty when missing or loaded)
    std::vector<std::string> repairs;  // one line per repaired record
};

// Records out of their ranges beyond which a file is taken for something
// else than a damaged settings image (random bytes fail nearly every record):
// a file that needs more repairs is refused.
inline constexpr int kMostRepairedRecords = kModules * kChannels / 8;

// Reads the settings file at `path` into the state. A missing file leaves
// the state unchanged and returns loaded == false with no error. A file of
// another size than a settings image, or one with more than
// kMostRepairedRecords records out of their ranges, is refused (refused,
// with the reason in `error`) and the state is left as it was; a few
// damaged records are repaired (`repairs`).
SettingsLoad LoadSettingsFile(const std::string& path, ConfigState& state);

// Moves a refused settings file aside so that nothing overwrites it unseen:
// renamed to "<path>.bad" (or "<path>.bad-2", ... when that is taken).
// Returns the new name, or an empty string (with the reason in *error) when
// it could not be moved.
std::string SetAsideBadFile(const std::string& path, std::string* error);

// Writes the state to `path` through a temporary file in the same folder
// that is flushed and renamed over the old file, so a failed save leaves the
// previous file whole. Returns an empty string on success, else the reason.
std::string SaveSettingsFile(const std::string& path, const ConfigState& state);

// Writes `bytes` to `path` the same way: a temporary file in the same
// folder, flushed, renamed over the old file (whose permissions it keeps),
// the folder flushed. A failure (a full disk) leaves the old file whole and
// no temporary file; returns an empty string on success, else the reason.
std::string ReplaceFileWith(const std::string& path, std::span<const std::byte> bytes);

}  // namespace ostrel
