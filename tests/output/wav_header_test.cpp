// The chunk walk of the WAV files the output module plays: small files
// built chunk by chunk, each with what the walk must find (the format and
// exactly where the samples are) or the problem it must name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/wav_header.h"
#include "tests/support/wav_file.h"

namespace ostrel {
namespace {

using test_support::Bytes;
using test_support::ExtensibleFmt;
using test_support::FmtPayload;
using test_support::PutText;
using test_support::RiffFile;
using test_support::SampleBytes;
using test_support::WavHeader;
using test_support::WavSpec;

// 3 stereo frames.
const Bytes kSix = SampleBytes({1, -2, 3, -4, 5, -6});
// Format tag 1, two channels of 16 bits, so a frame takes 4 bytes. The payload is 16 bytes long;
// with its 8-byte chunk header it accounts for the 24 in the offset sums of the cases below.
const Bytes kPcm = FmtPayload(1, 2, 48000, 16);

// One row of the table, filled by position, so the order of the fields matters: a refused case has
// to spell out four zeros to reach `problem`. An empty `problem` is what marks a case as accepted.
struct WalkCase {
    const char* name;
    Bytes file;
    // Accepted: the format and where the data are.
    std::int32_t channels = 0;
    std::int32_t rate = 0;
    // Counted from the start of the file: 12 bytes of RIFF header, then for each chunk 8 bytes of
    // header, its payload and a pad byte if the payload is odd. With a 26-byte LIST that gives 12
    // + 24 + 34 + 8 = 78.
    std::int64_t data_offset = 0;
    // Whole frames actually present, not the length the chunk claims: five samples in stereo are
    // 10 bytes, of which 8 count.
    std::int64_t data_bytes = 0;
    // Refused: the problem named.
    std::string problem = {};
};

// A header followed directly by the samples, with no other chunk between. The RIFX and AVI cases
// start from this valid file and overwrite one tag, so that tag alone is the reason for the
// refusal.
Bytes Canonical(const WavSpec& spec, const Bytes& samples) {
    Bytes b = WavHeader(spec, static_cast<std::uint32_t>(samples.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

TEST(WavChunks, FilesAcceptedAndRefused) {
    const Bytes odd_list(7, 'x');  // a 7-byte LIST payload: one pad byte follows
    // Accepted cases come first, then the refused ones. The offsets are left as sums, one term per
    // piece of the file, so a wrong one can be traced to its chunk.
    const std::vector<WalkCase> cases = {
        {"plain 44-byte header", Canonical(WavSpec{}, kSix), 2, 48000, 44, 12},
        {"LIST before data", RiffFile({{"fmt ", kPcm}, {"LIST", Bytes(26, 'i')}, {"data", kSix}}),
         2, 48000, 12 + 24 + 34 + 8, 12},
        {"odd-sized chunk padded to an even length",
         RiffFile({{"fmt ", kPcm}, {"LIST", odd_list}, {"data", kSix}}), 2, 48000,
         12 + 24 + 16 + 8, 12},
        {"extensible, PCM subformat",
         RiffFile({{"fmt ", ExtensibleFmt(2, 44100, 16)}, {"data", kSix}}), 2, 44100,
         12 + 48 + 8, 12},
        {"fact chunk, and a chunk after the data",
         RiffFile({{"fmt ", kPcm}, {"fact", Bytes{3, 0, 0, 0}}, {"data", kSix},
                   {"LIST", Bytes(10, 'z')}}),
         2, 48000, 12 + 24 + 12 + 8, 12},
        {"format chunk of 18 bytes (extension size 0)",
         [] {
             Bytes f = FmtPayload(1, 1, 8000, 16);
             // The two added zero bytes are the extension size. The chunk now takes 8 + 18 = 26
             // bytes, the term in the expected offset.
             f.resize(18, 0);
             return RiffFile({{"fmt ", f}, {"data", kSix}});
         }(),
         1, 8000, 12 + 26 + 8, 12},
        {"data length past the end of the file (never patched)",
         RiffFile({{"fmt ", kPcm}, {"data", kSix, 0xFFFFFFFF}}), 2, 48000, 44, 12},
        {"data length not a whole number of frames",
         RiffFile({{"fmt ", kPcm}, {"data", SampleBytes({1, 2, 3, 4, 5})}}), 2, 48000, 44, 8},
        {"empty data chunk", RiffFile({{"fmt ", kPcm}, {"data", {}}}), 2, 48000, 44, 0},
        {"12 channels, 192 kHz", RiffFile({{"fmt ", FmtPayload(1, 12, 192000, 16)}, {"data", {}}}),
         12, 192000, 44, 0},

        {"8-bit samples", RiffFile({{"fmt ", FmtPayload(1, 2, 48000, 8)}, {"data", kSix}}), 0, 0,
         0, 0, "8-bit samples"},
        {"24-bit samples", RiffFile({{"fmt ", FmtPayload(1, 2, 48000, 24)}, {"data", kSix}}), 0,
         0, 0, 0, "24-bit samples"},
        {"floating point", RiffFile({{"fmt ", FmtPayload(3, 2, 48000, 16)}, {"data", kSix}}), 0,
         0, 0, 0, "format tag 3 (floating point)"},
        {"extensible, float subformat",
         RiffFile({{"fmt ", ExtensibleFmt(2, 48000, 16, 3)}, {"data", kSix}}), 0, 0, 0, 0,
         "extensible format, subformat 3 (floating point)"},
        {"extensible, 24-bit PCM",
         RiffFile({{"fmt ", ExtensibleFmt(2, 48000, 24)}, {"data", kSix}}), 0, 0, 0, 0,
         "24-bit samples"},
        {"extensible, foreign GUID",
         [] {
             Bytes f = ExtensibleFmt(2, 48000, 16);
             // Byte 30 lies inside the subformat GUID, which starts at byte 24, but after the two
             // bytes that hold the format tag. The tag still reads as PCM, so the walk has to
             // compare the rest of the GUID to refuse this file.
             f[30] = 0x11;
             return RiffFile({{"fmt ", f}, {"data", kSix}});
         }(),
         0, 0, 0, 0, "extensible format with an unknown subformat"},
        {"extensible chunk cut to 16 bytes",
         [] {
             Bytes f = ExtensibleFmt(2, 48000, 16);
             // Cuts off the extension that holds the subformat, while the format tag in the first
             // two bytes still says extensible.
             f.resize(16);
             return RiffFile({{"fmt ", f}, {"data", kSix}});
         }(),
         0, 0, 0, 0, "extensible format chunk too short for its subformat"},
        {"format chunk of 14 bytes", RiffFile({{"fmt ", Bytes(14, 1)}, {"data", kSix}}), 0, 0, 0,
         0, "format chunk of 14 bytes"},
        {"channel count 0", RiffFile({{"fmt ", FmtPayload(1, 0, 48000, 16)}, {"data", kSix}}), 0,
         0, 0, 0, "0 channels"},
        {"channel count -1", RiffFile({{"fmt ", FmtPayload(1, -1, 48000, 16)}, {"data", kSix}}), 0,
         0, 0, 0, "-1 channels"},
        {"sample rate 0", RiffFile({{"fmt ", FmtPayload(1, 2, 0, 16)}, {"data", kSix}}), 0, 0, 0,
         0, "sample rate 0"},
        {"data before format", RiffFile({{"data", kSix}, {"fmt ", kPcm}}), 0, 0, 0, 0,
         "data chunk before the format chunk"},
        {"no data chunk", RiffFile({{"fmt ", kPcm}, {"LIST", Bytes(4, 0)}}), 0, 0, 0, 0,
         "no data chunk"},
        {"no format chunk", RiffFile({{"LIST", Bytes(4, 0)}}), 0, 0, 0, 0, "no format chunk"},
        {"chunk length running past the file",
         RiffFile({{"fmt ", kPcm}, {"LIST", Bytes(4, 0), 0x7FFFFFF0}, {"data", kSix}}), 0, 0, 0,
         0, "no data chunk"},
        {"RIFX", [] {
             Bytes b = Canonical(WavSpec{}, kSix);
             PutText(b, 0, "RIFX");
             return b;
         }(), 0, 0, 0, 0, "big-endian RIFX file"},
        {"not WAVE", [] {
             Bytes b = Canonical(WavSpec{}, kSix);
             // Byte 8 holds the form type, after the RIFF tag and the 32-bit length.
             PutText(b, 8, "AVI ");
             return b;
         }(), 0, 0, 0, 0, "not a RIFF/WAVE file"},
        {"11 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, 0, 0, 0, 0,
         "not a RIFF/WAVE file (too short)"},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WavLayout l = WalkWavChunks(c.file);
        if (c.problem.empty()) {
            // An assertion, since the lines below dereference `format`; a failure here ends the
            // whole test, and the later cases do not run.
            ASSERT_TRUE(l.format.has_value()) << l.problem;
            EXPECT_EQ(l.problem, "");
            EXPECT_EQ(l.format->channels, c.channels);
            EXPECT_EQ(l.format->rate, c.rate);
            EXPECT_EQ(l.format->data_offset, c.data_offset);
            EXPECT_EQ(l.format->data_bytes, c.data_bytes);
            // The offset points at the first sample of the file's data.
            if (c.data_bytes > 0) {
                // Sample data in each accepted case that has any begin with the value 1, stored
                // low byte first as 1, 0. An empty data chunk is skipped because its offset is the
                // end of the file, where there is no byte to read.
                EXPECT_EQ(c.file[static_cast<std::size_t>(c.data_offset)], 1);
                EXPECT_EQ(c.file[static_cast<std::size_t>(c.data_offset) + 1], 0);
            }
        } else {
            EXPECT_FALSE(l.format.has_value());
            EXPECT_EQ(l.problem, c.problem);
        }
    }
}

TEST(WavChunks, EveryCutOfAFileIsRefusedOrWithinIt) {
    // A file cut anywhere: the walk never reports data beyond the bytes
    // present, and accepts once the data chunk's header is there.
    const Bytes whole = RiffFile({{"fmt ", kPcm}, {"LIST", Bytes(5, 'q')}, {"data", kSix}});
    // Counted back from the end, which works because data is the last chunk and its 12 bytes need
    // no padding. The file has 12 + 24 + 14 + 8 + 12 = 70 bytes, so this is 50.
    const std::size_t data_header = whole.size() - kSix.size() - 8;
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        // Only the view is shortened; the lengths stored in the headers still describe the whole
        // file, so the walk must go by the size of the span. The loop runs from an empty span to
        // the complete file.
        const WavLayout l = WalkWavChunks(std::span(whole.data(), n));
        // The header ends at 58: a cut at 57 is refused, while one at 58 is accepted with no
        // sample data yet.
        EXPECT_EQ(l.format.has_value(), n >= data_header + 8);
        if (l.format) {
            EXPECT_LE(l.format->data_offset + l.format->data_bytes, static_cast<std::int64_t>(n));
            // Stereo frames of 4 bytes: cut at 65, the file has 7 bytes of data, and at most 4 of
            // them may be reported.
            EXPECT_EQ(l.format->data_bytes % 4, 0);
        }
    }
}

}  // namespace
}  // namespace ostrel
