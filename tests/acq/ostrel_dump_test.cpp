// Pins ostrel-dump: it reads back what the recorder wrote (header, recorded
// channels, CSV with pairs joined as the stream decoding joins them and
// values converted by the descriptors), reads single-shot capture files the
// same way (alignment words left out, each channel's time counted from the
// common start), and refuses a file that is not of the kind asked for with a
// message and its own exit status.
#include "tools/ostrel-dump/dump.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "tests/support/comma_locale.h"
#include "tests/support/h5_read.h"
#include "export/csv_writer.h"
#include "export/hdf5_export.h"

namespace ostrel {
namespace {

// What one run of DumpMain left behind: its return value, and the text it wrote to its two output
// streams.
struct DumpRun {
    int status;
    std::string out;
    std::string err;
};

// The rewind is needed because the stream still stands at the end of what was just written, and C
// requires a repositioning between writing and reading. Appending by count keeps zero bytes in the
// text.
std::string ReadAll(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// Runs the tool inside the test process. The arguments are taken by value so that the program name
// can go in front; argv then points into those strings, so args must not change after the loop.
// Dump({}) therefore passes an argc of 1.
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

// A final newline adds no empty last line, so a size check on the result counts real lines only.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

// Sorted because directory_iterator gives no fixed order; expected lists must be written in sorted
// order too.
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
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_dumpXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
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
    EXPECT_NE(r.out.find("physical unit \"°C\", sensor type 3"), std::string::npos);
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
    EXPECT_EQ(lines[4].substr(lines[4].rfind(',')), ",\u00b0C");
    EXPECT_EQ(lines[5], "0.01,2,4,65533,65533,");
}

// A thermocouple is compensated with its module's temperature sensor when
// the file holds it (channel 14 first, else the lowest; a counter is no
// sensor), sample by sample, and the HDF5 says which; a module without one
// takes --cj (0 by default, said on standard error). Expectations from the
// type K reference table (ITS-90, mV, junction at 0 °C): E(25) = 1.000,
// E(30) = 1.203, E(40) = 1.612, E(100) = 4.096; 3.096 mV against 0 °C lies
// between E(75) = 3.058 and E(76) = 3.100: 75.90 °C.
TEST(DumpJunctionTest, ThermocouplesAreCompensatedWithTheirModulesJunctionSensor) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_dumpcjXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    constexpr double kC0 = -234.653055014812, kC1 = 4.69305160380185;  // T = c0 + c1 R
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    auto thermocouple = [&](int m, int k) {
        ChannelRecord& tc = cfg->table[m][k];
        tc.record = 1;
        tc.flags = kFlagOn;
        tc.conversion = 2;
        tc.tc_mode = 1;
        tc.sensor_type = 3;  // K
        tc.rate = 250.0;
        tc.cal[0][1] = 0.001;  // µV counts, in mV
        tc.unit = 16;
        tc.range_scale[0] = 1000.0;
        tc.phys_unit = kUnitCelsius;
    };
    auto sensor = [&](int m, int k) {
        ChannelRecord& r = cfg->table[m][k];
        r.record = 1;
        r.flags = kFlagOn;
        r.conversion = 1;  // shown in ohms: the junction still comes in °C
        r.tc_mode = 2;
        r.rate = 250.0;
        r.cal[0][1] = 0.001;  // mΩ counts
        r.unit = kUnitOhm;
        r.phys_unit = kUnitCelsius;
        r.phys_coef[0] = kC0;
        r.phys_coef[1] = kC1;
        r.phys_coef_count = 2;
    };
    // Module 1: the sensor on 14. Module 3: on 13, a counter on 14.
    // Module 5: none.
    thermocouple(1, 0);
    sensor(1, 14);
    thermocouple(3, 0);
    sensor(3, 13);
    ChannelRecord& counter = cfg->table[3][14];
    counter.record = 1;
    counter.flags = kFlagOn;
    counter.rate = 250.0;
    counter.cal[0][1] = 1.0;
    counter.unit = 0;  // counts: no unit
    thermocouple(5, 0);
    auto ohms = [&](double t) { return static_cast<std::uint16_t>(std::lround((t - kC0) / kC1 * 1000)); };

