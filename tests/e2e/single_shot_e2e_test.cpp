// Single-shot capture end to end, on the simulated default crate: ostrel
// runs in process with the Alvo's channels 0 to 15 on at 2000 Hz and the
// Cirra's channels 0 to 3 at 35156.25 Hz (two rates, so the channels' kept
// samples start at different times and the file's alignment words matter).
// The test puts Alvo channel 0 (a 50 Hz sine of 5 V) on the scope, opens
// it, switches single shot on, captures 1.5 s, watches the progress text,
// saves the record and reads it back with ostrel-dump --single-shot --csv
// (the kept samples, without the alignment words, each at its time from the
// common start):
// - the channel that sets the common start has its first sample at time 0,
//   and every channel's first sample is within a stream block's worth
//   (5 ms) of it;
// - every channel reaches rate x duration sample periods from the common
//   start, within a stream block's worth either way;
// - the words' times are true: counted from the capture's common start,
//   each sine channel's words follow the crate's sine in phase to within one
//   sample period of the channel.
// A picture of the scope panel browsing the record goes to the build tree
// (scope_shots/single_shot_e2e.png).
//
// And every input kind in a single-shot file, near the ends of its spans
// (the Cirra above 12 V), against the values its crate description gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "acq/run_control.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "config/settings_file.h"
#include "driver/driver_state.h"
#include "platform/uirt/uirt.h"
#include "scope/scope.h"
#include "scope/single_shot.h"
#include "tests/app/in_process_app.h"
#include "tests/e2e/e2e_ui.h"
#include "tests/support/panel_clicks.h"
#include "tests/support/dump_run.h"
#include "tests/support/h5_read.h"
#include "tests/support/step_script.h"
#include "tools/ostrel-dump/dump.h"
#include "ui/panels.h"

