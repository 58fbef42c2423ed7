// The simulated crate as the oracle of the files. ostrel-record runs the
// default crate headless and records every described input that a module
// acquires in its default setting (calibrated values; Jorne and the Lumbo
// counters, which count rather than measure, and the Alvo inputs of the
// 32-channel mode are left out); ostrel-dump exports the recording to HDF5
// and to CSV. For every recorded input, value x unit must be the quantity
// crates/default.json describes, in the unit it names (volts, amperes on
// the current inputs, ohms on the temperature sensor): 12 mA reads as
// 12 mA or 0.012 A, never 12 A. The same holds for the live values that
// `ostrel-record -i` prints under its column headers, and every HDF5 range
// holds its input in the unit of the values beside it. The plain listing
// of the recording counts as many samples per channel as the CSV holds.
//
// Expectations come from the description alone: the mean of each source
// (taken over whole periods for periodic ones), the thermocouple voltages
// from published reference tables, the temperature sensor's resistance.
// The tolerance is a tenth of a percent of the channel's span, the part of
// a period left over, four standard errors of the noise and the rounding
// of published values: tight enough that any factor of ten shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/channel_table.h"
#include "config/settings_file.h"
#include "platform/os/os.h"
#include "tests/app/app_process.h"
#include "tests/support/dump_run.h"
#include "tests/support/h5_read.h"
#include "tests/support/live_values.h"
#include "tools/ostrel-dump/dump.h"
#include "tools/ostrel-record/options.h"

