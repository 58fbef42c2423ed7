// The recording's summary: written while recording (through the recording's
// own path, and through its writer fed in small blocks) and built
// afterwards, it holds every level's min/max as computed here from the
// samples that ostrel-dump reads from the file; two-word samples join as
// the file reader joins them; a channel shorter than a block has one partial
// block; the summary found beside a recording (or in the cache folder) is
// refused with its reason when it does not fit; the builder gives the
// summary the recording wrote, byte for byte; a cancelled build leaves
// nothing; a recording in a folder that cannot take its summary gets one in
// the cache folder; a summary that cannot be written never stops the
// recording; its seek points hold the state of a decoding from the start
// (samples before them, the high part a second word joins with), however
// the data was cut into pieces; and a summary of version 1 is built again.
#include "acq/recording_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "acq/recording_writer.h"
#include "acq/sample_file.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void Spit(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tagged sample as the decoder hands it to the recording.
struct Sample {
    std::uint16_t tag;
    std::uint16_t value;
};

// A crate's stream as the data server delivers it: each module's scan list
// over and over, in runs of some length per module (the next run of a
// module goes on where its last stopped), now and then a sample lost or one
// of another channel slipped in. The pair shifts are the modules'.
struct Module {
    std::vector<int> channels;  // tag channels of one scan
    int shift = 0;              // two-word samples: the pair shift of every word
    int run = 0;                // mean scan places per run
    std::uint16_t low = 0, span = 65535;  // values low .. low + span
    std::size_t place = 0;
};
struct Crate {
    int module_slot[8] = {0, 1, 2, 3, 4, -1, -1, -1};
    std::vector<Module> modules;
    Crate() {
        modules.resize(5);
        modules[0].channels = {0, 1};  // a counter module at a high rate
        modules[0].run = 3000;
        modules[0].low = 100;
        modules[0].span = 900;
        for (int k = 0; k < 8; ++k) modules[1].channels.push_back(k);  // 4 pairs, shift 8
        modules[1].shift = 8;
        modules[1].run = 280;
        for (int k = 0; k < 16; ++k) modules[2].channels.push_back(k);
        modules[2].run = 320;
        modules[2].low = 30000;
        modules[2].span = 5000;
        modules[3].channels = {0, 1, 2};  // slow: a few samples per run
        modules[3].run = 3;
        for (int k = 0; k < 4; ++k) modules[4].channels.push_back(k);  // 2 pairs, shift 16
        modules[4].shift = 16;
        modules[4].run = 40;
    }
    void SetTable(ConfigState& cfg) const {
        FerrunClear(cfg);
        for (std::size_t m = 0; m < modules.size(); ++m)
            for (int k : modules[m].channels)
                cfg.table[m][k].sensor_type = modules[m].shift << 16;
    }
    std::vector<Sample> Stream(std::size_t samples, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<Sample> out;
        while (out.size() < samples) {
            for (std::size_t m = 0; m < modules.size() && out.size() < samples; ++m) {
                Module& mod = modules[m];
                const int run = mod.run / 2 + static_cast<int>(rng() % static_cast<unsigned>(mod.run + 1));
                for (int i = 0; i < run; ++i) {
                    const int k = mod.channels[mod.place];
                    mod.place = (mod.place + 1) % mod.channels.size();
                    const std::uint16_t v =
                        static_cast<std::uint16_t>(mod.low + rng() % (std::uint32_t{mod.span} + 1));
                    const unsigned glitch = rng() % 20000;
                    if (glitch == 0) continue;  // lost
                    if (glitch == 1) out.push_back({MakeTag(6, 8), static_cast<std::uint16_t>(rng())});
                    out.push_back({MakeTag(static_cast<int>(m), k), v});
                }
            }
        }
        out.resize(samples);
        return out;
    }
};

// The samples of each logical channel as ostrel-dump reads the file.
std::map<int, std::vector<std::int32_t>> DumpSamples(const std::string& path) {
    OpenedSampleFile opened = OpenSampleFile(path, SampleFileKind::kRecording);
    EXPECT_TRUE(opened.file) << opened.error;
    std::map<int, std::vector<std::int32_t>> out;
    if (!opened.file) return out;
    struct Sink final : SampleSink {
        std::map<int, std::vector<std::int32_t>>* out;
        bool Put(int l, std::int32_t raw, double, std::uint64_t index) override {
            auto& v = (*out)[l];
            EXPECT_EQ(index, v.size());
            v.push_back(raw);
            return true;
        }
    } sink;
    sink.out = &out;
    EXPECT_EQ(opened.file->Decode(sink, 25.0), "");
    return out;
}

// Min and max per block of `block` samples.
std::vector<std::pair<std::int32_t, std::int32_t>> Blocks(const std::vector<std::int32_t>& v,
                                                           std::uint64_t block) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (std::size_t i = 0; i < v.size(); i += block) {
        const auto end = v.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(v.size(), i + block));
        const auto mm = std::minmax_element(v.begin() + static_cast<std::ptrdiff_t>(i), end);
        out.emplace_back(*mm.first, *mm.second);
    }
    return out;
}