namespace ostrel {
namespace {

using test_support::Dump;

using e2e::ClickCell;
using e2e::TickTreeItem;

constexpr char kSettings[] = "Ostrel-FR17-4410.ini";
constexpr double kAlvoRate = 2000.0;     // 36 MHz / 1125 / 16, exactly
constexpr double kCirraRate = 35156.25;  // rate code 0
constexpr double kDuration = 1.5;

struct Series {
    std::vector<double> time;
    std::vector<int> raw;
};

using SingleShotEndToEnd = app_test::InProcessApp;

TEST_F(SingleShotEndToEnd, CaptureSavedAndReadBackKeepsEveryChannelsTime) {
    {
        static ConfigState prepared;
        FerrunClear(prepared);
        for (int c = 0; c < 16; ++c) {
            ChannelRecord& r = prepared.table[0][c];
            r.flags |= kFlagOn;
            r.rate = kAlvoRate;
            r.range = 0;
        }
        for (int c = 0; c < 4; ++c) {
            ChannelRecord& r = prepared.table[1][c];
            r.flags |= kFlagOn;
            r.rate = kCirraRate;
        }
        for (int m = 2; m < kModules; ++m) prepared.table[m][0].passive = 1;
        ASSERT_EQ(SaveSettingsFile(kSettings, prepared), "");
    }

    std::vector<std::string> progress;
    std::string file;
    double tmin = 0, capture_duration = 0;
    double alvo_rate = 0, cirra_rate = 0;
    bool completed = false;
    const int& p = g_app.main_panel;  // the panels as the application loads them
    const int& s = g_app.scope_panel;
    test_support::TestSteps script;
    script
        .Do("click the channel and tick Scope in its tree",
            [&] {
                EXPECT_NE(TheDriver().driver_handle, 0);
                EXPECT_TRUE(ClickCell(p, 0, 0));
                TickTreeItem(p, "alvoTree", ui::TREE_ITEM_SCOPE);
            })
        .Do("press Go", [&] { uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit); })
        .After("open the scope", 0.3,
               [&] { uirt::CallCtrlCallback(p, ui::MAIN_SCOPE, uirt::kEventCommit); })
        .Do("start a single shot",
            [&] {
                test_support::CommitValue(s, ui::SCOPE_TIMEBASE, 2e-3);
                test_support::CommitValue(s, ui::SCOPE_SCALE[0], 2.0);
                test_support::CommitValue(s, ui::SCOPE_TRIG_CHAN, 0);
                test_support::CommitValue(s, ui::SCOPE_TRIG_EDGE, 1);
                test_support::CommitValue(s, ui::SCOPE_TRIG_LEVEL, 0.0);
                test_support::CommitValue(s, ui::SCOPE_SS_MODE, 1);
                test_support::CommitValue(s, ui::SCOPE_SS_DURATION, kDuration);
                EXPECT_FALSE(uirt::IsDimmed(s, ui::SCOPE_SS_START));
                uirt::CallCtrlCallback(s, ui::SCOPE_SS_START, uirt::kEventCommit);
                alvo_rate = Channel(0, 0).rate;
                cirra_rate = Channel(1, 0).rate;
            })
        .Step("wait for the capture",
              [&](const test_support::Tick&) {
                  const std::string text = uirt::GetText(s, ui::SCOPE_SS_PROGRESS);
                  if (progress.empty() || progress.back() != text) progress.push_back(text);
                  if (!TheScope().ss.on_display)
                      return script.WaitAtMost(30, [&] {
                          std::ostringstream why;
                          why << "the capture did not complete; progress \"" << text
                              << "\", available " << TheSingleShot().available << ", bytes "
                              << TheSingleShot().buffer_bytes << ", log:\n";
                          for (const std::string& l : LogLines()) why << l << "\n";
                          return why.str();
                      });
                  completed = true;
                  capture_duration = TheSingleShot().capture_duration;
                  tmin = OscSsRecordStart();
                  return test_support::Answer::kNext;
              })
        // The record on the scope, 0.1 s after the capture's trigger.
        .After("browse the record", 0.3,
               [&] { test_support::CommitValue(s, ui::SCOPE_SS_POSITION, 0.1); })
        .After(
            "save the record", 0.3,
            [&] {
                uirt::ProcessEvents();
                const std::filesystem::path dir = OSTREL_SHOTS_DIR;
                std::filesystem::create_directories(dir);
                EXPECT_EQ(uirt::SavePanelPng(s, (dir / "single_shot_e2e.png").string()),
                          uirt::Status::kOk);
                EXPECT_FALSE(uirt::IsDimmed(s, ui::SCOPE_SS_SAVE));
                // The save dialog offers the recording's name in the working
                // folder; the user takes it.
                uirt::FileSelectRequest asked;
                uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
                    asked = r;
                    path = r.default_dir + "/" + r.default_spec;
                    return uirt::kFileSelectNew;
                });
                uirt::CallCtrlCallback(s, ui::SCOPE_SS_SAVE, uirt::kEventCommit);
                uirt::SetFileDialogHook({});
                EXPECT_TRUE(asked.save);
                EXPECT_EQ(asked.default_spec.rfind("FR17_4410_", 0), 0u) << asked.default_spec;
                file = TheSingleShot().last_file;
                EXPECT_EQ(uirt::GetText(s, ui::SCOPE_SS_PROGRESS),
                          "saved: " + std::filesystem::path(file).filename().string());
                EXPECT_TRUE(uirt::IsDimmed(s, ui::SCOPE_SS_SAVE));
            })
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);

    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished());
    ASSERT_TRUE(completed);
    EXPECT_DOUBLE_EQ(capture_duration, kDuration);
    EXPECT_DOUBLE_EQ(alvo_rate, kAlvoRate);
    EXPECT_DOUBLE_EQ(cirra_rate, kCirraRate);
    // The panel showed the capture alive, then complete.
    ASSERT_FALSE(progress.empty());
    bool saw_capturing = false;
    for (const std::string& t : progress) saw_capturing |= t.rfind("capturing", 0) == 0;
    EXPECT_TRUE(saw_capturing);
    EXPECT_EQ(progress.back(), "capture complete");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    int dump_rc = -1;
    const std::string csv = Dump({"--single-shot", "--csv", file}, &dump_rc);
    ASSERT_EQ(dump_rc, 0);
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,module,channel,raw,physical,unit");
    std::map<int, Series> by_tag;
    while (std::getline(in, line)) {
        double t = 0;
        int m = 0, c = 0, raw = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%d,%d,%d", &t, &m, &c, &raw), 4) << line;
        Series& s = by_tag[m * 32 + c];
        s.time.push_back(t);
        s.raw.push_back(raw);
    }
    // Exactly the channels that were on.
    ASSERT_EQ(by_tag.size(), 20u);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(by_tag.count(c), 1u) << "Alvo channel " << c;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(by_tag.count(32 + c), 1u) << "Cirra channel " << c;

    // Each channel's place in its module's scan (crates/README.md, Rates):
    // the Alvo's 16 channels follow each other at 16 x its rate, the Cirra's
    // four inputs at 4 x its rate; the CSV's time includes it.
    auto scan_offset = [](int tag) {
        return tag < 32 ? tag / (16 * kAlvoRate) : (tag - 32) / (4 * kCirraRate);
    };
    double earliest = 1e40;
    for (const auto& [tag, s] : by_tag) {
        SCOPED_TRACE("module " + std::to_string(tag >> 5) + " channel " +
                     std::to_string(tag & 31));
        const double rate = tag < 32 ? kAlvoRate : kCirraRate;
        ASSERT_FALSE(s.time.empty());
        earliest = std::min(earliest, s.time.front() - scan_offset(tag));
        EXPECT_GE(s.time.front() - scan_offset(tag), -1e-12);
        EXPECT_LE(s.time.front(), 0.005 + 1 / rate);
        // Sample periods from the common start to the end of the last
        // sample: the alignment words and the samples.
        const double count = (s.time.back() - scan_offset(tag)) * rate + 1;
        std::printf("module %d channel %2d: %zu samples, the first at %.4f s, %.1f periods, "
                    "rate x duration %.1f\n",
                    tag >> 5, tag & 31, s.time.size(), s.time.front(), count,
                    rate * capture_duration);
        // Every channel holds the duration around the trigger, whichever
        // module's blocks ran ahead: within a sample period at each end.
        EXPECT_NEAR(count / rate, capture_duration, 2 / rate + 1e-9);
    }
    // The channel that sets the common start has no alignment words.
    EXPECT_NEAR(earliest, 0.0, 1e-12);

    // The words' times against the crate's sines: Alvo 0 (50 Hz), Cirra 0
    // (159.155 Hz) and Cirra 2 (1000 Hz). The phase of the words against
    // sin(2 pi f (tmin + time)) gives the delay of the crate's sample behind
    // the time the file gives it; the first 0.1 s are left out.
    struct Sine {
        int tag;
        double frequency;
        double rate;
    };
    for (const Sine& sine : {Sine{0, 50.0, kAlvoRate}, Sine{32, 159.155, kCirraRate},
                             Sine{34, 1000.0, kCirraRate}}) {
        SCOPED_TRACE("tag " + std::to_string(sine.tag));
        const Series& s = by_tag[sine.tag];
        double mean = 0;
        int used = 0;
        for (std::size_t i = 0; i < s.time.size(); ++i)
            if (s.time[i] >= 0.1) mean += s.raw[i], ++used;
        ASSERT_GT(used, 100);
        mean /= used;
        double in_phase = 0, quadrature = 0;
        for (std::size_t i = 0; i < s.time.size(); ++i) {
            if (s.time[i] < 0.1) continue;
            const double a = 2 * std::numbers::pi * sine.frequency * (tmin + s.time[i]);
            in_phase += (s.raw[i] - mean) * std::sin(a);
            quadrature += (s.raw[i] - mean) * std::cos(a);
        }
        // v = sin(a + phi): phi = atan2(quadrature, in_phase); the crate's
        // sample lies phi / (2 pi f) later than the file's time.
        const double delay =
            std::atan2(quadrature, in_phase) / (2 * std::numbers::pi * sine.frequency);
        std::printf("tag %d: delay %.3g s, one period %.3g s\n", sine.tag, delay, 1 / sine.rate);
        // Within one period either way: the fillers start a channel up to
        // one period before the common start (the modules start apart); the
        // place in the scan is in the times.
        EXPECT_LE(std::fabs(delay), 1 / sine.rate);
    }
    std::filesystem::remove(file);
}