    RecordingState rs;
    ASSERT_TRUE(OpenRecording(rs, *cfg, true, "SN7", {2023, 12, 31, 23, 59, 58}, dir).ok);
    const std::string path = rs.recording_name;
    FileResult e;
    // Scan 1: the thermocouples before their sensors (the first reading
    // serves them); scan 2: the junctions warmer, the EMF lower.
    RecordSample(rs, MakeTag(1, 0), 3096, e);  // 4.096 - 1.000
    RecordSample(rs, MakeTag(1, 14), ohms(25.0), e);
    RecordSample(rs, MakeTag(3, 0), 3096, e);
    RecordSample(rs, MakeTag(3, 13), ohms(25.0), e);
    RecordSample(rs, MakeTag(3, 14), 537, e);
    RecordSample(rs, MakeTag(5, 0), 3096, e);
    RecordSample(rs, MakeTag(1, 14), ohms(40.0), e);
    RecordSample(rs, MakeTag(1, 0), 2484, e);  // 4.096 - 1.612
    RecordSample(rs, MakeTag(3, 13), ohms(30.0), e);
    RecordSample(rs, MakeTag(3, 0), 2893, e);  // 4.096 - 1.203
    RecordSample(rs, MakeTag(5, 0), 3096, e);
    ASSERT_TRUE(CloseRecording(rs).ok);

