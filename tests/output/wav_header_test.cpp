// The 44-byte WAV header test, field by field: what a 16-bit PCM file must
// hold to be played, which files are refused, and that the fields not
// examined stay unexamined. Cases as byte buffers built from a canonical
// header with one field changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/wav_header.h"
#include "tests/support/wav_file.h"

namespace ostrel {
namespace {

using test_support::PutText;
using test_support::PutU16;
using test_support::PutU32;
using test_support::WavHeader;
using test_support::WavSpec;

using Bytes = std::vector<std::uint8_t>;

struct HeaderCase {
    const char* name;
    std::function<void(Bytes&)> change;
    bool accepted;
    std::int32_t channels = 0;
    std::int32_t rate = 0;
};

TEST(WavHeader, FieldByField) {
    const HeaderCase cases[] = {
        {"canonical 16-bit PCM, 2 channels, 48 kHz", [](Bytes&) {}, true, 2, 48000},
        {"8-bit samples", [](Bytes& b) { PutU16(b, 34, 8); }, false},
        {"24-bit samples", [](Bytes& b) { PutU16(b, 34, 24); }, false},
        {"32-bit samples", [](Bytes& b) { PutU16(b, 34, 32); }, false},
        {"extended format chunk (18)", [](Bytes& b) { PutU32(b, 16, 18); }, false},
        {"extensible format chunk (40)", [](Bytes& b) { PutU32(b, 16, 40); }, false},
        {"\"fact\" at byte 36", [](Bytes& b) { PutText(b, 36, "fact"); }, true, 2, 48000},
        {"\"LIST\" at byte 36", [](Bytes& b) { PutText(b, 36, "LIST"); }, false},
        {"\"RIFX\" (big-endian) tag", [](Bytes& b) { PutText(b, 0, "RIFX"); }, false},
        {"\"WAVEfmt\" misspelt", [](Bytes& b) { PutText(b, 8, "WAVEFMT "); }, false},
        {"channel count 0", [](Bytes& b) { PutU16(b, 22, 0); }, false},
        {"channel count -1 (0xFFFF)", [](Bytes& b) { PutU16(b, 22, 0xFFFF); }, false},
        {"channel count -32768", [](Bytes& b) { PutU16(b, 22, 0x8000); }, false},
        {"sample rate 0", [](Bytes& b) { PutU32(b, 24, 0); }, false},
        {"sample rate negative", [](Bytes& b) { PutU32(b, 24, 0x80000000u); }, false},
        // Fields not examined: whatever they hold, the file is accepted.
        {"format tag 3 (float)", [](Bytes& b) { PutU16(b, 20, 3); }, true, 2, 48000},
        {"file size, byte rate, block align and data length nonsense",
         [](Bytes& b) {
             PutU32(b, 4, 7);
             PutU32(b, 28, 1);
             PutU16(b, 32, 999);
             PutU32(b, 40, 0xFFFFFFFFu);
         },
         true, 2, 48000},
        {"1 channel, 8000 Hz",
         [](Bytes& b) {
             PutU16(b, 22, 1);
             PutU32(b, 24, 8000);
         },
         true, 1, 8000},
        {"12 channels, 192 kHz",
         [](Bytes& b) {
             PutU16(b, 22, 12);
             PutU32(b, 24, 192000);
         },
         true, 12, 192000},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = WavHeader(WavSpec{});
        c.change(b);
        const std::optional<WavFormat> f = ParseWavHeader(b);
        ASSERT_EQ(f.has_value(), c.accepted);
        if (f) {
            EXPECT_EQ(f->channels, c.channels);
            EXPECT_EQ(f->rate, c.rate);
        }
    }
}

TEST(WavHeader, ShortFilesFail) {
    const Bytes full = WavHeader(WavSpec{});
    for (std::size_t n : {std::size_t{0}, std::size_t{4}, std::size_t{36}, std::size_t{40},
                          std::size_t{43}}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(ParseWavHeader(std::span(full.data(), n)).has_value());
    }
    // More bytes than the header (the first samples) change nothing.
    Bytes longer = full;
    longer.resize(100, 0x55);
    EXPECT_TRUE(ParseWavHeader(longer).has_value());
}

}  // namespace
}  // namespace ostrel
