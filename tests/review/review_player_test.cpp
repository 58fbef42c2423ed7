// A recording played into a stream sink as the stream decoding hands the
// crate's samples over: pass by pass, in file order, each sample with its
// raw (joined) value and its number, only the channels the sink takes; and
// the file's channels set up for the scope from their descriptors.
#include "review/review_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "acq/recording_file.h"
#include "tests/support/fake_scope.h"
#include "tests/support/noting_sink.h"
#include "tests/support/test_recording.h"

namespace ostrel {
namespace {

class ReviewPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = (std::filesystem::temp_directory_path() / "ostrel_playerXXXXXX").string();
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        path_ = test_support::WriteTestRecording(dir_);
        ASSERT_FALSE(path_.empty());
        std::string error;
        doc_ = ReviewDocument::Open(path_, &error);
        ASSERT_NE(doc_, nullptr) << error;
    }
    void TearDown() override {
        doc_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_, path_;
    std::unique_ptr<ReviewDocument> doc_;
};

TEST_F(ReviewPlayerTest, PlaysTheStretchPassByPassAsTheFileHoldsIt) {
    ConfigState cfg{};
    test_support::NotingSink sink;
    sink.Take(SinkTake::kSamples);
    sink.take[1 * 32 + 5] = SinkTake::kNone;  // not this one
    // What the whole stretch holds, in file order.
    std::vector<test_support::Noted> want;
    ASSERT_EQ(doc_->PlaySamples(0.25, 1.25,
                                [&](const PlayedSample& s) {
                                    if (s.logical != 1 * 32 + 5)
                                        want.push_back({static_cast<unsigned>(s.logical), s.raw,
                                                        static_cast<double>(s.index)});
                                    return true;
                                }),
              "");
    ReviewPlayer player(*doc_, cfg, sink);
    player.Start(0.25, 1.25);
    std::string error;
    int passes = 0;
    while (player.Advance(0.1, &error)) ++passes;
    EXPECT_EQ(error, "");
    EXPECT_EQ(passes, 10);
    EXPECT_EQ(sink.begun, 10);
    EXPECT_EQ(sink.ended, 10);
    EXPECT_TRUE(player.done());
    EXPECT_EQ(sink.samples, want);
    // From first principles: m1c0's samples 250 … 1249, the pair's 25 … 124
    // with its two words joined (high part (n << 2) << 16 … as the decoder
    // joins them: PairHigh), each under its logical channel.
    std::vector<double> sine, pair;
    for (const auto& n : sink.samples) (n.tag == 32 ? sine : pair).push_back(n.t);
    ASSERT_EQ(sine.size(), 1000u);
    EXPECT_EQ(sine.front(), 250.0);
    EXPECT_EQ(sine.back(), 1249.0);
    ASSERT_EQ(pair.size(), 100u);
    EXPECT_EQ(pair.front(), 25.0);
    for (const auto& n : sink.samples)
        if (n.tag == 2 * 32 + 4) {
            const int k = static_cast<int>(n.t);
            EXPECT_EQ(n.value, PairHigh(k * 10, 2) + ((k * 10) & 3)) << k;
        }
    EXPECT_FALSE(player.Advance(0.1, &error));  // played: nothing more
    EXPECT_EQ(sink.begun, 10);
}

TEST_F(ReviewPlayerTest, TheFilesChannelsGoOnTheScopeWithTheirRecordedScaling) {
    ConfigState cfg{};
    cfg.table[7][3].flags = kFlagOn;  // a record of the file's: cleared
    ReviewChannelTable(*doc_, cfg);
    EXPECT_EQ(cfg.table[7][3].flags, 0);
    EXPECT_TRUE(cfg.table[1][0].flags & kFlagOn);
    EXPECT_EQ(cfg.table[1][0].rate, 1000.0);
    EXPECT_EQ(cfg.table[2][4].rate, 100.0);

    test_support::FakeScope port;
    // Channels 0 and 2 of the document (m1c0, m2c4), in that order.
    EXPECT_EQ(ReviewScopeAttach(*doc_, {0, 2}, cfg, port), 2);
    EXPECT_EQ(port.calls, (std::vector<test_support::ScopeCall>{
                              {0, 1, 1, 0}, {1, 1, 2, 4}, {2, 0, 0, 0}, {3, 0, 0, 0}}));
    EXPECT_EQ(cfg.table[1][0].scope_slot, 1);
    EXPECT_EQ(cfg.table[2][4].scope_slot, 2);
    EXPECT_EQ(cfg.table[1][5].scope_slot, 0);
    const ScopeAttachment& a = port.attached[0];
    EXPECT_EQ(a.rate, 1000.0);
    EXPECT_EQ(a.span, 20.0);
    EXPECT_EQ(a.conv_offset, -10.0);
    EXPECT_EQ(a.conv_gain, 20.0 / 65536);
    // Attached again with others: the slots follow, the channel off the
    // scope leaves its slot.
    test_support::FakeScope again;
    EXPECT_EQ(ReviewScopeAttach(*doc_, {1}, cfg, again), 1);
    EXPECT_EQ(cfg.table[1][5].scope_slot, 1);
    EXPECT_EQ(cfg.table[1][0].scope_slot, 0);
    EXPECT_EQ(cfg.table[2][4].scope_slot, 0);
}

}  // namespace
}  // namespace ostrel
