// Exports of chosen channels over a stretch: the CSV rows are exactly the
// whole file's rows of those channels whose times lie in the stretch, the
// HDF5 groups hold the same samples with the number of the first, a
// cancelled export leaves nothing, and ostrel-dump refuses options that do
// not go together.
#include "export/export_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "export/csv_export.h"
#include "tests/support/dump_run.h"
#include "tests/support/h5_read.h"
#include "tests/support/test_recording.h"
#include "tools/ostrel-dump/dump.h"

namespace ostrel {
namespace {

// Checks exports of a stretch or a choice of channels against the unfiltered CSV of the same
// recording, mostly by running ostrel-dump through RunDump. The fixture writes one recording into
// a temporary folder of its own for each test and removes the folder afterwards, so the tests
// share no files. Expected rows are not written out here: the tests filter the whole CSV by time
// and channel themselves. The cancellation test calls ExportCsvFile directly, because it needs a
// progress callback that can say stop.
class ExportSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so dir_ holds the real folder name after the
        // call.
        dir_ = (std::filesystem::temp_directory_path() / "ostrel_stretchXXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        path_ = test_support::WriteTestRecording(dir_);
        ASSERT_FALSE(path_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A newline at the end of the text adds no empty entry, so comparing two results this way does
    // not depend on it.
    static std::vector<std::string> Lines(const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);) v.push_back(line);
        return v;
    }
    std::string dir_, path_;
};

TEST_F(ExportSelectionTest, CsvOfAStretchIsTheWholeFilesRowsInIt) {
    const test_support::DumpOut whole = test_support::RunDump({"--csv", path_});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> all = Lines(whole.out);
    // from and to repeat the options as numbers for the test's own filter; -1 and 10 stand in for
    // a --from or --to that is not given.
    const struct {
        const char* name;
        std::vector<std::string> args;
        double from, to;
        std::vector<std::string> channels;  // empty: all
    } cases[] = {
        {"a stretch of every channel", {"--from=0.2505", "--to=1.1"}, 0.2505, 1.1, {}},
        {"two channels, all the time", {"--channels=m1c5,m2c4"}, -1, 10, {"m1c5", "m2c4"}},
        {"one channel over a stretch", {"--channels=m1c0", "--from=1.5", "--to=1.5"}, 1.5, 1.5,
         {"m1c0"}},
        {"a stretch past the end", {"--from=5", "--to=9"}, 5, 9, {}},
        {"from the start to a time", {"--to=0.01"}, -1, 0.01, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--csv");
        args.push_back(path_);
        const test_support::DumpOut got = test_support::RunDump(args);
        ASSERT_EQ(got.status, 0) << got.err;
        // The header line is expected even when no row falls in the stretch, so an empty selection
        // still succeeds and prints one line.
        std::vector<std::string> want{all[0]};
        for (std::size_t i = 1; i < all.size(); ++i) {
            double t = 0;
            int m = 0, k = 0;
            // A row starts with time, module and channel; module 1 and channel 5 become m1c5, the
            // form --channels takes.
            ASSERT_EQ(std::sscanf(all[i].c_str(), "%lf,%d,%d", &t, &m, &k), 3);
            char name[16];
            std::snprintf(name, sizeof name, "m%dc%d", m, k);
            const bool chosen = c.channels.empty() ||
                                std::find(c.channels.begin(), c.channels.end(), name) !=
                                    c.channels.end();
            // Both ends belong to the stretch: with 1.5 to 1.5 a sample at exactly 1.5 is kept.
            if (chosen && t >= c.from && t <= c.to) want.push_back(all[i]);
        }
        EXPECT_EQ(Lines(got.out), want);
    }
}

TEST_F(ExportSelectionTest, Hdf5OfAStretchHoldsItsSamplesAndTheFirstsNumber) {
    const std::string h5 = dir_ + "/stretch.h5";
    const test_support::DumpOut r = test_support::RunDump(
        {"--hdf5", h5, "--from=0.5", "--to=1.0", "--channels=m1c0,m2c4", path_});
    ASSERT_EQ(r.status, 0) << r.err;
    const test_support::H5Contents c = test_support::ReadH5(dir_, h5);
    ASSERT_EQ(c.status, 0);
    std::vector<std::string> names;
    for (const auto& [name, g] : c.groups) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"m1c0", "m2c4"}));
    const test_support::CsvChannels csv =
        test_support::CsvByChannel(test_support::RunDump({"--csv", path_}).out);
    for (const auto& [name, g] : c.groups) {
        SCOPED_TRACE(name);
        const test_support::CsvSeries& rows = csv.channels.at(name);
        // first counts the channel's own rows before 0.5 s, so it is the sample's number from the
        // start of the recording, not from the start of the stretch.
        std::size_t first = 0;
        while (first < rows.time.size() && rows.time[first] < 0.5) ++first;
        std::size_t end = first;
        while (end < rows.time.size() && rows.time[end] <= 1.0) ++end;
        // Attributes are compared as text, and the number reads as a floating one: sample 500
        // would be "500.0".
        EXPECT_EQ(g.attrs.at("first_sample"), std::to_string(first) + ".0");
        ASSERT_EQ(g.raw.size(), end - first);
        for (std::size_t i = 0; i < g.raw.size(); ++i) EXPECT_EQ(g.raw[i], rows.raw[first + i]) << i;
    }
}