// Every level of every channel of the summary against the samples.
void ExpectSummaryOf(const RecordingSummary& s, const std::map<int, std::vector<std::int32_t>>& samples) {
    ASSERT_EQ(s.channels().size(), samples.size());
    for (const auto& [l, v] : samples) {
        SCOPED_TRACE("channel " + std::to_string(l));
        const SummaryChannelInfo* c = s.channel(l);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->samples, v.size());
        // Levels of 256 x 16^k samples up to the first with at most 16 blocks.
        int levels = 1;
        std::uint64_t block = 256;
        while ((v.size() + block - 1) / block > 16) {
            ++levels;
            block *= 16;
        }
        EXPECT_EQ(c->levels, levels);
        block = 256;
        for (int k = 0; k < c->levels; ++k, block *= 16) {
            SCOPED_TRACE("level " + std::to_string(k));
            SummaryEnvelope env;
            ASSERT_EQ(s.Envelope(l, 0, v.size(), block, env), "");
            EXPECT_EQ(env.level, k);
            EXPECT_EQ(env.block_samples, block);
            const auto want = Blocks(v, block);
            ASSERT_EQ(env.buckets.size(), want.size());
            for (std::size_t b = 0; b < want.size(); ++b) {
                ASSERT_EQ(env.buckets[b].first, b * block);
                ASSERT_EQ(env.buckets[b].count, std::min<std::uint64_t>(block, v.size() - b * block));
                ASSERT_EQ(env.buckets[b].min, want[b].first) << "block " << b;
                ASSERT_EQ(env.buckets[b].max, want[b].second) << "block " << b;
            }
        }
    }
}

class SummaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "ostrel_summaryXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        cache_ = dir_ + "/cache";
        const char* old = std::getenv("XDG_CACHE_HOME");
        had_cache_ = old != nullptr;
        if (had_cache_) old_cache_ = old;
        setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        cfg_ = std::make_unique<ConfigState>();
        crate_.SetTable(*cfg_);
        rs_ = std::make_unique<RecordingState>();
    }
    void TearDown() override {
        CloseRecording(*rs_);
        if (had_cache_)
            setenv("XDG_CACHE_HOME", old_cache_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_);
    }

    // Records `samples` through the recording's own path into `dir`.
    std::string Record(const std::vector<Sample>& samples, const std::string& dir,
                       const DateTime& when) {
        const FileResult r = OpenRecording(*rs_, *cfg_, true, "SN7", when, dir);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.error, "");
        FileResult e;
        for (const Sample& s : samples) EXPECT_TRUE(RecordSample(*rs_, s.tag, s.value, e));
        const FileResult c = CloseRecording(*rs_);
        EXPECT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.error, "");
        return rs_->recording_name;
    }

    std::string dir_, cache_;
    bool had_cache_ = false;
    std::string old_cache_;
    Crate crate_;
    std::unique_ptr<ConfigState> cfg_;
    std::unique_ptr<RecordingState> rs_;
    const DateTime when_{2024, 3, 9, 17, 5, 59};
};

// The recording's head as the recording path writes it for cfg_.
std::vector<unsigned char> HeadOf(const std::string& recording) {
    std::vector<unsigned char> bytes = Slurp(recording);
    bytes.resize(kRecordingDataOffset);
    return bytes;
}

