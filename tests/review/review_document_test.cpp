// A recording opened for review: its channels with their names, units,
// rates, counts and times, and the statistics of any stretch, checked
// against what ostrel-dump --csv gives for the same samples (the exports'
// reader, read back as text); a file that is no recording is refused with
// the reason.
#include "review/review_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "tests/support/dump_run.h"
#include "tests/support/test_recording.h"

namespace ostrel {
namespace {

class ReviewDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = (std::filesystem::temp_directory_path() / "ostrel_reviewXXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        path_ = test_support::WriteTestRecording(dir_);
        ASSERT_FALSE(path_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_, path_;
};

TEST_F(ReviewDocumentTest, ListsItsChannelsWithTheirUnitsRatesAndTimes) {
    std::string error;
    auto doc = ReviewDocument::Open(path_, &error);
    ASSERT_NE(doc, nullptr) << error;
    EXPECT_EQ(doc->kind(), SampleFileKind::kRecording);
    EXPECT_EQ(doc->head().header.year, 2026);
    ASSERT_EQ(doc->channels().size(), 3u);
    const ReviewChannel& v = doc->channels()[0];
    EXPECT_EQ(v.name, "m1c0");
    EXPECT_EQ(v.unit, "V");
    EXPECT_EQ(v.rate, 1000.0);
    EXPECT_EQ(v.samples, 2000u);
    EXPECT_EQ(doc->channels()[1].name, "m1c5");
    EXPECT_EQ(doc->channels()[1].samples, 500u);
    EXPECT_EQ(doc->channels()[2].name, "m2c4");  // the pair under its logical channel
    EXPECT_EQ(doc->channels()[2].samples, 200u);
    EXPECT_NEAR(doc->duration(), 1.999, 1e-3);
}

// Each stretch's statistics are those of ostrel-dump's rows whose times lie
// in it: the same samples, the same values, the same digits.
TEST_F(ReviewDocumentTest, StretchStatisticsAreThoseOfTheExportedRows) {
    const test_support::DumpOut dump = test_support::RunDump({"--csv", path_});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const test_support::CsvChannels csv = test_support::CsvByChannel(dump.out);
    ASSERT_TRUE(csv.ok) << csv.bad;
    std::string error;
    auto doc = ReviewDocument::Open(path_, &error);
    ASSERT_NE(doc, nullptr) << error;

    struct Case {
        const char* name;
        double t0, t1;
    };
    const Case cases[] = {
        {"the whole file", -1.0, 10.0},
        {"a stretch between samples", 0.2505, 1.1005},
        {"shorter than the slow channel's period", 0.5001, 0.5029},
        {"nothing: the end before the start", 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<StretchStats> got = doc->Statistics(c.t0, c.t1, &error);
        ASSERT_EQ(got.size(), doc->channels().size()) << error;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const ReviewChannel& ch = doc->channels()[i];
            SCOPED_TRACE(ch.name);
            const test_support::CsvSeries& rows = csv.channels.at(ch.name);
            EXPECT_EQ(rows.unit, ch.unit);
            std::uint64_t n = 0;
            double sum = 0, sq = 0, lo = INFINITY, hi = -INFINITY;
            for (std::size_t k = 0; k < rows.time.size(); ++k) {
                if (!(rows.time[k] >= c.t0 && rows.time[k] <= c.t1)) continue;
                const double x = rows.value[k];
                ++n;
                sum += x;
                sq += x * x;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            const StretchStats& s = got[i];
            ASSERT_EQ(s.count, n);
            if (n == 0) continue;
            // The rows hold each value to 9 significant digits ("%.9g").
            auto near = [](double a, double b) {
                return std::abs(a - b) <= 1e-8 * std::max(1.0, std::abs(b));
            };
            EXPECT_PRED2(near, s.mean, sum / static_cast<double>(n));
            EXPECT_PRED2(near, s.min, lo);
            EXPECT_PRED2(near, s.max, hi);
            EXPECT_PRED2(near, s.rms, std::sqrt(sq / static_cast<double>(n)));
            EXPECT_PRED2(near, s.peak_to_peak, hi - lo);
        }
    }
    // The sine over whole periods: mean 0, RMS 5 / sqrt 2, peaks ±5 V.
    const StretchStats sine = doc->Statistics(0.0, 1.9995, &error)[0];
    EXPECT_NEAR(sine.mean, 0.0, 1e-3);
    EXPECT_NEAR(sine.rms, 5 / std::numbers::sqrt2, 1e-3);
    EXPECT_NEAR(sine.peak_to_peak, 10.0, 1e-3);
}

// The envelope keeps every peak: per column the least and greatest of the
// exported rows whose times fall in it, and their count; a column with no
// sample says so.
TEST_F(ReviewDocumentTest, EnvelopesKeepEachColumnsPeaks) {
    const test_support::DumpOut dump = test_support::RunDump({"--csv", path_});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const test_support::CsvChannels csv = test_support::CsvByChannel(dump.out);
    std::string error;
    auto doc = ReviewDocument::Open(path_, &error);
    ASSERT_NE(doc, nullptr) << error;
    struct Case {
        const char* name;
        double t0, t1;
        int buckets;
    };
    const Case cases[] = {
        {"the whole file in a few columns", 0.0, 2.0, 7},
        {"zoomed in: more columns than samples", 0.1005, 0.1305, 200},
        {"one column", 0.5, 1.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Envelope> env = doc->Envelopes(c.t0, c.t1, c.buckets, &error);
        ASSERT_EQ(env.size(), doc->channels().size()) << error;
        for (std::size_t i = 0; i < env.size(); ++i) {
            SCOPED_TRACE(doc->channels()[i].name);
            const test_support::CsvSeries& rows = csv.channels.at(doc->channels()[i].name);
            std::vector<double> lo(static_cast<std::size_t>(c.buckets), INFINITY),
                hi(static_cast<std::size_t>(c.buckets), -INFINITY);
            std::vector<std::uint32_t> n(static_cast<std::size_t>(c.buckets), 0);
            const double w = (c.t1 - c.t0) / c.buckets;
            for (std::size_t k = 0; k < rows.time.size(); ++k) {
                const double t = rows.time[k];
                if (!(t >= c.t0 && t < c.t1)) continue;
                const auto b = std::min(static_cast<std::size_t>((t - c.t0) / w),
                                        static_cast<std::size_t>(c.buckets - 1));
                ++n[b];
                lo[b] = std::min(lo[b], rows.value[k]);
                hi[b] = std::max(hi[b], rows.value[k]);
            }
            EXPECT_EQ(env[i].count, n);
            for (std::size_t b = 0; b < n.size(); ++b) {
                if (n[b] == 0) {
                    EXPECT_TRUE(std::isnan(env[i].min[b]) && std::isnan(env[i].max[b])) << b;
                    continue;
                }
                EXPECT_NEAR(env[i].min[b], lo[b], 1e-8 * std::max(1.0, std::abs(lo[b]))) << b;
                EXPECT_NEAR(env[i].max[b], hi[b], 1e-8 * std::max(1.0, std::abs(hi[b]))) << b;
            }
        }
    }
    // The 50 Hz sine of ±5 V: each column of the whole file holds its peaks.
    const Envelope sine = doc->Envelopes(0.0, 2.0, 10, &error)[0];
    for (std::size_t b = 0; b < 10; ++b) {
        EXPECT_NEAR(sine.max[b], 5.0, 1e-3) << b;
        EXPECT_NEAR(sine.min[b], -5.0, 1e-3) << b;
    }
    EXPECT_TRUE(doc->Envelopes(1.0, 1.0, 10, &error).empty());
    EXPECT_TRUE(doc->Envelopes(0.0, 1.0, 0, &error).empty());
}

TEST_F(ReviewDocumentTest, AFileThatIsNoRecordingIsRefusedWithTheReason) {
    const std::string junk = dir_ + "/notes.txt";
    std::ofstream(junk) << "not a recording\n";
    for (const std::string& p : {junk, dir_ + "/missing.bin"}) {
        SCOPED_TRACE(p);
        std::string error;
        EXPECT_EQ(ReviewDocument::Open(p, &error), nullptr);
        EXPECT_NE(error.find(p), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A single-shot capture reviews like a recording: its channels with their
// units and first times after the capture's common start (its alignment
// words), and statistics as ostrel-dump --single-shot --csv gives them.
TEST(ReviewSingleShotTest, ACaptureFileReviewsAsOstrelDumpReadsIt) {
    std::string dir = (std::filesystem::temp_directory_path() / "ostrel_review_ssXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    ChannelRecord& v = cfg->table[0][1];  // volts at 1 kHz
    v.flags = kFlagOn;
    v.rate = 1000.0;
    v.conversion = kConversionCalibrated;
    v.cal[0][0] = -10.0;
    v.cal[0][1] = 20.0 / 65536;
    v.unit = 16;
    ChannelRecord& c = cfg->table[1][2];  // codes at 250 Hz
    c.flags = kFlagOn;
    c.rate = 250.0;
    const RecordingHeader header = MakeRecordingHeader({2024, 5, 6, 7, 8, 9});
    std::vector<char> bytes(kRecordingDataOffset);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (int l = 0; l < kDescriptorCount; ++l) {
        const ChannelDescriptor d = MakeChannelDescriptor(cfg->table[l / kChannels][l % kChannels], false);
        std::memcpy(bytes.data() + kRecordingHeaderBytes + l * sizeof d, &d, sizeof d);
    }
    // Alignment: m0c1 starts two periods after the common start, m1c2 one;
    // then 400 samples of m0c1 and 100 of m1c2, interleaved.
    std::vector<std::int32_t> words = {1, 1, 34};
    for (int n = 0; n < 400; ++n) {
        words.push_back(((20000 + 37 * n) << 8) | 1);
        if (n % 4 == 3) words.push_back(((n * 11) << 8) | 34);
    }
    const char* w = reinterpret_cast<const char*>(words.data());
    bytes.insert(bytes.end(), w, w + words.size() * sizeof(std::int32_t));
    const std::string path = dir + "/capture.bin";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));

    std::string error;
    auto doc = ReviewDocument::Open(path, &error);
    ASSERT_NE(doc, nullptr) << error;
    EXPECT_EQ(doc->kind(), SampleFileKind::kSingleShot);
    ASSERT_EQ(doc->channels().size(), 2u);
    EXPECT_EQ(doc->channels()[0].name, "m0c1");
    EXPECT_EQ(doc->channels()[0].samples, 400u);
    EXPECT_NEAR(doc->channels()[0].first_time, 2.0 / 1000, 1e-9);
    EXPECT_EQ(doc->channels()[1].samples, 100u);
    EXPECT_NEAR(doc->channels()[1].first_time, 1.0 / 250, 1e-9);

    const test_support::DumpOut dump = test_support::RunDump({"--single-shot", "--csv", path});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const test_support::CsvChannels csv = test_support::CsvByChannel(dump.out);
    const std::vector<StretchStats> stats = doc->Statistics(0.1, 0.3, &error);
    ASSERT_EQ(stats.size(), 2u) << error;
    for (std::size_t i = 0; i < 2; ++i) {
        const test_support::CsvSeries& rows = csv.channels.at(doc->channels()[i].name);
        std::uint64_t n = 0;
        double sum = 0;
        for (std::size_t k = 0; k < rows.time.size(); ++k)
            if (rows.time[k] >= 0.1 && rows.time[k] <= 0.3) {
                ++n;
                sum += rows.value[k];
            }
        EXPECT_EQ(stats[i].count, n) << i;
        EXPECT_NEAR(stats[i].mean, sum / static_cast<double>(n), 1e-8 * std::abs(sum / n)) << i;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
