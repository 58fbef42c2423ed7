// The settings file loader: any bytes as the image of a settings file. The
// loaded state must come out repaired, so that a second repair finds
// nothing to change.
//
// Inputs reach the whole image, not only its first kilobytes: an input of
// exactly a settings file's size is the image, as the file is read (a file
// the application saved, seed saved-by-ostrel, whatever its first byte);
// any other input whose first byte is odd is a patch, its next four bytes an
// offset into a whole-size image of zeros and the rest the bytes written
// there; any other input is the image itself, as a file of that length
// would be.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "config/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = std::make_unique<ostrel::ConfigState>();
    if (size != ostrel::kSettingsFileBytes && size >= 5 && (data[0] & 1) != 0) {
        std::vector<std::uint8_t> image(ostrel::kSettingsFileBytes, 0);
        std::uint32_t at = 0;
        std::memcpy(&at, data + 1, 4);
        at %= static_cast<std::uint32_t>(image.size());
        const std::size_t n = std::min(size - 5, image.size() - at);
        std::memcpy(image.data() + at, data + 5, n);
        ostrel::LoadSettingsImage(std::as_bytes(std::span(image)), *state);
    } else {
        ostrel::LoadSettingsImage(std::as_bytes(std::span(data, size)), *state);
    }
    if (!ostrel::RepairChannelTable(*state).empty()) std::abort();
    return 0;
}
