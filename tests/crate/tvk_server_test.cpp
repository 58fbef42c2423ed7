// Pins libtvk against a real ferrun_ds: attach and configuration, scan list,
// rate and tags, rate x time samples per channel, DC inputs converted
// through the calibration records, two-word samples, the output block index,
// overrun seen through the words-written count, external start by signal
// and by command, refused and malformed requests changing nothing, a dead or
// stopped server failing calls with a text in bounded time, one server per
// unit, and a clean end on SIGTERM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cmath>
#include <cstring>
#include <map>

#include "driver/crate.h"
#include "platform/tvk/protocol.h"
#include "tests/crate/server_process.h"
#include "tests/support/tvk_raw_client.h"
#include "tvk/tvk.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Passes handle 0, so it also works after a failed attach, when there is no handle. The text
// belongs to the calling thread and to its latest library call, so read it before making another
// one.
std::string LastError() {
    char text[TVK_ERROR_TEXT_MAX];
    // Terminated beforehand, so a call that writes nothing into the buffer yields an empty string
    // and not stack contents.
    text[0] = '\0';
    TVK_GetLastError(0, text, sizeof text);
    return text;
}

// The message is built after the call has failed, so LastError() still holds that call's text.
// ASSERT_EQ returns from the enclosing function, so the macro fits functions returning void;
// inside a helper such as StartRun it ends the helper, not the test that called it.
#define TVK_OK(call) ASSERT_EQ((call), 0) << #call << ": " << LastError()

// Drains the ring like the application: from the write index at Reset,
// joining two-word samples by the shift of their slot.
class RingReader {
  public:
    // Must succeed before Reset or Drain, which read the write index and the ring through the
    // view.
    bool Bind(int32_t h, const TVK_Configuration& cfg) { return view_.Bind(h, cfg); }
    const CrateView& view() const { return view_; }
    void set_shift(int slot, int shift) { shift_[slot] = shift; }
    // Starts at the present write index, so words left from an earlier run are not counted. The
    // shifts survive a Reset, which lets a test call set_shift before StartRun.
    void Reset() {
        read_ = view_.LoadWriteIndex();
        values_.clear();
        tags_.clear();
    }
    // Consumes pairs of words, a tag followed by its value, up to the write index loaded once at
    // entry; words written meanwhile wait for the next call. The loop ends on equality, so it
    // relies on the index moving by whole pairs. A full lap of the writer does not show in the
    // index, so drains must come often enough.
    void Drain() {
        const std::uint32_t w = view_.LoadWriteIndex();
        const std::uint16_t* ring = view_.ring();
        while (read_ != w) {
            // The low byte holds the slot in its upper three bits and the channel in the lower
            // five: 0x45 is 69 = 2 * 32 + 5, slot 2, channel 5.
            const unsigned tag = ring[read_] & 0xFF;
            std::uint32_t v = ring[read_ + 1];
            read_ += 2;
            // Checked after a whole pair: with an even ring length a value is never split from its
            // tag by the wrap.
            if (read_ == view_.ring_length()) read_ = 0;
            const unsigned slot = tag >> 5;
            unsigned ch = tag & 31;
            // Recorded before joining, so both words of a two-word sample leave a tag here. The
            // cap bounds the memory of long, fast runs; the counts and sums go on beyond it.
            if (tags_.size() < 100000) tags_.push_back(static_cast<std::uint16_t>(tag));
            if (shift_[slot] != 0) {
                // An even channel brings the high part, which is kept until the odd channel after
                // it brings the low part. With shift 2, tag channels 4 and 5 are logical channel
                // 2, and the words 0x8000 and 3 give 131072 + 3 = 131075. The high part is a
                // member, so a pair split between two drains still joins.
                if ((ch & 1) == 0) {
                    high_[slot][ch >> 1] = v << shift_[slot];
                    continue;
                }
                ch >>= 1;
                v += high_[slot][ch];
            }
            // One key per slot and logical channel: slot 5, channel 3 is 5 * 32 + 3 = 163.
            auto& list = values_[slot * 32 + ch];
            list.count += 1;
            list.sum += v;
        }
    }
    // Drains for `seconds`, every 10 ms.
    void DrainFor(double seconds) {
        const double end = NowSeconds() + seconds;
        while (NowSeconds() < end) {
            Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Picks up what arrived during the last sleep.
        Drain();
    }
    // Looking up a channel that delivered nothing creates an empty entry, which channels_seen()
    // then counts; mean() does the same. Ask for unexpected channels after channels_seen(), not
    // before.
    std::uint64_t count(int slot, int ch) { return values_[slot * 32 + ch].count; }
    double mean(int slot, int ch) {
        const auto& v = values_[slot * 32 + ch];
        // NaN makes EXPECT_NEAR fail for a channel without samples, where 0 could pass for a real
        // reading.
        return v.count != 0 ? v.sum / static_cast<double>(v.count) : NAN;
    }
    const std::vector<std::uint16_t>& tags() const { return tags_; }
    std::size_t channels_seen() const { return values_.size(); }

  private:
    struct Acc {
        std::uint64_t count = 0;
        double sum = 0;
    };
    CrateView view_;
    std::uint32_t read_ = 0;
    int shift_[8] = {};
    // High words waiting for their low word, by slot and logical channel.
    std::uint32_t high_[8][32] = {};
    std::map<int, Acc> values_;
    std::vector<std::uint16_t> tags_;
};

// Applies the record's gain and offset to a raw code. The factor serves codes that are coarser
// than the record's: a 16-bit code step is worth four 18-bit steps, so code 1000 with factor 4
// converts like code 4000.
double Convert(const TVK_CalRecord& rec, double raw, double gain_factor = 1.0) {
    return raw * rec.gain * gain_factor + rec.offset;
}

// Gives each test its own server, an attached driver handle and a ring reader. A test calls
// Attach, configures modules, then StartRun, drains while the crate runs, and StopRun; the four
// time stamps taken around start and stop then bound the expected sample counts.
class Attached : public ::testing::Test {
  protected:
    void Attach(int unit, const std::string& crate_json = "") {
        // Comes before the attach because its constructor sets the runtime directory variable in
        // this process; Start then waits for the socket, so the attach finds a listening server.
        server_ = std::make_unique<ServerProcess>(unit, crate_json);
        server_->Start();
        h_ = TVK_CircBufAttach(static_cast<uint16_t>(unit));
        ASSERT_GT(h_, 0) << LastError();
        TVK_OK(TVK_InitModules(h_, 0, 0));
        TVK_OK(TVK_GetConfiguration(h_, &cfg_));
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the handle is released while the
        // server still lives. After a failed attach the handle is not positive and there is
        // nothing to release.
        if (h_ > 0) TVK_CircBufDetach(h_);
    }
    // Prepares, binds the reader and starts; returns the time bracket of the start.
    void StartRun() {
        // Prepare refreshes cfg_, which Bind then uses, so the reader is bound after it.
        TVK_OK(TVK_Prepare(h_, 100, &cfg_));
        ASSERT_TRUE(reader_.Bind(h_, cfg_)) << LastError();
        // Must come before the start: a Reset after it could skip the first words, and the tag
        // test expects the run to begin with table item 0.
        reader_.Reset();
        start_before_ = NowSeconds();
        TVK_OK(TVK_Start(h_));
        start_after_ = NowSeconds();
    }
    void StopRun() {
        stop_before_ = NowSeconds();
        TVK_OK(TVK_Stop(h_, 0));
        stop_after_ = NowSeconds();
        // Drained after the stop has returned, so the words written up to the stop are counted as
        // well.
        reader_.Drain();
    }
    // The run's length lies between these two.
    double shortest() const { return stop_before_ - start_after_; }
    // Say the start call spans 10.000 to 10.002 s and the stop call 11.000 to 11.003 s: the run
    // took between 0.998 and 1.003 s. At 20000 samples per second the tests then accept 19960 - 1
    // to 20060 + 1 samples, the extra one on either side covering the sample at each edge.
    double longest() const { return stop_after_ - start_before_; }

