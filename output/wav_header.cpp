/*
 * Accepts one fixed header layout and takes the channel count and rate from it, assembling numbers
 * byte by byte so that host byte order and alignment do not matter.
 */
#include "output/wav_header.h"

#include <cstring>

namespace ostrel {

namespace {

// Compares without the terminator and without a bounds check; ParseWavHeader's size test must come
// first.
bool Holds(std::span<const std::uint8_t> head, std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    return std::memcmp(head.data() + offset, text, n) == 0;
}

std::uint32_t U32(std::span<const std::uint8_t> head, std::size_t offset) {
    return static_cast<std::uint32_t>(head[offset]) |
           static_cast<std::uint32_t>(head[offset + 1]) << 8 |
           static_cast<std::uint32_t>(head[offset + 2]) << 16 |
           static_cast<std::uint32_t>(head[offset + 3]) << 24;
}

std::int16_t I16(std::span<const std::uint8_t> head, std::size_t offset) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(head[offset]) |
                                     static_cast<std::uint16_t>(head[offset + 1]) << 8);
}

}  // namespace

std::optional<WavFormat> ParseWavHeader(std::span<const std::uint8_t> head) {
    if (head.size() < kWavHeaderBytes) return std::nullopt;
    if (!Holds(head, 0, "RIFF")) return std::nullopt;
    if (!Holds(head, 8, "WAVEfmt ")) return std::nullopt;
    // The format chunk starts at 20, so a length of 16 is what puts the next chunk name at 36.
    if (U32(head, 16) != 16) return std::nullopt;
    if (I16(head, 34) != 16) return std::nullopt;
    if (!Holds(head, 36, "data") && !Holds(head, 36, "fact")) return std::nullopt;
    WavFormat f;
    f.channels = I16(head, 22);
    // A rate with its top bit set turns negative here and is refused below.
    f.rate = static_cast<std::int32_t>(U32(head, 24));
    if (f.channels <= 0 || f.rate <= 0) return std::nullopt;
    return f;
}

}  // namespace ostrel
