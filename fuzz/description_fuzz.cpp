// The data server's crate description loader: any text as a description.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ferrun_ds/description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrel::ferrun::CrateDescription crate;
    std::string error;
    ostrel::ferrun::ParseDescription(
        std::string_view(reinterpret_cast<const char*>(data), size), &crate, &error);
    return 0;
}
