// Thread timers: a callback run periodically on a thread of its own, for
// work that must go on while the event loop is busy (the analog output).
// Plain std::thread; no Qt is involved, so the callback's shared state is all
// the code a race detector needs to see.
//
// Ticks are scheduled on absolute deadlines of a monotonic clock, so the
// period does not drift; a callback that overruns skips the ticks it missed
// instead of bursting.
#pragma once

#include "platform/uirt/types.h"

namespace uirt {

// Callback signature: (reserved 0, timer id, kEventTimerTick, callback data,
// ticks delivered before this one, 0).
using AsyncTimerCallback = int (*)(int reserved, int timer_id, int event, void* callback_data,
                                   int event_data1, int event_data2);

// Starts a thread timer with the period in seconds (> 0). `count` ticks are
// delivered, or ticks go on until discarded when count is negative. A timer
// created disabled waits until enabled. Returns the timer id (> 0), or a
// negative Status when the arguments are bad or no thread can be started.
int NewAsyncTimer(double interval_seconds, int count, bool enabled, AsyncTimerCallback callback,
                  void* callback_data);

// Stops the timer and waits for a tick in progress to finish; after it
// returns the callback never runs again. Must not be called from the timer's
// own callback (kBadArgument). Unknown ids give kBadArgument.
Status DiscardAsyncTimer(int timer_id);

// Pauses or resumes ticks; thread-safe.
Status SetAsyncTimerEnabled(int timer_id, bool enabled);

// Discards every thread timer (shutdown, tests).
void DiscardAllAsyncTimers();

}  // namespace uirt
