// The analog output end to end: ostrel runs in process (OstrelMain) on the
// simulated default crate, whose Folt (slot 3) outputs 0 and 1 loop back to
// Alvo (slot 0) channels 4 and 5. From inside the event loop the test
// clicks the DAC cell of the channel table, sets the output through the
// output panel's controls as a user would, presses Go, records the Alvo
// channels, stops and quits; the recording is read back with ostrel-dump.
//   - a 37 Hz sine of 3 V comes back at 37 Hz within 1 % and 3 V within 2 %;
//   - a 37 Hz square wave of 3 V comes back with its levels at +-3 V within
//     2 % and its frequency within 1 %;
//   - a 2-channel WAV file made here plays its first channel on Alvo
//     channel 4 and its second on channel 5 (correlation above 0.99 after
//     the file is brought to the acquisition rate);
//   - 440 Hz tones in 48 kHz and 44.1 kHz files, which the DAC's rates
//     cannot play as they are, come back at 440 Hz within 0.05 % (the file
//     is resampled to the DAC's rate, and that is logged);
//   - stopping a run while the output plays (at 1 MHz, so that halves are
//     refilled every 131 ms): the output thread stops the crate within two
//     of its ticks, no half is written after the stop and the data server's
//     output block index stands still.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acq/panels/acq_panels.h"
#include "config/module_programming.h"
#include "acq/run_control.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "output/generator.h"
#include "platform/uirt/uirt.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "tests/app/in_process_app.h"
#include "tests/support/signal_measure.h"
#include "tests/support/step_script.h"
#include "tests/support/wav_file.h"
#include "tests/support/dump_run.h"
#include "tools/ostrel-dump/dump.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using test_support::Dump;
using test_support::Now;

namespace fs = std::filesystem;

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr int kAlvo = 0;
constexpr int kFolt = 3;

// Physical values and times of each recorded channel (module, channel).
struct Series {
    std::vector<double> t, x;
};
using Recording = std::map<std::pair<int, int>, Series>;

Recording ReadRecording(const fs::path& file) {
    int rc = -1;
    const std::string csv = Dump({"--csv", file.string()}, &rc);
    EXPECT_EQ(rc, 0);
    Recording rec;
    std::size_t pos = csv.find('\n') + 1;  // after the column names
    while (pos < csv.size()) {
        const std::size_t end = csv.find('\n', pos);
        const std::string line = csv.substr(pos, end - pos);
        pos = end == std::string::npos ? csv.size() : end + 1;
        double t = 0, x = 0;
        int m = -1, k = -1, raw = 0;
        if (std::sscanf(line.c_str(), "%lf,%d,%d,%d,%lf", &t, &m, &k, &raw, &x) != 5) {
            ADD_FAILURE() << line;
            break;
        }
        Series& s = rec[{m, k}];
        s.t.push_back(t);
        s.x.push_back(x);
    }
    return rec;
}

// A main-panel point inside the table cell of (module, channel).
uirt::Point CellPoint(int panel, int module, int channel) {
    const uirt::Rect g = uirt::CtrlGeometry(panel, ui::MAIN_TABLE);
    const uirt::Cell want{ChannelColumn(channel), ModuleRow(module)};
    for (int y = g.top; y < g.top + g.height; y += 3)
        for (int x = g.left; x < g.left + g.width; x += 3)
            if (uirt::CellFromPoint(panel, ui::MAIN_TABLE, {x, y}) == want) return {x + 2, y + 2};
    ADD_FAILURE() << "no cell for module " << module << " channel " << channel;
    return {};
}

// Settings a user would have saved: Alvo channels 0 up to the highest of
// `recorded` on at `rate` in the +-10 V range (the module scans its first n
// channels), the recorded ones marked; every module but the Alvo and the
// Folt sits out runs. With `alvo` false the Alvo sits out as well.
ConfigState PreparedSettings(const std::vector<int>& recorded, double rate, bool alvo = true) {
    ConfigState s{};
    FerrunClear(s);
    if (alvo) {
        const int last = recorded.empty() ? 0 : *std::max_element(recorded.begin(), recorded.end());
        for (int k = 0; k <= last; ++k) {
            ChannelRecord& r = s.table[kAlvo][k];
            r.flags |= kFlagOn;
            r.rate = rate;
            r.range = 0;
            r.conversion = 1;
        }
        for (int k : recorded) s.table[kAlvo][k].record = 1;
    }
    for (int m = 0; m < kModules; ++m)
        if (m != kFolt && (m != kAlvo || !alvo)) s.table[m][0].passive = 1;
    return s;
}

