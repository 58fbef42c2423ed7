// WAV files: opening one with the exact log lines, playback's DAC rate and
// buffer, reading frames at the end of the file with cycling off and on,
// sample data that are empty (or shorter than one frame) while cycling is
// on, and a file that cannot be read during a run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output/generator.h"
#include "output/panel_model.h"
#include "tests/output/output_fixture.h"
#include "tests/support/wav_file.h"

namespace ostrel::output_test {
namespace {

using test_support::WavSpec;
using test_support::WriteWav;

// Frames 0..n-1 of `channels` channels; sample (f, k) = 100 * f + k.
std::vector<std::int16_t> Counting(int frames, int channels) {
    std::vector<std::int16_t> s;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < channels; ++k) s.push_back(static_cast<std::int16_t>(100 * f + k));
    return s;
}

class WavPlayback : public OutputFixture {
  protected:
    // Writes a file and opens it as the file to play.
    void Open(const WavSpec& spec, const std::vector<std::int16_t>& samples,
              const std::string& name = "play.wav") {
        ASSERT_TRUE(WriteWav(Path(name), spec, samples));
        ASSERT_TRUE(OpenWavFile(Path(name)));
        log_.clear();
    }
    // The start of a run with the file open, then running.
    void Start() {
        StartOutput();
        TheRun().run_state.store(kRunRunning);
    }
    // Puts the open file back at its data's first sample (after a test
    // read from it).
    bool SeekBack() {
        return ::lseek(TheOutput().wav_file, TheOutput().wav_data_offset, SEEK_SET) ==
               TheOutput().wav_data_offset;
    }
    // Lets the module leave one more half and ticks the output timer.
    void NextHalf() {
        ++seg_.block;
        OutputTimer(0, 5, 15, nullptr, 0, 0);
    }
};

TEST_F(WavPlayback, OpeningLogsTheExactLines) {
    const std::string good = Path("good.wav");
    ASSERT_TRUE(WriteWav(good, WavSpec{}, {111, -222, 333, -444}));
    EXPECT_TRUE(OpenWavFile(good));
    EXPECT_TRUE(WavFileOpen());
    EXPECT_EQ(TheOutput().wav_channels, 2);
    EXPECT_EQ(TheOutput().wav_rate, 48000);
    EXPECT_EQ(TheOutput().wav_name, good);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "File " + good + ": channels: 2, rate: 48000 Hz");
    // Positioned at byte 44, the first sample.
    std::int16_t first = 0;
    ASSERT_EQ(::read(TheOutput().wav_file, &first, 2), 2);
    EXPECT_EQ(first, 111);

    CloseWavFile();
    EXPECT_FALSE(WavFileOpen());
    EXPECT_EQ(log_.back(), "File " + good + " closed");

    WavSpec eight_bit;
    eight_bit.bits = 8;
    const std::string bad = Path("bad.wav");
    ASSERT_TRUE(WriteWav(bad, eight_bit, {1, 2}));
    EXPECT_FALSE(OpenWavFile(bad));
    EXPECT_EQ(log_.back(), bad + ": unsupported wav format: 8-bit samples; 16-bit PCM is played");
    EXPECT_EQ(TheOutput().wav_file, -1);

    WavSpec no_channels;
    no_channels.channels = 0;
    ASSERT_TRUE(WriteWav(bad, no_channels, {1, 2}));
    EXPECT_FALSE(OpenWavFile(bad));
    EXPECT_EQ(log_.back(), bad + ": unsupported wav format: 0 channels; 16-bit PCM is played");

    ASSERT_TRUE(WriteWav(bad, WavSpec{}, {}));
    ASSERT_EQ(::truncate(bad.c_str(), 30), 0);  // a short file
    EXPECT_FALSE(OpenWavFile(bad));
    EXPECT_EQ(log_.back(), bad + ": unsupported wav format: format chunk cut short by the end of the file; 16-bit PCM is played");

    const std::string missing = Path("missing.wav");
    EXPECT_FALSE(OpenWavFile(missing));
    EXPECT_EQ(log_.back(), "Cannot open " + missing);
    EXPECT_EQ(TheOutput().wav_name, missing);
    EXPECT_FALSE(WavFileOpen());
}