    std::unique_ptr<ServerProcess> server_;
    int32_t h_ = 0;
    TVK_Configuration cfg_{};
    RingReader reader_;
    double start_before_ = 0, start_after_ = 0, stop_before_ = 0, stop_after_ = 0;
};

// --- Attach and configuration -------------------------------------------------------

TEST_F(Attached, AttachReadsTheDefaultCrate) {
    Attach(2);
    EXPECT_STREQ(cfg_.serial, "FR17-4412");  // the default crate of unit 2
    const uint16_t kinds[8] = {TVK_KIND_ALVO,  TVK_KIND_CIRRA, TVK_KIND_DUNEL, TVK_KIND_FOLT,
                               TVK_KIND_GARRO, TVK_KIND_ILVA,  TVK_KIND_JORNE, TVK_KIND_LUMBO};
    // The unary plus makes an int copy, so the macro takes no reference to the field itself and
    // prints a number on failure.
    for (int s = 0; s < 8; ++s) EXPECT_EQ(+cfg_.module_kind[s], kinds[s]);
    TVK_OK(TVK_MOD_SetActive(h_, 0, 1));
    TVK_OK(TVK_Prepare(h_, 100, &cfg_));
    TVK_OK(TVK_MOD_SetActive(h_, 0, 0));
    CrateView view;
    ASSERT_TRUE(view.Bind(h_, cfg_));
    EXPECT_EQ(view.ring_length(), 1u << 25);
    EXPECT_EQ(view.output_length(), 1u << 18);
    EXPECT_EQ(view.LoadOutputBlockIndex(), 0u);

    // The last error belongs to the latest call of this thread.
    EXPECT_EQ(TVK_Address(h_, 0), nullptr);
    char text[TVK_ERROR_TEXT_MAX];
    EXPECT_NE(TVK_GetLastError(h_, text, sizeof text), 0);
    EXPECT_THAT(text, HasSubstr("outside the shared segment"));
    // Six bytes hold five characters and the terminator: a text that is too long is cut, never
    // left unterminated.
    char tiny[6];
    EXPECT_NE(TVK_GetLastError(h_, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "offse");
    // A successful call clears the error, so the next TVK_GetLastError returns 0 and an empty
    // text.
    TVK_OK(TVK_GetConfiguration(h_, &cfg_));
    EXPECT_EQ(TVK_GetLastError(h_, text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    TVK_CalRecord rec{};
    EXPECT_LT(TVK_Alvo_ReadCC(h_, 1, 0, &rec), 0);
    EXPECT_EQ(LastError(), "slot 1 holds no Alvo module (it holds a Cirra module)");
    // This thread holds the Cirra text at this point; the new thread has made no failing call and
    // must see nothing.
    std::thread other([] { EXPECT_EQ(LastError(), ""); });  // per thread
    other.join();

    uint8_t codes[TVK_KEMMO_CONFIG_BYTES];
    TVK_OK(TVK_Kemmo_GetConfiguration(h_, 7, codes));
    EXPECT_EQ(codes[0], TVK_LUMBO_THERMOCOUPLE);
    EXPECT_EQ(codes[14], TVK_LUMBO_TEMP_SENSOR);
    TVK_OK(TVK_Lumbo_ReadCC(h_, 7, 0, &rec));
    EXPECT_EQ(rec.unit_code, 0x60);  // mV
    EXPECT_LT(TVK_Lumbo_ReadCC(h_, 7, 12, &rec), 0);
    EXPECT_EQ(LastError(), "channel 12 of slot 7 holds no sub-module");
}

TEST(Attach, WithoutServerFailsWithinItsWait) {
    ServerProcess dirs(3);  // the runtime directory exists, no server runs
    const double t0 = NowSeconds();
    EXPECT_EQ(TVK_CircBufAttach(3), 0);
    const double took = NowSeconds() - t0;
    // The lower bound shows that the attach really waits for a server to appear, the upper one
    // that it gives up.
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 3.0);
    EXPECT_THAT(LastError(), StartsWith("no data server for unit 3"));
    // Refused for its number, with a text that differs from that of a valid unit without a server.
    EXPECT_EQ(TVK_CircBufAttach(4), 0);
    EXPECT_EQ(LastError(), "unit 4 is out of range (0..3)");
    EXPECT_LT(TVK_Start(0), 0);
    EXPECT_EQ(LastError(), "no crate attached (handle 0)");
    EXPECT_LT(TVK_Start(9), 0);
    EXPECT_EQ(LastError(), "invalid driver handle 9");
}

TEST(Attach, RuntimeDirectoryOpenToOthersIsRefused) {
    ServerProcess server(1);
    // Opens the directory that the constructor made with mode 0700. It has to happen before Start,
    // since the server is expected to check the mode and end.
    chmod(server.run_dir().c_str(), 0755);
    // No socket will appear, so waiting for one would cost the full two seconds.
    const pid_t pid = server.Start({}, false);
    EXPECT_EQ(server.Wait(pid, 2000), 1);
    EXPECT_THAT(server.Stderr(), HasSubstr("is not private (mode 0755)"));
    const double t0 = NowSeconds();
    EXPECT_EQ(TVK_CircBufAttach(1), 0);
    EXPECT_LT(NowSeconds() - t0, 0.5);  // no waiting for a directory that will not do
    EXPECT_THAT(LastError(), HasSubstr("is not private (mode 0755)"));
}

// --- Scan list, rate, tags and counts ------------------------------------------------

constexpr const char* kAlvoCrate = R"({"serial": "T-ALVO", "modules": [
    {"slot": 2, "kind": "Alvo", "channels": [
        {"channel": 0, "source": "dc", "value": 7.3},
        {"channel": 1, "source": "dc", "value": 1.9},
        {"channel": 2, "source": "dc", "value": -0.41},
        {"channel": 3, "source": "dc", "value": 0.1}]},
    {"slot": 4, "kind": "Dunel"}]})";