    for (const char* cj : {"", "--cj=25"}) {
        SCOPED_TRACE(*cj ? cj : "no --cj");
        std::vector<std::string> args = {"--csv", path};
        if (*cj) args.insert(args.begin(), cj);
        DumpRun r = Dump(args);
        ASSERT_EQ(r.status, kDumpOk) << r.err;
        std::map<int, std::vector<double>> tc;  // module -> its channel 0
        for (const std::string& line : Lines(r.out)) {
            double t, x;
            int m, k, raw;
            if (std::sscanf(line.c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x) == 5 && k == 0)
                tc[m].push_back(x);
        }
        ASSERT_EQ(tc[1].size(), 2u);
        ASSERT_EQ(tc[3].size(), 2u);
        ASSERT_EQ(tc[5].size(), 2u);
        for (int m : {1, 3}) {
            EXPECT_NEAR(tc[m][0], 100.0, 0.08) << "module " << m;
            EXPECT_NEAR(tc[m][1], 100.0, 0.08) << "module " << m;
        }
        const double none = *cj ? 100.0 : 75.90;
        EXPECT_NEAR(tc[5][0], none, 0.08);
        EXPECT_NEAR(tc[5][1], none, 0.08);
        const bool told = r.err.find("module 5: no temperature sensor of the module is in the "
                                     "file") != std::string::npos;
        EXPECT_EQ(told, *cj == '\0') << r.err;
        EXPECT_EQ(r.err.find("module 1"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("module 3"), std::string::npos) << r.err;
    }

    const std::string h5 = dir + "/cj.h5";
    ASSERT_EQ(Dump({"--hdf5", h5, "--cj=-5.5", path}).status, kDumpOk);
    const test_support::H5Contents c = test_support::ReadH5(dir, h5);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.groups.at("m1c0").attrs.at("cold_junction"), "m1c14");
    EXPECT_EQ(c.groups.at("m3c0").attrs.at("cold_junction"), "m3c13");
    EXPECT_EQ(std::stod(c.groups.at("m5c0").attrs.at("cold_junction")), -5.5);
    EXPECT_EQ(c.groups.at("m1c14").attrs.count("cold_junction"), 0u);
    EXPECT_EQ(c.groups.at("m1c0").attrs.at("unit"), "\u00b0C");
    std::filesystem::remove_all(dir);
}

// The CSV rows are the text "%.9g,%d,%d,%d,%.9g,%s" makes in the C locale,
// whatever the process's locale, for every kind of number a file can hold;
// a buffer smaller than the rows still gives every row once, in order.
TEST(CsvRowWriterTest, RowsReadAsPrintfWritesThemInTheCLocale) {
    std::vector<double> values = {0.0,      -0.0,        1.0,     -10.0,    0.1,
                                  1e-5,     123456789.0, 1e9,     1.5e-308, -2.5e300,
                                  4.9e-324, 23.999998569488525, 1.0 / 3, 65535.0, 0.000123456789};
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 2000; ++i) values.push_back(std::ldexp(mantissa(rng), exponent(rng)));
    const std::int32_t raws[] = {0, -1, 65535, 16777215, -2147483647 - 1, 2147483647};
    struct Row {
        double t;
        int m, k;
        std::int32_t raw;
        double value;
        const char* unit;
    };
    std::vector<Row> rows;
    std::string want;  // printf's text, in the C locale of the test's start
    char line[256];
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Row r{i % 7 == 3 ? NAN : values[(i * 5) % values.size()], static_cast<int>(i % 8),
                    static_cast<int>(i % 32), raws[i % std::size(raws)], values[i],
                    i % 2 ? "mV" : "\u00b0C"};
        rows.push_back(r);
        if (std::isnan(r.t))
            std::snprintf(line, sizeof line, ",%d,%d,%d,%.9g,%s\n", r.m, r.k, r.raw, r.value, r.unit);
        else
            std::snprintf(line, sizeof line, "%.9g,%d,%d,%d,%.9g,%s\n", r.t, r.m, r.k, r.raw,
                          r.value, r.unit);
        want += line;
    }
    test_support::CommaLocale comma;  // the session's decimal comma never shows
    ASSERT_TRUE(comma.ok()) << comma.why();
    for (std::size_t buffer : {std::size_t{1} << 16, std::size_t{4096}}) {
        SCOPED_TRACE(buffer);
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        {
            CsvRowWriter writer(f, buffer);
            for (const Row& r : rows) writer.Row(r.t, r.m, r.k, r.raw, r.value, r.unit);
            ASSERT_TRUE(writer.Flush());
        }
        const std::string got = ReadAll(f);
        std::fclose(f);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                        got.begin();
    }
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
        EXPECT_EQ(g.attrs.count("first_sample_time"), 0u);  // a recording's channels start together
    }
    // Values, ranges and the calibration each in the unit written beside
    // them, prefix included.
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("unit"), "mV");
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("range"), "-500.0 500.0");
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("calibration_unit"), "mV");
    EXPECT_EQ(c.groups.at("m2c3").attrs.at("range"), "-1.0 1.0");  // physical limits
    EXPECT_EQ(c.groups.at("m2c4").attrs.at("range"), "nan nan");   // codes, no calibration
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("rate"), "10.0");
    EXPECT_EQ(c.groups.at("m2c3").attrs.at("unit"), "\u00b0C");
    EXPECT_EQ(c.groups.at("m2c3").attrs.at("conversion"), "2");
    EXPECT_EQ(c.groups.at("m2c4").attrs.at("unit"), "");  // raw codes
    EXPECT_EQ(c.groups.at("m2c0").attrs.at("calibration"), "1.0 0.5");
    EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{path_.substr(dir_.size() + 1),
                                                          path_.substr(dir_.size() + 1) + ".summary",
                                                          "out.h5"}));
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
        // Maps the 16-bit codes onto -10 to just under 10: code 0 gives -10 and code 32768 gives
        // 0.
        ch.cal[0][1] = 20.0 / 65536;
    }
    RecordingState rs;
    ASSERT_TRUE(OpenRecording(rs, *cfg, true, "SN7", {2024, 1, 2, 3, 4, 5}, dir_).ok);
    const std::string rec = rs.recording_name;
    FileResult e;
    constexpr int kLong = 40000;  // more than two chunks
    for (int i = 0; i < kLong; ++i) {
        // The cast wraps at 65536: i = 9362 gives 65534 and i = 9363 gives 5, so neighbouring
        // samples differ and a shifted index shows up.
        ASSERT_TRUE(RecordSample(rs, MakeTag(1, 0), static_cast<std::uint16_t>(i * 7), e));
        // The second channel gets a sample on even steps only, so the two channels fill their
        // chunks at different speeds.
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
        // Repeats the recorder-side wrap with a mask, in a wide type so that the conversion below
        // starts from the unsigned code.
        const long long want = (i * 7) & 0xFFFF;
        // Only the first mismatch is reported before leaving the loop; one slip would otherwise
        // produce thousands of failures.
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
                  (std::vector<std::string>{path_.substr(dir_.size() + 1),
                                            path_.substr(dir_.size() + 1) + ".summary", "input.bin",
                                            "old.h5"}));
    }
}

