// Pins the recording file byte for byte (header, the 256 descriptors and
// their fields, tagged samples), its name, the close with fewer than a block
// of samples, a fresh buffer per recording, unique names when a name is
// taken, create/write errors reported with the file name and reason, and
// the status and closing note shown to the user (file, size, samples).
#include "acq/recording_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace ostrel {
namespace {

// Reads a whole file as raw bytes. A file that cannot be opened yields an empty vector, so a
// missing recording shows up as a size mismatch in the tests below.
std::vector<unsigned char> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Little-endian values at byte offsets, written independently of the structs.
void PutI16(std::vector<unsigned char>& b, std::size_t at, std::int16_t v) {
    // The value goes through the unsigned type of the same width before the shift, so a negative
    // one is written as its two's complement bytes: -1 becomes FF FF. There is no bounds check;
    // the caller sizes the buffer first.
    for (int i = 0; i < 2; ++i)
        b[at + i] = static_cast<unsigned char>(static_cast<std::uint16_t>(v) >> (8 * i));
}
void PutI32(std::vector<unsigned char>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i));
}
void PutF64(std::vector<unsigned char>& b, std::size_t at, double v) {
    // The bit pattern is copied out rather than cast, so the double is stored as it is held in
    // memory, low byte first. For 1.0 that gives six zero bytes, then F0 3F.
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

class RecordingFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_recXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        cfg_ = std::make_unique<ConfigState>();
        FerrunClear(*cfg_);
        rs_ = std::make_unique<RecordingState>();
    }
    void TearDown() override {
        CloseRecording(*rs_);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    std::unique_ptr<ConfigState> cfg_;
    std::unique_ptr<RecordingState> rs_;
    const DateTime when_{2024, 3, 9, 17, 5, 59};
};

TEST(RecordingFileName, FormAndSafeSerial) {
    const DateTime dt{2024, 3, 9, 7, 5, 9};
    EXPECT_EQ(RecordingFileName("FR1234", dt), "FR1234_03_09_2024_07_05_09.bin");
    EXPECT_EQ(DateText(dt), "03-09-2024");
    EXPECT_EQ(TimeText(dt), "07:05:09");
    // '-' and ':' become '_' everywhere; so does anything that could leave
    // the folder or confuse a shell.
    EXPECT_EQ(RecordingFileName("A-1:x/../y z", dt), "A_1_x_.._y_z_03_09_2024_07_05_09.bin");
    EXPECT_EQ(RecordingFileName("", dt), "_03_09_2024_07_05_09.bin");
}

// Units step by 1000, not 1024, with one decimal for kB and two for MB and GB. The values 999949
// and 999994999 lie just below the point where rounding would show 1000.0 kB or 1000.00 MB.
TEST(RecordingStatus, FileSizesReadAsAUserExpects) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},       {999, "999 bytes"},       {1000, "1.0 kB"},
        {26648, "26.6 kB"},   {999949, "999.9 kB"},     {1000000, "1.00 MB"},
        {1254000, "1.25 MB"}, {999994999, "999.99 MB"}, {3100000000ull, "3.10 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FileSizeText(c.bytes), c.text);
    }
}

TEST_F(RecordingFileTest, StatusFollowsTheFileFromOpenToClose) {
    EXPECT_EQ(RecordingStatusText(*rs_), "");  // nothing recorded yet
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "FR9", when_, dir_).ok);
    const std::string name = "FR9_03_09_2024_17_05_59.bin";
    // The header takes 24 bytes and the 256 descriptors 104 bytes each, which makes 26648 bytes
    // and reads as 26.6 kB. The head counts as written as soon as the recording is open.
    EXPECT_EQ(rs_->bytes_written, kRecordingDataOffset);
    EXPECT_EQ(RecordingStatusText(*rs_), "Recording: 26.6 kB written\n" + name);
    // Buffered samples count once they reach the file.
    FileResult err;
    // A sample is two words, so the buffer of 1024 words reaches the file after 512 samples. Of
    // the 515 samples sent here 3 stay in memory, and the status counts 26648 + 512 * 4 = 28696
    // bytes, shown as 28.7 kB.
    for (int i = 0; i < kRecordBufferWords / 2 + 3; ++i) ASSERT_TRUE(RecordSample(*rs_, 1, 2, err));
    EXPECT_EQ(RecordedSamples(*rs_), static_cast<std::uint64_t>(kRecordBufferWords / 2));
    EXPECT_EQ(RecordingStatusText(*rs_), "Recording: 28.7 kB written\n" + name);
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    const std::uint64_t n = kRecordBufferWords / 2 + 3;
    // The close writes the 3 samples still buffered, and the count stays readable until the next
    // recording is opened.
    EXPECT_EQ(RecordedSamples(*rs_), n);
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/" + name), kRecordingDataOffset + 4 * n);
    EXPECT_EQ(RecordingStatusText(*rs_), "Closed: 515 samples written\n" + name);
    EXPECT_EQ(RecordingClosedLine(*rs_), "Recording " + name + " closed, 515 samples written.");
    // A new recording counts from its own head.
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "FR9", when_, dir_).ok);
    EXPECT_EQ(RecordedSamples(*rs_), 0u);
    ASSERT_TRUE(RecordSample(*rs_, 1, 2, err));
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    // The serial and time are unchanged, so the first file still holds the plain name and this one
    // gets -2. A count of one uses the singular.
    EXPECT_EQ(RecordingClosedLine(*rs_),
              "Recording FR9_03_09_2024_17_05_59-2.bin closed, 1 sample written.");
}