TEST_F(WavPlayback, PlaysExactlyTheDataChunkAndRewindsToItsStart) {
    // LIST and fact before the data, a chunk after it: 20 frames play, the
    // chunks around them never do, and cycling starts again at frame 0.
    using namespace test_support;
    const Bytes file =
        RiffFile({{"fmt ", FmtPayload(1, 2, 48000, 16)}, {"LIST", Bytes(9, 0x7F)},
                  {"fact", Bytes{20, 0, 0, 0}}, {"data", SampleBytes(Counting(20, 2))},
                  {"junk", SampleBytes(std::vector<std::int16_t>(64, 30000))}});
    ASSERT_TRUE(WriteBytes(Path("chunks.wav"), file));
    ASSERT_TRUE(OpenWavFile(Path("chunks.wav")));
    EXPECT_EQ(log_.back(), "File " + Path("chunks.wav") + ": channels: 2, rate: 48000 Hz");
    std::int16_t first = -1;
    ASSERT_EQ(::read(TheOutput().wav_file, &first, 2), 2);
    EXPECT_EQ(first, 0) << "the file is left at the first sample";
    ASSERT_TRUE(SeekBack());

    Start();
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        EXPECT_EQ(Code(0, f, 0), 100 * f + 32768) << f;
        EXPECT_EQ(Code(0, f, 1), 100 * f + 1 + 32768) << f;
        // Half 1: frames 16..19, then the idle code (not the trailing chunk).
        EXPECT_EQ(Code(1, f, 0), f < 4 ? 100 * (16 + f) + 32768 : 32767) << f;
    }
    EXPECT_EQ(TheOutput().wav_end_count.load(), 1);

    // With cycling on, the next half starts again at the data's frame 0.
    SetWavCycle(1);
    NextHalf();
    for (std::uint32_t f = 0; f < kFrames; ++f) EXPECT_EQ(Code(0, f, 0), 100 * f + 32768) << f;
    NextHalf();
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const std::uint32_t frame = f < 4 ? 16 + f : f - 4;
        EXPECT_EQ(Code(1, f, 0), 100 * frame + 32768) << f;
    }
}

TEST_F(WavPlayback, StartChoosesTheRateAndHoldsOneHalfOfFrames) {
    // Total acquisition rate 50 kHz; a 2-channel file at 1000 Hz: the DAC
    // runs at 8000 Hz, 1000 frames a second.
    Channel(0, 0).flags = kFlagOn;
    Channel(0, 0).rate = 50000;
    WavSpec spec;
    spec.rate = 1000;
    Open(spec, Counting(40, 2));
    Start();
    EXPECT_EQ(DacRequests(), (std::vector<double>{8000, 8000}));
    EXPECT_DOUBLE_EQ(Channel(kSlot, 8).rate, 1000.0);
    EXPECT_EQ(TheOutput().wav_buffer.size(), kFrames * 2);
    EXPECT_EQ(TheOutput().output_timer, 5);
    // Channels 2..7 have no file channel: 32767.
    for (int k = 2; k < 8; ++k) EXPECT_EQ(Code(1, 3, k), 32767);
    EXPECT_EQ(Code(1, 3, 0), 100 * (kFrames + 3) + 32768);

    // A file rate above the acquisition's total: the total wins.
    ReleaseWavBuffer();
    EXPECT_TRUE(TheOutput().wav_buffer.empty());
    tvk_standin::calls.clear();
    TheOutput().wav_rate = 48000;
    StartFileOutput();
    EXPECT_EQ(DacRequests(), (std::vector<double>{50000, 50000}));
}

