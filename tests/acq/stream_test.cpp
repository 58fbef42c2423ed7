// Pins the decoding of the sample ring over hand-built rings: wrap-around
// (write index 0 and not 0), the read position set at the start of a run,
// two-word pairs and orphan first words, baseline removal with windows of 0,
// 1 and many samples, transition counts, per-sample conversion, recording
// hand-off and its block boundary, scope hand-offs, and overruns (detected,
// counted, and no overwritten word decoded).
#include "acq/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "scope/scope_intake.h"
#include "tests/support/noting_sink.h"

namespace ostrel {
namespace {

// The data server's side of the ring.
struct FakeServer {
    explicit FakeServer(std::uint32_t len) : ring(len, 0xDEAD) {}
    std::vector<std::uint16_t> ring;
    std::uint32_t w = 0;
    std::uint64_t count = 0;
    bool wrap_as_len = false;  // publish a write index at the end as the length, not 0

    void Put(int module, int channel, std::uint16_t value, std::uint16_t tag_high = 0) {
        if (w == ring.size()) w = 0;
        ring[w] = static_cast<std::uint16_t>((tag_high << 8) | MakeTag(module, channel));
        ring[w + 1] = value;
        w += 2;
        if (w == ring.size() && !wrap_as_len) w = 0;
        count += 2;
    }
    RingView View() const {
        return {ring.data(), static_cast<std::uint32_t>(ring.size()), w, count};
    }
};

// What the oscilloscope's intake handed on, in order.
struct Handed {
    char kind;  // 'p' scope, 'f' spectrum, 's' single-shot, 'd' draw
    std::int32_t a;
    std::int32_t b;
    double t;
    bool operator==(const Handed&) const = default;
};

// An engine for the oscilloscope's intake (scope/scope_intake.h) that notes
// what it is handed; its flags are the test's.
struct NotingEngine {
    int channel_count_ = 0;
    std::int32_t fft = 0, state_ = 0, ss_mode_ = 0, ss_capturing = 0, draw_due_ = 0;
    int capture_left = -1;  // ends the capture after this many samples (-1: never)
    std::vector<Handed> handed;

    int channel_count() const { return channel_count_; }
    bool capturing() const { return ss_capturing != 0; }
    bool fft_running() const { return fft != 0; }
    std::int32_t state() const { return state_; }
    bool ss_mode() const { return ss_mode_ != 0; }
    bool draw_due() const { return draw_due_ != 0; }
    void clear_draw_due() { draw_due_ = 0; }
    void PutSpectrum(std::int32_t slot, std::int32_t raw) { handed.push_back({'f', slot, raw, 0}); }
    void PutScope(std::int32_t slot, std::int32_t raw, double n) {
        handed.push_back({'p', slot, raw, n});
    }
    void PutSingleShot(std::int32_t packed, double t) {
        handed.push_back({'s', packed, 0, t});
        if (capture_left > 0 && --capture_left == 0) ss_capturing = 0;
    }
    void Draw() {
        handed.push_back({'d', 0, 0, 0});
        state_ = 1;
    }
};

// The words after a recording's head, as the file holds them.
std::vector<std::uint16_t> RecordedWords(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(f), {}};
    if (bytes.size() < kRecordingDataOffset) return {};
    std::vector<std::uint16_t> words((bytes.size() - kRecordingDataOffset) / 2);
    std::memcpy(words.data(), bytes.data() + kRecordingDataOffset, words.size() * 2);
    return words;
}

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg_ = std::make_unique<ConfigState>();
        FerrunClear(*cfg_);
        st_ = std::make_unique<StreamState>();
        rs_ = std::make_unique<RecordingState>();
        noted_ = test_support::NotingSink{};
    }
    void TearDown() override { CloseRecording(*rs_); }

    ChannelRecord& Rec(int m, int k) { return cfg_->table[m][k]; }
    const ChannelAccumulators& Acc(int m, int k) { return st_->acc[m][k]; }
    void Start(const FakeServer& s, int visible = 32) {
        StreamClearBaselines(*st_);
        StreamStartRun(*st_, *cfg_, visible, s.View());
    }
    // A pass with the recording and the noting sink (and `more`).
    DecodeResult Decode(const RingView& v, StreamSink* more = nullptr) {
        return test_support::Decode(*st_, *rs_, *cfg_, v, {&noted_, more}).decode;
    }
    DecodeResult Decode(const FakeServer& s, StreamSink* more = nullptr) {
        return Decode(s.View(), more);
    }
    // Every decoded sample of module m goes to the noting sink, in order.
    void WatchModule(int m) { noted_.TakeModule(m, SinkTake::kSamples); }
    std::vector<std::int32_t> PutValues() const { return noted_.SampleValues(); }

    std::unique_ptr<ConfigState> cfg_;
    std::unique_ptr<StreamState> st_;
    std::unique_ptr<RecordingState> rs_;
    test_support::NotingSink noted_;
};

