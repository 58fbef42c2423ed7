// What the output panel shows for a channel (title, sample rate during a
// run, the values, the dimming with a WAV file open and during a run, the
// external-start switch) and what its setters change: the channel record
// of the output module and the settings the output thread reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "output/panel_model.h"
#include "config/module_programming.h"
#include "tests/output/output_fixture.h"
#include "tests/support/wav_file.h"

namespace ostrel::output_test {
namespace {

using PanelModel = OutputFixture;

// The run state is left as the fixture reset it, so this covers the idle fill: values come
// straight from the channel's record and the sample-rate text stays empty.
TEST_F(PanelModel, FillWithoutFileWhileIdle) {
    ChannelRecord& r = Channel(kSlot, 3);
    r.flags = WithOutMode(kFlagOutOn, 1);
    r.rate = 37.0;
    r.phys_coef[0] = 3.0;
    r.phys_coef[1] = -45.0;
    // Record 8 holds the rate each DAC channel plays at. Setting it here shows that the empty
    // sample_rate below comes from being idle and not from a missing rate.
    Channel(kSlot, 8).rate = 125000.0;
    TheOutput().wav_cycle.store(1);
    const OutputPanelFill f = OutputPanelFor(kSlot, 3);
    EXPECT_EQ(f.title, "wave:  DAC channel 3");
    EXPECT_EQ(f.sample_rate, "");
    EXPECT_EQ(f.waveform, 1);
    EXPECT_EQ(f.frequency, 37.0);
    EXPECT_EQ(f.amplitude, 3.0);
    EXPECT_EQ(f.phase, -45.0);
    EXPECT_FALSE(f.wave_dimmed);
    EXPECT_EQ(f.cycle, 1);
    EXPECT_EQ(f.ext_start, 0);
    EXPECT_EQ(f.file_label, "Play file");
    EXPECT_FALSE(f.run_dimmed);
}

TEST_F(PanelModel, FillDuringARunAndWithAFileOpen) {
    Channel(kSlot, 8).rate = 1250.0;
    Channel(kSlot, 5).flags = WithOutMode(kFlagOutOn, 3);  // -1: shown as a sine
    TheRun().run_state.store(kRunRunning);
    TheRun().ext_start_all = 1;
    OutputPanelFill f = OutputPanelFor(kSlot, 5);
    // The rate is right-aligned: 1250.00 has three spaces before it, where 12500.00 in the panel
    // test has two. A change of the format's width breaks both strings.
    EXPECT_EQ(f.sample_rate, "Sample rate   1250.00 Hz");
    EXPECT_EQ(f.waveform, 0);
    EXPECT_EQ(f.ext_start, 1) << "every module waits for the external start";
    EXPECT_TRUE(f.run_dimmed);

    TheRun().ext_start_all = 0;
    EXPECT_EQ(OutputPanelFor(kSlot, 5).ext_start, 0);
    // The flag goes on channel 0 while the panel is asked for channel 5: the external start
    // belongs to the whole module and is kept in its first record.
    Channel(kSlot, 0).flags |= kFlagExtStart;
    EXPECT_EQ(OutputPanelFor(kSlot, 5).ext_start, 1);
    TheRun().run_state.store(kRunIdle);
    TheRun().ext_start_all = 1;  // left over: not shown while idle
    Channel(kSlot, 0).flags &= ~kFlagExtStart;
    EXPECT_EQ(OutputPanelFor(kSlot, 5).ext_start, 0);

    ASSERT_TRUE(test_support::WriteWav(Path("a.wav"), {}, {1, 2}));
    ASSERT_TRUE(OpenWavFile(Path("a.wav")));
    f = OutputPanelFor(kSlot, 5);
    EXPECT_EQ(f.title, " DAC channel 5");
    EXPECT_EQ(f.file_info, "a.wav: 48000 Hz");
    EXPECT_EQ(f.file_label, "Close file");
    EXPECT_TRUE(f.wave_dimmed);
    // During a run whose DAC cannot hold 48 kHz the file is resampled.
    TheRun().run_state.store(kRunRunning);
    // Set by hand, since no output is started here. It has to be cleared again before the later
    // fills, which expect plain text.
    TheOutput().run.resampling = true;
    EXPECT_EQ(OutputPanelFor(kSlot, 5).file_info, "a.wav: 48000 Hz, resampled");
    TheOutput().run.resampling = false;
    TheRun().run_state.store(kRunIdle);
    CloseWavFile();
    EXPECT_EQ(OutputPanelFor(kSlot, 5).file_info, "");
}

TEST_F(PanelModel, AnAmplitudeBeyondTheRangeIsLoggedOnce) {
    // Offset 32768, 3276.8 codes a volt: +-10 V.
    TheOutput().output_channel = 1;
    // The steps build on each other, as the amplitude is not reset between them. The limit is
    // (65536 - 32768) / 3276.8 = 10 V and counts as inside the range. 12.0 is logged once and not
    // when set again, yet 10.01 is logged after it: a new value is compared with the stored one,
    // not with whether that was already out of range.
    struct Step {
        double amplitude;
        bool logged;
    } const steps[] = {{3.0, false}, {10.0, false}, {-10.0, false}, {12.0, true},
                       {12.0, false} /* the same value again */, {10.01, true}, {5.0, false}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.amplitude);
        log_.clear();
        SetOutputAmplitude(st.amplitude);
        // A value beyond the range is still stored as given; the message tells that the wave is
        // clipped.
        EXPECT_EQ(Channel(kSlot, 1).phys_coef[0], st.amplitude);
        // Fatal on purpose: log_[0] is read below and must exist.
        ASSERT_EQ(log_.size(), st.logged ? 1u : 0u);
        if (st.logged) {
            char want[160];
            std::snprintf(want, sizeof want,
                          "Output channel 1: an amplitude of %g V is beyond the output's range "
                          "of +-10.00 V; the wave is clipped there.",
                          st.amplitude);
            EXPECT_EQ(log_[0], want);
        }
    }
}

TEST_F(PanelModel, SettersWriteTheOutputChannelAndPublishIt) {
    TheOutput().output_channel = 2;
    // Publishes the fixture's values first, so that the 100.0 expected for channel 3 does not
    // depend on whether a setter publishes one channel or all of them.
    PublishOutputSettings();
    SetOutputFrequency(37.0);
    SetOutputAmplitude(3.0);
    SetOutputPhase(90.0);
    SetOutputWaveform(5);  // AND 3: square
    // A reference to the live record, so the checks after the later setters see their effect; s
    // below is a copy from one moment.
    const ChannelRecord& r = Channel(kSlot, 2);
    EXPECT_EQ(r.rate, 37.0);
    EXPECT_EQ(r.phys_coef[0], 3.0);
    EXPECT_EQ(r.phys_coef[1], 90.0);
    EXPECT_EQ(OutMode(r.flags), 1);
    EXPECT_TRUE(r.flags & kFlagOutOn);
    const OutputSettings s = PublishedOutputSettings();
    EXPECT_EQ(s[2].rate, 37.0);
    EXPECT_EQ(s[2].amplitude, 3.0);
    EXPECT_EQ(s[2].phase, 90.0);
    EXPECT_EQ(s[2].mode, 1);
    EXPECT_EQ(s[3].rate, 100.0) << "other channels as they were";

    // The mode is a signed two-bit field: 0 and 1 read back as they are, 2 as -2 and 3 as -1.
    SetOutputWaveform(2);  // -2: a sine
    EXPECT_EQ(OutMode(r.flags), -2);
    SetOutputExtStart(7);
    EXPECT_TRUE(Channel(kSlot, 0).flags & kFlagExtStart);
    SetOutputExtStart(0);
    EXPECT_FALSE(Channel(kSlot, 0).flags & kFlagExtStart);

    TheOutput().wav_end_count.store(4);
    // Turning the cycle off keeps the count of file ends; turning it on starts the count again
    // from 0.
    SetWavCycle(0);
    EXPECT_EQ(TheOutput().wav_end_count.load(), 4);
    SetWavCycle(1);
    EXPECT_EQ(TheOutput().wav_cycle.load(), 1);
    EXPECT_EQ(TheOutput().wav_end_count.load(), 0);

    // Without an output module nothing is written.
    TheProgramming().output_module_slot.store(-1);
    SetOutputFrequency(1.0);
    EXPECT_EQ(r.rate, 37.0);
}

TEST_F(PanelModel, FileButton) {
    int dialogs = 0;
    const auto cancel = [&]() -> std::optional<std::string> {
        ++dialogs;
        return std::nullopt;
    };
    // The result tells the caller whether to close the panel: false leaves it open.
    EXPECT_FALSE(OutputFileButton(cancel)) << "cancel keeps the panel";
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(log_.empty());

    ASSERT_TRUE(test_support::WriteWav(Path("b.wav"), {}, {1, 2}));
    const auto choose = [&]() -> std::optional<std::string> {
        ++dialogs;
        return Path("b.wav");
    };
    EXPECT_TRUE(OutputFileButton(choose));
    EXPECT_TRUE(WavFileOpen());
    EXPECT_EQ(dialogs, 2);

    // While output runs the press changes nothing.
    TheRun().run_state.store(kRunRunning);
    // The dialog count is not checked here, but the total of 2 further down also proves that this
    // press asked for no file.
    EXPECT_FALSE(OutputFileButton(choose));
    EXPECT_TRUE(WavFileOpen());
    TheRun().run_state.store(kRunIdle);

    // With a file open: closed, without the dialog.
    EXPECT_TRUE(OutputFileButton(choose));
    EXPECT_FALSE(WavFileOpen());
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(log_.back(), "File " + Path("b.wav") + " closed");

    // A path that cannot be opened returns true, as a successful open does; the log line tells the
    // two apart.
    EXPECT_TRUE(OutputFileButton([&]() -> std::optional<std::string> { return Path("no.wav"); }));
    EXPECT_EQ(log_.back(), "Cannot open " + Path("no.wav"));
}

}  // namespace
}  // namespace ostrel::output_test