TEST_F(Attached, AlvoScanListRateAndTags) {
    Attach(0, kAlvoCrate);
    uint16_t items[4];
    for (uint16_t k = 0; k < 4; ++k) TVK_OK(TVK_Alvo_BuildTableItem(h_, k, 0, 0, &items[k]));
    TVK_OK(TVK_Alvo_SetTable(h_, 2, items, 4));
    double achieved = 0;
    TVK_OK(TVK_Alvo_SetAdcRate(h_, 2, 4 * 1001.0, &achieved));
    // The rate is 36 MHz over a whole divisor: 36e6 / 4004 = 8991.01 rounds to 8991, which gives
    // 4004.004 words per second in place of the 4004 asked for.
    EXPECT_DOUBLE_EQ(achieved, 36e6 / std::round(36e6 / 4004.0));
    TVK_OK(TVK_MOD_SetActive(h_, 2, 1));
    StartRun();
    reader_.DrainFor(0.2);
    StopRun();
    const auto& tags = reader_.tags();
    // At about 4004 words per second, 0.2 s brings some 800 tags; half of that is enough to show
    // the order and tolerates a slow machine.
    ASSERT_GE(tags.size(), 400u);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Tags must cycle 64, 65, 66, 67 from the very first word. An assertion, because one lost
        // word would shift the cycle and fail for most of the tags after it.
        ASSERT_EQ(tags[i], (2 << 5) | (i % 4)) << i;
    }
}

TEST_F(Attached, OneSecondGivesRateTimesTimeSamplesPerChannel) {
    Attach(1, kAlvoCrate);
    uint16_t items[16];
    for (uint16_t k = 0; k < 16; ++k) TVK_OK(TVK_Alvo_BuildTableItem(h_, k, 0, 0, &items[k]));
    TVK_OK(TVK_Alvo_SetTable(h_, 2, items, 16));
    double achieved = 0;
    TVK_OK(TVK_Alvo_SetAdcRate(h_, 2, 16 * 20000.0, &achieved));
    // The rate is shared by the 16 table items. It is taken from the achieved value because 36e6 /
    // 320000 = 112.5 is no whole divisor, so the request cannot be met exactly.
    const double per_channel = achieved / 16;
    TVK_OK(TVK_MOD_SetActive(h_, 2, 1));
    StartRun();
    reader_.DrainFor(1.0);
    StopRun();
    for (int ch = 0; ch < 16; ++ch) {
        SCOPED_TRACE(ch);
        const double n = static_cast<double>(reader_.count(2, ch));
        EXPECT_GE(n, std::floor(per_channel * shortest()) - 1);
        EXPECT_LE(n, std::ceil(per_channel * longest()) + 1);
    }
    // The bounds above already require samples on channels 0 to 15, so this catches samples on a
    // channel outside the table.
    EXPECT_EQ(reader_.channels_seen(), 16u);
}

