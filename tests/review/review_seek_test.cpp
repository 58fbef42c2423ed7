// A recording reviewed through its summary's seek points: statistics,
// values at a time and the samples of a stretch, read from the seek point
// before the stretch, are ostrel-dump --csv's (two-word samples whose
// words a seek point falls between, thermocouples whose junction's latest
// reading lies segments back); envelopes drawn from the summary hold each
// column's samples within the blocks that hold them, and a short stretch
// is decoded exactly; what Prepare says of a summary that does not fit; a
// recording cut short, one that grew after it was opened, one without a
// summary, and a file that is no recording.
//
// The recording (2 s, about 48000 words) gets a summary with a seek point
// every 1024 words, so that a stretch of it is a few seek steps long.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "acq/recording_summary.h"
#include "review/review_document.h"
#include "tests/support/dump_run.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kStep = 1024;  // data words between seek points

// ostrel-dump --csv's rows in file order.
struct Row {
    std::string name;
    double time, value;
    std::int32_t raw;
};
std::vector<Row> DumpRows(const std::string& path) {
    const test_support::DumpOut dump = test_support::RunDump({"--csv", path});
    EXPECT_EQ(dump.status, 0) << dump.err;
    std::vector<Row> rows;
    std::istringstream in(dump.out);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        Row r;
        int m = 0, k = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%d,%d,%d,%lf", &r.time, &m, &k, &r.raw, &r.value), 5)
            << line;
        char name[16];
        std::snprintf(name, sizeof name, "m%dc%d", m, k);
        r.name = name;
        rows.push_back(r);
    }
    return rows;
}

// The rows hold 9 significant digits ("%.9g").
bool Near(double a, double b) {
    return std::abs(a - b) <= 1e-8 * std::max(1.0, std::abs(b));
}