TEST_F(SummaryTest, EveryLevelOfEveryChannelMatchesTheRecordedSamples) {
    const std::vector<Sample> stream = crate_.Stream(400000, 1);
    struct Case {
        const char* name;
        int how;  // 0 the recording's path, 1 its writer in small blocks, 2 built afterwards
    };
    const Case cases[] = {{"while recording", 0}, {"writer in blocks of 148 bytes", 1},
                          {"built afterwards", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = dir_ + "/" + std::to_string(c.how);
        ASSERT_TRUE(fs::create_directory(dir));
        std::string rec;
        if (c.how == 0) {
            rec = Record(stream, dir, when_);
            EXPECT_EQ(rs_->summary_name, rec + ".summary");
        } else {
            // A recording written by hand: its head, then the samples.
            const std::string first = Record({}, dir, when_);
            const std::vector<unsigned char> head = HeadOf(first);
            fs::remove(first + ".summary");
            rec = dir + "/by_hand.bin";
            const int fd = ::open(rec.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
            std::vector<std::uint16_t> words;
            for (const Sample& s : stream) {
                words.push_back(s.tag);
                words.push_back(s.value);
            }
            if (c.how == 1) {
                RecordingWriter w(fd, kRecordingDataOffset, 148, 4);
                auto summary = std::make_unique<SummaryWriter>();
                ASSERT_TRUE(summary->Create(rec + ".summary", head.data()));
                w.AttachSummary(std::move(summary));
                // Pieces of 1 .. 600 bytes: samples cut between appends.
                std::mt19937 rng(5);
                const auto* p = reinterpret_cast<const unsigned char*>(words.data());
                std::size_t left = words.size() * 2;
                while (left > 0) {
                    const std::size_t n = std::min<std::size_t>(left, 1 + rng() % 600);
                    ASSERT_TRUE(w.Append(p, n));
                    p += n;
                    left -= n;
                }
                ASSERT_EQ(w.Finish(), 0);
                EXPECT_TRUE(w.summary_written());
                EXPECT_EQ(w.summary_error(), "");
            } else {
                ASSERT_EQ(::write(fd, words.data(), words.size() * 2),
                          static_cast<ssize_t>(words.size() * 2));
            }
            ::close(fd);
            if (c.how == 2) {
                const SummaryBuildResult b = BuildRecordingSummary(rec);
                ASSERT_EQ(b.outcome, SummaryBuildResult::kBuilt) << b.error;
                EXPECT_EQ(b.path, rec + ".summary");
            }
        }
        SummaryOpenResult o = OpenRecordingSummary(rec);
        ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
        EXPECT_EQ(o.path, rec + ".summary");
        const auto samples = DumpSamples(rec);
        ASSERT_EQ(samples.size(), 28u);  // 2 + 4 + 16 + 3 + 2 channels and the stray one
        ASSERT_GT(samples.at(0).size(), 65536u * 2);  // three levels
        ExpectSummaryOf(*o.summary, samples);

        // The sample-by-sample path gives the same file.
        SummaryWriter one;
        one.set_scan_path(false);
        const std::string again = dir + "/again.summary";
        const std::vector<unsigned char> bytes = Slurp(rec);
        ASSERT_TRUE(one.Create(again, bytes.data()));
        one.Feed(bytes.data() + kRecordingDataOffset, bytes.size() - kRecordingDataOffset);
        ASSERT_TRUE(one.Finish(bytes.size())) << one.error();
        EXPECT_TRUE(Slurp(again) == Slurp(rec + ".summary"));
    }
}

TEST_F(SummaryTest, TwoWordSamplesJoinAsTheFileReaderJoinsThem) {
    // Module 1: pairs of shift 8; module 4: pairs of shift 16 (negative
    // joined values); module 0 channel 5 single words.
    const std::vector<Sample> stream = {
        {MakeTag(1, 0), 0x12},   {MakeTag(1, 1), 0x34},   // 0x1234
        {MakeTag(0, 5), 7},                                // single word
        {MakeTag(1, 0), 0x00},   {MakeTag(1, 1), 0x01},   // 1
        {MakeTag(4, 0), 0x8000}, {MakeTag(4, 1), 0x0001},  // 0x80000001
        {MakeTag(1, 0), 0xFF},   {MakeTag(1, 1), 0xFF},   // 0xFFFF
        {MakeTag(1, 1), 0x10},                             // second word alone: 0xFF00 + 0x10
        {MakeTag(4, 0), 0x0001}, {MakeTag(4, 1), 0x0002},  // 0x10002
        {MakeTag(0, 5), 3},
        {MakeTag(4, 0), 0x7FFF},                           // first word alone: no sample
    };
    const std::string rec = Record(stream, dir_, when_);
    SummaryOpenResult o = OpenRecordingSummary(rec);
    ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
    struct Want {
        int channel;
        std::uint64_t samples;
        std::int32_t min, max;
    };
    const Want wants[] = {
        {5, 2, 3, 7},
        {32, 4, 1, 0xFFFF},  // module 1 logical channel 0
        {128, 2, static_cast<std::int32_t>(0x80000001u), 0x10002},  // module 4 logical 0
    };
    ASSERT_EQ(o.summary->channels().size(), 3u);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.channel);
        const SummaryChannelInfo* c = o.summary->channel(w.channel);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->samples, w.samples);
        SummaryEnvelope env;
        ASSERT_EQ(o.summary->Envelope(w.channel, 0, 100, 256, env), "");
        ASSERT_EQ(env.buckets.size(), 1u);
        EXPECT_EQ(env.buckets[0].min, w.min);
        EXPECT_EQ(env.buckets[0].max, w.max);
    }
    // The words of a pair are no channels of their own.
    EXPECT_EQ(o.summary->channel(33), nullptr);
    EXPECT_EQ(o.summary->channel(129), nullptr);
    // And the file reader joins them the same way.
    ExpectSummaryOf(*o.summary, DumpSamples(rec));
}