namespace ostrel {
namespace {

using app_test::Proc;
using app_test::ReadFile;
using app_test::TempDir;
using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kRecord = os::ExecutableDir() + "/ostrel-record";
constexpr double kSeconds = 5.5;  // the slowest input has a 5 s period

// What one described input must read, in its base unit.
struct Want {
    int slot = 0, channel = 0;
    std::string name;       // for messages
    std::string unit;       // base unit: "V", "A", "Ohm"
    double mean = 0;        // base units
    double amplitude = 0;   // of the periodic part
    double frequency = 0;   // Hz, 0: not periodic
    double sigma = 0;       // noise rms
    double published = 0;   // rounding of published values in `mean`
};

// Thermoelectric voltages in mV (ITS-90 reference tables, reference
// junction at 0 °C). The junction temperature of 23.5 °C lies between two
// published whole degrees; its value is their mean, which the curvature
// over one degree moves by less than 0.0005 mV.
double PublishedEmf(const std::string& type, double celsius) {
    static const std::map<std::pair<std::string, double>, double> kTable = {
        {{"K", 25.0}, 1.000},   {{"K", 100.0}, 4.096}, {{"K", 250.0}, 10.153},
        {{"K", 800.0}, 33.275}, {{"J", 100.0}, 5.269}, {{"T", -40.0}, -1.475},
        {{"K", 23.0}, 0.919},   {{"K", 24.0}, 0.960},  {{"J", 23.0}, 1.173},
        {{"J", 24.0}, 1.224},   {{"T", 23.0}, 0.911},  {{"T", 24.0}, 0.951},
    };
    if (celsius == 23.5)
        return (PublishedEmf(type, 23.0) + PublishedEmf(type, 24.0)) / 2;
    const auto it = kTable.find({type, celsius});
    if (it == kTable.end()) {
        ADD_FAILURE() << "no published " << type << " value at " << celsius << " °C";
        return NAN;
    }
    return it->second;
}

// Lumbo temperature sensor: R = (T + c0) / c1 ohm.
constexpr double kSensorC0 = 234.653055014812;
constexpr double kSensorC1 = 4.69305160380185;

std::vector<Want> Described(const std::string& path) {
    std::ifstream in(path);
    const json crate = json::parse(in);
    std::vector<Want> wants;
    for (const json& m : crate.at("modules")) {
        std::string kind = m.at("kind");
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const double junction = m.value("junction_temperature", 25.0);
        if (!m.contains("channels") || kind == "jorne") continue;
        for (const json& c : m.at("channels")) {
            Want w;
            w.slot = m.at("slot");
            w.channel = c.at("channel");
            const std::string source = c.value("source", "");
            const std::string sub = c.value("submodule", "");
            if (kind == "alvo" && w.channel >= 16) continue;  // 32-channel mode
            if (sub == "counter" || sub == "diff_counter") continue;
            w.name = kind + " slot " + std::to_string(w.slot) + " channel " +
                     std::to_string(w.channel) + " (" + source + ")";
            w.unit = sub == "in_0_20" || sub == "in_pm20" ? "A" : "V";
            w.sigma = c.value("noise", 0.0);
            const double amplitude = c.value("amplitude", 0.0);
            const double offset = c.value("offset", 0.0);
            if (source == "dc") {
                w.mean = c.at("value");
            } else if (source == "sine" || source == "square") {
                w.mean = offset;
                w.amplitude = amplitude;
                w.frequency = c.at("frequency");
            } else if (source == "noise") {
                w.mean = offset;
                w.sigma = std::hypot(c.value("rms", 0.0), w.sigma);
            } else if (source == "pulse") {
                const double high = c.value("high", 5.0);
                w.mean = high * c.value("duty", 0.5);
                w.amplitude = high;
                w.frequency = c.at("frequency");
            } else if (source == "bridge") {
                const double excitation = c.value("excitation", 5.0);
                w.mean = excitation * c.value("mv_per_v", 0.0) / 1000;
                w.amplitude = excitation * c.value("amplitude", 0.0) / 1000;
                w.frequency = c.value("frequency", 0.0);
            } else if (source == "thermocouple") {
                const std::string type = c.at("type");
                w.mean = (PublishedEmf(type, c.at("temperature")) - PublishedEmf(type, junction)) /
                         1000;
                w.published = 0.002 / 1000;
            } else if (source == "junction") {
                w.unit = "Ohm";
                w.mean = (junction + kSensorC0) / kSensorC1;
            } else if (source == "loopback") {
                w.published = 20.0 / 65536;  // the output idles at mid-scale, or is off
            } else if (source == "relay") {
                // Open: 0 V.
            } else {
                ADD_FAILURE() << w.name << ": no expectation for this source";
            }
            if (c.value("sensor", false)) w = Want{w.slot, w.channel, w.name, "V"};  // unpowered
            wants.push_back(w);
        }
    }
    return wants;
}

// The factor of a unit text "<prefix><base>" to the base unit, or NaN when
// the text is not the base unit with a prefix.
double UnitFactor(const std::string& text, const std::string& base) {
    static const std::map<std::string, double> kPrefix = {
        {"p", 1e-12}, {"n", 1e-9}, {"\u00b5", 1e-6}, {"m", 1e-3},
        {"", 1.0},    {"k", 1e3},  {"M", 1e6},       {"G", 1e9}};
    if (text.size() < base.size() || text.compare(text.size() - base.size(), base.size(), base) != 0)
        return NAN;
    const auto it = kPrefix.find(text.substr(0, text.size() - base.size()));
    return it == kPrefix.end() ? NAN : it->second;
}

// Mean of the values over the whole periods of the input (all of them
// for an input that is not periodic), and the periods left over.
struct Measured {
    double mean = NAN;
    double n = 0;
    double left = 0;  // fraction of the span not a whole period
};
// An input above half the sample rate is seen at its alias frequency.
Measured MeanOverPeriods(const std::vector<double>& v, double rate, double frequency) {
    Measured r;
    std::size_t n = v.size();
    if (frequency > 0 && rate > 0) {
        frequency = std::abs(frequency - std::round(frequency / rate) * rate);
        const double per = rate / frequency;  // samples per period
        const double periods = std::floor(static_cast<double>(n) / per);
        if (periods >= 1) n = static_cast<std::size_t>(std::llround(periods * per));
        r.left = 1.0 / static_cast<double>(n);  // a period rounded to whole samples
    }
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += v[i];
    r.n = static_cast<double>(n);
    r.mean = n > 0 ? sum / r.n : NAN;
    return r;
}

double Tolerance(const Want& w, const Measured& m, double span) {
    return 0.001 * span + w.amplitude * m.left + (m.n > 0 ? 4 * w.sigma / std::sqrt(m.n) : 0) +
           w.published + 1e-9;
}

std::string Name(int m, int c) {
    return "m" + std::to_string(m) + "c" + std::to_string(c);
}

// Lower rates than the defaults where the module allows it, so the CSV
// stays small: Alvo at 1.1 kHz (its 1 kHz sine not on a multiple of the
// rate, which would freeze it at one phase), Dunel at 500 Hz, Ilva at 1 kHz per channel;
// the Jorne sits out.
void WriteSettings(const fs::path& path) {
    static ConfigState s;
    s = ConfigState{};
    FerrunClear(s);
    auto on = [](ChannelRecord* block, int n, double rate) {
        for (int k = 0; k < n; ++k) {
            block[k].flags |= kFlagOn;
            block[k].rate = rate;
        }
    };
    on(s.table[0], 16, 1100.0);
    on(s.table[2], 16, 500.0);
    on(s.table[5], 16, 1000.0);
    s.table[6][0].passive = 1;
    ASSERT_EQ(SaveSettingsFile(path.string(), s), "");
}

int DumpTo(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<const char*> argv = {"ostrel-dump"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::FILE* o = std::fopen(out.c_str(), "w");
    std::FILE* e = std::tmpfile();
    const int status = DumpMain(static_cast<int>(argv.size()), argv.data(), o, e);
    std::fclose(o);
    std::fclose(e);
    return status;
}

TEST(CrateFilesOracle, EveryRecordedInputReadsBackWithItsUnitInTheExports) {
    const std::vector<Want> wants = Described(OSTREL_DEFAULT_CRATE);
    ASSERT_FALSE(wants.empty());
    TempDir cwd, run;
    WriteSettings(cwd.path / "Ostrel-FR17-4410.ini");
    std::string list;
    for (const Want& w : wants) list += (list.empty() ? "" : ",") + Name(w.slot, w.channel);
    char duration[16];
    std::snprintf(duration, sizeof duration, "%.1f", kSeconds);
    Proc p = app_test::Start(kRecord, {kRecord, "-d", duration, "-i", "1", "-r", list, "-o", "runs"},
                             cwd.path, run.path, /*display=*/false, /*capture_stderr=*/true);
    ASSERT_GT(p.pid, 0);
    const int status = app_test::Wait(p, 120);
    ASSERT_EQ(status, record::kExitOk) << ReadFile(p.err);

    // The live values of the last line, under headers "m<M>c<C> [unit]".
    const test_support::LiveValues lv = test_support::LastLiveValues(ReadFile(p.out));
    ASSERT_EQ(lv.error, "");
    const std::map<std::string, test_support::LiveValue>& live = lv.columns;

    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd.path / "runs"))
        if (e.path().extension() == ".bin") bins.push_back(e.path());
    ASSERT_EQ(bins.size(), 1u);
    const std::string bin = bins[0].string();

