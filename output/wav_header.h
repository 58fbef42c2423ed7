// The WAV files the output module plays: 16-bit samples after a 44-byte
// header, interleaved by channel, little-endian.
//
// Header fields tested (offsets in bytes):
//    0  "RIFF"                         22  channel count (int16, sign-extended)
//    4  file size (not examined)       24  sample rate (int32, per channel)
//    8  "WAVEfmt "                     28  byte rate, 32 block align (not examined)
//   16  format chunk length == 16      34  bits per sample == 16
//   20  format tag (not examined)      36  "data" or "fact"; 40 its length (not examined)
// The samples are taken to begin at byte 44 whichever chunk name stands at
// 36. A header with a channel count or a sample rate of 0 or below is
// refused too: playback divides by the one and programs the other.
//
// Pure; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ostrel {

inline constexpr std::size_t kWavHeaderBytes = 44;
// File position of the first sample (and of every rewind).
inline constexpr std::int64_t kWavDataOffset = 44;

struct WavFormat {
    std::int32_t channels = 0;  // > 0
    std::int32_t rate = 0;      // samples per second per channel, > 0
};

// Tests the bytes read from the start of a file (fewer than 44 fail) and
// returns the channel count and sample rate, or nothing when a test fails.
std::optional<WavFormat> ParseWavHeader(std::span<const std::uint8_t> head);

}  // namespace ostrel
