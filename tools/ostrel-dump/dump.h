// ostrel-dump: reads a recording file and prints its header and the
// descriptors of its recorded channels, or (--csv) its samples.
#pragma once

#include <cstdio>

namespace ostrel {

// Runs the tool with the command-line arguments (argv[0] is the program
// name), writing results to `out` and messages to `err`. Returns the exit
// status: 0 done, 1 the file cannot be read or is not a recording, 2 usage.
int DumpMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace ostrel