TEST_F(Attached, DcInputConvertsToVoltsInEveryAlvoRange) {
    Attach(0, kAlvoCrate);
    const double expected[4] = {7.3, 1.9, -0.41, 100.0};  // range 3 reads mV
    const double span[4] = {20, 5, 1.25, 312.5};
    uint16_t items[4];
    TVK_CalRecord rec[4];
    for (uint16_t r = 0; r < 4; ++r) {
        // Table item r reads input r in range r, so one run covers the four ranges, and record r
        // is the one that converts channel r.
        TVK_OK(TVK_Alvo_BuildTableItem(h_, r, 0, r, &items[r]));
        TVK_OK(TVK_Alvo_ReadCC(h_, 2, r, &rec[r]));
    }
    TVK_OK(TVK_Alvo_SetTable(h_, 2, items, 4));
    double achieved;
    TVK_OK(TVK_Alvo_SetAdcRate(h_, 2, 40000, &achieved));
    TVK_OK(TVK_MOD_SetActive(h_, 2, 1));
    StartRun();
    reader_.DrainFor(0.1);
    StopRun();
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // The tolerance is a thousandth of the span, in the unit of the range: 0.02 V for range 0,
        // but 0.3125 mV for range 3, whose expected 100 is the 0.1 V input in mV.
        EXPECT_NEAR(Convert(rec[r], reader_.mean(2, r)), expected[r], 0.001 * span[r]);
    }
}

TEST_F(Attached, DunelAndCirraPairsJoinToTheirValues) {
    Attach(0, R"({"modules": [
        {"slot": 1, "kind": "Dunel", "channels": [{"channel": 2, "source": "dc", "value": -6.125}]},
        {"slot": 5, "kind": "Cirra", "channels": [{"channel": 3, "source": "dc", "value": 21.75}]}]})");
    TVK_CalRecord dunel, cirra;
    // Read once for both passes: the 16-bit pass uses the same record with a gain factor. The
    // Dunel record is the one of range 0, which the table calls select; the Cirra record is that
    // of the channel read.
    TVK_OK(TVK_Dunel_ReadCC(h_, 1, 0, &dunel));
    TVK_OK(TVK_Cirra_ReadCC(h_, 5, 3, &cirra));
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "18-bit");
        double achieved;
        if (sixteen) {
            TVK_OK(TVK_Dunel_SetTable_16(h_, 1, 0xF, 0));
            // Four channels in mask 0xF, times 2, times 1000 is 8000. Both widths use the same
            // figure, and the count below expects 1000 samples per channel in both.
            TVK_OK(TVK_Dunel_SetInputRate_16(h_, 1, 4 * 2 * 1000.0, &achieved));
        } else {
            TVK_OK(TVK_Dunel_SetTable(h_, 1, 0xF, 0));
            TVK_OK(TVK_Dunel_SetInputRate(h_, 1, 4 * 2 * 1000.0, &achieved));
        }
        EXPECT_DOUBLE_EQ(achieved, 8000.0);
        uint16_t unused[8] = {};
        TVK_OK(TVK_Alvo_SetTable(h_, 5, unused, 8));  // the Cirra takes its table call
        TVK_OK(TVK_Cirra_SetSensorPower(h_, 5, 0));
        TVK_OK(TVK_Cirra_SetInputRate(h_, 5, 2));
        TVK_OK(TVK_MOD_SetActive(h_, 1, 1));
        TVK_OK(TVK_MOD_SetActive(h_, 5, 1));
        // In the 16-bit pass a sample is one word and its tag names the channel directly; shift 0
        // turns joining off. In the 18-bit pass the low word supplies two bits.
        reader_.set_shift(1, sixteen ? 0 : 2);
        reader_.set_shift(5, 8);
        StartRun();
        reader_.DrainFor(0.3);
        StopRun();
        // The factor 4 brings 16-bit codes to the 18-bit scale of the record.
        EXPECT_NEAR(Convert(dunel, reader_.mean(1, 2), sixteen ? 4.0 : 1.0), -6.125, 0.02);
        EXPECT_NEAR(Convert(cirra, reader_.mean(5, 3)), 21.75, 0.024);
        const double t = shortest();
        EXPECT_GE(static_cast<double>(reader_.count(1, 2)), std::floor(1000 * t) - 1);
        EXPECT_GE(static_cast<double>(reader_.count(5, 3)), std::floor(70312.5 * t) - 1);
    }
}

// --- Output, overrun, external start ----------------------------------------------

TEST_F(Attached, OutputBlockIndexAdvancesAtTheDacRate) {
    Attach(3);
    double dac = 0;
    TVK_OK(TVK_Folt_SetDacRate(h_, 3, 400000, &dac));
    EXPECT_DOUBLE_EQ(dac, 400000.0);
    // Output is prestaged before the start; the block index is still 0 once the run has begun.
    TVK_OK(TVK_MOD_OutputPrestage(h_, 3));
    TVK_OK(TVK_MOD_SetActive(h_, 3, 1));
    StartRun();
    EXPECT_EQ(reader_.view().LoadOutputBlockIndex(), 0u);
    TVK_OK(TVK_CircBufOutputUpdate(h_));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const double before = NowSeconds() - start_before_;
    const uint32_t blocks = reader_.view().LoadOutputBlockIndex();
    const double after = NowSeconds() - start_after_;
    StopRun();
    // Time for one step of the block index. With 262144 output words, 262144 / 16 = 16384 and
    // 400000 / 8 = 50000 per second, so a step takes 0.32768 s and 1.1 s gives three.
    const double half_seconds = (reader_.view().output_length() / 16) / (dac / 8);
    EXPECT_GE(blocks, static_cast<uint32_t>(after / half_seconds) - 1);
    EXPECT_LE(blocks, static_cast<uint32_t>(before / half_seconds) + 1);
    EXPECT_GE(blocks, 2u);
}