TEST_F(SummaryTest, ALoneSecondWordAfterRunsOfWholeScansJoinsWithTheLastFirstWord) {
    // Runs of n whole scans of module 1 (4 pairs), each run with first
    // words of its own, then the second word of channel 0 alone: it joins
    // with the run's last first word, whichever way the run was taken.
    std::vector<Sample> stream;
    for (int n = 56; n < 72; ++n) {
        for (int scan = 0; scan < n; ++scan)
            for (int k = 0; k < 8; ++k)
                stream.push_back({MakeTag(1, k), static_cast<std::uint16_t>(
                                                     k % 2 == 0 ? n : (scan * 37 + k) & 0xFF)});
        stream.push_back({MakeTag(1, 1), static_cast<std::uint16_t>(0x80 + n)});
    }
    const std::string rec = Record(stream, dir_, when_);
    SummaryOpenResult o = OpenRecordingSummary(rec);
    ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
    const auto samples = DumpSamples(rec);
    // The lone words are samples of their own: n * 256 + 0x80 + n.
    EXPECT_EQ(samples.at(32).back(), 71 * 256 + 0x80 + 71);
    ExpectSummaryOf(*o.summary, samples);
}

TEST_F(SummaryTest, AChannelWithFewerSamplesThanABlockHasOnePartialBlock) {
    std::vector<Sample> stream;
    for (int i = 0; i < 10; ++i) stream.push_back({MakeTag(2, 3), static_cast<std::uint16_t>(500 + i * 7 % 5)});
    const std::string rec = Record(stream, dir_, when_);
    SummaryOpenResult o = OpenRecordingSummary(rec);
    ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
    const SummaryChannelInfo* c = o.summary->channel(MakeTag(2, 3));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->samples, 10u);
    EXPECT_EQ(c->levels, 1);
    // Asked for any range or bucket size: the one block of level 0.
    for (std::uint64_t per : {1ull, 256ull, 1ull << 40}) {
        SummaryEnvelope env;
        ASSERT_EQ(o.summary->Envelope(c->channel, 4, 1000, per, env), "");
        EXPECT_EQ(env.level, 0);
        ASSERT_EQ(env.buckets.size(), 1u);
        EXPECT_EQ(env.buckets[0].first, 0u);
        EXPECT_EQ(env.buckets[0].count, 10u);
        EXPECT_EQ(env.buckets[0].min, 500);
        EXPECT_EQ(env.buckets[0].max, 504);
    }
    SummaryEnvelope env;
    EXPECT_EQ(o.summary->Envelope(c->channel, 10, 20, 256, env), "");
    EXPECT_TRUE(env.buckets.empty());
}

TEST_F(SummaryTest, EnvelopesComeFromTheCoarsestLevelNoLargerThanTheBucket) {
    const std::vector<Sample> stream = crate_.Stream(400000, 2);
    const std::string rec = Record(stream, dir_, when_);
    SummaryOpenResult o = OpenRecordingSummary(rec);
    ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
    const std::vector<std::int32_t> v = DumpSamples(rec).at(1);
    const SummaryChannelInfo* c = o.summary->channel(1);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->levels, 3);
    struct Case {
        std::uint64_t per_bucket, first, end;
        int level;
    };
    const Case cases[] = {
        {1, 0, 300, 0},          {4095, 1000, 5000, 0},  {4096, 1000, 5000, 1},
        {65535, 70000, 80000, 1}, {65536, 0, 1 << 30, 2}, {1ull << 40, 5, 6, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.per_bucket);
        SummaryEnvelope env;
        ASSERT_EQ(o.summary->Envelope(1, k.first, k.end, k.per_bucket, env), "");
        EXPECT_EQ(env.level, k.level);
        const std::uint64_t block = SummaryBlockSamples(k.level);
        const std::uint64_t end = std::min<std::uint64_t>(k.end, v.size());
        const auto want = Blocks(v, block);
        const std::uint64_t b0 = k.first / block, b1 = (end - 1) / block + 1;
        ASSERT_EQ(env.buckets.size(), b1 - b0);
        for (std::uint64_t b = b0; b < b1; ++b) {
            const SummaryBucket& got = env.buckets[b - b0];
            EXPECT_EQ(got.first, b * block);
            EXPECT_EQ(got.min, want[b].first);
            EXPECT_EQ(got.max, want[b].second);
        }
    }
    SummaryEnvelope env;
    EXPECT_NE(o.summary->Envelope(MakeTag(7, 0), 0, 10, 256, env), "");  // no samples of it
}