std::vector<unsigned char> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void Append(const std::string& path, const void* data, std::size_t bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

class ReviewSeekTest : public ::testing::Test {
  protected:
    static constexpr double kC0 = -234.653055014812, kC1 = 4.69305160380185;  // T = c0 + c1 R

    void SetUp() override {
        dir_ = (fs::temp_directory_path() / "ostrel_reviewseekXXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        auto cfg = std::make_unique<ConfigState>();
        FerrunClear(*cfg);
        // m0c0, m0c1: raw codes at 10 kHz.
        for (int k = 0; k < 2; ++k) {
            ChannelRecord& r = cfg->table[0][k];
            r.record = 1;
            r.flags = kFlagOn;
            r.rate = 10000.0;
            r.conversion = kConversionRaw;
        }
        // m1c0: volts at 2 kHz through a falling calibration.
        ChannelRecord& v = cfg->table[1][0];
        v.record = 1;
        v.flags = kFlagOn;
        v.rate = 2000.0;
        v.conversion = 1;
        v.cal[0][0] = 5.0;
        v.cal[0][1] = -10.0 / 65536;
        v.unit = 16;
        v.range_scale[0] = 1.0;
        // m2c4: the words 8 and 9 of 24-bit samples (shift 8) at 1 kHz.
        ChannelRecord& pair = cfg->table[2][4];
        pair.record = 1;
        pair.flags = kFlagOn;
        pair.rate = 1000.0;
        pair.conversion = kConversionRaw;
        cfg->table[2][8].sensor_type = cfg->table[2][9].sensor_type = 8 << 16;
        // m3c0: a type K thermocouple at 100 Hz, its junction m3c14 at 20 Hz.
        ChannelRecord& tc = cfg->table[3][0];
        tc.record = 1;
        tc.flags = kFlagOn;
        tc.conversion = 2;
        tc.tc_mode = 1;
        tc.sensor_type = 3;
        tc.rate = 100.0;
        tc.cal[0][1] = 0.001;  // µV counts, in mV
        tc.unit = 16;
        tc.range_scale[0] = 1000.0;
        tc.phys_unit = kUnitCelsius;
        ChannelRecord& cj = cfg->table[3][14];
        cj.record = 1;
        cj.flags = kFlagOn;
        cj.conversion = 1;
        cj.tc_mode = 2;
        cj.rate = 20.0;
        cj.cal[0][1] = 0.001;  // mΩ counts
        cj.unit = kUnitOhm;
        cj.phys_unit = kUnitCelsius;
        cj.phys_coef[0] = kC0;
        cj.phys_coef[1] = kC1;
        cj.phys_coef_count = 2;

        RecordingState rs;
        ASSERT_TRUE(OpenRecording(rs, *cfg, true, "SN3", {2026, 5, 4, 3, 2, 1}, dir_).ok);
        path_ = rs.recording_name;
        FileResult e;
        std::mt19937 rng(17);
        auto ohms = [](double t) { return static_cast<std::uint16_t>(std::lround((t - kC0) / kC1 * 1000)); };
        for (int n = 0; n < 20000; ++n) {
            // A pair's first word, then the fast channels, then its second:
            // seek points fall between the words of pairs.
            if (n % 10 == 0) RecordSample(rs, MakeTag(2, 8), static_cast<std::uint16_t>(n / 10 % 256), e);
            RecordSample(rs, MakeTag(0, 0), static_cast<std::uint16_t>(rng()), e);
            RecordSample(rs, MakeTag(0, 1), static_cast<std::uint16_t>(n % 997 == 0 ? 65000 : 1000 + n % 50), e);
            if (n % 10 == 0) RecordSample(rs, MakeTag(2, 9), static_cast<std::uint16_t>(rng()), e);
            if (n % 5 == 0)
                RecordSample(rs, MakeTag(1, 0),
                             static_cast<std::uint16_t>(32768 + 20000 * std::sin(n * 0.01)), e);
            if (n % 100 == 0) RecordSample(rs, MakeTag(3, 0), static_cast<std::uint16_t>(3000 + n / 100 % 37 * 10), e);
            // The junction warms by 0.4 °C in the 2 s.
            if (n % 500 == 250) RecordSample(rs, MakeTag(3, 14), ohms(25.0 + n / 50000.0), e);
        }
        ASSERT_TRUE(CloseRecording(rs).ok);
        BuildWithStep(path_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void BuildWithStep(const std::string& path) {
        SummaryBuildOptions opt;
        opt.seek_words = kStep;
        const SummaryBuildResult b = BuildRecordingSummary(path, opt);
        ASSERT_EQ(b.outcome, SummaryBuildResult::kBuilt) << b.error;
    }
    std::unique_ptr<ReviewDocument> OpenDoc(const std::string& path) {
        std::string error;
        auto doc = ReviewDocument::Open(path, &error);
        EXPECT_NE(doc, nullptr) << error;
        return doc;
    }

    // Each channel's statistics against the rows whose times lie in [t0, t1].
    static void ExpectStatistics(const ReviewDocument& doc, const std::vector<Row>& rows, double t0,
                                 double t1) {
        std::string error;
        const std::vector<StretchStats> got = doc.Statistics(t0, t1, &error);
        ASSERT_EQ(got.size(), doc.channels().size()) << error;
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(doc.channels()[i].name);
            std::uint64_t n = 0;
            double sum = 0, sq = 0, lo = INFINITY, hi = -INFINITY;
            for (const Row& r : rows) {
                if (r.name != doc.channels()[i].name || !(r.time >= t0 && r.time <= t1)) continue;
                ++n;
                sum += r.value;
                sq += r.value * r.value;
                lo = std::min(lo, r.value);
                hi = std::max(hi, r.value);
            }
            ASSERT_EQ(got[i].count, n);
            if (n == 0) continue;
            EXPECT_PRED2(Near, got[i].mean, sum / static_cast<double>(n));
            EXPECT_PRED2(Near, got[i].min, lo);
            EXPECT_PRED2(Near, got[i].max, hi);
            EXPECT_PRED2(Near, got[i].rms, std::sqrt(sq / static_cast<double>(n)));
        }
    }

    std::string dir_, path_;
};

// The stretches start anywhere: between the words of a pair at a seek
// point, segments after the junction's latest reading, at the very start.
TEST_F(ReviewSeekTest, StretchesReadFromTheSeekPointBeforeThemAreThoseOfTheExport) {
    const std::vector<Row> rows = DumpRows(path_);
    auto doc = OpenDoc(path_);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->note(), "");
    ASSERT_EQ(doc->channels().size(), 6u);

    // A seek point between the two words of a pair: the sample its second
    // word makes.
    const std::vector<unsigned char> bytes = Slurp(path_);
    auto tag_at = [&](std::uint64_t word) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + kRecordingDataOffset + 4 * word, 4);
        return static_cast<int>(w & 0xFFFF);
    };
    const std::uint64_t words = (bytes.size() - kRecordingDataOffset) / 4;
    double mid_pair = -1;
    for (std::uint64_t p = kStep; p < words && mid_pair < 0; p += kStep) {
        if (tag_at(p - 1) != MakeTag(2, 8) && tag_at(p - 2) != MakeTag(2, 8) && tag_at(p - 3) != MakeTag(2, 8))
            continue;
        std::uint64_t seconds = 0;  // second words before the point's pair's
        for (std::uint64_t i = 0; i < p; ++i) seconds += tag_at(i) == MakeTag(2, 9);
        mid_pair = static_cast<double>(seconds) / 1000.0;
    }
    ASSERT_GE(mid_pair, 0) << "no seek point between the words of a pair";

    struct Case {
        const char* name;
        double t0, t1;
    };
    const Case cases[] = {
        {"the whole file", -1.0, 10.0},
        {"from the start", 0.0, 0.0123},
        {"a pair's sample whose words a seek point divides", mid_pair, mid_pair + 0.0005},
        {"after a seek point past the junction's latest reading", 0.401, 0.4172},
        {"the thermocouple's samples across junction readings", 0.7, 1.3},
        {"the last moment", 1.9997, 5.0},
        {"nothing", 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectStatistics(*doc, rows, c.t0, c.t1);

        // Values at t0: each channel's last row at or before it.
        std::string error;
        const std::vector<double> at = doc->ValuesAt(c.t0, &error);
        ASSERT_EQ(at.size(), doc->channels().size()) << error;
        for (std::size_t i = 0; i < at.size(); ++i) {
            double want = NAN;
            for (const Row& r : rows)
                if (r.name == doc->channels()[i].name && r.time <= c.t0) want = r.value;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(at[i])) << doc->channels()[i].name;
            else
                EXPECT_PRED2(Near, at[i], want) << doc->channels()[i].name;
        }

        // Played: the rows of [t0, t1) in file order.
        std::vector<Row> want, got;
        for (const Row& r : rows)
            if (r.time >= c.t0 && r.time < c.t1) want.push_back(r);
        EXPECT_EQ(doc->Play(c.t0, c.t1,
                            [&](std::size_t ch, double t, double x) {
                                got.push_back({doc->channels()[ch].name, t, x, 0});
                                return true;
                            }),
                  "");
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].name, want[i].name) << i;
            ASSERT_PRED2(Near, got[i].time, want[i].time) << i;
            ASSERT_PRED2(Near, got[i].value, want[i].value) << i;
        }
    }
    // Play stops when told.
    int taken = 0;
    EXPECT_EQ(doc->Play(0.0, 2.0, [&](std::size_t, double, double) { return ++taken < 10; }), "");
    EXPECT_EQ(taken, 10);
}

