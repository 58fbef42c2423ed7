// Pins ostrel-dump: it reads back what the recorder wrote (header, recorded
// channels, CSV with pairs joined as the stream decoding joins them and
// values converted by the descriptors), and refuses a file that is not a
// recording with a message and its own exit status.
#include "tools/ostrel-dump/dump.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "tests/support/h5_read.h"
#include "tools/ostrel-dump/hdf5_export.h"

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

std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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
        c0.unit = 16;  // V, calibrated in mV
        c0.range_scale[0] = 1000.0;
        c0.range_low[0] = -500.0;
        c0.range_high[0] = 500.0;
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
    // The pair 8/9 counts under its logical channel 4, once per joined
    // sample, as the CSV and HDF5 exports hold it.
    EXPECT_NE(r.out.find("module 2 channel 4: mark 1, 2 samples"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("calibration: offset 1, gain 0.5; range -500 ... 500 mV, scale 1000"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("module 2 channel 8"), std::string::npos);  // not marked
}

TEST_F(DumpTest, CsvJoinsPairsAndConverts) {
    DumpRun r = Dump({"--csv", "--cj=25", path_});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    // Each value with the unit it is in, prefix included; raw codes have none.
    EXPECT_EQ(lines[0], "time,module,channel,raw,physical,unit");
    EXPECT_EQ(lines[1], "0,2,0,10,6,mV");
    EXPECT_EQ(lines[2], "0,2,4,65535,65535,");
    EXPECT_EQ(lines[3], "0.1,2,0,20,11,mV");
    double t, x;
    int m, k, raw;
    ASSERT_EQ(std::sscanf(lines[4].c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x), 5);
    EXPECT_EQ(raw, 3096);
    EXPECT_NEAR(x, 100.0, 0.08);  // K: 3.096 mV with the junction at 25 °C
    EXPECT_EQ(lines[4].substr(lines[4].rfind(',')), ",C\u00b0");
    EXPECT_EQ(lines[5], "0.01,2,4,65533,65533,");
}

TEST_F(DumpTest, RefusesWhatIsNotARecording) {
    const std::string junk = dir_ + "/junk.bin";
    {
        std::ofstream f(junk, std::ios::binary);
        f << "this is a text file, not a recording\n";
    }
    DumpRun r = Dump({junk});
    EXPECT_EQ(r.status, kDumpNotARecording);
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
    EXPECT_EQ(r.status, kDumpNotARecording);
    EXPECT_NE(r.err.find("tag word 0x1200"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // Its words name module 0 channel 0, which the head does not show as
    // on: not a single-shot file either, and no hint says it is one.
    EXPECT_EQ(r.err.find("single-shot"), std::string::npos) << r.err;
    // Packed words of module 2 channel 0, which is on: a single-shot file,
    // and the refusal says so.
    bytes[kRecordingDataOffset] = 0x40;
    bytes[kRecordingDataOffset + 4] = 0x40;
    std::ofstream(packed, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    r = Dump({packed});
    EXPECT_EQ(r.status, kDumpNotARecording);
    EXPECT_NE(r.err.find("tag word 0x1240"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it looks like a single-shot file: use --single-shot"), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty());

    r = Dump({dir_ + "/absent.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
    EXPECT_EQ(Dump({}).status, 2);
    EXPECT_EQ(Dump({"--bogus", path_}).status, 2);
}

// The export holds exactly the recorded channels, each with the samples
// ostrel-dump --csv prints for it (raw and converted, pairs joined), the
// attributes that describe it, and the file's serial, start and version.
TEST_F(DumpTest, Hdf5ExportReadsBackAsTheCsv) {
    const std::string h5 = dir_ + "/out.h5";
    // The header's local time is written with its zone's UTC offset: here
    // Central European time (a POSIX rule, no zone database needed), which
    // is one hour ahead in winter.
    const char* tz = std::getenv("TZ");
    const std::string saved_tz = tz != nullptr ? tz : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    DumpRun r = Dump({"--hdf5", h5, "--cj=25", path_});
    if (tz != nullptr)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_EQ(r.status, kDumpOk) << r.err;
    EXPECT_EQ(r.out, "");
    const test_support::H5Contents c = test_support::ReadH5(dir_, h5);
    ASSERT_EQ(c.status, 0) << "h5py could not read the export";
    // The file keeps no serial; its name's is written as what it is.
    EXPECT_EQ(c.attrs.count("crate_serial"), 0u);
    EXPECT_EQ(c.attrs.at("file_name_serial"), "SN7");
    EXPECT_EQ(c.attrs.at("recording_start"), "2023-12-31T23:59:58+01:00");
    EXPECT_EQ(c.attrs.at("program_version").rfind("ostrel-dump ", 0), 0u);
    EXPECT_EQ(c.attrs.at("file_kind"), "recording");

    std::vector<std::string> names;
    for (const auto& [name, g] : c.groups) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"m2c0", "m2c3", "m2c4"}));

    // Every CSV line against the same sample of the export.
    DumpRun csv = Dump({"--csv", "--cj=25", path_});
    ASSERT_EQ(csv.status, 0);
    std::map<std::string, std::size_t> seen;
    const std::vector<std::string> lines = Lines(csv.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        double t = 0, x = 0;
        int m = 0, k = 0, raw = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x), 5);
        const std::string name = "m" + std::to_string(m) + "c" + std::to_string(k);
        const test_support::H5Group& g = c.groups.at(name);
        const std::size_t n = seen[name]++;
        ASSERT_LT(n, g.raw.size());
        EXPECT_EQ(g.raw[n], raw);
        EXPECT_NEAR(g.value[n], x, 1e-8 * std::max(1.0, std::abs(x)));
    }
    for (const auto& [name, g] : c.groups) {
        SCOPED_TRACE(name);
        EXPECT_EQ(g.raw.size(), seen[name]);
        EXPECT_EQ(g.value.size(), g.raw.size());
        EXPECT_EQ(g.raw_dtype, "<i4");
        EXPECT_EQ(g.value_dtype, "<f8");
        EXPECT_EQ(g.attrs.at("module_kind"), "unknown");
        EXPECT_EQ(g.attrs.at("start_time"), "2023-12-31T23:59:58+01:00");
    }
    // Values, ranges and the calibration each in the unit written beside
    // them, prefix included.
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("unit"), "mV");
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("range"), "-500.0 500.0");
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("calibration_unit"), "mV");
    EXPECT_EQ(c.groups.at("m2c3").attrs.at("range"), "-1.0 1.0");  // physical limits
    EXPECT_EQ(c.groups.at("m2c4").attrs.at("range"), "nan nan");   // codes, no calibration
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("rate"), "10.0");
    EXPECT_EQ(c.groups.at("m2c3").attrs.at("unit"), "C\u00b0");
    EXPECT_EQ(c.groups.at("m2c3").attrs.at("conversion"), "2");
    EXPECT_EQ(c.groups.at("m2c4").attrs.at("unit"), "");  // raw codes
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("calibration"), "1.0 0.5");
    EXPECT_EQ(DirEntries(dir_),
              (std::vector<std::string>{path_.substr(dir_.size() + 1), "out.h5"}));
}