TEST_F(StreamTest, WrapAround) {
    struct Case {
        const char* name;
        std::uint32_t start;  // write index when the run starts
        int samples;
        bool wrap_as_len;
    };
    const Case cases[] = {
        {"no wrap", 0, 3, false},
        {"wraps to a write index of 4", 10, 5, false},
        {"ends at the wrap point, write index 0", 10, 3, false},
        {"ends at the wrap point, write index 16", 10, 3, true},
        {"single sample before the wrap point", 14, 1, false},
        {"starts at the wrap point", 16, 2, true},
        {"almost a whole ring", 6, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WatchModule(2);
        FakeServer s(16);
        s.wrap_as_len = c.wrap_as_len;
        s.w = c.start;
        s.count = 1000 + c.start;
        Start(s);
        std::vector<std::int32_t> sent;
        for (int n = 0; n < c.samples; ++n) {
            s.Put(2, n % 3, static_cast<std::uint16_t>(100 + n));
            sent.push_back(100 + n);
        }
        DecodeResult r = Decode(s);
        EXPECT_EQ(r.samples, static_cast<std::uint64_t>(c.samples));
        EXPECT_EQ(r.lost, 0u);
        EXPECT_EQ(PutValues(), sent);
        // The next tick decodes only what came after.
        noted_.Clear();
        s.Put(2, 5, 7);
        r = Decode(s);
        EXPECT_EQ(r.samples, 1u);
        EXPECT_EQ(PutValues(), std::vector<std::int32_t>{7});
        EXPECT_EQ(st_->lost_samples, 0u);
    }
}

TEST_F(StreamTest, AccumulatesPerChannelAndCountsTheRunTotal) {
    FakeServer s(64);
    Start(s);
    s.Put(0, 0, 10);
    s.Put(0, 1, 65535);  // unsigned
    s.Put(0, 0, 30);
    s.Put(7, 31, 5, 0xAB);  // the tag's high byte is ignored
    Decode(s);
    EXPECT_EQ(Acc(0, 0).sum, 40.0);
    EXPECT_EQ(Acc(0, 0).count, 2);
    EXPECT_EQ(Acc(0, 0).total, 2.0);
    EXPECT_EQ(Acc(0, 1).sum, 65535.0);
    EXPECT_EQ(Acc(7, 31).sum, 5.0);
    EXPECT_EQ(Acc(7, 31).count, 1);
}

TEST_F(StreamTest, SamplesPresentBeforeGoAreNeverDecoded) {
    FakeServer s(32);
    s.wrap_as_len = false;
    // More than a ring's worth before the start, ending mid-ring.
    for (int n = 0; n < 21; ++n) s.Put(1, 0, 999);
    Start(s);
    EXPECT_EQ(StreamPendingWords(*st_, s.View()), 0u);
    DecodeResult r = Decode(s);
    EXPECT_EQ(r.samples, 0u);
    EXPECT_EQ(Acc(1, 0).count, 0);
    s.Put(1, 0, 5);
    s.Put(1, 0, 6);
    EXPECT_EQ(StreamPendingWords(*st_, s.View()), 4u);
    r = Decode(s);
    EXPECT_EQ(r.samples, 2u);
    EXPECT_EQ(r.lost, 0u);
    EXPECT_EQ(Acc(1, 0).sum, 11.0);
    EXPECT_EQ(Acc(1, 0).count, 2);
}

TEST_F(StreamTest, StartResetsOnlyTheVisibleChannelsAccumulators) {
    FakeServer s(64);
    Start(s);
    s.Put(3, 2, 40);
    s.Put(3, 20, 50);
    Decode(s);
    st_->acc[3][2].mean = 7;
    Start(s, 16);
    EXPECT_EQ(Acc(3, 2).sum, 0.0);
    EXPECT_EQ(Acc(3, 2).count, 0);
    EXPECT_EQ(Acc(3, 2).total, 0.0);
    EXPECT_EQ(Acc(3, 2).mean, 0.0);
    EXPECT_EQ(Acc(3, 2).previous, kNoPrevious);
    EXPECT_EQ(Acc(3, 20).sum, 50.0);  // beyond the visible channels
}

TEST_F(StreamTest, PairsJoinUnderTheLogicalChannel) {
    WatchModule(4);
    Rec(4, 4).sensor_type = 2 << 16;  // Dunel: pair shift 2
    Rec(4, 5).sensor_type = 2 << 16;
    Rec(4, 6).sensor_type = 8 << 16;  // Cirra: pair shift 8
    Rec(4, 7).sensor_type = 8 << 16;
    FakeServer s(64);
    Start(s);
    s.Put(4, 4, 0x3FFF);
    s.Put(4, 5, 0x0003);  // (0x3FFF << 2) + 3
    s.Put(4, 6, 0x1234);
    s.Put(4, 7, 0x0056);  // (0x1234 << 8) + 0x56
    Decode(s);
    EXPECT_EQ(PutValues(), (std::vector<std::int32_t>{0xFFFF, 0x123456}));
    EXPECT_EQ(Acc(4, 2).sum, 0xFFFF);
    EXPECT_EQ(Acc(4, 2).count, 1);
    EXPECT_EQ(Acc(4, 3).sum, 0x123456);
    for (int k : {4, 5, 6, 7}) EXPECT_EQ(Acc(4, k).count, 0) << k;

    // An orphan first word waits for the next second word, across ticks; a
    // newer first word replaces it.
    noted_.Clear();
    s.Put(4, 4, 1);
    Decode(s);
    EXPECT_TRUE(PutValues().empty());
    s.Put(4, 4, 2);
    s.Put(4, 5, 1);
    s.Put(4, 5, 1);  // no first word in between: joins the same one again
    Decode(s);
    EXPECT_EQ(PutValues(), (std::vector<std::int32_t>{9, 9}));
    EXPECT_EQ(Acc(4, 2).count, 3);
}

TEST_F(StreamTest, PairsOnTheShortPath) {
    // Channels with nothing else to do join pairs without the general path:
    // adjacent words, a pair split by the wrap point, and an orphan.
    Rec(1, 2).sensor_type = Rec(1, 3).sensor_type = 2 << 16;
    FakeServer s(10);  // 5 samples
    s.w = 8;
    Start(s);
    s.Put(1, 2, 0x10);  // at 8
    s.Put(1, 3, 0x1);   // at 0: the pair straddles the wrap point
    s.Put(1, 2, 0x20);
    s.Put(1, 3, 0x2);  // adjacent
    Decode(s);
    EXPECT_EQ(Acc(1, 1).count, 2);
    EXPECT_EQ(Acc(1, 1).sum, (0x10 << 2) + 0x1 + (0x20 << 2) + 0x2);
    EXPECT_EQ(st_->pair_high[1][1], 0x20 << 2);
    s.Put(1, 2, 0x30);
    s.Put(1, 0, 5);    // another channel in between
    s.Put(1, 3, 0x3);  // joins the waiting first word
    Decode(s);
    EXPECT_EQ(Acc(1, 1).count, 3);
    EXPECT_EQ(Acc(1, 1).sum, (0x10 << 2) + 0x1 + (0x20 << 2) + 0x2 + (0x30 << 2) + 0x3);
    EXPECT_EQ(Acc(1, 1).total, 3.0);
    EXPECT_EQ(Acc(1, 0).sum, 5.0);
    for (int k : {2, 3}) EXPECT_EQ(Acc(1, k).count, 0) << k;
}

TEST_F(StreamTest, BaselineRemoval) {
    struct Case {
        const char* name;
        double rate;  // the window is the rate truncated
        std::vector<std::int32_t> in;
        std::vector<std::int32_t> out;
    };
    // Zero point of the selected row: -offset / gain = -(-500) / 0.5 = 1000.
    const Case cases[] = {
        {"window of 0: the previous sample less the zero point",
         0.9,
         {10, 20, 25, 5},
         {10, 20 - (10 - 1000), 25 - (20 - 1000), 5 - (25 - 1000)}},
        {"window of 1: the same",
         1.5,
         {10, 20, 25, 5},
         {10, 20 - (10 - 1000), 25 - (20 - 1000), 5 - (25 - 1000)}},
        {"window of 4: the previous window's mean",
         4.99,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 1},
         // nothing subtracted in the first window; the sample completing a
         // window still uses the old baseline; 100/4 = 25, 260/4 = 65
         {10, 20, 30, 40, 50 + 975, 60 + 975, 70 + 975, 80 + 975, 90 + 935, 1 + 935}},
        {"window of 3: the mean truncates toward zero",
         3.0,
         {-10, -10, -11, 0},
         {-10, -10, -11, 0 - (-10 - 1000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WatchModule(5);
        ChannelRecord& r = Rec(5, 3);
        r.flags |= kFlagRemoveMean;
        r.rate = c.rate;
        r.range = 1;
        r.cal[1][0] = -500.0;
        r.cal[1][1] = 0.5;
        r.cal[0][0] = 77.0;  // gain 0: zero point stays 0, unused anyway
        FakeServer s(256);
        Start(s);
        // Raw values are unsigned words; negative inputs come through a
        // pair join in real data. Here they enter as 16-bit two's
        // complement joined with a high word of -1 << 16.
        bool negative = false;
        for (std::int32_t v : c.in) negative |= v < 0;
        if (negative) {
            Rec(5, 6).sensor_type = Rec(5, 7).sensor_type = 16 << 16;
            for (std::int32_t v : c.in) {
                s.Put(5, 6, static_cast<std::uint16_t>(v < 0 ? 0xFFFF : 0));
                s.Put(5, 7, static_cast<std::uint16_t>(v));
            }
        } else {
            for (std::int32_t v : c.in) s.Put(5, 3, static_cast<std::uint16_t>(v));
        }
        Decode(s);
        EXPECT_EQ(PutValues(), c.out);
    }
}

TEST_F(StreamTest, TransitionCounts) {
    struct Case {
        const char* name;
        bool toggle;
        std::uint16_t first;
        std::vector<double> emitted;
    };
    const Case cases[] = {
        {"constant 0: 0 per run", false, 0, {0, 0, 0}},
        {"constant 5: the first change from 0, then 0", false, 5, {1, 0, 0}},
        {"changes on every sample: the run length", true, 1, {12001, 12001, 12001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ChannelRecord& r = Rec(6, 1);  // Jorne, second counter
        r.counter_divisor = 1000;
        r.conversion = 2;
        r.record = 1;
        WatchModule(6);
        std::string dir = (std::filesystem::temp_directory_path() / "ostrel_streamXXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "T", {2024, 1, 2, 3, 4, 5}, dir).ok);
        FakeServer s(4096);
        Start(s);
        std::uint16_t v = c.first;
        for (int n = 0; n < 3 * 12001; ++n) {
            s.Put(6, 1, v);
            if (c.toggle) v ^= 1;
            if (n % 1000 == 999) Decode(s);  // many ticks, many wraps
        }
        Decode(s);
        std::vector<std::int32_t> want;
        double sum = 0;
        for (double e : c.emitted) {
            want.push_back(static_cast<std::int32_t>(e));
            sum += e;
        }
        EXPECT_EQ(PutValues(), want);
        EXPECT_EQ(Acc(6, 1).count, 3);
        EXPECT_EQ(Acc(6, 1).sum, sum);
        // Only the emitted counts are recorded, with the count as value.
        ASSERT_EQ(rs_->record_fill, 6);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rs_->record_buffer[2 * i], MakeTag(6, 1));
            EXPECT_EQ(rs_->record_buffer[2 * i + 1], want[i]);
        }
        CloseRecording(*rs_);
        std::filesystem::remove_all(dir);
    }
}

TEST_F(StreamTest, CountTransitionsOnlyForCounterChannels) {
    std::uint16_t v = 3;
    EXPECT_EQ(CountTransitions(*st_, *cfg_, 0, 0, v), 0);  // divisor 0
    Rec(0, 0).counter_divisor = 10;
    Rec(0, 0).conversion = 1;
    EXPECT_EQ(CountTransitions(*st_, *cfg_, 0, 0, v), 0);  // conversion not 2
    Rec(0, 0).conversion = 2;
    st_->transition[0] = {0, 2, 0};
    EXPECT_EQ(CountTransitions(*st_, *cfg_, 0, 0, v), 1);
    EXPECT_EQ(CountTransitions(*st_, *cfg_, 0, 0, v), 1);
    v = 4;
    EXPECT_EQ(CountTransitions(*st_, *cfg_, 0, 0, v), 0);
    EXPECT_EQ(v, 2);  // 0 -> 3 and 3 -> 4
    // The counters are indexed by channel alone; only channels 0 and 1
    // have one.
    Rec(1, 5).counter_divisor = 10;
    Rec(1, 5).conversion = 2;
    v = 9;
    EXPECT_EQ(CountTransitions(*st_, *cfg_, 1, 5, v), 0);
    EXPECT_EQ(v, 9);
}

TEST_F(StreamTest, PerSampleConversionForRms) {
    ChannelRecord& a = Rec(0, 2);
    a.flags |= kFlagRms;
    a.conversion = 1;
    a.range = 0;
    a.cal[0][0] = 1.0;
    a.cal[0][1] = 2.0;
    // An RMS thermocouple channel with conversion 2 is not converted per sample.
    ChannelRecord& b = Rec(0, 3);
    b.flags |= kFlagRms;
    b.tc_mode = 1;
    b.conversion = 2;
    b.cal[0][1] = 2.0;
    FakeServer s(64);
    Start(s);
    s.Put(0, 2, 3);
    s.Put(0, 2, 4);
    s.Put(0, 3, 3);
    Decode(s);
    EXPECT_EQ(Acc(0, 2).sum, 7.0 + 9.0);
    EXPECT_EQ(Acc(0, 2).sum_sq, 49.0 + 81.0);
    EXPECT_EQ(Acc(0, 3).sum, 3.0);
    EXPECT_EQ(Acc(0, 3).sum_sq, 0.0);
}

// The oscilloscope's intake over the decoder: the spectrum before the
// scope, a due frame drawn at the first sample after, single-shot mode
// keeping the scope unfed, and a capture that takes every channel.
TEST_F(StreamTest, ScopeHandOffs) {
    NotingEngine e;
    ScopeIntake<NotingEngine> intake(e);
    Rec(1, 0).scope_slot = 2;
    Rec(1, 0).rate = 4.0;
    Rec(1, 1).rate = 8.0;
    FakeServer s(64);
    Start(s);

    // No scope channels: nothing is handed over.
    s.Put(1, 0, 10);
    Decode(s, &intake);
    EXPECT_TRUE(e.handed.empty());

    // Collecting with the spectrum open: spectrum first, then the scope,
    // with the sample total before this sample.
    e.channel_count_ = 1;
    e.state_ = 1;
    e.fft = 1;
    s.Put(1, 0, 11);
    s.Put(1, 1, 12);  // no slot
    Decode(s, &intake);
    EXPECT_EQ(e.handed, (std::vector<Handed>{{'f', 1, 11, 0}, {'p', 1, 11, 1.0}}));

    // Frame complete: the first sample after the scope timer's tick draws.
    e.handed.clear();
    e.fft = 0;
    e.state_ = 4;
    s.Put(1, 0, 13);
    Decode(s, &intake);
    EXPECT_TRUE(e.handed.empty());
    e.draw_due_ = 1;
    s.Put(1, 0, 14);
    s.Put(1, 0, 15);  // Draw re-armed the scope
    Decode(s, &intake);
    EXPECT_EQ(e.handed, (std::vector<Handed>{{'d', 0, 0, 0}, {'p', 1, 15, 4.0}}));
    EXPECT_EQ(e.draw_due_, 0);

    // Single-shot mode selected: the spectrum is fed, the scope is not.
    e.handed.clear();
    e.ss_mode_ = 1;
    e.fft = 1;
    s.Put(1, 0, 16);
    Decode(s, &intake);
    EXPECT_EQ(e.handed, (std::vector<Handed>{{'f', 1, 16, 0}}));

    // A capture takes every sample of every channel, packed, timed by its
    // own channel's rate, until it completes during the drain.
    e.handed.clear();
    e.ss_capturing = 1;
    e.capture_left = 2;
    e.ss_mode_ = 0;
    s.Put(1, 0, 17);
    s.Put(1, 1, 18);
    s.Put(1, 0, 19);
    Decode(s, &intake);
    EXPECT_EQ(e.handed, (std::vector<Handed>{{'s', 17 * 256 + 32, 0, 6 / 4.0},
                                             {'s', 18 * 256 + 33, 0, 1 / 8.0},
                                             {'f', 1, 19, 0},
                                             {'p', 1, 19, 7.0}}));
}

TEST_F(StreamTest, Overrun) {
    WatchModule(0);
    FakeServer s(16);  // 8 samples
    Start(s);
    EXPECT_EQ(st_->lost_samples, 0u);

    // A first word waits for its partner when the ring overruns.
    Rec(0, 8).sensor_type = Rec(0, 9).sensor_type = 4 << 16;
    s.Put(0, 8, 0x7);
    Decode(s);

    // Nine samples: the first was overwritten by the ninth.
    for (int n = 0; n < 9; ++n) s.Put(0, 1, static_cast<std::uint16_t>(n));
    DecodeResult r = Decode(s);
    EXPECT_EQ(r.lost, 9u);
    EXPECT_EQ(r.samples, 0u);
    EXPECT_EQ(st_->lost_samples, 9u);
    EXPECT_EQ(Acc(0, 1).count, 0);
    EXPECT_TRUE(noted_.samples.empty());

    // Exactly a ring's worth: the write index is back at the read position.
    // It is an overrun too (the server is about to overwrite the oldest).
    for (int n = 0; n < 8; ++n) s.Put(0, 1, 1);
    EXPECT_EQ(StreamPendingWords(*st_, s.View()), 16u);
    r = Decode(s);
    EXPECT_EQ(r.lost, 8u);
    EXPECT_EQ(st_->lost_samples, 17u);
    EXPECT_EQ(Acc(0, 1).count, 0);

    // Many rings.
    for (int n = 0; n < 100; ++n) s.Put(0, 1, 1);
    r = Decode(s);
    EXPECT_EQ(r.lost, 100u);
    EXPECT_EQ(st_->lost_samples, 117u);

    // Decoding resumes at the write index; the waiting first word was
    // dropped, so the second word stands alone.
    s.Put(0, 9, 0x5);
    s.Put(0, 2, 42);
    r = Decode(s);
    EXPECT_EQ(r.lost, 0u);
    EXPECT_EQ(r.samples, 2u);
    EXPECT_EQ(PutValues(), (std::vector<std::int32_t>{0x5, 42}));
    EXPECT_EQ(st_->lost_samples, 117u);
}

TEST_F(StreamTest, CountAheadOfTheWriteIndexIsNoOverrun) {
    // The server may write more between the loads of the write index and
    // of the count: those words are decoded at the next tick.
    FakeServer s(16);
    Start(s);
    for (int n = 0; n < 6; ++n) s.Put(0, 0, 1);
    RingView v = s.View();
    v.words_written += 4;
    DecodeResult r = Decode(v);
    EXPECT_EQ(r.lost, 0u);
    EXPECT_EQ(r.samples, 6u);
    s.Put(0, 0, 1);
    s.Put(0, 0, 1);
    r = Decode(s);
    EXPECT_EQ(r.lost, 0u);
    EXPECT_EQ(r.samples, 2u);
    EXPECT_EQ(Acc(0, 0).count, 8);
}

TEST_F(StreamTest, UnusableRingIsNotRead) {
    FakeServer s(16);
    Start(s);
    s.Put(0, 0, 1);
    RingView v = s.View();
    v.write_index = 18;  // past the end
    EXPECT_TRUE(Decode(v).bad_ring);
    v = s.View();
    v.ring_len = 15;
    EXPECT_TRUE(Decode(v).bad_ring);
    EXPECT_EQ(Acc(0, 0).count, 0);
    EXPECT_EQ(Decode(s).samples, 1u);
}

TEST_F(StreamTest, RecordingBlocksOf512Samples) {
    std::string dir = (std::filesystem::temp_directory_path() / "ostrel_streamXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    Rec(2, 0).record = 1;
    Rec(2, 4).record = 1;  // the logical channel of the pair 8/9
    Rec(2, 8).sensor_type = Rec(2, 9).sensor_type = 2 << 16;
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "SN1", {2024, 3, 4, 5, 6, 7}, dir).ok);
    const std::string name = rs_->recording_name;
    FakeServer s(2048);
    Start(s);

    std::vector<std::uint16_t> expect;
    auto put = [&](int m, int k, std::uint16_t v, bool recorded) {
        s.Put(m, k, v, 0x5A);  // high byte of the tag set in the ring
        if (recorded) {
            expect.push_back(MakeTag(m, k));
            expect.push_back(v);
        }
    };
    // 255 pairs (510 samples, both words under their own channel numbers,
    // unjoined) and one more sample: 511, one short of a block.
    for (int n = 0; n < 255; ++n) {
        put(2, 8, static_cast<std::uint16_t>(n), true);
        put(2, 9, static_cast<std::uint16_t>(1000 + n), true);
        put(2, 1, 5, false);  // not recorded
    }
    put(2, 0, 77, true);
    Decode(s);
    EXPECT_EQ(rs_->record_fill, 1022);
    EXPECT_EQ(rs_->bytes_written, kRecordingDataOffset);
    // The 512th sample completes the block, which goes to the writer.
    put(2, 0, 78, true);
    Decode(s);
    EXPECT_EQ(rs_->record_fill, 0);
    EXPECT_EQ(rs_->bytes_written, kRecordingDataOffset + 2048);
    put(2, 0, 79, true);
    Decode(s);
    EXPECT_EQ(rs_->record_fill, 2);
    ASSERT_TRUE(CloseRecording(*rs_).ok);

    EXPECT_EQ(RecordedWords(name), expect);
    std::filesystem::remove_all(dir);
}

// A recording of a set length takes each channel's first floor(seconds x
// rate) samples (both words of a pair under the logical channel's rate) and
// leaves out the rest; the other views still get every sample.
// A recording file is a source like the crate's ring: its words, presented
// as a ring that fills from the start, decode to the same samples (pairs
// joined, baselines removed) and the same accumulators as the live pass
// that recorded them.
TEST_F(StreamTest, ARecordingsWordsDecodeAsTheRingDid) {
    std::string dir = (std::filesystem::temp_directory_path() / "ostrel_sourceXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    for (int k : {0, 3, 4}) Rec(1, k).record = 1;
    Rec(1, 8).sensor_type = Rec(1, 9).sensor_type = 2 << 16;  // the pair under channel 4
    Rec(1, 3).flags |= kFlagRemoveMean;
    Rec(1, 3).rate = 4;  // a baseline window of 4 samples
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "SN1", {2024, 3, 4, 5, 6, 7}, dir).ok);
    const std::string name = rs_->recording_name;
    WatchModule(1);
    FakeServer s(256);
    Start(s);
    for (int n = 0; n < 300; ++n) {
        s.Put(1, 0, static_cast<std::uint16_t>(n * 7));
        s.Put(1, 3, static_cast<std::uint16_t>(100 + n % 5));
        s.Put(1, 8, static_cast<std::uint16_t>(n & 0x3FFF));
        s.Put(1, 9, static_cast<std::uint16_t>(n & 3));
        if (n % 20 == 19) Decode(s);  // a pass per tick, wrapping the ring
    }
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    const std::vector<test_support::Noted> live = noted_.samples;
    ASSERT_EQ(live.size(), 900u);

    // The file's words as a source: a ring one sample longer than the data
    // (a whole ring's worth in one pass would count as an overrun), written
    // from its start, decoded with a fresh state and nothing recorded.
    std::vector<std::uint16_t> words = RecordedWords(name);
    ASSERT_EQ(words.size(), 4u * 300 * 2);
    const auto data = static_cast<std::uint32_t>(words.size());
    words.resize(words.size() + 2);
    const auto len = static_cast<std::uint32_t>(words.size());
    auto st = std::make_unique<StreamState>();
    RecordingState none;
    StreamClearBaselines(*st);
    StreamStartRun(*st, *cfg_, 32, {words.data(), len, 0, 0});
    test_support::NotingSink replay;
    replay.TakeModule(1, SinkTake::kSamples);
    test_support::Decode(*st, none, *cfg_, {words.data(), len, data, data}, {&replay});
    EXPECT_EQ(replay.samples, live);
    for (int k : {0, 3, 4}) {
        EXPECT_EQ(st->acc[1][k].count, Acc(1, k).count) << k;
        EXPECT_EQ(st->acc[1][k].total, Acc(1, k).total) << k;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(StreamTest, ABudgetedRecordingHoldsEachChannelsFirstSeconds) {
    std::string dir = (std::filesystem::temp_directory_path() / "ostrel_streamXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    for (int k : {0, 1, 4}) {
        Rec(2, k).flags |= kFlagOn;
        Rec(2, k).record = k != 1;
    }
    Rec(2, 0).rate = 10.0;
    Rec(2, 4).rate = 4.0;  // the logical channel of the pair 8/9
    // As on a module of two-word samples, whose every record has the shift:
    // tag 4 is itself a word of logical channel 2, which is not recorded.
    Rec(2, 4).sensor_type = Rec(2, 8).sensor_type = Rec(2, 9).sensor_type = 2 << 16;
    SetRecordingBudget(*rs_, *cfg_, 32, 0.5);  // 5 samples of m2c0, 2 pairs of m2c4
    EXPECT_FALSE(RecordingBudgetSpent(*rs_));
    ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "SN1", {2024, 3, 4, 5, 6, 7}, dir).ok);
    const std::string name = rs_->recording_name;
    FakeServer s(2048);
    Start(s);
    std::vector<std::uint16_t> expect;
    for (int n = 0; n < 8; ++n) {
        s.Put(2, 0, static_cast<std::uint16_t>(n), 0);
        s.Put(2, 8, static_cast<std::uint16_t>(100 + n), 0);
        s.Put(2, 9, static_cast<std::uint16_t>(200 + n), 0);
        if (n < 5) expect.insert(expect.end(), {MakeTag(2, 0), static_cast<std::uint16_t>(n)});
        if (n < 2) {
            expect.insert(expect.end(), {MakeTag(2, 8), static_cast<std::uint16_t>(100 + n)});
            expect.insert(expect.end(), {MakeTag(2, 9), static_cast<std::uint16_t>(200 + n)});
        }
    }
    Decode(s);
    EXPECT_TRUE(RecordingBudgetSpent(*rs_));
    EXPECT_EQ(Acc(2, 0).count, 8);  // the display still takes every sample
    ASSERT_TRUE(CloseRecording(*rs_).ok);
    EXPECT_EQ(RecordedWords(name), expect);
    // No length: nothing is left out.
    SetRecordingBudget(*rs_, *cfg_, 32, 0.0);
    EXPECT_FALSE(rs_->budgeted);
    std::filesystem::remove_all(dir);
}

// A budgeted recording of a crate's scan: tags in a short repeating
// pattern, which the recording takes a pattern at a time, still hold each
// channel's first samples exactly, to the sample, whatever the passes.
TEST_F(StreamTest, ABudgetedRecordingOfAScanPatternHoldsExactlyItsSamples) {
    struct Case {
        const char* name;
        int period;          // channels of module 0 in the scan, 0, 1, ... in turn
        int scans;           // scans the server writes
        int pass_samples;    // samples per pass
    };
    const Case cases[] = {
        {"one channel", 1, 5000, 1500},
        {"two channels, long passes", 2, 3000, 4096},
        {"two channels, short passes", 2, 3000, 700},
        {"sixteen channels", 16, 2600, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string dir = (std::filesystem::temp_directory_path() / "ostrel_scanXXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        // Each channel's budget: 0.25 s of it, a different count each.
        std::vector<int> budget;
        for (int k = 0; k < c.period; ++k) {
            Rec(0, k).flags |= kFlagOn;
            Rec(0, k).record = 1;
            Rec(0, k).rate = 4000.0 + 400.0 * k;
            budget.push_back(static_cast<int>(0.25 * Rec(0, k).rate));
        }
        SetRecordingBudget(*rs_, *cfg_, 32, 0.25);
        ASSERT_TRUE(OpenRecording(*rs_, *cfg_, true, "SN1", {2024, 3, 4, 5, 6, 7}, dir).ok);
        const std::string name = rs_->recording_name;
        FakeServer s(1u << 16);
        Start(s);
        std::vector<std::uint16_t> expect;
        std::vector<int> kept(static_cast<std::size_t>(c.period), 0);
        int in_pass = 0;
        for (int scan = 0; scan < c.scans; ++scan) {
            for (int k = 0; k < c.period; ++k) {
                const auto v = static_cast<std::uint16_t>(scan * 7 + k);
                s.Put(0, k, v);
                if (kept[static_cast<std::size_t>(k)]++ < budget[static_cast<std::size_t>(k)])
                    expect.insert(expect.end(), {MakeTag(0, k), v});
                if (++in_pass == c.pass_samples) {
                    Decode(s);
                    in_pass = 0;
                }
            }
        }
        Decode(s);
        EXPECT_TRUE(RecordingBudgetSpent(*rs_));
        ASSERT_TRUE(CloseRecording(*rs_).ok);
        EXPECT_EQ(RecordedWords(name), expect);
        EXPECT_EQ(Acc(0, 0).count, c.scans);  // the display takes every sample
        std::filesystem::remove_all(dir);
    }
}

// A sink of the stream: what it takes of each tag it says per pass; it is
// given the words of those it takes as words, in ring order across the
// ring's wrap, and the counts of those it takes as counts, as the decoder
// emits them; each of several sinks gets its own, and the decoding still
// accumulates every sample.
TEST_F(StreamTest, SinksGetTheWordsAndCountsTheyTake) {
    using test_support::Noted;
    ChannelRecord& counter = Rec(6, 1);  // a Jorne transition counter
    counter.counter_divisor = 1000;
    counter.conversion = 2;
    test_support::NotingSink a, b;
    a.take[MakeTag(0, 1)] = a.take[MakeTag(0, 3)] = SinkTake::kWords;
    a.take[MakeTag(6, 1)] = SinkTake::kCounts;
    b.take[MakeTag(0, 3)] = SinkTake::kWords;
    SinkSet sinks;
    ASSERT_TRUE(sinks.Add(&a));
    ASSERT_TRUE(sinks.Add(&b));
    FakeServer s(64);  // 32 samples: the passes below wrap it
    Start(s);
    std::vector<Noted> want_a, want_b;
    int passes = 0;
    for (int n = 0; n < 12001 + 30; ++n) {
        const auto v = static_cast<std::uint16_t>(n);
        s.Put(0, n % 4, v);
        if (n % 4 == 1 || n % 4 == 3) want_a.push_back({MakeTag(0, n % 4), v});
        if (n % 4 == 3) want_b.push_back({MakeTag(0, 3), v});
        s.Put(6, 1, static_cast<std::uint16_t>((n + 1) % 2));  // a change every sample
        if (n % 10 == 9) {
            StreamDecode(*st_, *cfg_, s.View(), sinks);
            ++passes;
        }
    }
    StreamDecode(*st_, *cfg_, s.View(), sinks);
    ++passes;
    EXPECT_EQ(a.words, want_a);
    EXPECT_EQ(b.words, want_b);
    EXPECT_TRUE(b.counts.empty());
    EXPECT_TRUE(a.samples.empty());
    // The counter's 12031 samples: the 12001st carries the count of its
    // run, 12001 changes; the rest are dropped.
    EXPECT_EQ(a.counts, (std::vector<Noted>{{MakeTag(6, 1), 12001}}));
    EXPECT_EQ(a.begun, passes);
    EXPECT_EQ(a.ended, passes);
    EXPECT_EQ(Acc(0, 0).total + Acc(0, 1).total + Acc(0, 2).total + Acc(0, 3).total, 12031.0);
}

TEST_F(StreamTest, FailedBlockWriteEndsTheRecording) {
    // A file on a full device: every write fails with ENOSPC. The writing
    // thread finds it; the recording ends at the next hand-over or, at the
    // latest, when the next block is handed on.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Rec(0, 0).record = 1;
    rs_->recording_file = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(rs_->recording_file, 0);
    rs_->recording_name = "/dev/full";
    rs_->recording_active = 1;
    FakeServer s(4096);
    Start(s);
    for (int n = 0; n < 600; ++n) s.Put(0, 0, 1);
    DecodeResult r = Decode(s);
    FileResult h = RecordingHandOff(*rs_);
    for (int i = 0; i < 200 && h.ok; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h = RecordingHandOff(*rs_);
    }
    EXPECT_FALSE(h.ok);
    EXPECT_NE(h.error.find("/dev/full"), std::string::npos) << h.error;
    EXPECT_NE(h.error.find("No space left"), std::string::npos) << h.error;
    EXPECT_EQ(rs_->recording_active, 0);
    EXPECT_EQ(rs_->recording_file, -1);
    // Decoding went on: every sample was accumulated.
    EXPECT_EQ(Acc(0, 0).count, 600);
    EXPECT_EQ(r.samples, 600u);
}

}  // namespace
}  // namespace ostrel