    // HDF5.
    const std::string h5 = (cwd.path / "run.h5").string();
    ASSERT_EQ(DumpTo({"--hdf5", h5, bin}, cwd.path / "dump.txt"), kDumpOk);
    const test_support::H5Contents c = test_support::ReadH5(cwd.path.string(), h5);
    ASSERT_EQ(c.status, 0);

    // CSV, read line by line.
    std::map<std::string, std::vector<double>> csv;
    std::map<std::string, std::string> csv_unit;
    {
        const fs::path text = cwd.path / "run.csv";
        ASSERT_EQ(DumpTo({"--csv", bin}, text), kDumpOk);
        std::ifstream in(text);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "time,module,channel,raw,physical,unit");
        while (std::getline(in, line)) {
            double t = 0, x = 0;
            int m = 0, k = 0, raw = 0, used = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%d,%d,%d,%lf,%n", &t, &m, &k, &raw, &x, &used),
                      5)
                << line;
            const std::string name = Name(m, k);
            csv[name].push_back(x);
            csv_unit[name] = line.substr(static_cast<std::size_t>(used));
        }
        fs::remove(text);
    }

    // The plain listing counts each channel's samples as the exports hold
    // them (a Cirra channel's two-word samples under its logical channel).
    ASSERT_EQ(DumpTo({bin}, cwd.path / "dump.txt"), kDumpOk);
    const std::string listing = ReadFile(cwd.path / "dump.txt");

    int live_judged = 0;
    for (const Want& w : wants) {
        const std::string name = Name(w.slot, w.channel);
        SCOPED_TRACE(w.name + " as " + name);
        ASSERT_TRUE(c.groups.count(name)) << "not in the HDF5 export";
        const test_support::H5Group& g = c.groups.at(name);
        const std::string unit = g.attrs.at("unit");
        const double f = UnitFactor(unit, w.unit);
        ASSERT_FALSE(std::isnan(f)) << "HDF5 unit \"" << unit << "\" is not a unit of " << w.unit;
        EXPECT_EQ(g.attrs.at("calibration_unit"), unit);
        double low = 0, high = 0;
        ASSERT_EQ(std::sscanf(g.attrs.at("range").c_str(), "%lf %lf", &low, &high), 2);
        const double span = (high - low) * f;
        const double rate = std::stod(g.attrs.at("rate"));

        const Measured h = MeanOverPeriods(g.value, rate, w.frequency);
        ASSERT_GT(h.n, 0);
        const double tol = Tolerance(w, h, span);
        EXPECT_NEAR(h.mean * f, w.mean, tol) << "HDF5 mean " << h.mean << " " << unit;
        // The range holds the input, in the same unit as the values.
        EXPECT_LE(low * f, w.mean - w.amplitude + tol);
        EXPECT_GE(high * f, w.mean + w.amplitude - tol);
        // ...and is no wider than the widest of the crate's ranges.
        const double widest = w.unit == "A" ? 0.1 : w.unit == "Ohm" ? 1000 : 50;
        EXPECT_LE(span, widest) << "range " << low << " .. " << high << " " << unit;

        ASSERT_TRUE(csv.count(name)) << "not in the CSV";
        const std::string listed = "module " + std::to_string(w.slot) + " channel " +
                                   std::to_string(w.channel) + ": mark 1, " +
                                   std::to_string(csv.at(name).size()) + " samples\n";
        EXPECT_NE(listing.find(listed), std::string::npos) << "listing lacks: " << listed;
        const double fc = UnitFactor(csv_unit.at(name), w.unit);
        ASSERT_FALSE(std::isnan(fc)) << "CSV unit \"" << csv_unit.at(name) << "\"";
        const Measured m = MeanOverPeriods(csv.at(name), rate, w.frequency);
        EXPECT_EQ(m.n, h.n);
        EXPECT_NEAR(m.mean * fc, w.mean, Tolerance(w, m, span)) << "CSV mean " << m.mean;

        // The live value of an input that does not vary, in its header's unit.
        ASSERT_TRUE(live.count(name)) << "no live-values column";
        const auto& [live_unit, value] = live.at(name);
        const double fl = UnitFactor(live_unit, w.unit);
        ASSERT_FALSE(std::isnan(fl)) << "live-values unit \"" << live_unit << "\"";
        if (w.frequency == 0 && w.sigma == 0) {
            ++live_judged;
            EXPECT_NEAR(value * fl, w.mean, 0.001 * span + w.published + 1e-9)
                << "live value " << value << " " << live_unit;
        }
    }
    EXPECT_GE(live_judged, 20);
}