// Channels longer than one chunk, interleaved as the recorder writes them:
// every value lands at its own index across the chunk boundaries.
TEST_F(DumpTest, Hdf5ExportKeepsLongChannelsInOrder) {
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    for (int k = 0; k < 2; ++k) {
        ChannelRecord& ch = cfg->table[1][k];
        ch.record = 1;
        ch.flags = kFlagOn;
        ch.rate = 1000.0;
        ch.conversion = 1;
        ch.cal[0][0] = -10.0;
        ch.cal[0][1] = 20.0 / 65536;
    }
    RecordingState rs;
    ASSERT_TRUE(OpenRecording(rs, *cfg, true, "SN7", {2024, 1, 2, 3, 4, 5}, dir_).ok);
    const std::string rec = rs.recording_name;
    FileResult e;
    constexpr int kLong = 40000;  // more than two chunks
    for (int i = 0; i < kLong; ++i) {
        ASSERT_TRUE(RecordSample(rs, MakeTag(1, 0), static_cast<std::uint16_t>(i * 7), e));
        if (i % 2 == 0) {
            ASSERT_TRUE(RecordSample(rs, MakeTag(1, 1), static_cast<std::uint16_t>(65535 - i), e));
        }
    }
    ASSERT_TRUE(CloseRecording(rs).ok);

    const std::string h5 = dir_ + "/long.h5";
    DumpRun r = Dump({"--hdf5=" + h5, rec});
    ASSERT_EQ(r.status, kDumpOk) << r.err;
    const test_support::H5Contents c = test_support::ReadH5(dir_, h5);
    ASSERT_EQ(c.status, 0);
    const test_support::H5Group& a = c.groups.at("m1c0");
    const test_support::H5Group& b = c.groups.at("m1c1");
    ASSERT_EQ(a.raw.size(), static_cast<std::size_t>(kLong));
    ASSERT_EQ(b.raw.size(), static_cast<std::size_t>(kLong / 2));
    for (int i = 0; i < kLong; ++i) {
        const long long want = (i * 7) & 0xFFFF;
        if (a.raw[i] != want || std::abs(a.value[i] - (-10.0 + want * 20.0 / 65536)) > 1e-12) {
            ADD_FAILURE() << "m1c0 sample " << i << ": " << a.raw[i] << ", " << a.value[i];
            break;
        }
        if (i % 2 == 0 && b.raw[i / 2] != 65535 - i) {
            ADD_FAILURE() << "m1c1 sample " << i / 2 << ": " << b.raw[i / 2];
            break;
        }
    }
}