TEST_F(Attached, StalledReaderSeesTheWrittenCountRunAheadOfTheRing) {
    // A small ring makes the writer lap it many times within the test, while nothing is drained
    // between the two count readings.
    Attach(2, R"({"ring_words": 65536, "modules": [{"slot": 0, "kind": "Jorne"}]})");
    TVK_OK(TVK_MOD_SetActive(h_, 0, 1));
    StartRun();
    const uint64_t at_start = reader_.view().LoadWordsWritten();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t later = reader_.view().LoadWordsWritten();
    StopRun();
    EXPECT_EQ(reader_.view().ring_length(), 65536u);
    // At that speed 0.1 s writes 1.2 million words, about 18 laps. Asking for ten leaves room for
    // a late server and still shows that the count, unlike the index, does not wrap with the ring.
    EXPECT_GT(later - at_start, 10u * 65536u);  // 12 M words per second
    // Index and count agree once the crate has stopped.
    EXPECT_EQ(reader_.view().LoadWriteIndex(), reader_.view().LoadWordsWritten() % 65536u);
}

TEST_F(Attached, ExternalStartBySignalAndByCommand) {
    Attach(1, kAlvoCrate);
    uint16_t item;
    TVK_OK(TVK_Alvo_BuildTableItem(h_, 0, 0, 0, &item));
    TVK_OK(TVK_Alvo_SetTable(h_, 2, &item, 1));
    double achieved;
    TVK_OK(TVK_Alvo_SetAdcRate(h_, 2, 1000, &achieved));
    TVK_OK(TVK_MOD_SetActive(h_, 2, 1));
    for (bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGUSR1" : "--fire-external");
        // In this mode TVK_Start does not set samples flowing; the run waits for the external
        // start, which the zero count below confirms.
        TVK_OK(TVK_MOD_SetStartMode(h_, TVK_ALL_SLOTS, 1));
        StartRun();
        reader_.DrainFor(0.2);
        EXPECT_EQ(reader_.count(2, 0), 0u);
        const double fire_before = NowSeconds();
        if (by_signal) {
            kill(server_->pid(), SIGUSR1);
        } else {
            // A second, short-lived ferrun_ds passes the command on to the server of unit 1. It is
            // appended to the list of processes, so pid() without an index still names the server.
            const pid_t p = server_->Start({"--fire-external", "-u1"}, false);
            EXPECT_EQ(server_->Wait(p, 3000), 0);
        }
        const double fire_after = NowSeconds();
        reader_.DrainFor(0.3);
        StopRun();
        // A signal is taken at the server's next wake-up: allow 20 ms for it.
        const double slack = by_signal ? 0.02 : 0.0;
        const double n = static_cast<double>(reader_.count(2, 0));
        // Samples begin somewhere between fire_before and fire_after, so the count is bounded from
        // the firing and not from StartRun. For the command no slack is given: once it has exited,
        // the start must have taken effect.
        EXPECT_GE(n, std::floor(1000 * (stop_before_ - fire_after - slack)) - 1);
        EXPECT_LE(n, std::ceil(1000 * (stop_after_ - fire_before)) + 1);
        // Restores the normal start mode, so that a pass leaves the crate as it found it.
        TVK_OK(TVK_MOD_SetStartMode(h_, TVK_ALL_SLOTS, 0));
    }
}

// --- Refused and malformed requests ---------------------------------------------------

TEST_F(Attached, RefusedRequestsChangeNothing) {
    Attach(0, kAlvoCrate);
    uint16_t items[2];
    TVK_OK(TVK_Alvo_BuildTableItem(h_, 0, 0, 0, &items[0]));
    TVK_OK(TVK_Alvo_BuildTableItem(h_, 1, 0, 0, &items[1]));
    TVK_OK(TVK_Alvo_SetTable(h_, 2, items, 2));
    double achieved;
    TVK_OK(TVK_Alvo_SetAdcRate(h_, 2, 2000, &achieved));

    // A recognisable value: the three refused calls below must leave the output argument alone.
    uint16_t item = 0x1234;
    EXPECT_LT(TVK_Alvo_BuildTableItem(h_, 16, 0, 0, &item), 0);
    EXPECT_EQ(LastError(), "Alvo input 16 is out of range (0..15)");
    EXPECT_LT(TVK_Bemo_BuildTableItem(h_, 0, 0, 3, &item), 0);
    EXPECT_EQ(LastError(), "Bemo gain code 3 is out of range (0..2)");
    EXPECT_LT(TVK_Esko_BuildTableItem(h_, 0, 2, 0, &item), 0);
    EXPECT_EQ(LastError(), "Esko input mode 2 is not supported");
    EXPECT_EQ(item, 0x1234);

    // The bad item stands between two good ones, so a table taken over item by item would show up
    // in the tags of the run below.
    const uint16_t bad_items[3] = {items[0], 0x0001, items[1]};
    EXPECT_LT(TVK_Alvo_SetTable(h_, 2, bad_items, 3), 0);
    EXPECT_THAT(LastError(), HasSubstr("item 1 (0x0001) of the Alvo table"));
    EXPECT_LT(TVK_Alvo_SetTable(h_, 4, items, 1), 0);
    EXPECT_EQ(LastError(), "slot 4 holds no Alvo module (it holds a Dunel module)");
    EXPECT_LT(TVK_Alvo_SetTable(h_, 200, items, 1), 0);
    EXPECT_EQ(LastError(), "slot 200 is out of range (0..7)");
    // Preset to a non-zero value, so the zero expected below must have been written by the failing
    // call.
    achieved = 77;
    EXPECT_LT(TVK_Alvo_SetAdcRate(h_, 2, -1.0, &achieved), 0);
    EXPECT_EQ(achieved, 0.0);  // a failed rate call achieves nothing
    EXPECT_LT(TVK_MOD_SetStartMode(h_, 2, 5), 0);
    EXPECT_LT(TVK_Dunel_SetTable(h_, 4, 1, 7), 0);
    EXPECT_EQ(LastError(), "Dunel range 7 is out of range (0..1)");
    EXPECT_LT(TVK_Prepare(h_, 1, &cfg_), 0);

    TVK_OK(TVK_MOD_SetActive(h_, 2, 1));
    StartRun();
    // The refusal must not disturb the run in progress either: the counts below cover its whole
    // length.
    EXPECT_LT(TVK_Start(h_), 0);
    EXPECT_EQ(LastError(), "the crate is already running");
    reader_.DrainFor(0.5);
    StopRun();
    // Tags 64 and 65 belong to the two-item table set before the refused calls, and 2000 words per
    // second over two items gives the 1000 per channel expected below.
    for (uint16_t tag : reader_.tags()) ASSERT_TRUE(tag == (2 << 5) || tag == ((2 << 5) | 1));
    EXPECT_GE(static_cast<double>(reader_.count(2, 1)), std::floor(1000 * shortest()) - 1);
    EXPECT_LE(static_cast<double>(reader_.count(2, 1)), std::ceil(1000 * longest()) + 1);
}

