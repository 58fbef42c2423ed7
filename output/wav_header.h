// The WAV files the output module plays: a RIFF/WAVE file whose format
// chunk says 16-bit PCM (format tag 1, or WAVE_FORMAT_EXTENSIBLE 0xFFFE
// with the PCM subformat), samples interleaved by channel, little-endian.
//
// The chunks after "RIFF" <size> "WAVE" are walked in order; each is an id
// of 4 bytes, a length of 4 (little-endian) and the payload, padded to an
// even length. "fmt " is read, the first "data" chunk after it gives the
// samples, and every other chunk (LIST, fact, cue, ...) is stepped over.
// Playback reads exactly the bytes of the data chunk: its length is taken
// as written, cut to the end of the file (a writer that never patched the
// length leaves 0xFFFFFFFF there) and to a whole number of frames. Nothing
// after the data chunk is read.
//
// The walk itself is pure: it reads through a callback. ReadWavLayout reads
// an open file with pread (the file position is left alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

struct WavFormat {
    std::int32_t channels = 0;     // > 0
    std::int32_t rate = 0;         // samples per second per channel, > 0
    std::int64_t data_offset = 0;  // file position of the first sample
    std::int64_t data_bytes = 0;   // bytes of samples, a multiple of channels * 2
};

// What the walk found: the format, or why the file is not played (a short
// phrase such as "8-bit samples" or "no data chunk").
struct WavLayout {
    std::optional<WavFormat> format;
    std::string problem;  // empty when format is set
};

// What the player says of the files it plays, after a refusal's problem.
inline constexpr const char* kWavSupported = "16-bit PCM is played";

// Reads up to `n` bytes at `offset` into `dest`; returns the bytes read
// (fewer at the end of the file) or -1 on an error.
using WavReadAt = std::function<long(std::int64_t offset, std::uint8_t* dest, std::size_t n)>;

// Walks the chunks of a file of `file_size` bytes.
WavLayout WalkWavChunks(const WavReadAt& read_at, std::int64_t file_size);
// The same over a whole file held in memory.
WavLayout WalkWavChunks(std::span<const std::uint8_t> file);
// The same over an open file descriptor (pread; the position is not moved).
// A read error is reported as the problem "read error: <reason>".
WavLayout ReadWavLayout(int fd);

}  // namespace ostrel