// Every input kind in a single-shot file: a crate of eight input modules in
// their default settings, each with DC inputs near the ends of its span
// (the Cirra's above 12 V, the upper half of its 24-bit codes), captured
// free-running for 0.3 s, saved and exported with ostrel-dump
// --single-shot --hdf5. Every described input reads its value, in the unit
// its group names, to within a tenth of a percent of its range; the CSV
// holds the same values.
constexpr char kEveryKindCrate[] = R"({
  "serial": "FR17-7703",
  "modules": [
    {"slot": 0, "kind": "Alvo", "channels": [
      {"channel": 0, "source": "dc", "value": 9.5}, {"channel": 1, "source": "dc", "value": -9.7}]},
    {"slot": 1, "kind": "Cirra", "channels": [
      {"channel": 0, "source": "dc", "value": 23.5}, {"channel": 1, "source": "dc", "value": 12.7},
      {"channel": 2, "source": "dc", "value": 0.3}, {"channel": 3, "source": "dc", "value": 18.25}]},
    {"slot": 2, "kind": "Dunel", "channels": [
      {"channel": 0, "source": "dc", "value": 9.6}, {"channel": 3, "source": "dc", "value": -9.6}]},
    {"slot": 3, "kind": "Bemo", "channels": [
      {"channel": 0, "source": "dc", "value": 4.2}, {"channel": 1, "source": "dc", "value": -4.2}]},
    {"slot": 4, "kind": "Esko", "channels": [
      {"channel": 0, "source": "dc", "value": 4.8}, {"channel": 1, "source": "dc", "value": -4.8}]},
    {"slot": 5, "kind": "Hento", "channels": [
      {"channel": 0, "source": "dc", "value": 0.045}, {"channel": 1, "source": "dc", "value": -0.045}]},
    {"slot": 6, "kind": "Ilva", "channels": [
      {"channel": 0, "source": "bridge", "mv_per_v": 6.5}, {"channel": 1, "source": "bridge", "mv_per_v": -6.5}]},
    {"slot": 7, "kind": "Lumbo", "channels": [
      {"channel": 0, "submodule": "in_pm10", "source": "dc", "value": 9.7},
      {"channel": 1, "submodule": "in_0_20", "source": "dc", "value": 0.0195},
      {"channel": 2, "submodule": "in_pm5", "source": "dc", "value": -4.8},
      {"channel": 3, "submodule": "temp_sensor", "source": "sensor", "temperature": 150}]}
  ]
})";