void SetRecordSwitch(int on) {
    const int p = g_app.main_panel;
    uirt::SetValue(p, ui::MAIN_RECORD, on);
    uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventValueChanged);
    uirt::CallCtrlCallback(p, ui::MAIN_RECORD, uirt::kEventCommit);
}

// A left click on the DAC cell: the output panel opens for the channel.
void ClickDacCell(int channel) {
    const int p = g_app.main_panel;
    const uirt::Point at = CellPoint(p, kFolt, channel);
    ASSERT_EQ(uirt::CallCtrlCallback(p, ui::MAIN_TABLE, uirt::kEventLeftClick, at.y, at.x),
              uirt::Status::kOk);
    ASSERT_TRUE(uirt::IsPanelVisible(g_app.output_panel));
    ASSERT_EQ(TheOutput().output_channel, channel);
}
// The user sets an output-panel control and commits it.
void SetOutput(int control, double value) {
    uirt::SetValue(g_app.output_panel, control, value);
    ASSERT_EQ(uirt::CallCtrlCallback(g_app.output_panel, control, uirt::kEventCommit),
              uirt::Status::kOk);
}


class OutputEndToEnd : public app_test::InProcessApp {
  protected:
    // The steps of one run, from inside the event loop: `setup` with the
    // main window up (the output panel is set here), Go, `running` once
    // after the settle time, the record switch on for `record_for` seconds
    // (none when 0), `before_stop`, Stop, `after_stop` (called on every
    // timer turn until it returns true), and the window closed.
    struct Script {
        std::function<void()> setup;
        double settle = 0.5;
        std::function<void()> running;
        double record_for = 0.0;
        std::function<void()> before_stop;
        std::function<bool()> after_stop;
    };

    void Run(const ConfigState& settings, const Script& script) {
        {
            static ConfigState prepared;
            prepared = settings;
            ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
        }
        const int& p = g_app.main_panel;  // as the application loads it
        test_support::TestSteps steps;
        steps
            .Do("set up",
                [&] {
                    ASSERT_NE(TheDriver().driver_handle, 0);
                    ASSERT_EQ(TheProgramming().output_module_slot.load(), kFolt);
                    if (script.setup) script.setup();
                })
            .Do("press Go",
                [&] {
                    EXPECT_EQ(uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit),
                              uirt::Status::kOk);
                    EXPECT_EQ(TheRun().run_state.load(), kRunRunning);
                    EXPECT_TRUE(OutputTimerExists());
                })
            .After("settle", script.settle,
                   [&] {
                       if (script.running) script.running();
                       if (script.record_for > 0) SetRecordSwitch(1);
                   })
            .After("record", script.record_for,
                   [&] {
                       if (script.record_for > 0) SetRecordSwitch(0);
                   })
            // Two main-timer ticks: the switch's off-request is served.
            .After("press Stop", 0.1,
                   [&] {
                       if (script.before_stop) script.before_stop();
                       EXPECT_EQ(uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit),
                                 uirt::Status::kOk);
                       EXPECT_EQ(uirt::GetLabel(p, ui::MAIN_GO), "Go");
                   })
            .Step("after the stop",
                  [&](const test_support::Tick&) {
                      return !script.after_stop || script.after_stop()
                                 ? test_support::Answer::kNext
                                 : test_support::Answer::kWait;
                  })
            .Finally("close", [] { Close(); });
        steps.Start();
        static char arg0[] = "ostrel";
        static char* argv[] = {arg0, nullptr};
        const int rc = OstrelMain(1, argv);
        EXPECT_EQ(rc, 0);
        ASSERT_TRUE(steps.finished()) << "the event loop ended early";
    }

    // The one recording the run left.
    fs::path TheRecording() const {
        std::vector<fs::path> bins;
        for (const auto& e : fs::directory_iterator(cwd_.path))
            if (e.path().extension() == ".bin") bins.push_back(e.path());
        EXPECT_EQ(bins.size(), 1u);
        return bins.empty() ? fs::path() : bins[0];
    }
};

// The waveform through the panel: 37 Hz, 3 V on Folt output 0.
void SetWave(int waveform) {
    ClickDacCell(0);
    SetOutput(ui::OUTPUT_WAVEFORM, waveform);
    SetOutput(ui::OUTPUT_FREQ, 37.0);
    SetOutput(ui::OUTPUT_AMPL, 3.0);
    SetOutput(ui::OUTPUT_PHASE, 0.0);
    uirt::CallCtrlCallback(g_app.output_panel, ui::OUTPUT_DONE, uirt::kEventCommit);
}