// Builds the expected file by hand at fixed offsets and compares it with what the writer produced,
// so a changed field order, width or padding in the structs fails here even if writer and reader
// still agree with each other.
TEST_F(RecordingFileTest, ExactBytesOfASmallRecording) {
    // Two channels set up in full, the rest at their defaults.
    ChannelRecord& a = cfg_->table[1][2];
    a.flags = kFlagOn | kFlagPerSecond;
    a.record = 0x10003;  // only the low 16 bits are stored
    a.conversion = 2;
    a.sensor_type = 3;
    a.unit = 16;
    a.phys_unit = 23;
    a.rate = 1000.0;
    a.phys_coef[0] = 0.25;
    a.phys_coef[1] = -4.5;
    a.phys_high = 1372.0;
    a.phys_low = -270.0;
    // The range selects which entries of the calibration and range arrays go into the descriptor.
    // Only index 3 is filled in below, so a writer that took another index would store the
    // defaults.
    a.range = 3;
    a.cal[3][0] = -10.0;
    a.cal[3][1] = 0.0003;
    a.range_scale[3] = 1000.0;
    a.range_high[3] = 10000.0;
    a.range_low[3] = -10000.0;
    ChannelRecord& b = cfg_->table[7][31];
    b.flags = kFlagOn;
    b.sensor_type = 0x00080000;  // pair shift 8

    FileResult r = OpenRecording(*rs_, *cfg_, true, "SN9", when_, dir_);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(rs_->recording_active, 1);
    EXPECT_EQ(rs_->recording_name, dir_ + "/SN9_03_09_2024_17_05_59.bin");
    FileResult e;
    ASSERT_TRUE(RecordSample(*rs_, MakeTag(1, 2), 0x1234, e));
    // The tag of module 7, channel 31 is 7 * 32 + 31 = 255, the highest there is. The value 0xFFFF
    // must be stored whole, while the bits above the tag must not reach the file.
    ASSERT_TRUE(RecordSample(*rs_, 0xFF00 | MakeTag(7, 31), 0xFFFF, e));  // high byte cleared
    ASSERT_TRUE(RecordSample(*rs_, MakeTag(0, 0), 0, e));
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    EXPECT_EQ(rs_->recording_active, 0);
    EXPECT_EQ(rs_->recording_file, -1);

    // Starts from zeros, so only fields with another value are filled in below and every byte left
    // out, padding included, is required to be zero. The 12 extra bytes are the three samples.
    std::vector<unsigned char> want(kRecordingDataOffset + 12, 0);
    PutI32(want, 0, 3);
    PutI32(want, 4, 9);
    PutI32(want, 8, 2024);
    PutI32(want, 12, 17);
    PutI32(want, 16, 5);
    PutI32(want, 20, 59);
    for (int m = 0; m < 8; ++m) {
        for (int k = 0; k < 32; ++k) {
            // Descriptors follow each other by module, then channel. The last one starts at 24 +
            // 255 * 104 = 26544 and ends at 26648, where the samples begin.
            const std::size_t d = 24 + (m * 32 + k) * 104;
            // Defaults: conversion 1, range 0, cal 0, scale 1, range and
            // physical limits -1 ... 1, coefficients 0.
            PutI32(want, d + 4, 1);
            PutF64(want, d + 48, 1.0);
            PutF64(want, d + 56, -1.0);
            PutF64(want, d + 80, 1.0);
            PutF64(want, d + 88, 1.0);
            PutF64(want, d + 96, -1.0);
        }
    }
    // Overwrites the defaults of descriptor 34, module 1 channel 2. Bytes 20 to 23 are left alone:
    // they are the gap before the first double.
    std::size_t d = 24 + (1 * 32 + 2) * 104;
    PutI16(want, d + 0, 3);
    // Channel a has the per-second flag and stores -1 here; channel b is on without that flag and
    // keeps 0.
    PutI16(want, d + 2, -1);
    PutI32(want, d + 4, 2);
    PutI32(want, d + 8, 3);
    PutI32(want, d + 12, 16);
    PutI32(want, d + 16, 23);
    PutF64(want, d + 24, 1000.0);
    PutF64(want, d + 32, 0.25);
    PutF64(want, d + 40, -4.5);
    PutF64(want, d + 48, 1372.0);
    PutF64(want, d + 56, -270.0);
    PutF64(want, d + 64, -10.0);
    PutF64(want, d + 72, 0.0003);
    PutF64(want, d + 80, 1000.0);
    PutF64(want, d + 88, 10000.0);
    PutF64(want, d + 96, -10000.0);
    d = 24 + (7 * 32 + 31) * 104;
    PutI16(want, d + 0, 0);  // on, but `record` is 0 and the run can record
    // The sensor type is stored with its upper bits, not reduced to the low ones.
    PutI32(want, d + 8, 0x00080000);
    const std::size_t s = kRecordingDataOffset;
    // Each sample is the tag word followed by the value word, low byte first: 0x22 is 1 * 32 + 2,
    // and 0x1234 appears as 34 12.
    const unsigned char samples[] = {0x22, 0, 0x34, 0x12, 0xFF, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    std::memcpy(want.data() + s, samples, sizeof samples);

    std::vector<unsigned char> got = Slurp(rs_->recording_name);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "byte " << i << " (descriptor " << (i - 24) / 104
                                   << ", offset " << (i - 24) % 104 << ")";

    // Read back through the reader.
    auto head = std::make_unique<RecordingHead>();
    // The reader answers with an empty string when it accepts the file and with the reason when it
    // refuses it.
    EXPECT_EQ(ReadRecordingHead(got.data(), got.size(), *head), "");
    EXPECT_EQ(head->header.year, 2024);
    EXPECT_EQ(head->descriptors[34].cal_gain, 0.0003);
}

TEST_F(RecordingFileTest, MarkWhenTheRunCannotRecord) {
    // The single-shot file is written when no channel is marked for
    // recording: channels that are on get 5.
    ChannelRecord rec;
    SetChannelDefaults(rec);
    rec.record = 1;
    // A channel that is off gets 0 even though its record field is set; when the run can record,
    // the field itself becomes the mark.
    EXPECT_EQ(MakeChannelDescriptor(rec, false).mark, 0);
    rec.flags = kFlagOn;
    EXPECT_EQ(MakeChannelDescriptor(rec, false).mark, 5);
    EXPECT_EQ(MakeChannelDescriptor(rec, true).mark, 1);
    rec.record = 0;
    EXPECT_EQ(MakeChannelDescriptor(rec, true).mark, 0);
}

TEST_F(RecordingFileTest, EachRecordingStartsWithAnEmptyBuffer) {
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "A", when_, dir_).ok);
    const std::string first = rs_->recording_name;
    FileResult e;
    for (int i = 0; i < 3; ++i) RecordSample(*rs_, MakeTag(0, 1), 11, e);
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    // Turning the switch off again closes nothing.
    EXPECT_TRUE(CloseRecording(*rs_).ok);

    // Moves the time to 17:06:00, so the second recording gets a name of its own without a number
    // added.
    DateTime later = when_;
    later.second = 0;
    later.minute += 1;
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "A", later, dir_).ok);
    RecordSample(*rs_, MakeTag(0, 2), 22, e);
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    // Three samples in the first file and one in the second show that nothing left in the buffer
    // is written again or carried over.
    EXPECT_EQ(Slurp(first).size(), kRecordingDataOffset + 12);
    std::vector<unsigned char> second = Slurp(rs_->recording_name);
    ASSERT_EQ(second.size(), kRecordingDataOffset + 4);
    EXPECT_EQ(second[kRecordingDataOffset], MakeTag(0, 2));
    EXPECT_EQ(second[kRecordingDataOffset + 2], 22);
}