TEST_F(ExportSelectionTest, ACancelledExportLeavesNothing) {
    OpenedSampleFile opened = OpenSampleFile(path_);
    ASSERT_NE(opened.file, nullptr) << opened.error;
    ExportSelection s;
    int calls = 0;
    // The first call raises calls to 1, and 1 < 1 is false, which tells the export to stop.
    s.progress = [&](double) { return ++calls < 1; };  // stop at the first report
    const std::string out = dir_ + "/out.csv";
    EXPECT_EQ(ExportCsvFile(*opened.file, 0.0, out, s), "cancelled");
    EXPECT_GE(calls, 1);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    // A partly written out.csv, or a temporary beside it, would be a third name.
    EXPECT_EQ(names.size(), 2u) << "only the recording and its summary";
    // Without stopping, the file is the CSV of ostrel-dump.
    s.progress = [](double) { return true; };
    // The same selection, with no channel or stretch set, must now give the full CSV.
    ASSERT_EQ(ExportCsvFile(*opened.file, 0.0, out, s), "");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), test_support::RunDump({"--csv", path_}).out);
}

TEST_F(ExportSelectionTest, OptionsThatDoNotGoTogetherAreRefused) {
    // Apart from the first case, --csv is there, so the refusal comes from the option after it.
    const std::vector<std::string> refused[] = {
        {"--from=1", path_},                  // no export asked for
        {"--csv", "--from=x", path_},         // not a time
        {"--csv", "--from=2", "--to=1", path_},
        {"--csv", "--channels=m1c0,q", path_},
        {"--csv", "--channels=m8c0", path_},  // no module 8
        {"--csv", "--channels=", path_},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const test_support::DumpOut r = test_support::RunDump(args);
        EXPECT_EQ(r.status, kDumpUsage);
        EXPECT_NE(r.err.find("ostrel-dump: "), std::string::npos) << r.err;
        // Nothing may reach standard output on a refusal, or a reader of the CSV would take it for
        // data.
        EXPECT_EQ(r.out, "");
    }
    std::vector<int> channels;
    std::string bad;
    EXPECT_TRUE(ParseChannelList("m0c0,m7c31,m2c4", &channels, &bad));
    // A channel's number is 32 x module + channel: m7c31 is 255 and m2c4 is 68.
    EXPECT_EQ(channels, (std::vector<int>{0, 7 * 32 + 31, 2 * 32 + 4}));
    // Unchecked, m0c32 would come out as 32, which is the number of m1c0.
    EXPECT_FALSE(ParseChannelList("m0c32", &channels, &bad));
    EXPECT_EQ(bad, "m0c32");
}

}  // namespace
}  // namespace ostrel