std::string GroupName(int m, int c) {
    char name[16];
    std::snprintf(name, sizeof name, "m%dc%d", m, c);
    return name;
}

TEST_F(SingleShotEndToEnd, EveryInputKindReadsItsValueInASingleShotFile) {
    std::ofstream("ferrun-u0.json") << kEveryKindCrate;
    struct Want {
        int m, c;
        double value;      // in `base`
        const char* base;  // "V", "A", "Ohm"
    };
    const double sensor_ohm = (150.0 + 234.653055014812) / 4.69305160380185;
    const Want wants[] = {
        {0, 0, 9.5, "V"},     {0, 1, -9.7, "V"},      {1, 0, 23.5, "V"},     {1, 1, 12.7, "V"},
        {1, 2, 0.3, "V"},     {1, 3, 18.25, "V"},     {2, 0, 9.6, "V"},      {2, 3, -9.6, "V"},
        {3, 0, 4.2, "V"},     {3, 1, -4.2, "V"},      {4, 0, 4.8, "V"},      {4, 1, -4.8, "V"},
        // The bridges: 5 V excitation x 6.5 mV/V.
        {5, 0, 0.045, "V"},   {5, 1, -0.045, "V"},    {6, 0, 5 * 6.5 / 1000, "V"},
        {6, 1, -5 * 6.5 / 1000, "V"}, {7, 0, 9.7, "V"}, {7, 1, 0.0195, "A"},
        {7, 2, -4.8, "V"},    {7, 3, sensor_ohm, "Ohm"},
    };
    std::string file;
    const int& p = g_app.main_panel;  // the panels as the application loads them
    const int& s = g_app.scope_panel;
    test_support::TestSteps script;
    script
        .Do("click the channel and tick Scope in its tree",
            [&] {
                EXPECT_TRUE(ClickCell(p, 0, 0));
                TickTreeItem(p, "alvoTree", ui::TREE_ITEM_SCOPE);
            })
        .Do("press Go", [&] { uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit); })
        .After("open the scope", 0.3,
               [&] { uirt::CallCtrlCallback(p, ui::MAIN_SCOPE, uirt::kEventCommit); })
        .Do("start a free-running single shot",
            [&] {
                test_support::CommitValue(s, ui::SCOPE_TRIG_CHAN, -1);
                test_support::CommitValue(s, ui::SCOPE_SS_MODE, 1);
                test_support::CommitValue(s, ui::SCOPE_SS_DURATION, 0.3);
                uirt::CallCtrlCallback(s, ui::SCOPE_SS_START, uirt::kEventCommit);
            })
        .Until(
            "wait for the capture", 30, [] { return TheScope().ss.on_display; },
            [&] {
                return "the capture did not complete: " + uirt::GetText(s, ui::SCOPE_SS_PROGRESS);
            })
        .Do("save the record",
            [&] {
                uirt::SetFileDialogHook([&](const uirt::FileSelectRequest& r, std::string& path) {
                    path = r.default_dir + "/" + r.default_spec;
                    return uirt::kFileSelectNew;
                });
                uirt::CallCtrlCallback(s, ui::SCOPE_SS_SAVE, uirt::kEventCommit);
                uirt::SetFileDialogHook({});
                file = TheSingleShot().last_file;
            })
        .Finally("stop and close", [&] {
            uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
            Close();
        });
    script.Start();
    static char arg0[] = "ostrel";
    static char* argv[] = {arg0, nullptr};
    const int rc = OstrelMain(1, argv);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished());
    ASSERT_FALSE(file.empty());

    const std::string h5 = (std::filesystem::current_path() / "capture.h5").string();
    const test_support::DumpOut d = test_support::RunDump({"--single-shot", "--hdf5", h5, file});
    ASSERT_EQ(d.status, 0) << d.err;
    const test_support::H5Contents c =
        test_support::ReadH5(std::filesystem::current_path().string(), h5);
    ASSERT_EQ(c.status, 0);
    int csv_rc = -1;
    const std::string csv = Dump({"--single-shot", "--csv", file}, &csv_rc);
    ASSERT_EQ(csv_rc, 0);
    const test_support::CsvChannels by_channel = test_support::CsvByChannel(csv);
    ASSERT_TRUE(by_channel.ok) << by_channel.bad;
    const std::map<std::string, double> kPrefix = {{"", 1.0}, {"m", 1e-3}, {"k", 1e3}};
    for (const Want& w : wants) {
        const std::string name = GroupName(w.m, w.c);
        SCOPED_TRACE(name);
        ASSERT_TRUE(c.groups.count(name)) << "not in the capture";
        const test_support::H5Group& g = c.groups.at(name);
        const std::string unit = g.attrs.at("unit");
        const std::string base = w.base;
        ASSERT_GE(unit.size(), base.size());
        ASSERT_EQ(unit.substr(unit.size() - base.size()), base) << unit;
        const double f = kPrefix.at(unit.substr(0, unit.size() - base.size()));
        double low = 0, high = 0;
        ASSERT_EQ(std::sscanf(g.attrs.at("range").c_str(), "%lf %lf", &low, &high), 2);
        const double tol = 0.001 * (high - low) * f + 1e-12;
        ASSERT_FALSE(g.value.empty());
        double sum = 0;
        for (double v : g.value) sum += v;
        EXPECT_NEAR(sum / g.value.size() * f, w.value, tol) << "HDF5, unit " << unit;
        const test_support::CsvSeries& cs = by_channel.channels.at(name);
        ASSERT_EQ(cs.value.size(), g.value.size());
        double csum = 0;
        for (double v : cs.value) csum += v;
        EXPECT_NEAR(csum / cs.value.size() * f, w.value, tol) << "CSV";
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace ostrel