TEST_F(SummaryTest, ASummaryThatDoesNotFitIsFoundWithItsReason) {
    const std::string a_dir = dir_ + "/a", b_dir = dir_ + "/b";
    ASSERT_TRUE(fs::create_directory(a_dir));
    ASSERT_TRUE(fs::create_directory(b_dir));
    const std::string a = Record(crate_.Stream(20000, 3), a_dir, when_);
    DateTime later = when_;
    later.minute += 1;
    const std::string b = Record(crate_.Stream(20000, 4), b_dir, later);
    const std::vector<unsigned char> rec = Slurp(a), sum = Slurp(a + ".summary");

    struct Case {
        const char* name;
        void (*change)(const std::string& rec, const std::string& sum, const std::string& other);
        SummaryFit fit;
        const char* says;
    };
    const Case cases[] = {
        {"as written", [](const std::string&, const std::string&, const std::string&) {},
         SummaryFit::kFits, ""},
        {"no summary", [](const std::string&, const std::string& s, const std::string&) { fs::remove(s); },
         SummaryFit::kMissing, "No such file"},
        {"the recording grew",
         [](const std::string& r, const std::string&, const std::string&) {
             std::ofstream(r, std::ios::binary | std::ios::app).write("\x01\0\x02\0", 4);
         },
         SummaryFit::kStale, "has grown since its summary was written"},
        {"the recording was cut",
         [](const std::string& r, const std::string&, const std::string&) {
             fs::resize_file(r, fs::file_size(r) - 4);
         },
         SummaryFit::kStale, "shorter than its summary covers"},
        {"the summary was cut short",
         [](const std::string&, const std::string& s, const std::string&) {
             fs::resize_file(s, fs::file_size(s) - 30);
         },
         SummaryFit::kIncomplete, "cut short"},
        {"another recording's summary",
         [](const std::string&, const std::string& s, const std::string& other) {
             fs::copy_file(other + ".summary", s, fs::copy_options::overwrite_existing);
         },
         SummaryFit::kForeign, "another recording"},
        {"its tables damaged",
         [](const std::string&, const std::string& s, const std::string&) {
             std::vector<unsigned char> bytes = Slurp(s);
             bytes[bytes.size() - sizeof(SummaryTrailer) - 5] ^= 0x40;
             Spit(s, bytes);
         },
         SummaryFit::kDamaged, "hash"},
        {"no summary at all",
         [](const std::string&, const std::string& s, const std::string&) {
             Spit(s, std::vector<unsigned char>(4096, 'x'));
         },
         SummaryFit::kNotSummary, "not a recording's summary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spit(a, rec);
        Spit(a + ".summary", sum);
        c.change(a, a + ".summary", b);
        const SummaryOpenResult o = OpenRecordingSummary(a);
        EXPECT_EQ(o.fit, c.fit) << o.reason;
        EXPECT_NE(o.reason.find(c.says), std::string::npos) << o.reason;
        EXPECT_EQ(o.summary != nullptr, c.fit == SummaryFit::kFits);
        if (c.fit != SummaryFit::kFits && c.fit != SummaryFit::kMissing) {
            EXPECT_EQ(o.path, a + ".summary");
            // Built again, it fits.
            const SummaryBuildResult r = BuildRecordingSummary(a);
            ASSERT_EQ(r.outcome, SummaryBuildResult::kBuilt) << r.error;
            EXPECT_EQ(OpenRecordingSummary(a).fit, SummaryFit::kFits);
        }
    }
}

TEST_F(SummaryTest, TheBuilderWritesTheSummaryTheRecordingWrote) {
    const std::string rec = Record(crate_.Stream(300000, 6), dir_, when_);
    const std::vector<unsigned char> written = Slurp(rec + ".summary");
    ASSERT_GT(written.size(), sizeof(SummaryHeader) + sizeof(SummaryTrailer));
    fs::remove(rec + ".summary");
    std::vector<double> progress;
    SummaryBuildOptions opt;
    opt.read_bytes = 65536 + 12;  // reads that split the scans anywhere
    opt.progress = [&](double f) { progress.push_back(f); };
    const SummaryBuildResult r = BuildRecordingSummary(rec, opt);
    ASSERT_EQ(r.outcome, SummaryBuildResult::kBuilt) << r.error;
    EXPECT_EQ(r.path, rec + ".summary");
    EXPECT_TRUE(Slurp(rec + ".summary") == written);
    // The fraction done, after each read, up to the whole.
    ASSERT_EQ(progress.size(), (300000u * 4 + opt.read_bytes - 1) / opt.read_bytes);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{fs::path(rec).filename().string(),
                                                       fs::path(rec).filename().string() + ".summary"}));
}

TEST_F(SummaryTest, ACancelledBuildLeavesNoSummary) {
    const std::string rec = Record(crate_.Stream(100000, 7), dir_, when_);
    fs::remove(rec + ".summary");
    std::atomic<bool> cancel{false};
    int calls = 0;
    SummaryBuildOptions opt;
    opt.read_bytes = 4096;
    opt.cancel = &cancel;
    opt.progress = [&](double) {
        if (++calls == 3) cancel = true;
    };
    const SummaryBuildResult r = BuildRecordingSummary(rec, opt);
    EXPECT_EQ(r.outcome, SummaryBuildResult::kCancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{fs::path(rec).filename().string()});
    EXPECT_EQ(OpenRecordingSummary(rec).fit, SummaryFit::kMissing);
}