TEST_F(Attached, MalformedPacketsAreAnsweredAndTheServerGoesOn) {
    Attach(2, kAlvoCrate);
    // Talks to the server without the library, which would not send such packets. SOCK_SEQPACKET
    // keeps message boundaries, so one send is one request and one recv one reply.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, server_->socket_path().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{2, 0};
    // A missing reply then fails the test after two seconds instead of hanging it.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Sizes below, exactly at and above that of a request; the one with the right size must be
    // refused for its contents.
    for (std::size_t size : {std::size_t{1}, std::size_t{5}, sizeof(tvk::Request) - 1,
                             sizeof(tvk::Request), std::size_t{4000}}) {
        SCOPED_TRACE(size);
        std::vector<char> junk(size, '\x5A');
        ASSERT_EQ(send(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(size));
        tvk::Reply rp{};
        ASSERT_EQ(recv(fd, &rp, sizeof rp, 0), static_cast<ssize_t>(sizeof rp));
        EXPECT_EQ(rp.status, tvk::kErrMalformed);
        EXPECT_THAT(reinterpret_cast<const char*>(rp.payload), StartsWith("malformed request"));
    }
    close(fd);
    // The driver's own connection, open all along, must still work and see the same crate.
    TVK_OK(TVK_GetConfiguration(h_, &cfg_));
    EXPECT_STREQ(cfg_.serial, "T-ALVO");
}

// A client that sends requests and never reads the replies is dropped once
// its replies no longer go out; the server never waits for it: the other
// client is answered throughout (a recorder beside such a client loses
// nothing: tests/e2e/faults_e2e_test.cpp).
TEST_F(Attached, AClientThatDoesNotReadIsDroppedAndTheOthersGoOn) {
    Attach(2, kAlvoCrate);
    const int fd = test_support::RawClient(server_->socket_path());
    ASSERT_GE(fd, 0);
    tvk::Request rq = test_support::RawRequest(tvk::Op::kGetConfiguration, 0);
    int sent = 0;
    // The limit ends the loop if the server never drops the client, which the check after it
    // reports.
    for (; sent < 5000; ++sent) {
        rq.seq = static_cast<std::uint32_t>(sent + 1);
        // MSG_DONTWAIT keeps a full socket queue from blocking the test, and MSG_NOSIGNAL keeps a
        // closed peer from killing it with SIGPIPE.
        if (send(fd, &rq, sizeof rq, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rq))
            break;  // the server stopped taking them: it dropped the client
        // Between requests the other client is served as ever.
        if (sent % 500 == 0) {
            TVK_OK(TVK_GetConfiguration(h_, &cfg_));
        }
    }
    EXPECT_LT(sent, 5000) << "the server kept taking requests whose replies were not read";
    // The connection was closed (reset: the requests it sent after its last
    // reply went out were never read), not left waiting.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    tvk::Reply rp{};
    ssize_t n;
    // Replies queued before the drop may still be delivered, so they are read away until recv
    // reports the end or an error. A timeout here means that the connection is still open.
    while ((n = recv(fd, &rp, sizeof rp, 0)) > 0) {
    }
    EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "the connection is still open: "
                                               << std::strerror(errno);
    close(fd);
    // The driver's client is still answered.
    TVK_OK(TVK_GetConfiguration(h_, &cfg_));
    EXPECT_STREQ(cfg_.serial, "T-ALVO");
    EXPECT_THAT(server_->Stderr(0), HasSubstr("a client that does not read its replies was dropped"));
}

// A connection beyond the server's 32 clients is refused with the reason,
// which the driver reports; once a client has gone, a new one is taken.
TEST_F(Attached, AConnectionBeyondTheClientLimitIsRefusedWithTheReason) {
    Attach(2, kAlvoCrate);
    std::vector<int> idle;
    for (int i = 0; i < 31; ++i) {  // with the fixture's driver handle: 32
        idle.push_back(test_support::RawClient(server_->socket_path()));
        ASSERT_GE(idle.back(), 0);
    }
    // Each accepted before the next attach: a request on the last answers.
    TVK_OK(TVK_GetConfiguration(h_, &cfg_));
    EXPECT_EQ(TVK_CircBufAttach(2), 0);
    EXPECT_THAT(LastError(), HasSubstr("refused the connection: it has too many clients (32"));
    close(idle.back());
    idle.pop_back();
    int32_t h2 = 0;
    // Up to twenty attempts with 50 ms between them, since the server may not have seen the close
    // when the first attach arrives.
    for (int i = 0; i < 20 && h2 <= 0; ++i) {  // the server notices the close
        h2 = TVK_CircBufAttach(2);
        if (h2 <= 0) usleep(50000);
    }
    EXPECT_GT(h2, 0) << LastError();
    if (h2 > 0) TVK_CircBufDetach(h2);
    for (int fd : idle) close(fd);
}

// --- Server life ---------------------------------------------------------------------

TEST_F(Attached, CallsFailWithATextWhenTheServerStopsOrDies) {
    Attach(3, kAlvoCrate);
    // A stopped server: the call gives up after its reply timeout.
    kill(server_->pid(), SIGSTOP);
    double t0 = NowSeconds();
    EXPECT_LT(TVK_GetConfiguration(h_, &cfg_), 0);
    EXPECT_LT(NowSeconds() - t0, 3.0);
    EXPECT_EQ(LastError(), "data server for unit 3 did not answer within 2 s");
    kill(server_->pid(), SIGCONT);
    TVK_OK(TVK_GetConfiguration(h_, &cfg_));  // the late reply is skipped

    kill(server_->pid(), SIGKILL);
    // Reaps the server and replaces its entry by -1, so pid() no longer names a process
    // afterwards. It must not go to kill(), where -1 addresses every process the user may signal.
    server_->Wait(server_->pid(), 2000);
    t0 = NowSeconds();
    EXPECT_LT(TVK_Start(h_), 0);
    // A dead server closes its end of the connection, so the failure comes at once and not after
    // the reply timeout.
    EXPECT_LT(NowSeconds() - t0, 1.0);
    EXPECT_THAT(LastError(), HasSubstr("data server for unit 3"));
    EXPECT_LT(TVK_Stop(h_, 0), 0);
    // The first call after the death may notice it in more than one way, so its text is checked
    // loosely; from then on the handle reports the lost connection.
    EXPECT_EQ(LastError(), "the connection to the data server for unit 3 was lost");
}

TEST(ServerLife, OneServerPerUnitAndACleanEnd) {
    ServerProcess server(2, kAlvoCrate);
    const pid_t first = server.Start();
    const pid_t second = server.Start({"-u2"}, false);
    EXPECT_EQ(server.Wait(second, 1000), 1);
    EXPECT_THAT(server.Stderr(1), HasSubstr("a data server for unit 2 is already running"));
    // The refused second server must leave the socket of the first in place.
    EXPECT_TRUE(std::filesystem::exists(server.socket_path()));
    EXPECT_EQ(SegmentsHeldBy(first), 1);
    kill(first, SIGTERM);
    EXPECT_EQ(server.Wait(first, 2000), 0);
    EXPECT_FALSE(std::filesystem::exists(server.socket_path()));
    EXPECT_THAT(server.Stderr(0), HasSubstr("unit 2 ready: crate T-ALVO (ferrun-u2.json)"));
    // The unit is free again.
    const pid_t third = server.Start();
    // Still running after 300 ms, so it was not refused; the first server left nothing behind that
    // blocks the unit.
    EXPECT_EQ(server.Wait(third, 300), -1);
    kill(third, SIGINT);
    EXPECT_EQ(server.Wait(third, 2000), 0);
}

// A server killed outright, with a client mapped to its segment and without,
// leaves no named segment behind: the memory lives exactly as long as the
// last process that holds it.
TEST(ServerLife, AKilledServerLeavesNoSegmentBehind) {
    // Compared as a whole set, so entries that other programs had before the test do not matter.
    const auto before = OstrelShmEntries();
    for (const bool with_client : {false, true}) {
        SCOPED_TRACE(with_client ? "a client attached" : "no client");
        ServerProcess server(3, kAlvoCrate);
        const pid_t pid = server.Start();
        EXPECT_EQ(SegmentsHeldBy(pid), 1);
        EXPECT_EQ(OstrelShmEntries(), before);
        int32_t h = 0;
        if (with_client) {
            h = TVK_CircBufAttach(3);
            ASSERT_GT(h, 0) << LastError();
            EXPECT_EQ(SegmentMappingsOf(getpid(), 3), 1);
        }
        kill(pid, SIGKILL);
        // The -2 confirms the end by signal. Wait also reaps the process, so its descriptors and
        // mappings are gone before the folder is looked at again.
        EXPECT_EQ(server.Wait(pid, 2000), -2);
        EXPECT_EQ(OstrelShmEntries(), before);
        if (with_client) {
            TVK_CircBufDetach(h);
            // The client held the last mapping; detaching must remove it, and with it the memory.
            EXPECT_EQ(SegmentMappingsOf(getpid(), 3), 0);
        }
    }
}

// The pid of a process that has ended and been reaped.
pid_t GonePid() {
    const pid_t pid = fork();
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A stand-in for the program that starts a server: a child that waits until
// it is killed. Ended (killed and reaped) at destruction.
class OwnerProcess {
  public:
    OwnerProcess() {
        pid_ = fork();
        if (pid_ == 0) {
            // The child must never return into the test code; pause() comes back after a handled
            // signal, hence the loop.
            for (;;) pause();
        }
    }
    ~OwnerProcess() { Kill(true); }
    // SIGKILL; reaped at once or left a zombie (the server must see both).
    void Kill(bool reap) {
        // Covers a failed fork and an owner already reaped. Without it kill() could receive -1,
        // which addresses every process the user may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Without reaping, pid_ is kept, so the destructor's second call collects the zombie.
        if (reap) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// A server started with --owner ends, as on SIGTERM (exit 0, socket gone),
// once its owner is gone, reaped or not, and no client is attached; while a
// client is attached it goes on, and ends when the client lets go.
TEST(ServerLife, AServerWhoseOwnerIsGoneEndsOnceNoClientIsAttached) {
    for (const bool reaped : {true, false}) {
        SCOPED_TRACE(reaped ? "owner reaped" : "owner a zombie");
        OwnerProcess owner;
        const pid_t owner_pid = owner.pid();
        ASSERT_GT(owner_pid, 0);
        ServerProcess server(1, kAlvoCrate);
        const pid_t pid = server.Start({"-u1", "--owner=" + std::to_string(owner_pid)});
        ASSERT_TRUE(std::filesystem::exists(server.socket_path()));
        // Without a client but with a living owner the server must stay, so the end seen below is
        // due to the owner's death.
        EXPECT_EQ(server.Wait(pid, 400), -1) << "its owner lives";
        owner.Kill(reaped);
        EXPECT_EQ(server.Wait(pid, 3000), 0);
        EXPECT_FALSE(std::filesystem::exists(server.socket_path()));
        EXPECT_THAT(server.Stderr(),
                    HasSubstr("unit 1: the program that started it (pid " +
                              std::to_string(owner_pid) + ") is gone and no client is attached"));
    }

    OwnerProcess owner;
    ServerProcess server(1, kAlvoCrate);
    const pid_t pid = server.Start({"-u1", "--owner=" + std::to_string(owner.pid())});
    const int32_t h = TVK_CircBufAttach(1);
    ASSERT_GT(h, 0) << LastError();
    owner.Kill(true);
    // The owner is gone and reaped, yet the attached client keeps the server alive and, as the
    // next call shows, answered.
    EXPECT_EQ(server.Wait(pid, 600), -1) << "a client is attached";
    TVK_Configuration cfg{};
    TVK_OK(TVK_GetConfiguration(h, &cfg));
    TVK_CircBufDetach(h);
    EXPECT_EQ(server.Wait(pid, 3000), 0);
    EXPECT_FALSE(std::filesystem::exists(server.socket_path()));

    // An owner gone before the server starts: it ends at once.
    const pid_t late = server.Start({"-u1", "--owner=" + std::to_string(GonePid())});
    EXPECT_EQ(server.Wait(late, 3000), 0);
}

TEST(ServerLife, BadArgumentsAndDescriptionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* crate;
        int code;
        const char* text;
    };
    // Exit code 2 stands for a refused command line, 1 for a crate description that does not pass.
    // The last case also pins that the text names the file and the path to the faulty value.
    const Case cases[] = {
        {{"-x"}, "", 2, "usage: ferrun_ds"},
        {{"-u4"}, "", 2, "unknown argument \"-u4\""},
        {{"-p3", "-u"}, "", 2, "unknown argument \"-u\""},
        {{"-u0", "--owner=0"}, "", 2, "unknown argument \"--owner=0\""},
        {{"-u0", "--owner=12x"}, "", 2, "unknown argument \"--owner=12x\""},
        {{"-u0", "--owner="}, "", 2, "  --owner=PID"},
        {{"-u0"},
         R"({"modules": [{"slot": 0, "kind": "Alvo", "channels": [{"channel": 40}]}]})",
         1,
         "ferrun-u0.json: modules[0].channels[0].channel: 40 is out of range (0..31)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new folder for each case; an empty crate text writes no description file.
        ServerProcess server(0, c.crate);
        const pid_t pid = server.Start(c.args, false);
        EXPECT_EQ(server.Wait(pid, 2000), c.code);
        EXPECT_THAT(server.Stderr(), HasSubstr(c.text));
    }
}

// --- Bridge module through the driver ------------------------------------------------

TEST_F(Attached, IlvaTableBalanceAndRawReads) {
    Attach(1, R"({"modules": [{"slot": 6, "kind": "Ilva", "channels": [
        {"channel": 0, "source": "bridge", "mv_per_v": 0.8},
        {"channel": 1, "source": "bridge", "mv_per_v": -0.2}]}]})");
    // An item is a code times 16 plus the channel: 16 is code 1 on channel 0, 33 is code 2 on
    // channel 1.
    const uint16_t items[2] = {1 * 16 + 0, 2 * 16 + 1};
    TVK_CalRecord recs[16];
    // Fills the records with a marker, so that a write beyond the two requested ones shows in
    // recs[2].
    std::memset(recs, 0xEE, sizeof recs);
    TVK_OK(TVK_Ilva_SetTable(h_, 6, items, 2, recs));
    EXPECT_EQ(recs[2].unit_code, 0xEE);  // only n records are written
    int16_t raw = 0;
    TVK_OK(TVK_Ilva_GetAdc(h_, 6, 0, &raw));
    // The raw code is returned signed but converts as unsigned: -1 stands for 65535. The expected
    // value is 0.8 mV/V * 5 V = 4 mV.
    EXPECT_NEAR(Convert(recs[0], static_cast<uint16_t>(raw)), 4.0, 0.01);  // 0.8 mV/V x 5 V
    uint16_t status = 0xFFFF;
    TVK_OK(TVK_Ilva_AutoBalance(h_, 6, items, 2, recs, &status));
    EXPECT_EQ(status, 0u);
    // The same raw code as before, not read again: balancing works through the records, whose new
    // offset turns the former 4 mV into 0.
    EXPECT_NEAR(Convert(recs[0], static_cast<uint16_t>(raw)), 0.0, 0.01);
    EXPECT_LT(TVK_Ilva_GetAdc(h_, 6, 16, &raw), 0);
    EXPECT_EQ(LastError(), "Ilva channel 16 is out of range (0..15)");
}

}  // namespace
}  // namespace ostrel::testing