// An output that cannot be written, at the start or in the middle (the file
// size limit reached), fails with status 1 and leaves nothing behind.
TEST_F(DumpTest, Hdf5ExportThatCannotWriteLeavesNothing) {
    // path_ is a regular file, so nothing can be created below it and the export fails at the
    // start.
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
        // The multiplication wraps modulo 2^32 by the rules for unsigned types. The upper 16 bits
        // are recorded, as the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;  // noise compresses badly
        ASSERT_TRUE(RecordSample(rs, MakeTag(0, 0), static_cast<std::uint16_t>(x >> 16), e));
    }
    ASSERT_TRUE(CloseRecording(rs).ok);
    // Taken after the large recording is closed and before the export, so both recordings belong
    // to the expected listing.
    const std::string before_names = [&] {
        std::string s;
        for (const auto& n : DirEntries(dir_)) s += n + " ";
        return s;
    }();
    // The limit needs a child process, or it would bind the test itself. exec makes the program's
    // exit status the shell's own. Crossing the limit raises SIGXFSZ, which kills a process by
    // default, so the expected status requires the program to outlive it and report the failed
    // write.
    const std::string cmd = "ulimit -f 64; exec " + std::string(OSTREL_DUMP_EXE) + " --hdf5 " +
                            dir_ + "/big.h5 " + big + " 2>" + dir_ + "/err.txt";
    const int status = std::system(("sh -c '" + cmd + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDumpUnreadable);
    std::ifstream err_in(dir_ + "/err.txt");
    std::string err((std::istreambuf_iterator<char>(err_in)), {});
    EXPECT_NE(err.find("big.h5"), std::string::npos) << err;
    // The captured messages lie in the same directory and would otherwise count as a leftover in
    // the second listing.
    std::filesystem::remove(dir_ + "/err.txt");
    std::string after_names;
    for (const auto& n : DirEntries(dir_)) after_names += n + " ";
    EXPECT_EQ(after_names, before_names);
}

// Runs the built executable instead of calling DumpMain, to show that the status reaches the
// caller as the process exit status.
TEST_F(DumpTest, ProgramExitStatus) {
    const std::string junk = dir_ + "/junk.bin";
    std::ofstream(junk) << "nope";
    const std::string exe = OSTREL_DUMP_EXE;
    EXPECT_EQ(std::system((exe + " " + path_ + " >/dev/null").c_str()), 0);
    int status = std::system((exe + " " + junk + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kDumpNotARecording);
}

// ---- Single-shot capture files -------------------------------------------------------------

constexpr std::int32_t Pack(int tag, std::int32_t raw) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(raw) << 8) | (tag & 0xFF));
}
constexpr int kVolts = 1;       // m0c1: a ±10 V input at 1000 Hz
constexpr int kMilliamps = 34;  // m1c2: a 0 … 20 mA input at 250 Hz
constexpr int kOff = 2;         // m0c2: off
constexpr int kNoRate = 3;      // m0c3: on, without a rate
constexpr int kWide = 64;       // m2c0: 24-bit codes over 0 ... 24 V (pair shift 8)

double Volts(std::int32_t raw) {
    return -10.0 + raw * (20.0 / 65536);
}
double Milliamps(std::int32_t raw) {
    return raw * (20.0 / 65536);
}

