// The driver layer's part of an acquisition session: the connection to the
// crate and the log's sink. The session (app/session.h) owns one and binds
// it; every use of TheDriver() and the log reaches the bound one.
//
// User-interface thread; bound only while no other thread of the session
// runs.
#pragma once

#include "driver/driver_state.h"
#include "driver/report.h"

namespace ostrel {

struct DriverSession {
    DriverState driver;
    LogSink log;
};

namespace bound {
extern LogSink* log;  // the bound session's log sink, or null
}

// Binds `part` (null: none; the log then goes to standard error).
void BindDriverSession(DriverSession* part);

}  // namespace ostrel