TEST_F(WavPlayback, EndOfFileWithCyclingOff) {
    Open(WavSpec{}, Counting(20, 2));  // 20 frames: the second half gets 4
    Start();
    EXPECT_EQ(TheOutput().wav_end_count.load(), 1);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const std::uint16_t want = f < 4 ? static_cast<std::uint16_t>(100 * (16 + f) + 32768)
                                         : 32767;  // idle code, not 32768
        EXPECT_EQ(Code(1, f, 0), want) << f;
    }
    NextHalf();  // end 2: all idle
    NextHalf();  // end 3
    NextHalf();  // end 4
    EXPECT_EQ(TheOutput().wav_end_count.load(), 4);
    // After the fourth end no half is written any more.
    seg_.out[0] = 1234;
    seg_.out[kLength / 2] = 1234;
    NextHalf();
    NextHalf();
    EXPECT_EQ(seg_.out[0], 1234);
    EXPECT_EQ(seg_.out[kLength / 2], 1234);

    // Cycling switched on: the finished file plays again from its start.
    SetWavCycle(1);
    EXPECT_EQ(TheOutput().wav_end_count.load(), 0);
    NextHalf();
    EXPECT_EQ(Code(1, 0, 0), 32768);
    EXPECT_EQ(Code(1, 5, 0), 100 * 5 + 32768);
}

TEST_F(WavPlayback, CyclingRewindsAndContinuesInTheSameHalf) {
    Open(WavSpec{}, Counting(20, 2));
    SetWavCycle(1);
    Start();
    // Half 1: frames 16..19, then 0..11 after the rewind.
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        const std::uint32_t frame = f < 4 ? 16 + f : f - 4;
        EXPECT_EQ(Code(1, f, 0), 100 * frame + 32768) << f;
    }
    EXPECT_EQ(TheOutput().wav_end_count.load(), 0);
}

TEST_F(WavPlayback, PartialFrameAtTheEndIsDropped) {
    std::vector<std::int16_t> s = Counting(5, 2);
    s.push_back(777);  // half a frame
    Open(WavSpec{}, s);
    Start();
    EXPECT_EQ(Code(0, 4, 0), 400 + 32768);
    EXPECT_EQ(Code(0, 5, 0), 32767);
    EXPECT_EQ(Code(0, 5, 1), 32767);
}

TEST_F(WavPlayback, EmptySampleDataWithCyclingOnPlaysTheIdleCode) {
    // No sample at all, and less than one frame: cycling cannot loop
    // without end; each half plays the idle code and the end counts.
    const std::vector<std::vector<std::int16_t>> contents = {{}, {5}};
    for (const auto& samples : contents) {
        SCOPED_TRACE(samples.size());
        Open(WavSpec{}, samples, "empty" + std::to_string(samples.size()) + ".wav");
        SetWavCycle(1);
        Start();
        EXPECT_GE(TheOutput().wav_end_count.load(), 1);
        for (int h = 0; h < 2; ++h)
            for (std::uint32_t f = 0; f < kFrames; ++f) ASSERT_EQ(Code(h, f, 0), 32767);
        NextHalf();
        NextHalf();
        EXPECT_EQ(Code(0, 0, 0), 32767);
        TheRun().run_state.store(kRunIdle);
        DiscardOutputTimer();
        ReleaseWavBuffer();
        CloseWavFile();
    }
}

TEST_F(WavPlayback, UnreadableFileEndsPlaybackWithOneLogLine) {
    Open(WavSpec{}, Counting(200, 2));
    Start();
    EXPECT_EQ(Code(1, 0, 0), 100 * 16 + 32768);
    // The file's descriptor now refers to something that cannot be read
    // (as after an I/O error).
    const int write_only = ::open(Path("sink").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(write_only, 0);
    ASSERT_EQ(::dup2(write_only, TheOutput().wav_file), TheOutput().wav_file);
    ::close(write_only);

    NextHalf();
    NextHalf();
    NextHalf();
    for (int h = 0; h < 2; ++h)
        for (std::uint32_t f = 0; f < kFrames; ++f) ASSERT_EQ(Code(h, f, 0), 32767) << h << f;
    EXPECT_TRUE(TheOutput().wav_failed.load());
    EXPECT_TRUE(log_.empty()) << "the output thread does not write the log box";
    TheRun().run_state.store(kRunIdle);
    DiscardOutputTimer();  // the UI thread logs what the output thread left
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "ERROR: cannot read " + Path("play.wav") +
                           ": Bad file descriptor; playback ended.");
}

}  // namespace
}  // namespace ostrel::output_test
