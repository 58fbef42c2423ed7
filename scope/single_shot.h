// The calls the oscilloscope makes into the single-shot capture, and the
// capture's flags that the oscilloscope reads and clears (they live in
// g_scope.ss, scope/scope.h).
//
// scope/single_shot_stub.cpp defines the calls as no-ops until the capture
// exists; the capture replaces that file with its own definitions.
//
// Whatever changes the flags of g_scope.ss or the scope state (osc_rearm)
// outside these calls calls SyncScopeFeed (scope/osc_port.h) before it
// returns, so that the stream decoding sees it.
//
// Threading: user-interface thread only.
#pragma once

#include <cstdint>

namespace ostrel {

struct SingleShotFlags {
    std::int32_t mode = 0;           // the mode switch: the live scope is not fed
    std::int32_t start_request = 0;  // served at the next scope-timer tick (osc_ss_start)
    std::int32_t capturing = 0;      // every sample goes to the capture, none to the scope
    std::int32_t on_display = 0;     // a complete record is shown (osc_ss_draw each tick)
};

// The scope panel opened (OscGo): the single-shot controls' availability and
// the buffer size.
void osc_ss_setup();
// The start request, served at a scope-timer tick: allocates the buffer and
// starts capturing.
void osc_ss_start();
// Each scope-timer tick while a record is on display: rebuilds the scope's
// traces from the record when a redraw is requested.
void osc_ss_draw();
// The time base changed while a record is on display: the position range.
void osc_ss_set_scan();
// Releases the single-shot buffer, if one is held, and ends its display
// (osc_stop).
void osc_free_ss_buf();
// A sample during a capture (g_scope.ss.capturing): (raw << 8) + tag
// packed, at time t seconds since the run started.
void osc_put_ss_sample(std::int32_t packed, double t);

}  // namespace ostrel
