// ostrel-dump: reads a recording file (or with --single-shot a single-shot
// capture file) and prints its header and the descriptors of its recorded
// channels, or (--csv) its samples, or (--hdf5 OUT) exports them to an
// HDF5 file.
#pragma once

#include <cstdio>

namespace ostrel {

inline constexpr int kDumpOk = 0;
inline constexpr int kDumpUnreadable = 1;     // the file cannot be read, or the output written
inline constexpr int kDumpUsage = 2;          // bad arguments
inline constexpr int kDumpNotARecording = 3;  // not a file of the kind asked for, or cut short

// Runs the tool with the command-line arguments (argv[0] is the program
// name), writing results to `out` and messages to `err`. Returns the exit
// status (kDump*).
int DumpMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace ostrel
