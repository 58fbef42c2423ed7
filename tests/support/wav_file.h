// Builds WAV files for tests: a canonical 44-byte header for 16-bit PCM,
// written field by field (little-endian), optionally followed by samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrel::test_support {

struct WavSpec {
    std::int16_t channels = 2;
    std::int32_t rate = 48000;
    std::uint16_t bits = 16;
    std::uint32_t fmt_length = 16;
    const char* chunk = "data";  // name at byte 36
};

inline void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutText(std::vector<std::uint8_t>& b, std::size_t at, const char* text) {
    for (std::size_t i = 0; text[i] != 0; ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

// The header of a file with `data_bytes` bytes of samples.
inline std::vector<std::uint8_t> WavHeader(const WavSpec& s, std::uint32_t data_bytes = 0) {
    std::vector<std::uint8_t> b(44, 0);
    const std::uint16_t block = static_cast<std::uint16_t>(s.channels * (s.bits / 8));
    PutText(b, 0, "RIFF");
    PutU32(b, 4, 36 + data_bytes);
    PutText(b, 8, "WAVEfmt ");
    PutU32(b, 16, s.fmt_length);
    PutU16(b, 20, 1);  // PCM
    PutU16(b, 22, static_cast<std::uint16_t>(s.channels));
    PutU32(b, 24, static_cast<std::uint32_t>(s.rate));
    PutU32(b, 28, static_cast<std::uint32_t>(s.rate) * block);
    PutU16(b, 32, block);
    PutU16(b, 34, s.bits);
    PutText(b, 36, s.chunk);
    PutU32(b, 40, data_bytes);
    return b;
}

// Writes a whole file: header, then the interleaved samples. False when it
// cannot be written.
inline bool WriteWav(const std::string& path, const WavSpec& s,
                     const std::vector<std::int16_t>& samples) {
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> b = WavHeader(s, bytes);
    for (std::int16_t v : samples) {
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v)));
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace ostrel::test_support