TEST_F(OutputEndToEnd, SineComesBackOnTheLoopedInput) {
    // Five Alvo channels at 20 kHz. The channels that are on in the default
    // crate's other modules count in the total rate too, so the DAC runs at
    // its 1 MHz top and the halves (131 ms) are refilled many times while
    // the recording goes on.
    Script s;
    s.setup = [] { SetWave(0); };
    s.record_for = 3.0;
    std::int32_t blocks = 0;
    s.before_stop = [&] { blocks = TheOutput().output_block.load(); };
    Run(PreparedSettings({4}, 20000.0), s);
    EXPECT_GE(blocks, 10) << "halves were refilled while the run went on";

    const Recording rec = ReadRecording(TheRecording());
    ASSERT_EQ(rec.count({kAlvo, 4}), 1u);
    const Series& x = rec.at({kAlvo, 4});
    const test_support::SineMeasure m = test_support::MeasureSine(x.x, x.t);
    ASSERT_GE(m.crossings, 100u);
    EXPECT_NEAR(m.frequency, 37.0, 0.01 * 37.0);
    EXPECT_NEAR(m.amplitude, 3.0, 0.02 * 3.0);
}

TEST_F(OutputEndToEnd, SquareWaveComesBackWithItsLevels) {
    Script s;
    s.setup = [] { SetWave(1); };
    s.record_for = 3.0;
    Run(PreparedSettings({4}, 20000.0), s);

    const Recording rec = ReadRecording(TheRecording());
    ASSERT_EQ(rec.count({kAlvo, 4}), 1u);
    const Series& x = rec.at({kAlvo, 4});
    std::vector<double> high, low;
    for (double v : x.x) (v > 0 ? high : low).push_back(v);
    ASSERT_GT(high.size(), x.x.size() / 3);
    ASSERT_GT(low.size(), x.x.size() / 3);
    EXPECT_NEAR(test_support::Mean(high), 3.0, 0.02 * 3.0);
    EXPECT_NEAR(test_support::Mean(low), -3.0, 0.02 * 3.0);
    // Both levels flat: the noise of the loopback only.
    for (double v : x.x) ASSERT_NEAR(std::fabs(v), 3.0, 0.1) << "a sample between the levels";
    const test_support::SineMeasure m = test_support::MeasureSine(x.x, x.t);
    ASSERT_GE(m.crossings, 100u);
    EXPECT_NEAR(m.frequency, 37.0, 0.01 * 37.0);
}

// Pearson correlation of `a` with b[offset .. offset + a.size()).
double Correlation(const std::vector<double>& a, const std::vector<double>& b,
                   std::size_t offset) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = static_cast<double>(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i], y = b[offset + i];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    const double cov = sab - sa * sb / n;
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

// The best correlation of the recorded `x` with the file channel `file`
// (at `file_rate`) held to the acquisition rate `rate`, over every start.
double BestCorrelation(const std::vector<double>& x, const std::vector<double>& file,
                       double file_rate, double rate) {
    std::vector<double> held;
    const auto n = static_cast<std::size_t>(file.size() * rate / file_rate);
    for (std::size_t j = 0; j < n; ++j)
        held.push_back(file[std::min(file.size() - 1,
                                     static_cast<std::size_t>(j * file_rate / rate))]);
    if (held.size() < x.size()) return 0.0;
    // A coarse pass in steps of one file sample, then every start around
    // the best one.
    const auto step = static_cast<std::size_t>(rate / file_rate);
    std::size_t best = 0;
    double best_r = -2;
    for (std::size_t o = 0; o + x.size() <= held.size(); o += step) {
        const double r = Correlation(x, held, o);
        if (r > best_r) best_r = r, best = o;
    }
    const std::size_t from = best > step ? best - step : 0;
    for (std::size_t o = from; o <= best + step && o + x.size() <= held.size(); ++o)
        best_r = std::max(best_r, Correlation(x, held, o));
    return best_r;
}