// A file that is not a whole recording is refused before anything is
// written: the exit status says so, the message says why, and an older
// output of the same name stays as it was, with no temporary file beside it.
TEST_F(DumpTest, Hdf5ExportRefusesForeignAndTruncatedFiles) {
    std::vector<char> whole;
    {
        std::ifstream in(path_, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(whole.size(), kRecordingDataOffset + 6 * kTaggedSampleBytes);
    std::vector<char> packed = whole;
    packed[kRecordingDataOffset + 1] = 0x12;  // a packed single-shot word, not a tag
    const std::string text = "time,module,channel,raw,physical\n0,2,0,10,6\n";
    struct Case {
        const char* name;
        std::vector<char> bytes;
        const char* why;
    };
    const Case cases[] = {
        {"cut in a sample", {whole.begin(), whole.end() - 2}, "not a whole number of 4-byte"},
        {"cut in the head", {whole.begin(), whole.begin() + 1000}, "too short"},
        {"a text file", {text.begin(), text.end()}, "too short"},
        {"packed words", packed, "tag word 0x1240"},
        {"empty", {}, "too short"},
    };
    const std::string h5 = dir_ + "/old.h5";
    std::ofstream(h5) << "an older export";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir_ + "/input.bin";
        std::ofstream(in, std::ios::binary)
            .write(c.bytes.data(), static_cast<long>(c.bytes.size()));
        DumpRun r = Dump({"--hdf5", h5, in});
        EXPECT_EQ(r.status, kDumpNotARecording);
        EXPECT_NE(r.err.find("input.bin is not a recording"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        std::ifstream old(h5);
        std::string content((std::istreambuf_iterator<char>(old)), {});
        EXPECT_TRUE(content == "an older export") << "the older output was replaced";
        EXPECT_EQ(DirEntries(dir_),
                  (std::vector<std::string>{path_.substr(dir_.size() + 1), "input.bin", "old.h5"}));
    }
}

// An output that cannot be written, at the start or in the middle (the file
// size limit reached), fails with status 1 and leaves nothing behind.
TEST_F(DumpTest, Hdf5ExportThatCannotWriteLeavesNothing) {
    DumpRun r = Dump({"--hdf5", path_ + "/out.h5", path_});  // under a file
    EXPECT_EQ(r.status, kDumpUnreadable);
    EXPECT_NE(r.err.find("out.h5"), std::string::npos) << r.err;

    // A recording whose export outgrows a 64 KiB file size limit.
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    cfg->table[0][0].record = 1;
    cfg->table[0][0].flags = kFlagOn;
    cfg->table[0][0].rate = 1000.0;
    RecordingState rs;
    ASSERT_TRUE(OpenRecording(rs, *cfg, true, "SN7", {2024, 1, 2, 3, 4, 5}, dir_).ok);
    const std::string big = rs.recording_name;
    FileResult e;
    std::uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;  // noise compresses badly
        ASSERT_TRUE(RecordSample(rs, MakeTag(0, 0), static_cast<std::uint16_t>(x >> 16), e));
    }
    ASSERT_TRUE(CloseRecording(rs).ok);
    const std::string before_names = [&] {
        std::string s;
        for (const auto& n : DirEntries(dir_)) s += n + " ";
        return s;
    }();
    const std::string cmd = "ulimit -f 64; exec " + std::string(OSTREL_DUMP_EXE) + " --hdf5 " +
                            dir_ + "/big.h5 " + big + " 2>" + dir_ + "/err.txt";
    const int status = std::system(("sh -c '" + cmd + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDumpUnreadable);
    std::ifstream err_in(dir_ + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(err_in)), {});
    EXPECT_NE(err.find("big.h5"), std::string::npos) << err;
    std::filesystem::remove(dir_ + "/err.txt");
    std::string after_names;
    for (const auto& n : DirEntries(dir_)) after_names += n + " ";
    EXPECT_EQ(after_names, before_names);
}

TEST_F(DumpTest, ProgramExitStatus) {
    const std::string junk = dir_ + "/junk.bin";
    std::ofstream(junk) << "nope";
    const std::string exe = OSTREL_DUMP_EXE;
    EXPECT_EQ(std::system((exe + " " + path_ + " >/dev/null").c_str()), 0);
    int status = std::system((exe + " " + junk + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDumpNotARecording);
}

}  // namespace
}  // namespace ostrel