// Runs fn where folders without write permission refuse writes: as root,
// in a child that has become an ordinary user. 0: fn succeeded, 1: it
// failed, 2: root could not become an ordinary user here.
int WithoutPrivileges(const std::function<bool()>& fn) {
    if (::geteuid() != 0) return fn() ? 0 : 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : fn() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

TEST_F(SummaryTest, AFolderThatCannotTakeTheSummaryHasItInTheCache) {
    // Two recordings of one name in two folders that cannot be written.
    const std::string a_dir = dir_ + "/a", b_dir = dir_ + "/b";
    ASSERT_TRUE(fs::create_directory(a_dir));
    ASSERT_TRUE(fs::create_directory(b_dir));
    const std::string a = Record(crate_.Stream(30000, 8), a_dir, when_);
    cfg_->table[0][0].rate = 1000.0;  // another head
    const std::string b = Record(crate_.Stream(50000, 9), b_dir, when_);
    ASSERT_EQ(fs::path(a).filename(), fs::path(b).filename());
    fs::remove(a + ".summary");
    fs::remove(b + ".summary");
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir_, read_only | fs::perms::owner_write);
    fs::permissions(a_dir, read_only);
    fs::permissions(b_dir, read_only);
    ASSERT_TRUE(fs::create_directory(cache_));
    fs::permissions(cache_, fs::perms::all);

    const int built = WithoutPrivileges([&] {
        for (const std::string& rec : {a, b}) {
            const SummaryBuildResult r = BuildRecordingSummary(rec);
            if (r.outcome != SummaryBuildResult::kBuilt || r.path != SummaryPathInCache(rec))
                return false;
        }
        return true;
    });
    if (built == 2) GTEST_SKIP() << "root cannot become an ordinary user here, and root writes anywhere";
    EXPECT_EQ(built, 0);
    EXPECT_EQ(Entries(a_dir), std::vector<std::string>{fs::path(a).filename().string()});
    EXPECT_EQ(Entries(b_dir), std::vector<std::string>{fs::path(b).filename().string()});
    ASSERT_NE(SummaryPathInCache(a), SummaryPathInCache(b));
    EXPECT_EQ(fs::path(SummaryPathInCache(a)).parent_path(), fs::path(cache_) / "ostrel");
    EXPECT_EQ(Entries(cache_ + "/ostrel").size(), 2u);
    for (const std::string& rec : {a, b}) {
        SCOPED_TRACE(rec);
        SummaryOpenResult o = OpenRecordingSummary(rec);
        ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
        EXPECT_EQ(o.path, SummaryPathInCache(rec));
        ExpectSummaryOf(*o.summary, DumpSamples(rec));
    }
    // The cache folder holds which recording each is of: a's summary does
    // not pass for b's.
    fs::permissions(cache_ + "/ostrel", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(SummaryPathInCache(a), SummaryPathInCache(b), fs::copy_options::overwrite_existing);
    EXPECT_EQ(OpenRecordingSummary(b).fit, SummaryFit::kForeign);
}

// A disk that fills after a number of writes of 100 bytes.
std::atomic<int> g_writes_allowed{0};
long FillingWrite(int fd, const void* data, std::size_t bytes, std::uint64_t) {
    if (g_writes_allowed.fetch_sub(1) <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<long>(::write(fd, data, bytes < 100 ? bytes : 100));
}

TEST_F(SummaryTest, AFailedRecordingWriteGivesTheSummaryUpAndABuildCoversWhatWasKept) {
    const std::string first = Record({}, dir_, when_);
    const std::vector<unsigned char> head = HeadOf(first);
    fs::remove(first + ".summary");
    const std::string rec = dir_ + "/full.bin";
    const int fd = ::open(rec.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    std::vector<std::uint16_t> words;
    for (const Sample& s : crate_.Stream(20000, 13)) {
        words.push_back(s.tag);
        words.push_back(s.value);
    }
    g_writes_allowed = 300;  // about 30000 bytes of the 80000
    {
        RecordingWriter w(fd, kRecordingDataOffset, 4096, 4);
        w.set_write_function(&FillingWrite);
        auto summary = std::make_unique<SummaryWriter>();
        ASSERT_TRUE(summary->Create(rec + ".summary", head.data()));
        w.AttachSummary(std::move(summary));
        const auto* p = reinterpret_cast<const unsigned char*>(words.data());
        for (std::size_t at = 0; at < words.size() * 2 && w.Append(p + at, 1000); at += 1000) {
        }
        EXPECT_EQ(w.Finish(), ENOSPC);
        EXPECT_FALSE(w.summary_written());
        EXPECT_EQ(w.summary_error(), "");  // the recording's own error says it
    }
    ::close(fd);
    // Cut short, at a whole sample.
    const std::uint64_t kept = fs::file_size(rec) - kRecordingDataOffset;
    EXPECT_GT(kept, 20000u);
    EXPECT_LT(kept, words.size() * 2);
    EXPECT_EQ(kept % 4, 0u);
    EXPECT_FALSE(fs::exists(rec + ".summary"));
    const SummaryBuildResult b = BuildRecordingSummary(rec);
    ASSERT_EQ(b.outcome, SummaryBuildResult::kBuilt) << b.error;
    SummaryOpenResult o = OpenRecordingSummary(rec);
    ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
    ExpectSummaryOf(*o.summary, DumpSamples(rec));
}

TEST_F(SummaryTest, ASummaryThatCannotBeWrittenLeavesTheRecordingWhole) {
    // Its name taken by a folder.
    const std::string name = dir_ + "/" + RecordingFileName("SN7", when_);
    ASSERT_TRUE(fs::create_directory(name + ".summary"));
    const FileResult r = OpenRecording(*rs_, *cfg_, true, "SN7", when_, dir_);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.error.find(name + ".summary: the recording's summary cannot be written"),
              std::string::npos)
        << r.error;
    EXPECT_EQ(rs_->summary_name, "");
    const std::vector<Sample> stream = crate_.Stream(5000, 10);
    FileResult e;
    for (const Sample& s : stream) ASSERT_TRUE(RecordSample(*rs_, s.tag, s.value, e));
    const FileResult c = CloseRecording(*rs_);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.error, "");  // said once, at the open
    EXPECT_EQ(fs::file_size(name), kRecordingDataOffset + 4 * stream.size());
    EXPECT_TRUE(fs::is_directory(name + ".summary"));
    EXPECT_EQ(DumpSamples(name).at(0).size() > 0, true);
}

// The summary of `words` (after `head`) fed in pieces of 1 .. max_piece
// bytes (max_piece 0: whole), by the scan path or sample by sample.
std::vector<unsigned char> SummaryBytes(const std::string& path, const std::vector<unsigned char>& head,
                                        const std::vector<std::uint32_t>& words, bool scan_path,
                                        std::size_t max_piece, unsigned seed) {
    SummaryWriter w;
    w.set_scan_path(scan_path);
    w.set_seek_words(1000);  // seek points among the pieces too
    EXPECT_TRUE(w.Create(path, head.data()));
    const auto* p = reinterpret_cast<const unsigned char*>(words.data());
    std::size_t left = words.size() * 4;
    std::mt19937 rng(seed);
    while (left > 0) {
        const std::size_t n = max_piece == 0 ? left : std::min<std::size_t>(left, 1 + rng() % max_piece);
        w.Feed(p, n);
        p += n;
        left -= n;
    }
    EXPECT_TRUE(w.Finish(head.size() + words.size() * 4)) << w.error();
    return Slurp(path);
}

TEST_F(SummaryTest, TheScanPathGivesTheSameFileAsSampleBySampleWhateverTheData) {
    const std::vector<unsigned char> head = HeadOf(Record({}, dir_, when_));
    auto word = [](int tag, std::uint32_t value) {
        return static_cast<std::uint32_t>(tag) | (value & 0xFFFF) << 16;
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
    };
    std::vector<Case> cases;
    std::mt19937 rng(11);
    {
        Case c{"no scan at all", {}};
        for (int i = 0; i < 100000; ++i) c.words.push_back(word(rng() % 256, rng()));
        cases.push_back(std::move(c));
    }
    {
        Case c{"one channel", {}};
        for (int i = 0; i < 100000; ++i) c.words.push_back(word(MakeTag(2, 7), rng()));
        cases.push_back(std::move(c));
    }
    {
        Case c{"a scan of 300 channels' samples", {}};
        for (int i = 0; i < 200000; ++i) c.words.push_back(word(MakeTag(i % 300 / 32 % 8, i % 300 % 32), rng()));
        cases.push_back(std::move(c));
    }
    {
        // Module 1's pairs with a word lost or slipped in every few hundred.
        Case c{"pairs with words lost", {}};
        for (int i = 0; i < 200000; ++i) {
            if (rng() % 300 == 0) continue;
            if (rng() % 300 == 0) c.words.push_back(word(MakeTag(1, rng() % 8), rng()));
            c.words.push_back(word(MakeTag(1, i % 8), rng()));
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"a crate with a glitch every 50 samples", {}};
        Crate crate;
        std::size_t n = 0;
        for (const Sample& smp : crate.Stream(200000, 12)) {
            if (++n % 50 == 0) c.words.push_back(word(MakeTag(6, 8), smp.value));
            c.words.push_back(word(smp.tag, smp.value));
        }
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> want =
            SummaryBytes(dir_ + "/one.summary", head, c.words, false, 0, 0);
        ASSERT_GT(want.size(), sizeof(SummaryHeader) + sizeof(SummaryTrailer));
        for (std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{4096}, std::size_t{70000}}) {
            SCOPED_TRACE(piece);
            EXPECT_TRUE(SummaryBytes(dir_ + "/scan.summary", head, c.words, true, piece, 3) == want);
        }
    }
}

