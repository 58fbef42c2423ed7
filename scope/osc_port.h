// The oscilloscope behind the scope port (config/scope_port.h): slot
// allocation, attach and detach, the stops, the sample feed and the draw
// reach the scope core (scope/scope.h), the spectrum view (scope/fft_view.h)
// and the single-shot capture (scope/single_shot.h). Start-up installs it
// with InstallScopePort(&OscPort()).
//
// The port's feed (the flags the stream decoder reads per sample) mirrors
// g_scope: the decoder refreshes it before each pass (RefreshFeed), and the
// port after each of its own calls, which may change it within a pass. The
// scope's callbacks need not think of it.
//
// Threading: user-interface thread only. No Qt here.
#pragma once

#include "config/scope_port.h"

namespace ostrel {

// The one oscilloscope port of the process.
ScopePort& OscPort();

// Copies the scope's flags into OscPort()'s feed.
void SyncScopeFeed();

}  // namespace ostrel
