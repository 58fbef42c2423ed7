// The process's connection to the crate: the driver handle and the crate
// configuration record, shared by start-up, module programming, the table
// view and run control.
#pragma once

#include <cstdint>

#include "driver/crate.h"
#include "tvk/tvk.h"

namespace ostrel {

struct DriverState {
    // Handle from TVK_CircBufAttach; 0 means the crate was not found (the
    // configuration then stays all zero, so no module kind is seen).
    std::int32_t driver_handle = 0;
    // Filled by TVK_GetConfiguration at start-up, completed by TVK_Prepare.
    TVK_Configuration configuration{};
    // Typed pointers into the shared segment, bound after TVK_Prepare.
    CrateView crate;
};

// The driver state of the bound session (driver/driver_session.h).
namespace bound {
extern DriverState* driver;
}
inline DriverState& TheDriver() {
    return *bound::driver;
}

}  // namespace ostrel