// The seek points against a decoding of the words from the start, as the
// format describes it: at word k * step, per logical channel its samples
// before it and the high part of its latest first word.
TEST_F(SummaryTest, SeekPointsHoldTheStateOfADecodingFromTheStart) {
    const std::vector<Sample> stream = crate_.Stream(300000, 21);
    const std::string rec = Record(stream, dir_, when_);
    constexpr std::uint32_t kStep = 4099;  // points anywhere in the scans, inside pairs too
    struct Case {
        const char* name;
        bool build;
    };
    for (const Case& c : {Case{"built afterwards", true}, Case{"written in pieces", false}}) {
        SCOPED_TRACE(c.name);
        if (c.build) {
            SummaryBuildOptions opt;
            opt.seek_words = kStep;
            opt.read_bytes = 10000;
            ASSERT_EQ(BuildRecordingSummary(rec, opt).outcome, SummaryBuildResult::kBuilt);
        } else {
            const std::vector<unsigned char> bytes = Slurp(rec);
            SummaryWriter w;
            w.set_seek_words(kStep);
            ASSERT_TRUE(w.Create(rec + ".summary", bytes.data()));
            for (std::size_t at = kRecordingDataOffset; at < bytes.size(); at += 333)
                w.Feed(bytes.data() + at, std::min<std::size_t>(333, bytes.size() - at));
            ASSERT_TRUE(w.Finish(bytes.size())) << w.error();
        }
        SummaryOpenResult o = OpenRecordingSummary(rec);
        ASSERT_EQ(o.fit, SummaryFit::kFits) << o.reason;
        EXPECT_EQ(o.summary->seek_words(), kStep);
        ASSERT_EQ(o.summary->seek_points().size(), (stream.size() - 1) / kStep);

        std::int32_t shift[256];
        for (int tag = 0; tag < 256; ++tag) shift[tag] = PairShift(cfg_->table[tag / 32][tag % 32].sensor_type);
        std::uint64_t samples[256] = {};
        std::int32_t high[256] = {};
        int pending = 0;  // points between the words of a pair
        std::size_t k = 0;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            if (i > 0 && i % kStep == 0) {
                SCOPED_TRACE("point " + std::to_string(k));
                SummarySeekPoint p;
                ASSERT_EQ(o.summary->ReadSeekPoint(k, p), "");
                EXPECT_EQ(p.word, i);
                std::map<int, std::pair<std::uint64_t, std::int32_t>> got;
                for (const SummarySeekEntry& e : p.entries) got[e.channel] = {e.samples, e.high};
                for (int l = 0; l < 256; ++l) {
                    const auto it = got.find(l);
                    const auto have = it == got.end() ? std::make_pair(std::uint64_t{0}, 0) : it->second;
                    EXPECT_EQ(have.first, samples[l]) << "channel " << l;
                    EXPECT_EQ(have.second, high[l]) << "channel " << l;
                }
                const int before = stream[i - 1].tag;
                pending += shift[before] != 0 && before % 2 == 0;
                ++k;
            }
            const int tag = stream[i].tag;
            const int l = shift[tag] == 0 ? tag : (tag & ~31) | ((tag & 31) >> 1);
            if (shift[tag] != 0 && tag % 2 == 0)
                high[l] = PairHigh(stream[i].value, shift[tag]);
            else
                ++samples[l];
        }
        EXPECT_GT(pending, 0);
        SummarySeekPoint p;
        EXPECT_NE(o.summary->ReadSeekPoint(k, p), "");
        fs::remove(rec + ".summary");
    }
}