// A hand-made capture: m1c2 starts two of its periods (8 ms) after the
// common start, so it leads with two alignment words; m0c1 starts at the
// common start, and its first sample has the raw value 0, which makes the
// word its bare tag (1), as m1c2's raw-0 sample later makes 34.
const std::vector<std::int32_t> kCapture = {
    kMilliamps,               // alignment of m1c2: its first sample is two
    kMilliamps,               // of its periods after the common start
    Pack(kVolts, 0),          // m0c1 at 0 s: -10 V
    Pack(kVolts, 32768),      // 0.001 s: 0 V
    Pack(kMilliamps, 0),      // m1c2 at 0.008 s: 0 mA
    Pack(kVolts, 65535),      // 0.002 s
    Pack(kMilliamps, 16384),  // 0.012 s: 5 mA
    Pack(kVolts, -1),         // 0.003 s: the sign survives the shift
};

class SingleShotDumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel_ssdumpXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The head as the capture writes it (channels that are on have mark 5),
    // then the words.
    std::vector<char> Bytes(const std::vector<std::int32_t>& words) const {
        auto cfg = std::make_unique<ConfigState>();
        FerrunClear(*cfg);
        ChannelRecord& v = cfg->table[0][1];
        v.flags = kFlagOn;
        v.rate = 1000.0;
        v.conversion = kConversionCalibrated;
        v.cal[0][0] = -10.0;
        v.cal[0][1] = 20.0 / 65536;
        v.unit = 16;  // V
        v.range_low[0] = -10.0;
        v.range_high[0] = 10.0;
        ChannelRecord& a = cfg->table[1][2];
        a.flags = kFlagOn;
        a.rate = 250.0;
        a.conversion = kConversionCalibrated;
        a.cal[0][1] = 20.0 / 65536;
        a.unit = 4;  // A, calibrated in mA
        a.range_scale[0] = 1000.0;
        cfg->table[0][3].flags = kFlagOn;  // rate 0
        ChannelRecord& wide = cfg->table[2][0];
        wide.flags = kFlagOn;
        wide.rate = 500.0;
        wide.conversion = kConversionCalibrated;
        wide.cal[0][1] = 24.0 / (1 << 24);
        wide.unit = 16;  // V
        wide.sensor_type = 8 << 16;
        const RecordingHeader header = MakeRecordingHeader({2024, 5, 6, 7, 8, 9});
        std::vector<char> bytes(kRecordingDataOffset);
        std::memcpy(bytes.data(), &header, sizeof header);
        for (int l = 0; l < kDescriptorCount; ++l) {
            const ChannelDescriptor d =
                MakeChannelDescriptor(cfg->table[l / kChannels][l % kChannels], false);
            std::memcpy(bytes.data() + kRecordingHeaderBytes + l * sizeof d, &d, sizeof d);
        }
        const char* w = reinterpret_cast<const char*>(words.data());
        bytes.insert(bytes.end(), w, w + words.size() * sizeof(std::int32_t));
        return bytes;
    }
    std::string Write(const std::vector<char>& bytes, const std::string& name = "capture.bin") {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return path;
    }
    std::string Write(const std::vector<std::int32_t>& words) { return Write(Bytes(words)); }

    std::string dir_;
};

struct CsvRow {
    double t;
    int m, k, raw;
    double value;
    std::string unit;
};
// The rows after the header; fails the test on a line that does not parse.
std::vector<CsvRow> CsvRows(const std::string& csv) {
    std::vector<CsvRow> rows;
    const std::vector<std::string> lines = Lines(csv);
    EXPECT_FALSE(lines.empty());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        CsvRow r{};
        int used = 0;
        if (std::sscanf(lines[i].c_str(), "%lf,%d,%d,%d,%lf,%n", &r.t, &r.m, &r.k, &r.raw, &r.value,
                        &used) != 5 ||
            used == 0) {
            ADD_FAILURE() << "line " << i << ": " << lines[i];
            continue;
        }
        r.unit = lines[i].substr(static_cast<std::size_t>(used));
        rows.push_back(r);
    }
    return rows;
}