TEST_F(OutputEndToEnd, WavFileChannelsComeBackOnTheLoopedInputs) {
    // 5 s at 1000 Hz, two channels of different shapes (volts x 3276.8 is
    // about the code; the DAC runs at 8000 Hz so the file plays at its own
    // rate).
    constexpr double kFileRate = 1000.0;
    constexpr int kFrames = 5000;
    std::vector<double> ch0, ch1;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / kFileRate;
        const double a = 2.0 * std::sin(2 * M_PI * 7.0 * t) + 1.0 * std::sin(2 * M_PI * 13.3 * t);
        const double b = 2.5 * std::sin(2 * M_PI * 3.1 * t + 1.0) * std::cos(2 * M_PI * 0.7 * t);
        ch0.push_back(a);
        ch1.push_back(b);
        samples.push_back(static_cast<std::int16_t>(std::lround(a * 3276.8)));
        samples.push_back(static_cast<std::int16_t>(std::lround(b * 3276.8)));
    }
    test_support::WavSpec spec;
    spec.channels = 2;
    spec.rate = static_cast<std::int32_t>(kFileRate);
    const std::string wav = (cwd_.path / "made.wav").string();
    ASSERT_TRUE(test_support::WriteWav(wav, spec, samples));

    constexpr double kRate = 5000.0;
    Script s;
    s.setup = [&] {
        uirt::SetFileDialogHook([&](const uirt::FileSelectRequest&, std::string& path) {
            path = wav;
            return uirt::kFileSelectExisting;
        });
        ClickDacCell(0);
        ASSERT_EQ(uirt::CallCtrlCallback(g_app.output_panel, ui::OUTPUT_FILE, uirt::kEventCommit),
                  uirt::Status::kOk);
        ASSERT_TRUE(WavFileOpen());
        EXPECT_TRUE(Logged("File " + wav + ": channels: 2, rate: 1000 Hz"));
    };
    s.settle = 0.3;
    s.record_for = 2.5;
    double dac_channel_rate = 0;
    s.running = [&] { dac_channel_rate = Channel(kFolt, 8).rate; };
    Run(PreparedSettings({4, 5}, kRate), s);
    EXPECT_DOUBLE_EQ(dac_channel_rate, kFileRate);

    const Recording rec = ReadRecording(TheRecording());
    ASSERT_EQ(rec.count({kAlvo, 4}), 1u);
    ASSERT_EQ(rec.count({kAlvo, 5}), 1u);
    const Series& x4 = rec.at({kAlvo, 4});
    const Series& x5 = rec.at({kAlvo, 5});
    ASSERT_GT(x4.x.size(), 10000u);
    const double r0 = BestCorrelation(x4.x, ch0, kFileRate, kRate);
    const double r1 = BestCorrelation(x5.x, ch1, kFileRate, kRate);
    EXPECT_GT(r0, 0.99);
    EXPECT_GT(r1, 0.99);
    // And not merely any smooth signal: channel 4 does not follow the
    // file's second channel.
    EXPECT_LT(BestCorrelation(x4.x, ch1, kFileRate, kRate), 0.9);
}

// A 5 s stereo file of a 440 Hz tone (3 V) at `file_rate`, played with
// enough acquisition for the DAC to aim at the file's rate; the tone comes
// back on Alvo channel 4. Returns the per-channel DAC rate and the
// frequency measured.
struct ToneBack {
    double dac_channel_rate = 0;
    double frequency = 0;
    double amplitude = 0;
    bool resampled_logged = false;
};

class WavPitch : public OutputEndToEnd {
  protected:
    static std::vector<std::string>& Captured() {
        static std::vector<std::string> lines;
        return lines;
    }
    void PlayTone(int file_rate) {
        std::vector<std::int16_t> samples;
        for (int i = 0; i < 5 * file_rate; ++i) {
            const double v = 3.0 * std::sin(2 * M_PI * 440.0 * i / file_rate);
            samples.push_back(static_cast<std::int16_t>(std::lround(v * 3276.8)));
            samples.push_back(static_cast<std::int16_t>(std::lround(-v * 3276.8)));
        }
        test_support::WavSpec spec;
        spec.channels = 2;
        spec.rate = file_rate;
        const std::string wav = (cwd_.path / ("tone" + std::to_string(file_rate) + ".wav")).string();
        ASSERT_TRUE(test_support::WriteWav(wav, spec, samples));

        ToneBack got;
        Script s;
        s.setup = [&] {
            uirt::SetFileDialogHook([&](const uirt::FileSelectRequest&, std::string& path) {
                path = wav;
                return uirt::kFileSelectExisting;
            });
            ClickDacCell(0);
            ASSERT_EQ(
                uirt::CallCtrlCallback(g_app.output_panel, ui::OUTPUT_FILE, uirt::kEventCommit),
                uirt::Status::kOk);
            ASSERT_TRUE(WavFileOpen());
            // The log box shows the run's status once Go is pressed: the
            // lines logged from here on are kept aside as well.
            Captured().clear();
            InstallLogSink({[](std::string_view l) {
                                Captured().emplace_back(l);
                                uirt::AppendLine(g_app.main_panel, ui::MAIN_LOG, l);
                            },
                            [] { uirt::SetVisible(g_app.main_panel, ui::MAIN_LOG, true); }});
        };
        s.settle = 0.4;
        s.record_for = 2.5;
        s.running = [&] {
            got.dac_channel_rate = Channel(kFolt, 8).rate;
            char line[200];
            std::snprintf(line, sizeof line, "File %s: %d Hz resampled to %.2f Hz", wav.c_str(),
                          file_rate, got.dac_channel_rate);
            got.resampled_logged = std::count(Captured().begin(), Captured().end(), line) == 1;
        };
        Run(PreparedSettings({4}, 20000.0), s);

        const Recording rec = ReadRecording(TheRecording());
        ASSERT_EQ(rec.count({kAlvo, 4}), 1u);
        const Series& x = rec.at({kAlvo, 4});
        const test_support::SineMeasure m = test_support::MeasureSine(x.x, x.t);
        ASSERT_GE(m.crossings, 1000u);
        got.frequency = m.frequency;
        got.amplitude = m.amplitude;
        std::printf("file %d Hz: DAC %.2f Hz per output, 440 Hz tone back at %.4f Hz, %.3f V\n",
                    file_rate, got.dac_channel_rate, got.frequency, got.amplitude);
        // The DAC grid does not hold the file's rate: the file is resampled.
        EXPECT_GT(std::fabs(got.dac_channel_rate - file_rate), 0.0005 * file_rate);
        EXPECT_TRUE(got.resampled_logged);
        EXPECT_NEAR(got.frequency, 440.0, 0.0005 * 440.0);
        EXPECT_NEAR(got.amplitude, 3.0, 0.02 * 3.0);
    }
};