// One sine, the same phase, on channels at different places of their
// module's scan: within a scan the channels follow each other at the
// module's rate (crates/README.md, Rates), so the exports give each channel
// its own times (HDF5: start_time + time_offset + i / rate; the CSV's time
// column), and every channel of a module reads the sine at one phase,
// within 0.1°: on every kind that samples analog inputs (scan lists of
// items, masks, the Cirra's four inputs, the Lumbo's sub-modules).
constexpr char kOneSineCrate[] = R"({
  "serial": "FR17-9301",
  "modules": [
    {"slot": 0, "kind": "Alvo", "channels": [
      {"channel": 0, "source": "sine", "frequency": 1000, "amplitude": 5},
      {"channel": 7, "source": "sine", "frequency": 1000, "amplitude": 5},
      {"channel": 15, "source": "sine", "frequency": 1000, "amplitude": 5}]},
    {"slot": 1, "kind": "Cirra", "channels": [
      {"channel": 0, "source": "sine", "frequency": 1000, "amplitude": 2, "offset": 10},
      {"channel": 3, "source": "sine", "frequency": 1000, "amplitude": 2, "offset": 10}]},
    {"slot": 2, "kind": "Dunel", "channels": [
      {"channel": 2, "source": "sine", "frequency": 200, "amplitude": 8},
      {"channel": 11, "source": "sine", "frequency": 200, "amplitude": 8}]},
    {"slot": 3, "kind": "Lumbo", "channels": [
      {"channel": 0, "submodule": "in_pm10", "source": "sine", "frequency": 5, "amplitude": 5},
      {"channel": 4, "submodule": "in_pm5"},
      {"channel": 9, "submodule": "in_pm10", "source": "sine", "frequency": 5, "amplitude": 5},
      {"channel": 15, "submodule": "in_pm10", "source": "sine", "frequency": 5, "amplitude": 5}]},
    {"slot": 4, "kind": "Esko", "channels": [
      {"channel": 0, "source": "sine", "frequency": 500, "amplitude": 4},
      {"channel": 6, "source": "sine", "frequency": 500, "amplitude": 4}]},
    {"slot": 5, "kind": "Hento", "channels": [
      {"channel": 1, "source": "sine", "frequency": 200, "amplitude": 0.04},
      {"channel": 12, "source": "sine", "frequency": 200, "amplitude": 0.04}]},
    {"slot": 6, "kind": "Ilva", "channels": [
      {"channel": 0, "source": "bridge", "mv_per_v": 0.5, "amplitude": 4, "frequency": 100},
      {"channel": 3, "source": "bridge", "mv_per_v": 0.5, "amplitude": 4, "frequency": 100}]},
    {"slot": 7, "kind": "Bemo", "channels": [
      {"channel": 2, "source": "sine", "frequency": 1000, "amplitude": 4},
      {"channel": 13, "source": "sine", "frequency": 1000, "amplitude": 4}]}
  ]
})";