// The CSV of a capture has the recording's columns, in capture order, with
// no alignment words, each channel's time counted from the common start
// (alignment words + sample number over its rate) and its values converted
// by the head's calibration, in its unit with the prefix.
TEST_F(SingleShotDumpTest, CsvLeavesOutAlignmentAndConverts) {
    const std::string path = Write(kCapture);
    DumpRun r = Dump({"--single-shot", "--csv", path});
    ASSERT_EQ(r.status, kDumpOk) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(Lines(r.out).at(0), "time,module,channel,raw,physical,unit");
    const std::vector<CsvRow> rows = CsvRows(r.out);
    struct Want {
        double t;
        int tag, raw;
    };
    const Want want[] = {{0.0, kVolts, 0},       {0.001, kVolts, 32768},     {0.008, kMilliamps, 0},
                         {0.002, kVolts, 65535}, {0.012, kMilliamps, 16384}, {0.003, kVolts, -1}};
    ASSERT_EQ(rows.size(), std::size(want)) << r.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(Lines(r.out)[i + 1]);
        const CsvRow& row = rows[i];
        EXPECT_NEAR(row.t, want[i].t, 1e-12);
        EXPECT_EQ(row.m * 32 + row.k, want[i].tag);
        EXPECT_EQ(row.raw, want[i].raw);
        const bool volts = want[i].tag == kVolts;
        EXPECT_NEAR(row.value, volts ? Volts(row.raw) : Milliamps(row.raw), 1e-7);
        EXPECT_EQ(row.unit, volts ? "V" : "mA");
    }
    EXPECT_EQ(Lines(r.out)[1], "0,0,1,0,-10,V");  // raw 0 is a sample: -10 V
    EXPECT_EQ(Lines(r.out)[5], "0.012,1,2,16384,5,mA");
}

// A channel of 24-bit codes fills the 24 bits of the packed value: its
// codes of 2^23 and more are the upper half of its range, not negative (a
// 16-bit channel's values keep their sign). In the listing, CSV and HDF5.
TEST_F(SingleShotDumpTest, TwentyFourBitCodesReadUnsigned) {
    const std::int32_t codes[] = {0x7FFFFF, 0, 0x800000, 0xC00000, 0xFFFFFF};
    std::vector<std::int32_t> words;
    for (std::int32_t c : codes) words.push_back(Pack(kWide, c));
    words.push_back(Pack(kVolts, -1));
    const std::string path = Write(words);
    DumpRun r = Dump({"--single-shot", "--csv", path});
    ASSERT_EQ(r.status, kDumpOk) << r.err;
    const std::vector<CsvRow> rows = CsvRows(r.out);
    ASSERT_EQ(rows.size(), std::size(codes) + 1) << r.out;
    for (std::size_t i = 0; i < std::size(codes); ++i) {
        SCOPED_TRACE(Lines(r.out)[i + 1]);
        EXPECT_EQ(rows[i].raw, codes[i]);
        EXPECT_NEAR(rows[i].value, codes[i] * 24.0 / (1 << 24), 1e-7);  // CSV: 9 digits
    }
    EXPECT_EQ(rows.back().raw, -1);

    const std::string h5 = dir_ + "/wide.h5";
    ASSERT_EQ(Dump({"--single-shot", "--hdf5", h5, path}).status, kDumpOk);
    const test_support::H5Contents c = test_support::ReadH5(dir_, h5);
    ASSERT_EQ(c.status, 0);
    const test_support::H5Group& g = c.groups.at("m2c0");
    ASSERT_EQ(g.value.size(), std::size(codes));
    EXPECT_NEAR(g.value[2], 12.0, 1e-9);  // 2^23: mid-range, +12 V
    EXPECT_NEAR(g.value[4], 24.0 - 24.0 / (1 << 24), 1e-9);
}