TEST_F(RecordingFileTest, OpeningAgainClosesTheOpenRecordingWithItsSamples) {
    // Off and on again between two ticks: the open file keeps its samples.
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "A", when_, dir_).ok);
    const std::string first = rs_->recording_name;
    FileResult e;
    RecordSample(*rs_, MakeTag(0, 1), 11, e);
    DateTime later = when_;
    later.hour += 1;
    // No close comes before this call, so the open itself must write the buffered sample to the
    // first file before it takes over the state.
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "A", later, dir_).ok);
    EXPECT_NE(rs_->recording_name, first);
    EXPECT_EQ(rs_->record_fill, 0);
    EXPECT_EQ(Slurp(first).size(), kRecordingDataOffset + 4);
}

TEST_F(RecordingFileTest, FailedCloseOfTheOpenRecordingIsReportedNotFatal) {
    // Every write to this device fails with "no space left", which gives a failing write without
    // filling a disk. The test is skipped where the device does not exist.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    rs_->recording_file = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(rs_->recording_file, 0);
    rs_->recording_name = "/dev/full";
    rs_->recording_active = 1;
    FileResult e;
    // One sample only goes into the buffer, so the failure does not show here but when
    // OpenRecording closes the old file.
    RecordSample(*rs_, MakeTag(0, 1), 11, e);
    FileResult r = OpenRecording(*rs_, *cfg_, true, "A", when_, dir_);
    // A result can be ok and still carry an error text, so a caller has to look at both.
    EXPECT_TRUE(r.ok);  // the new recording is open...
    EXPECT_EQ(rs_->recording_active, 1);
    EXPECT_EQ(rs_->recording_name, dir_ + "/A_03_09_2024_17_05_59.bin");
    // ...and the lost words of the old one are reported.
    EXPECT_NE(r.error.find("/dev/full: cannot write the recording: No space left"),
              std::string::npos)
        << r.error;
}

