// ostrel-record: acquisition without a window. The same start-up steps as
// the application (app/crate_startup.h), the same run control, stream
// decoding, recording file and live display (acq/), the same table refresh
// that programs every module (table/); no Qt and no panels. The main timer
// is a loop that ticks every 20 ms, as the application's main timer does,
// and the display refresh runs at the live-values interval.
#pragma once

namespace ostrel::record {

// The whole program. Writes live values to standard output and messages
// to standard error; SIGINT and SIGTERM end the run cleanly. Returns the
// exit status (options.h).
int RecordMain(int argc, char** argv);

}  // namespace ostrel::record