// A summary of version 1 (no seek points) does not fit: it is built again.
TEST_F(SummaryTest, ASummaryOfTheFirstVersionIsBuiltAgain) {
    const std::string rec = Record(crate_.Stream(20000, 22), dir_, when_);
    std::vector<unsigned char> bytes = Slurp(rec + ".summary");
    const std::uint32_t one = 1;
    std::memcpy(bytes.data() + offsetof(SummaryHeader, version), &one, 4);
    Spit(rec + ".summary", bytes);
    const SummaryOpenResult o = OpenRecordingSummary(rec);
    EXPECT_EQ(o.fit, SummaryFit::kNotSummary);
    EXPECT_NE(o.reason.find("version 1, without seek points"), std::string::npos) << o.reason;
    ASSERT_EQ(BuildRecordingSummary(rec).outcome, SummaryBuildResult::kBuilt);
    EXPECT_EQ(OpenRecordingSummary(rec).fit, SummaryFit::kFits);
}

TEST(SummaryFormat, NamesAndLevels) {
    EXPECT_EQ(SummaryPathBeside("/d/X.bin"), "/d/X.bin.summary");
    struct Case {
        std::uint64_t samples;
        int levels;
    };
    const Case cases[] = {{1, 1},         {4096, 1},          {4097, 2},
                          {65536, 2},     {65537, 3},         {23ull << 30, 7}};
    for (const Case& c : cases) EXPECT_EQ(SummaryLevels(c.samples), c.levels) << c.samples;
    // The hash of the head is FNV-1a: its known value for "a".
    EXPECT_EQ(SummaryHash("a", 1), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace ostrel