TEST_F(RecordingFileTest, TakenNameGetsAUniqueOne) {
    // Three recordings within one second: none is lost.
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        FileResult r = OpenRecording(*rs_, *cfg_, true, "SN", when_, dir_);
        ASSERT_TRUE(r.ok) << r.error;
        names.push_back(rs_->recording_name);
        FileResult e;
        RecordSample(*rs_, MakeTag(0, 0), static_cast<std::uint16_t>(100 + i), e);
        ASSERT_TRUE(CloseRecording(*rs_).ok);
    }
    const std::string base = dir_ + "/SN_03_09_2024_17_05_59";
    EXPECT_EQ(names, (std::vector<std::string>{base + ".bin", base + "-2.bin", base + "-3.bin"}));
    for (int i = 0; i < 3; ++i) {
        std::vector<unsigned char> b = Slurp(names[i]);
        ASSERT_EQ(b.size(), kRecordingDataOffset + 4);
        EXPECT_EQ(b[kRecordingDataOffset + 2], 100 + i);
    }
}

// A missing folder is not treated as a taken name: the error names the first candidate, and the
// state is left closed.
TEST_F(RecordingFileTest, CreateErrorNamesTheFileAndReason) {
    FileResult r = OpenRecording(*rs_, *cfg_, true, "SN", when_, dir_ + "/missing");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(dir_ + "/missing/SN_03_09_2024_17_05_59.bin"), std::string::npos)
        << r.error;
    EXPECT_NE(r.error.find("No such file or directory"), std::string::npos) << r.error;
    EXPECT_EQ(rs_->recording_active, 0);
    EXPECT_EQ(rs_->recording_file, -1);
}

// In a child process: the file-size limit makes a write fail with EFBIG
// (SIGXFSZ ignored), after `limit` bytes. The child runs the test afresh
// (threadsafe death tests), so `dir` is its own folder: it removes it before
// it exits, since the child's fixture never tears down.
void WriteUnderFileSizeLimit(const std::string& dir, rlim_t limit, bool header_fails) {
    const auto exit = [&dir](int code) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::_Exit(code);
    };
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) exit(3);
    ConfigState* cfg = new ConfigState;
    FerrunClear(*cfg);
    RecordingState rs;
    FileResult r = OpenRecording(rs, *cfg, true, "LIM", {2024, 1, 1, 0, 0, 0}, dir);
    if (header_fails) {
        std::fprintf(stderr, "%s|%d|%d\n", r.error.c_str(), rs.recording_file, rs.recording_active);
        exit(r.ok ? 1 : 0);
    }
    if (!r.ok) exit(4);
    // The samples go to the writing thread; its failure ends the recording
    // at the latest when it closes, which waits for the thread.
    FileResult e;
    for (int i = 0; i < 5000 && e.ok; ++i) RecordSample(rs, MakeTag(0, 0), 1, e);
    const std::string name = rs.recording_name;
    if (e.ok) e = CloseRecording(rs);
    if (e.ok) exit(5);
    // What reached the file ends with a whole sample.
    const auto size = std::filesystem::file_size(name);
    std::fprintf(stderr, "%s|%d|%d|%s\n", e.error.c_str(), rs.recording_file, rs.recording_active,
                 (size - kRecordingDataOffset) % 4 == 0 ? "whole" : "cut");
    exit(0);
}

