// The settings file loader: any bytes as the image of a settings file. The
// loaded state must come out repaired, so that a second repair finds
// nothing to change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "config/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = std::make_unique<ostrel::ConfigState>();
    ostrel::LoadSettingsImage(std::as_bytes(std::span(data, size)), *state);
    if (!ostrel::RepairChannelTable(*state).empty()) std::abort();
    return 0;
}