TEST_F(WavPitch, A48kHzFilePlaysAtItsOwnPitch) { PlayTone(48000); }
TEST_F(WavPitch, A44kHzFilePlaysAtItsOwnPitch) { PlayTone(44100); }

TEST_F(OutputEndToEnd, StopWhileOutputPlaysEndsTheThreadAndNoHalfFollows) {
    // Only the Folt takes part and no input is on: the DAC runs at 1 MHz,
    // 125000 frames a second; a half lasts 131 ms.
    Script s;
    s.setup = [] { SetWave(0); };
    s.settle = 0.8;
    std::int32_t block_before = 0;
    std::uint32_t index_before = 0, ticks_before = 0;
    s.running = [&] {
        block_before = TheOutput().output_block.load();
        index_before = TheDriver().crate.LoadOutputBlockIndex();
    };
    s.before_stop = [&] { ticks_before = TheOutput().ticks.load(); };
    std::uint32_t index_at_stop = 0;
    std::int32_t block_at_stop = 0;
    std::vector<std::uint16_t> area_at_stop;
    double stopped_at = 0;
    bool timer_gone = false, crate_still = false, area_same = false, bound_hit = true;
    s.after_stop = [&] {
        const CrateView& crate = TheDriver().crate;
        if (stopped_at == 0) {
            stopped_at = Now();
            timer_gone = !OutputTimerExists();
            bound_hit = Logged(
                "ERROR: the output thread did not stop the crate within 2000 ms; stopping it here.");
            index_at_stop = crate.LoadOutputBlockIndex();
            block_at_stop = TheOutput().output_block.load();
            area_at_stop.assign(crate.output_buffer(),
                                crate.output_buffer() + crate.output_length());
            return false;
        }
        if (Now() - stopped_at < 0.5) return false;  // almost four halves' time
        crate_still = crate.LoadOutputBlockIndex() == index_at_stop;
        area_same = std::equal(area_at_stop.begin(), area_at_stop.end(), crate.output_buffer());
        return true;
    };
    Run(PreparedSettings({}, 0.0, false), s);

    // While it ran, the thread kept up with the module half by half.
    EXPECT_GE(index_before, 3u);
    EXPECT_LE(static_cast<std::int64_t>(index_before) - block_before, 1);
    EXPECT_GE(static_cast<std::int64_t>(index_before) - block_before, 0);
    // The stop: on the first or second tick after the request.
    ASSERT_GT(TheOutput().stop_tick.load(), 0u);
    EXPECT_LE(TheOutput().stop_tick.load() - ticks_before, 2u);
    EXPECT_TRUE(timer_gone);
    EXPECT_FALSE(bound_hit);
    // After it: the module consumed nothing more and no half was written.
    EXPECT_TRUE(crate_still);
    EXPECT_TRUE(area_same);
    EXPECT_LE(block_at_stop, static_cast<std::int32_t>(index_at_stop));
}

}  // namespace
}  // namespace ostrel
