// Builds WAV files for tests: a canonical 44-byte header for 16-bit PCM,
// written field by field (little-endian), optionally followed by samples;
// and files of any chunks in any order (RiffFile) for the chunk walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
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

// --- files chunk by chunk ---

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string id;  // 4 characters
    Bytes payload;
    // The length written in the chunk header; by default the payload's.
    std::int64_t length = -1;
};

// "RIFF" <size> "WAVE" and the chunks in order, each padded to an even
// length with a zero byte.
inline Bytes RiffFile(std::initializer_list<Chunk> chunks) {
    Bytes b(12, 0);
    PutText(b, 0, "RIFF");
    PutText(b, 8, "WAVE");
    for (const Chunk& c : chunks) {
        const std::size_t at = b.size();
        b.resize(at + 8, 0);
        PutText(b, at, c.id.c_str());
        PutU32(b, at + 4, c.length >= 0 ? static_cast<std::uint32_t>(c.length)
                                        : static_cast<std::uint32_t>(c.payload.size()));
        b.insert(b.end(), c.payload.begin(), c.payload.end());
        if (c.payload.size() & 1u) b.push_back(0);
    }
    PutU32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// A 16-byte format chunk payload.
inline Bytes FmtPayload(std::uint16_t tag, std::int16_t channels, std::int32_t rate,
                        std::uint16_t bits) {
    Bytes b(16, 0);
    const auto block = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    PutU16(b, 0, tag);
    PutU16(b, 2, static_cast<std::uint16_t>(channels));
    PutU32(b, 4, static_cast<std::uint32_t>(rate));
    PutU32(b, 8, static_cast<std::uint32_t>(rate) * block);
    PutU16(b, 12, block);
    PutU16(b, 14, bits);
    return b;
}

// A 40-byte WAVE_FORMAT_EXTENSIBLE payload whose subformat GUID is built
// from the format tag `subformat` (1: PCM, 3: float).
inline Bytes ExtensibleFmt(std::int16_t channels, std::int32_t rate, std::uint16_t bits,
                           std::uint16_t subformat = 1) {
    const Bytes head = FmtPayload(0xFFFE, channels, rate, bits);
    Bytes b(40, 0);
    std::copy(head.begin(), head.end(), b.begin());
    PutU16(b, 16, 22);    // extension size
    PutU16(b, 18, bits);  // valid bits
    PutU32(b, 20, channels == 2 ? 3u : 4u);  // speaker mask
    PutU16(b, 24, subformat);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (int i = 0; i < 14; ++i) b[26 + i] = tail[i];
    return b;
}

// Little-endian bytes of 16-bit samples.
inline Bytes SampleBytes(const std::vector<std::int16_t>& samples) {
    Bytes b;
    for (std::int16_t v : samples) {
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v)));
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return b;
}

inline bool WriteBytes(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace ostrel::test_support