TEST_F(ReviewSeekTest, CancelledStatisticsSayIt) {
    auto doc = OpenDoc(path_);
    ASSERT_NE(doc, nullptr);
    std::atomic<bool> cancel{true};
    std::string error;
    EXPECT_TRUE(doc->Statistics(0.0, 2.0, &error, &cancel).empty());
    EXPECT_EQ(error, "cancelled");
    cancel = false;
    EXPECT_EQ(doc->Statistics(0.0, 2.0, &error, &cancel).size(), doc->channels().size());
}

// Per column of a long stretch: the count of its rows, and a min and max
// that are those of the blocks that hold any of its samples, at the level
// the header names (the coarsest whose blocks hold no more samples than a
// column); columns whose edges are the blocks' get their rows' own min and
// max. A short stretch is decoded: its rows' min and max.
TEST_F(ReviewSeekTest, EnvelopesFromTheSummaryHoldEachColumnsSamples) {
    const std::vector<Row> rows = DumpRows(path_);
    auto doc = OpenDoc(path_);
    ASSERT_NE(doc, nullptr);
    struct Case {
        const char* name;
        double t0, t1;
        int buckets;
        bool decoded;  // short enough to be decoded: the rows' own min and max
    };
    // m0c0 at 10 kHz: 256 samples are 25.6 ms.
    const Case cases[] = {
        {"the whole file", 0.0, 2.0, 50, false},
        {"the whole file in more columns than level-0 blocks", 0.0, 2.0, 300, false},
        {"a sixteenth, off the blocks' edges", 0.3333, 0.4583, 20, false},
        // m0's columns are its level-0 blocks, then its level-1 blocks:
        // their own min and max.
        {"columns of whole level-0 blocks", -0.00005, 0.25595, 10, false},
        {"columns of whole level-1 blocks", -0.00005, 1.63835, 4, false},
        {"a few hundred samples: decoded", 1.2, 1.23, 70, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<Envelope> env = doc->Envelopes(c.t0, c.t1, c.buckets, &error);
        ASSERT_EQ(env.size(), doc->channels().size()) << error;
        const double w = (c.t1 - c.t0) / c.buckets;
        const auto B = static_cast<std::size_t>(c.buckets);
        for (std::size_t i = 0; i < env.size(); ++i) {
            const ReviewChannel& ch = doc->channels()[i];
            SCOPED_TRACE(ch.name);
            std::vector<double> values;  // the channel's rows, by sample number
            std::vector<std::int64_t> column;
            std::vector<std::uint32_t> count(B, 0);
            for (const Row& r : rows) {
                if (r.name != ch.name) continue;
                values.push_back(r.value);
                std::int64_t col = -1;
                if (r.time >= c.t0 && r.time < c.t1) {
                    col = std::min<std::int64_t>(static_cast<std::int64_t>((r.time - c.t0) / w), c.buckets - 1);
                    ++count[static_cast<std::size_t>(col)];
                }
                column.push_back(col);
            }
            EXPECT_EQ(env[i].count, count);
            // The samples a column's min and max may come from: its own, or
            // those of the blocks that hold them.
            std::vector<std::uint64_t> first(B, UINT64_MAX), last(B, 0);
            for (std::size_t k = 0; k < column.size(); ++k) {
                if (column[k] < 0) continue;
                const auto col = static_cast<std::size_t>(column[k]);
                first[col] = std::min<std::uint64_t>(first[col], k);
                last[col] = k;
            }
            std::uint64_t block = 1;
            if (!c.decoded) {
                std::uint64_t total = 0;
                for (std::uint32_t n : count) total += n;
                const std::uint64_t per = std::max<std::uint64_t>(1, total / B);
                SummaryOpenResult o = OpenRecordingSummary(path_);
                ASSERT_EQ(o.fit, SummaryFit::kFits);
                const SummaryChannelInfo* info = o.summary->channel(ch.logical);
                ASSERT_NE(info, nullptr);
                int level = 0;
                while (level + 1 < info->levels && SummaryBlockSamples(level + 1) <= per) ++level;
                block = SummaryBlockSamples(level);
            }
            const bool thermocouple = ch.name == "m3c0";
            for (std::size_t col = 0; col < B; ++col) {
                if (count[col] == 0) {
                    EXPECT_TRUE(std::isnan(env[i].min[col]) && std::isnan(env[i].max[col])) << col;
                    continue;
                }
                double own_lo = INFINITY, own_hi = -INFINITY, wide_lo = INFINITY, wide_hi = -INFINITY;
                for (std::uint64_t k = first[col]; k <= last[col]; ++k) {
                    own_lo = std::min(own_lo, values[k]);
                    own_hi = std::max(own_hi, values[k]);
                }
                const std::uint64_t from = first[col] / block * block;
                const std::uint64_t to = std::min<std::uint64_t>(values.size(), (last[col] / block + 1) * block);
                for (std::uint64_t k = from; k < to; ++k) {
                    wide_lo = std::min(wide_lo, values[k]);
                    wide_hi = std::max(wide_hi, values[k]);
                }
                // Never less than the column's own samples span.
                EXPECT_LE(env[i].min[col], own_lo + 1e-8 * std::max(1.0, std::abs(own_lo))) << col;
                EXPECT_GE(env[i].max[col], own_hi - 1e-8 * std::max(1.0, std::abs(own_hi))) << col;
                if (thermocouple && !c.decoded) {
                    // Bounded by the corners of the junction's temperatures,
                    // which span at most the 0.4 °C it warms.
                    EXPECT_LE(env[i].min[col], wide_lo + 1e-8 * std::abs(wide_lo)) << col;
                    EXPECT_GE(env[i].max[col], wide_hi - 1e-8 * std::abs(wide_hi)) << col;
                    EXPECT_GT(env[i].min[col], wide_lo - 0.45) << col;
                    EXPECT_LT(env[i].max[col], wide_hi + 0.45) << col;
                    continue;
                }
                EXPECT_PRED2(Near, env[i].min[col], wide_lo) << col;
                EXPECT_PRED2(Near, env[i].max[col], wide_hi) << col;
            }
        }
    }
}

// What Prepare says of each summary, and that a summary built then fits.
TEST_F(ReviewSeekTest, PrepareSaysWhyASummaryMustBeBuilt) {
    const std::vector<unsigned char> rec = Slurp(path_);
    const std::vector<unsigned char> sum = Slurp(path_ + ".summary");
    // Another recording: the same one with another date in its head.
    const std::string other = dir_ + "/other.bin";
    {
        std::vector<unsigned char> b = rec;
        b[4] ^= 1;
        std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    BuildWithStep(other);
    auto restore = [&] {
        std::ofstream(path_, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
        std::ofstream(path_ + ".summary", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(sum.data()), static_cast<std::streamsize>(sum.size()));
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool build;
        const char* says;
    };
    const Case cases[] = {
        {"it fits", [] {}, false, ""},
        {"none", [&] { fs::remove(path_ + ".summary"); }, true, "no summary beside the recording"},
        {"another recording's", [&] { fs::copy_file(other + ".summary", path_ + ".summary", fs::copy_options::overwrite_existing); },
         true, "the summary beside it belongs to another recording"},
        {"stale: the recording grew", [&] { Append(path_, "\x01\0\x02\0", 4); }, true, "has grown"},
        {"of the first version",
         [&] {
             std::vector<unsigned char> b = sum;
             b[offsetof(SummaryHeader, version)] = 1;
             std::ofstream(path_ + ".summary", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
         },
         true, "version 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        c.change();
        const ReviewPreparation p = ReviewDocument::Prepare(path_);
        EXPECT_EQ(p.build_summary, c.build);
        EXPECT_NE(p.reason.find(c.says), std::string::npos) << p.reason;
        if (!c.build) continue;
        // Opened without it: read whole, and said so.
        auto doc = OpenDoc(path_);
        ASSERT_NE(doc, nullptr);
        EXPECT_NE(doc->note().find("No summary fits"), std::string::npos) << doc->note();
        BuildWithStep(path_);
        EXPECT_FALSE(ReviewDocument::Prepare(path_).build_summary);
        EXPECT_EQ(OpenDoc(path_)->note(), "");
    }
    // A file that is no recording needs none: it does not open.
    const std::string junk = dir_ + "/notes.txt";
    std::ofstream(junk) << "not a recording\n";
    EXPECT_FALSE(ReviewDocument::Prepare(junk).build_summary);
}

// Without a summary the same values come from the seek points counted
// when it opened.
TEST_F(ReviewSeekTest, ARecordingWithoutSummaryGivesTheSameValues) {
    const std::vector<Row> rows = DumpRows(path_);
    fs::remove(path_ + ".summary");
    auto doc = OpenDoc(path_);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->note().find("read whole to open it"), std::string::npos) << doc->note();
    ASSERT_EQ(doc->channels().size(), 6u);
    EXPECT_EQ(doc->channels()[3].samples, 2000u);  // m2c4
    for (const auto& [t0, t1] : {std::pair{0.0, 2.0}, std::pair{0.55, 0.61}}) ExpectStatistics(*doc, rows, t0, t1);
    std::string error;
    const std::vector<Envelope> env = doc->Envelopes(0.0, 2.0, 8, &error);
    ASSERT_EQ(env.size(), 6u) << error;
    // m0c1's spikes of 65000 (every 997 samples) reach every column.
    for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(env[1].max[c], 65000.0) << c;
}

// Cut short inside a word, or between the words of a pair: what is whole
// is reviewed as the whole recording was, and the note says what was left
// out.
TEST_F(ReviewSeekTest, ARecordingCutShortIsReviewedToItsLastWholeSample) {
    const std::vector<Row> rows = DumpRows(path_);
    const std::vector<unsigned char> whole = Slurp(path_);
    struct Case {
        const char* name;
        std::vector<unsigned char> tail;  // after the whole recording
        const char* says;
        bool summary;
    };
    const std::uint16_t first[2] = {MakeTag(2, 8), 7};
    std::vector<unsigned char> lone(4), lone_cut(7);
    std::memcpy(lone.data(), first, 4);
    std::memcpy(lone_cut.data(), first, 4);
    const Case cases[] = {
        {"inside a word", {0x01, 0x00}, "its last 2 bytes (a word cut through)", false},
        {"inside a word, with a summary", {0x01, 0x00, 0x05}, "its last 3 bytes (a word cut through)", true},
        {"after a pair's first word", lone, "its last 4 bytes (the first word of a two-word sample)", true},
        {"inside the word after a pair's first", lone_cut,
         "its last 7 bytes (a word cut through and the first word of a two-word sample)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = dir_ + "/cut.bin";
        fs::remove(cut + ".summary");
        {
            std::ofstream f(cut, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
            f.write(reinterpret_cast<const char*>(c.tail.data()), static_cast<std::streamsize>(c.tail.size()));
        }
        if (c.summary) BuildWithStep(cut);
        EXPECT_EQ(ReviewDocument::Prepare(cut).build_summary, !c.summary);
        auto doc = OpenDoc(cut);
        ASSERT_NE(doc, nullptr);
        EXPECT_NE(doc->note().find("cut short: " + std::string(c.says)), std::string::npos) << doc->note();
        EXPECT_EQ(doc->note().find("No summary fits") != std::string::npos, !c.summary) << doc->note();
        ExpectStatistics(*doc, rows, -1.0, 10.0);
        ExpectStatistics(*doc, rows, 1.5, 1.51);
    }
}

// A recording that grows after it was opened (still being recorded) is
// read as it was; Changed() says it grew.
TEST_F(ReviewSeekTest, ARecordingThatGrowsIsReadAsItWasOpened) {
    const std::vector<Row> rows = DumpRows(path_);
    auto doc = OpenDoc(path_);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->Changed(), "");
    std::vector<std::uint16_t> more;
    for (int n = 0; n < 5000; ++n) {
        more.push_back(MakeTag(0, 0));
        more.push_back(60000);
    }
    Append(path_, more.data(), more.size() * 2);
    EXPECT_NE(doc->Changed().find("has grown since it was opened"), std::string::npos);
    EXPECT_EQ(doc->channels()[0].samples, 20000u);
    ExpectStatistics(*doc, rows, -1.0, 100.0);
    std::string error;
    const std::vector<double> last = doc->ValuesAt(100.0, &error);
    ASSERT_FALSE(last.empty()) << error;
    EXPECT_NE(last[0], 60000.0);
}

TEST_F(ReviewSeekTest, AFileThatIsNoRecordingIsRefusedWithTheReason) {
    // The recording's head, then words whose tags are no channel's.
    std::vector<unsigned char> bytes = Slurp(path_);
    bytes.resize(kRecordingDataOffset);
    const std::uint32_t words[3] = {MakeTag(0, 0) | 5u << 16, 0x1234u | 1u << 16, MakeTag(0, 1)};
    bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(words),
                 reinterpret_cast<const unsigned char*>(words) + sizeof words);
    const std::string bad = dir_ + "/bad.bin";
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string error;
    EXPECT_EQ(ReviewDocument::Open(bad, &error), nullptr);
    EXPECT_EQ(error, bad + " is not a recording: sample 1 has the tag word 0x1234 (its high byte is always 0)");
}

}  // namespace
}  // namespace ostrel
