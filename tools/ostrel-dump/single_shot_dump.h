// ostrel-dump's reader of single-shot files: the recording head, then packed
// int32 words (value in bits 8..31, tag = module x 32 + channel in bits
// 0..7): per channel its alignment words, then the captured samples in
// capture order. Counting one channel's words at its rate from the common
// start gives each word's time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "acq/recording_file.h"

namespace ostrel {

// Prints the head and per-channel word counts, or (csv) every word as
// "time,module,channel,raw" with time = the channel's word number over its
// rate. Refuses (1) a file whose words name a channel the head does not
// show as on, or that ends inside a word.
int DumpSingleShot(std::FILE* f, const char* path, const RecordingHead& head,
                   std::uint64_t file_size, bool csv, std::FILE* out, std::FILE* err);

}  // namespace ostrel