TEST_F(RecordingFileTest, WriteErrorNamesTheFileAndReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The header fits, the samples do not: the limit falls inside a sample,
    // and the file is cut back to the last whole one.
    EXPECT_EXIT(WriteUnderFileSizeLimit(dir_, kRecordingDataOffset + 3002, false),
                ::testing::ExitedWithCode(0),
                "LIM_01_01_2024_00_00_00.bin: cannot write the recording: File too "
                "large\\|-1\\|0\\|whole");
    // The header does not fit: no file stays open.
    EXPECT_EXIT(WriteUnderFileSizeLimit(dir_, 1000, true), ::testing::ExitedWithCode(0),
                "LIM_01_01_2024_00_00_00(-2)?.bin: cannot write the recording header: File too "
                "large\\|-1\\|0");
}

TEST_F(RecordingFileTest, ReaderRefusesWhatIsNotARecording) {
    auto head = std::make_unique<RecordingHead>();
    std::vector<unsigned char> b(kRecordingDataOffset + 8, 0);
    PutI32(b, 0, 12);
    PutI32(b, 4, 31);
    PutI32(b, 8, 1999);
    EXPECT_EQ(ReadRecordingHead(b.data(), b.size(), *head), "");
    EXPECT_NE(ReadRecordingHead(b.data(), 100, *head).find("too short"), std::string::npos);
    EXPECT_NE(ReadRecordingHead(b.data(), b.size() - 2, *head).find("4-byte"), std::string::npos);
    PutI32(b, 0, 13);
    EXPECT_NE(ReadRecordingHead(b.data(), b.size(), *head).find("date"), std::string::npos);
    PutI32(b, 0, 12);
    // The scan field holds 0 or a scan place: positions 1..32 in bits 8..15,
    // the position below them in bits 0..7, nothing above.
    struct Case {
        std::int32_t scan;
        bool accepted;
    };
    const Case cases[] = {{0x0000, true},  {0x1000, true},    {0x100F, true},   {0x2000, true},
                          {0x201F, true},  {0x0100, true},    {0x0001, false},  {0x0404, false},
                          {0x2100, false}, {0x10000, false},  {-1, false},      {0x0500 | 0x05, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        PutI32(b, 24 + 104 * 40 + 20, c.scan);
        const std::string why = ReadRecordingHead(b.data(), b.size(), *head);
        if (c.accepted) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find("module 1 channel 8"), std::string::npos) << why;
        }
    }
}

// A channel's scan place goes into its descriptor's scan field (offset 20)
// and comes back as its time in the scan: position / (rate x positions).
TEST(ChannelDescriptorScan, PlaceIsKeptAndGivesTheTimeInTheScan) {
    ChannelRecord rec;
    SetChannelDefaults(rec);
    rec.rate = 20000.0;
    const ChannelDescriptor d = MakeChannelDescriptor(rec, false, ScanPlace{7, 16});
    std::int32_t field = 0;
    std::memcpy(&field, reinterpret_cast<const char*>(&d) + 20, 4);
    EXPECT_EQ(field, 16 << 8 | 7);
    EXPECT_EQ(DecodeScanPlace(field).position, 7);
    EXPECT_EQ(DecodeScanPlace(field).positions, 16);
    EXPECT_DOUBLE_EQ(ScanTimeOffset(d), 7.0 / (20000.0 * 16));
    // Unknown: no field, no offset.
    const ChannelDescriptor u = MakeChannelDescriptor(rec, false);
    EXPECT_EQ(u.scan, 0);
    EXPECT_EQ(ScanTimeOffset(u), 0.0);
    EXPECT_EQ(MakeChannelDescriptor(rec, false, ScanPlace{3, 3}).scan, 0);
    // No rate: no offset.
    rec.rate = 0.0;
    EXPECT_EQ(ScanTimeOffset(MakeChannelDescriptor(rec, false, ScanPlace{1, 2})), 0.0);
}

}  // namespace
}  // namespace ostrel
