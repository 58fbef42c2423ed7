/*
 * Points the driver layer at one session's connection and log, or at none for null.
 */
#include "driver/driver_session.h"

namespace ostrel {

namespace bound {
DriverState* driver = nullptr;
LogSink* log = nullptr;
}  // namespace bound

void BindDriverSession(DriverSession* part) {
    bound::driver = part ? &part->driver : nullptr;
    bound::log = part ? &part->log : nullptr;
}

}  // namespace ostrel
