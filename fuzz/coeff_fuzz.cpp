// The coefficient file parser: any text as a coefficient file, applied over
// the cleared channel table; the table must stay within its bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "config/coeff_file.h"
#include "config/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = std::make_unique<ostrel::ConfigState>();
    ostrel::FerrunClear(*state);
    ostrel::ApplyCoeffText(std::span(reinterpret_cast<const char*>(data), size), "Coeff-FUZZ.txt",
                           *state);
    if (!ostrel::RepairChannelTable(*state).empty()) std::abort();
    return 0;
}
