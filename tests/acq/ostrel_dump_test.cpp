// Pins ostrel-dump: it reads back what the recorder wrote (header, recorded
// channels, CSV with pairs joined as the stream decoding joins them and
// values converted by the descriptors), and refuses a file that is not a
// recording with a message and a non-zero exit status.
#include "tools/ostrel-dump/dump.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acq/recording_file.h"

namespace ostrel {
namespace {

struct DumpRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

DumpRun Dump(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrel-dump");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    DumpRun r;
    r.status = DumpMain(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

class DumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ostrel_dumpXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        auto cfg = std::make_unique<ConfigState>();
        FerrunClear(*cfg);
        // Module 2: a calibrated channel, a K thermocouple, and a Dunel-style
        // pair 8/9 (shift 2) recorded under its logical channel 4.
        ChannelRecord& c0 = cfg->table[2][0];
        c0.record = 1;
        c0.flags = kFlagOn;
        c0.rate = 10.0;
        c0.cal[0][0] = 1.0;
        c0.cal[0][1] = 0.5;
        ChannelRecord& tc = cfg->table[2][3];
        tc.record = 1;
        tc.flags = kFlagOn;
        tc.conversion = 2;
        tc.tc_mode = 1;
        tc.sensor_type = 3;
        tc.rate = 1.0;
        tc.cal[0][1] = 0.001;  // µV counts, in mV
        tc.phys_unit = kUnitCelsius;
        ChannelRecord& logical = cfg->table[2][4];
        logical.record = 1;
        logical.conversion = 0;
        logical.rate = 100.0;
        cfg->table[2][8].sensor_type = cfg->table[2][9].sensor_type = 2 << 16;

        RecordingState rs;
        ASSERT_TRUE(OpenRecording(rs, *cfg, true, "SN7", {2023, 12, 31, 23, 59, 58}, dir_).ok);
        path_ = rs.recording_name;
        FileResult e;
        RecordSample(rs, MakeTag(2, 0), 10, e);
        RecordSample(rs, MakeTag(2, 8), 0x3FFF, e);
        RecordSample(rs, MakeTag(2, 9), 3, e);
        RecordSample(rs, MakeTag(2, 0), 20, e);
        RecordSample(rs, MakeTag(2, 3), 3096, e);
        RecordSample(rs, MakeTag(2, 9), 1, e);  // joins the same first word again
        ASSERT_TRUE(CloseRecording(rs).ok);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_, path_;
};

TEST_F(DumpTest, PrintsHeaderAndRecordedChannels) {
    DumpRun r = Dump({path_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("created: 12-31-2023 23:59:58"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("samples: 6\n"), std::string::npos);
    EXPECT_NE(r.out.find("channels marked: 3\n"), std::string::npos);
    EXPECT_NE(r.out.find("module 2 channel 0: mark 1, 2 samples"), std::string::npos);
    EXPECT_NE(r.out.find("module 2 channel 3: mark 1, 1 samples"), std::string::npos);
    EXPECT_NE(r.out.find("physical unit \"C°\", sensor type 3"), std::string::npos);
    EXPECT_NE(r.out.find("module 2 channel 4: mark 1, 0 samples"), std::string::npos);
    EXPECT_NE(r.out.find("calibration: offset 1, gain 0.5"), std::string::npos);
    EXPECT_EQ(r.out.find("module 2 channel 8"), std::string::npos);  // not marked
}

TEST_F(DumpTest, CsvJoinsPairsAndConverts) {
    DumpRun r = Dump({"--csv", "--cj=25", path_});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "time,module,channel,raw,physical");
    EXPECT_EQ(lines[1], "0,2,0,10,6");
    EXPECT_EQ(lines[2], "0,2,4,65535,65535");
    EXPECT_EQ(lines[3], "0.1,2,0,20,11");
    double t, x;
    int m, k, raw;
    ASSERT_EQ(std::sscanf(lines[4].c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x), 5);
    EXPECT_EQ(raw, 3096);
    EXPECT_NEAR(x, 100.0, 0.08);  // K: 3.096 mV with the junction at 25 °C
    EXPECT_EQ(lines[5], "0.01,2,4,65533,65533");
}

TEST_F(DumpTest, RefusesWhatIsNotARecording) {
    const std::string junk = dir_ + "/junk.bin";
    {
        std::ofstream f(junk, std::ios::binary);
        f << "this is a text file, not a recording\n";
    }
    DumpRun r = Dump({junk});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a recording: too short"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    // A head of the right size whose samples carry packed (single-shot)
    // words instead of tags.
    std::vector<char> bytes(kRecordingDataOffset + 8, 0);
    std::ifstream(path_, std::ios::binary).read(bytes.data(), kRecordingDataOffset);
    bytes[kRecordingDataOffset + 1] = 0x12;
    const std::string packed = dir_ + "/packed.bin";
    std::ofstream(packed, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    r = Dump({"--csv", packed});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tag word 0x1200"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    r = Dump({dir_ + "/absent.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
    EXPECT_EQ(Dump({}).status, 2);
    EXPECT_EQ(Dump({"--bogus", path_}).status, 2);
}

TEST_F(DumpTest, ProgramExitStatus) {
    const std::string junk = dir_ + "/junk.bin";
    std::ofstream(junk) << "nope";
    const std::string exe = OSTREL_DUMP_EXE;
    EXPECT_EQ(std::system((exe + " " + path_ + " >/dev/null").c_str()), 0);
    int status = std::system((exe + " " + junk + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace ostrel
