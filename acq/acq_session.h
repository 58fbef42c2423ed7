// The acquisition layer's part of a session: the decoding, the recording,
// the conversion, the live display, run control and its link to the
// table, and the installed output port. The session (app/session.h) owns
// one and binds it.
#pragma once

#include "acq/conversion.h"
#include "acq/live_display.h"
#include "acq/output_port.h"
#include "acq/recording_file.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "acq/triggered_recording.h"

namespace ostrel {

struct AcqSession {
    StreamState stream{};
    RecordingState recording{};
    ConversionState conversion{};
    LiveDisplayState display{};
    RunControlState run{};
    TableLink table_link{};
    OutputPort* output_port = nullptr;  // null: the inert port
    TriggerModeState trigger;            // recording on a trigger
};

namespace bound {
extern AcqSession* acq_part;
}

// Binds `part` (null: none).
void BindAcqSession(AcqSession* part);

}  // namespace ostrel
