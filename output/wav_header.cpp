/*
 * Finds the samples of a WAV file and refuses, with a short reason, any file whose format is not
 * 16-bit PCM. The callback form of WalkWavChunks does the parsing; the span and descriptor forms
 * only supply it with a reader and a size. It checks the RIFF head, then steps from chunk to
 * chunk, passing the first format chunk to TestFormat and returning at the first data chunk. The
 * format must be accepted before the data chunk is reached, because the frame size used to trim
 * the data comes from it.
 */
#include "output/wav_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel {

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The 14 bytes that follow the format tag in the subformat GUID of every
// WAVE_FORMAT_EXTENSIBLE subformat defined from a plain format tag.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The format chunk is read up to the end of the extensible fields.
constexpr std::size_t kFmtRead = 40;

std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int. Bytes 44 AC 00 00 give 0xAC44, or 44100.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

WavLayout Refuse(std::string problem) {
    WavLayout l;
    l.problem = std::move(problem);
    return l;
}

// Text beyond 127 characters is cut, so formats must stay short.
std::string Printf(const char* format, auto... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

const char* TagName(std::uint16_t tag) {
    switch (tag) {
        case 2: return " (ADPCM)";
        case 3: return " (floating point)";
        case 6: return " (A-law)";
        case 7: return " (mu-law)";
        case 0x11: return " (IMA ADPCM)";
        case 0x55: return " (MPEG layer 3)";
        default: return "";
    }
}

// Tests a format chunk's payload (`n` bytes of it read into `p`, of a chunk
// `length` long); the format (without the data chunk) or the problem.
WavLayout TestFormat(const std::uint8_t* p, std::size_t n, std::uint32_t length) {
    if (length < 16) return Refuse(Printf("format chunk of %u bytes", length));
    if (n < 16) return Refuse("format chunk cut short by the end of the file");
    std::uint16_t tag = U16(p);
    if (tag == kTagExtensible) {
        // The extension needs 22 bytes after its size field at 16..17, which ends at byte 40, the
        // same as kFmtRead.
        if (length < kFmtRead || n < kFmtRead || U16(p + 16) < 22)
            return Refuse("extensible format chunk too short for its subformat");
        const std::uint16_t sub = U16(p + 24);
        // The subformat's first two bytes mean a format tag only when the other 14 match, so the
        // tail is tested before `sub` is judged.
        if (std::memcmp(p + 26, kGuidTail, sizeof kGuidTail) != 0)
            return Refuse("extensible format with an unknown subformat");
        if (sub != kTagPcm) return Refuse(Printf("extensible format, subformat %u%s", sub, TagName(sub)));
        tag = kTagPcm;
    }
    if (tag != kTagPcm) return Refuse(Printf("format tag %u%s", tag, TagName(tag)));
    // Read as signed, so a count of 0x8000 or more turns negative and is refused below with zero;
    // the rate is handled likewise.
    const auto channels = static_cast<std::int16_t>(U16(p + 2));
    const auto rate = static_cast<std::int32_t>(U32(p + 4));
    const std::uint16_t bits = U16(p + 14);
    if (bits != 16) return Refuse(Printf("%u-bit samples", bits));
    if (channels <= 0) return Refuse(Printf("%d channels", channels));
    if (rate <= 0) return Refuse(Printf("sample rate %d", rate));
    WavLayout l;
    // Data offset and length stay 0 until the walk meets the data chunk.
    l.format = WavFormat{channels, rate, 0, 0};
    return l;
}

}  // namespace

WavLayout WalkWavChunks(const WavReadAt& read_at, std::int64_t file_size) {
    std::uint8_t head[12];
    const long n = read_at(0, head, sizeof head);
    if (n < 0) return Refuse("read error");
    if (n < 12) return Refuse("not a RIFF/WAVE file (too short)");
    if (std::memcmp(head, "RIFX", 4) == 0) return Refuse("big-endian RIFX file");
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return Refuse("not a RIFF/WAVE file");

    std::optional<WavFormat> format;
    std::int64_t at = 12;
    // Fewer than 8 bytes left cannot hold a chunk header, so trailing scraps end the walk without
    // an error.
    while (at + 8 <= file_size) {
        std::uint8_t chunk[8];
        if (read_at(at, chunk, sizeof chunk) != 8) return Refuse("read error");
        const std::uint32_t length = U32(chunk + 4);
        const std::int64_t payload = at + 8;
        // A second format chunk fails this test and is stepped over, so the first one stands.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
            std::uint8_t fmt[kFmtRead] = {};
            const std::size_t want = std::min<std::size_t>(length, kFmtRead);
            const long got = read_at(payload, fmt, want);
            if (got < 0) return Refuse("read error");
            WavLayout tested = TestFormat(fmt, static_cast<std::size_t>(got), length);
            if (!tested.format) return tested;
            format = tested.format;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return Refuse("data chunk before the format chunk");
            const std::int64_t frame = static_cast<std::int64_t>(format->channels) * 2;
            // With stereo data at 44 in a file of 1001 bytes and a length of 0xFFFFFFFF, this
            // gives 957, which the rounding below cuts to 956. TestFormat has ensured channels >
            // 0, so the division is defined.
            const std::int64_t bytes = std::min<std::int64_t>(length, file_size - payload);
            format->data_offset = payload;
            format->data_bytes = bytes / frame * frame;
            WavLayout l;
            l.format = format;
            return l;
        }
        // An odd length is followed by one pad byte: payload at 20 with length 5 leads to 26. The
        // 64-bit sum cannot wrap, and `at` grows by at least 8 each time, so the loop ends.
        at = payload + static_cast<std::int64_t>(length) + (length & 1u);
    }
    return Refuse(format ? "no data chunk" : "no format chunk");
}

WavLayout WalkWavChunks(std::span<const std::uint8_t> file) {
    const auto size = static_cast<std::int64_t>(file.size());
    return WalkWavChunks(
        [file, size](std::int64_t offset, std::uint8_t* dest, std::size_t n) -> long {
            if (offset < 0 || offset >= size) return 0;
            const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(size - offset));
            std::memcpy(dest, file.data() + offset, k);
            return static_cast<long>(k);
        },
        size);
}

WavLayout ReadWavLayout(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Refuse(std::string("read error: ") + std::strerror(errno));
    int error = 0;
    WavLayout l = WalkWavChunks(
        [fd, &error](std::int64_t offset, std::uint8_t* dest, std::size_t n) -> long {
            std::size_t done = 0;
            while (done < n) {
                // pread may return less than asked, so the loop continues from what has arrived;
                // only the end of the file leaves a short count.
                const ssize_t r = ::pread(fd, dest + done, n - done, offset + static_cast<off_t>(done));
                if (r > 0) {
                    done += static_cast<std::size_t>(r);
                } else if (r == 0) {
                    break;
                } else if (errno != EINTR) {
                    error = errno;
                    return -1;
                }
            }
            return static_cast<long>(done);
        },
        static_cast<std::int64_t>(st.st_size));
    // The walk refuses whenever the callback returns -1, so no format is set here; its bare "read
    // error" is replaced by one with the saved errno.
    if (error != 0) l.problem = std::string("read error: ") + std::strerror(error);
    return l;
}

}  // namespace ostrel
