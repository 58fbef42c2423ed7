// The oscilloscope behind the scope port (config/scope_port.h) and its
// intake of the sample stream (scope/scope_intake.h): slot allocation,
// attach and detach and the stops reach the scope core (scope/scope.h), the
// spectrum view (scope/fft_view.h) and the single-shot capture
// (scope/single_shot.h); so do the samples of the channels on the scope.
// Start-up installs the port with InstallScopePort(&OscPort()) and adds
// OscIntake() to the run's stream sinks (AddStreamSink, acq/run_control.h).
//
// Threading: user-interface thread only. No Qt here.
#pragma once

#include "acq/stream_sink.h"
#include "config/scope_port.h"

namespace ostrel {

// The one oscilloscope port of the process.
ScopePort& OscPort();

// The oscilloscope's consumer of the sample stream: the bound session's.
StreamSink& OscIntake();

}  // namespace ostrel