// The phase (degrees) of a sine of frequency f in samples v at times t: the
// least-squares fit of a sin + b cos + c.
double PhaseDegrees(const std::vector<double>& t, const std::vector<double>& v, double f) {
    double m[3][4] = {};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double x[3] = {std::sin(2 * M_PI * f * t[i]), std::cos(2 * M_PI * f * t[i]), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += x[r] * x[c];
            m[r][3] += x[r] * v[i];
        }
    }
    for (int p = 0; p < 3; ++p) {  // Gauss-Jordan on the 3 x 3 normal equations
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double k = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c) m[r][c] -= k * m[p][c];
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1];
    return std::atan2(b, a) * 180 / M_PI;
}

TEST(CrateFilesOracle, OneSineReadsOnePhaseAtEveryPlaceOfTheScan) {
    TempDir cwd, run;
    std::ofstream(cwd.path / "ferrun-u0.json") << kOneSineCrate;
    struct Channel {
        int m, c;
        double f;
    };
    const Channel channels[] = {{0, 0, 1000}, {0, 7, 1000}, {0, 15, 1000}, {1, 0, 1000},
                                {1, 3, 1000}, {2, 2, 200},  {2, 11, 200},  {3, 0, 5},
                                {3, 9, 5},    {3, 15, 5},   {4, 0, 500},   {4, 6, 500},
                                {5, 1, 200},  {5, 12, 200}, {6, 0, 100},   {6, 3, 100},
                                {7, 2, 1000}, {7, 13, 1000}};
    std::string list;
    for (const Channel& ch : channels) {
        if (!list.empty()) list += ',';
        list += Name(ch.m, ch.c);
    }
    Proc p = app_test::Start(kRecord, {kRecord, "-d", "2.5", "-r", list, "-o", "runs"}, cwd.path,
                             run.path, /*display=*/false, /*capture_stderr=*/true);
    ASSERT_GT(p.pid, 0);
    ASSERT_EQ(app_test::Wait(p, 120), record::kExitOk) << ReadFile(p.err);
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd.path / "runs"))
        if (e.path().extension() == ".bin") bins.push_back(e.path());  // not its summary
    ASSERT_EQ(bins.size(), 1u);
    const std::string bin = bins[0].string();

    const std::string h5 = (cwd.path / "run.h5").string();
    ASSERT_EQ(DumpTo({"--hdf5", h5, bin}, cwd.path / "dump.txt"), kDumpOk);
    const test_support::H5Contents c = test_support::ReadH5(cwd.path.string(), h5);
    ASSERT_EQ(c.status, 0);
    const test_support::DumpOut csv_text = test_support::RunDump({"--csv", bin});
    ASSERT_EQ(csv_text.status, kDumpOk) << csv_text.err;
    const test_support::CsvChannels csv = test_support::CsvByChannel(csv_text.out);
    ASSERT_TRUE(csv.ok) << csv.bad;
    std::map<int, std::vector<std::pair<std::string, double>>> h5_phase, csv_phase;
    for (const Channel& ch : channels) {
        const std::string name = Name(ch.m, ch.c);
        SCOPED_TRACE(name);
        ASSERT_TRUE(c.groups.count(name));
        const test_support::H5Group& g = c.groups.at(name);
        const double rate = std::stod(g.attrs.at("rate"));
        ASSERT_TRUE(g.attrs.count("time_offset"));
        const double offset = std::stod(g.attrs.at("time_offset"));
        std::vector<double> t(g.value.size());
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = offset + static_cast<double>(i) / rate;
        ASSERT_GT(t.size(), 100u);
        h5_phase[ch.m].push_back({name, PhaseDegrees(t, g.value, ch.f)});
        const test_support::CsvSeries& cs = csv.channels.at(name);
        ASSERT_EQ(cs.time.size(), g.value.size());
        csv_phase[ch.m].push_back({name, PhaseDegrees(cs.time, cs.value, ch.f)});
    }
    for (const auto* phases : {&h5_phase, &csv_phase}) {
        for (const auto& [m, list] : *phases) {
            for (const auto& [name, phase] : list) {
                double d = std::remainder(phase - list.front().second, 360.0);
                EXPECT_NEAR(d, 0.0, 0.1) << name << " against " << list.front().first << " ("
                                         << (phases == &h5_phase ? "HDF5" : "CSV") << ")";
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