// Which bare-tag words are alignment: only the leading run whose tags
// ascend. A word equal to its tag after that run, or one that breaks the
// ascent, is a sample of raw 0.
TEST_F(SingleShotDumpTest, OnlyTheLeadingAscendingRunIsAlignment) {
    struct Series {
        std::vector<double> t;
        std::vector<int> raw;
        bool operator==(const Series&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<std::int32_t> words;
        Series volts, milliamps;
    };
    const Case cases[] = {
        {"both aligned, raw 0 after the run",
         {kVolts, kMilliamps, kMilliamps, Pack(kVolts, 7), kVolts, Pack(kMilliamps, 3)},
         {{0.001, 0.002}, {7, 0}},
         {{0.008}, {3}}},
        {"a lower tag ends the run",
         {kMilliamps, kVolts, Pack(kVolts, 7)},
         {{0.0, 0.001}, {0, 7}},
         {{}, {}}},
        {"no alignment: every bare tag is a sample",
         {Pack(kVolts, 7), kVolts, kMilliamps, kMilliamps},
         {{0.0, 0.001}, {7, 0}},
         {{0.0, 0.004}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DumpRun r = Dump({"--single-shot", "--csv", Write(c.words)});
        ASSERT_EQ(r.status, kDumpOk) << r.err;
        Series got[2];
        for (const CsvRow& row : CsvRows(r.out)) {
            Series& s = got[row.m * 32 + row.k == kVolts ? 0 : 1];
            s.t.push_back(std::round(row.t * 1e6) / 1e6);
            s.raw.push_back(row.raw);
        }
        EXPECT_TRUE(got[0] == c.volts) << r.out;
        EXPECT_TRUE(got[1] == c.milliamps) << r.out;
    }
}

// The listing counts samples without the alignment words and says, per
// channel, where its first sample is; read as a recording, the capture is
// refused with a hint.
TEST_F(SingleShotDumpTest, ListingCountsSamplesNotAlignmentWords) {
    const std::string path = Write(kCapture);
    DumpRun r = Dump({"--single-shot", path});
    ASSERT_EQ(r.status, kDumpOk) << r.err;
    EXPECT_NE(r.out.find("created: 05-06-2024 07:08:09\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("samples: 6\nalignment words: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("module 0 channel 1: 4 samples at 1000 Hz, the first at 0 s (0 alignment "
                         "words)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("module 1 channel 2: 2 samples at 250 Hz, the first at 0.008 s (2 "
                         "alignment words)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("module 0 channel 3"), std::string::npos);  // on, but holds no word

    for (const char* mode : {"", "--csv"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args{path};
        if (*mode) args.insert(args.begin(), mode);
        r = Dump(args);
        EXPECT_EQ(r.status, kDumpNotARecording);
        EXPECT_NE(r.err.find("capture.bin is not a recording"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("it looks like a single-shot file: use --single-shot"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The HDF5 export of a capture holds what its CSV holds, says what kind of
// file it came from, and gives each channel's first sample time, so that
// sample i is at first_sample_time + i / rate after the common start.
TEST_F(SingleShotDumpTest, Hdf5ExportHasKindAndFirstSampleTime) {
    const std::string path = Write(kCapture);
    const std::string h5 = dir_ + "/capture.h5";
    DumpRun r = Dump({"--single-shot", "--hdf5", h5, path});
    ASSERT_EQ(r.status, kDumpOk) << r.err;
    EXPECT_EQ(r.out, "");
    const test_support::H5Contents c = test_support::ReadH5(dir_, h5);
    ASSERT_EQ(c.status, 0) << "h5py could not read the export";
    EXPECT_EQ(c.attrs.at("file_kind"), "single-shot");
    EXPECT_EQ(c.attrs.at("source_file"), "capture.bin");
    EXPECT_EQ(c.attrs.at("recording_start").rfind("2024-05-06T07:08:09", 0), 0u);
    std::vector<std::string> names;
    for (const auto& [name, g] : c.groups) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"m0c1", "m1c2"}));

    const test_support::H5Group& v = c.groups.at("m0c1");
    const test_support::H5Group& a = c.groups.at("m1c2");
    EXPECT_EQ(v.raw, (std::vector<long long>{0, 32768, 65535, -1}));
    EXPECT_EQ(a.raw, (std::vector<long long>{0, 16384}));  // no alignment words
    EXPECT_EQ(v.attrs.at("first_sample_time"), "0.0");
    EXPECT_EQ(a.attrs.at("first_sample_time"), "0.008");
    EXPECT_EQ(v.attrs.at("rate"), "1000.0");
    EXPECT_EQ(a.attrs.at("rate"), "250.0");
    EXPECT_EQ(v.attrs.at("unit"), "V");
    EXPECT_EQ(a.attrs.at("unit"), "mA");

    // Every CSV line against the same sample of the export, time included.
    DumpRun csv = Dump({"--single-shot", "--csv", path});
    ASSERT_EQ(csv.status, kDumpOk) << csv.err;
    std::map<std::string, std::size_t> seen;
    for (const CsvRow& row : CsvRows(csv.out)) {
        const std::string name = "m" + std::to_string(row.m) + "c" + std::to_string(row.k);
        SCOPED_TRACE(name);
        const test_support::H5Group& g = c.groups.at(name);
        const std::size_t i = seen[name]++;
        ASSERT_LT(i, g.raw.size());
        EXPECT_EQ(g.raw[i], row.raw);
        EXPECT_NEAR(g.value[i], row.value, 1e-8 * std::max(1.0, std::abs(row.value)));
        const double first = std::strtod(g.attrs.at("first_sample_time").c_str(), nullptr);
        const double rate = std::strtod(g.attrs.at("rate").c_str(), nullptr);
        EXPECT_NEAR(first + static_cast<double>(i) / rate, row.t, 1e-9);
    }
    for (const auto& [name, g] : c.groups) EXPECT_EQ(g.raw.size(), seen[name]) << name;
}

// A capture that is not whole is refused before anything is written, in
// every mode: the status says it is not a file of the kind asked for, the
// message says why, nothing goes to the output and no HDF5 file appears.
TEST_F(SingleShotDumpTest, RefusesWhatIsNotAWholeCapture) {
    std::vector<std::int32_t> off_at_end = kCapture;
    off_at_end.push_back(Pack(kOff, 100));
    std::vector<std::int32_t> no_rate = kCapture;
    no_rate.insert(no_rate.begin() + 4, Pack(kNoRate, 5));
    const std::vector<char> whole = Bytes(kCapture);
    struct Case {
        const char* name;
        std::vector<char> bytes;
        const char* why;
    };
    const Case cases[] = {
        {"a channel that is off, last", Bytes(off_at_end),
         "word 8 names module 0 channel 2, which the head does not show as on"},
        {"a bare tag of a channel that is off", Bytes({kOff, kMilliamps, Pack(kVolts, 1)}),
         "word 0 names module 0 channel 2"},
        {"a channel without a rate", Bytes(no_rate), "word 4 names module 0 channel 3"},
        {"cut inside the last word", {whole.begin(), whole.end() - 1}, "it ends inside a word"},
        {"cut inside the first word",
         {whole.begin(), whole.begin() + kRecordingDataOffset + 2},
         "it ends inside a word"},
        {"cut in the head", {whole.begin(), whole.begin() + 1000}, "too short"},
    };
    const std::string h5 = dir_ + "/out.h5";
    for (const Case& c : cases) {
        const std::string in = Write(c.bytes, "input.bin");
        for (const char* mode : {"list", "--csv", "--hdf5"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            std::vector<std::string> args{"--single-shot", in};
            if (mode == std::string("--csv")) args.insert(args.begin(), "--csv");
            if (mode == std::string("--hdf5")) args.insert(args.begin(), {"--hdf5", h5});
            DumpRun r = Dump(args);
            EXPECT_EQ(r.status, kDumpNotARecording);
            EXPECT_NE(r.err.find("input.bin is not a single-shot file: "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"input.bin"}));
        }
    }
}

}  // namespace
}  // namespace ostrel
