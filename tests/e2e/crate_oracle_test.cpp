// The simulated crate as the oracle. The whole application runs in process
// on the built-in default crate; for every input that crates/default.json
// describes (and every channel it leaves empty, which reads 0), the test
// puts the channel in the view where its quantity is natural, as a user
// would (table clicks, settings-tree ticks, the module panels), runs a few
// seconds and compares what the display refresh shows (the values panel,
// "%13.6f") with the expectation worked out from the description and the
// relations documented in crates/README.md: calibration records that give
// the input back to within half a code, the temperature sensor's
// resistance, the thermocouple voltage from the type's reference table, the
// Ilva's mV/V at 5 V excitation, counters counting whole pulses, Jorne
// values of 12001 samples at 3 MHz. No conversion routine of the
// application is called to make an expectation.
//
// Two runs cover the states an input can be in:
//   run 1: means; relays open; Cirra sensors unpowered; Jorne divisor 1000;
//          the junction sensor in its default (calibrated) view;
//   run 2: RMS of everything that varies; the Alvo in its 32-channel mode;
//          relays closed; Cirra sensors powered; Jorne divisor 1; the
//          junction sensor in the physical view.
// The thermocouples of the Lumbo read their temperatures in both runs, so
// the junction sensor's view does not matter.
//
// A value is the count-weighted mean (or root mean square) of the values
// of consecutive refreshes; for a periodic input the refreshes are chosen to
// span a whole number of periods as closely as the refresh grid allows, and
// what is left over enters the tolerance. Each tolerance is the sum of what
// the simulation justifies: half a converter code, the documented
// calibration deviation where an input sits at the edge of its span, the
// part of a period left over, four standard errors of the noise, and the
// rounding of published reference values.
//
// Counters are judged refresh by refresh: a running count against the
// whole pulses since the start, neighbouring difference counters against
// the documented rule (each shows its count less the next channel's, and
// both counts start again when the difference leaves -999 .. 999).
// Thermocouples are judged from the refresh after the module's first
// junction reading (before it the reference is 0 °C, as documented).
//
// Also: every channel delivers values at the rate its record states
// (counted against a 250 Hz Lumbo channel over the same run), and no sample
// is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "acq/panels/acq_panels.h"
#include "acq/run_control.h"
#include "acq/stream.h"
#include "app/app_state.h"
#include "app/shell.h"
#include "config/channel_table.h"
#include "platform/uirt/uirt.h"
#include "table/channel_tree.h"
#include "modules/kinds.h"
#include "platform/ferrun_ds/thermocouple.h"
#include "table/table_interaction.h"
#include "table/table_state.h"
#include "table/table_view.h"
#include "platform/os/os.h"
#include "tests/app/in_process_app.h"
#include "tests/support/dump_run.h"
#include "tests/support/h5_read.h"
#include "tests/support/live_values.h"
#include "tests/support/step_script.h"
#include "tvk/tvk.h"
#include "ui/panel_ids.h"

namespace ostrel {
namespace {

using json = nlohmann::json;
using namespace ui;  // control ids and tree items

constexpr double kRunSeconds = 7.0;      // each run; the slowest input has a 5 s period
constexpr double kRefreshSeconds = 0.1;  // display interval

using test_support::Now;

// ---- The crate description --------------------------------------------------

struct Input {
    int slot = 0;
    int channel = 0;
    std::string kind;       // module kind, lower case
    std::string submodule;  // Lumbo
    std::string source;     // "" for a channel the description leaves empty
    double value = 0, frequency = 0, amplitude = 0, offset = 0, rms = 0, noise = 0;
    double duty = 0.5, high = 5.0, temperature = 0, mv_per_v = 0, excitation = 5.0;
    double junction = 25.0;  // the module's junction temperature
    std::string tc_type;
    bool sensor = false;
    int ref_slot = -1, ref_index = -1;  // loopback output / relay number
    // The module's junction sensor, as the application takes it: its
    // temperature sensor on channel 14, else its lowest one (-1: none), and
    // the temperature that sensor sees.
    int junction_channel = -1;
    double junction_reading = 0.0;
    std::string Name() const {
        std::ostringstream s;
        s << kind << " slot " << slot << " channel " << channel << " ("
          << (source.empty() ? "empty" : source) << (submodule.empty() ? "" : ", " + submodule)
          << ")";
        return s.str();
    }
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The described inputs of every module, by slot.
std::vector<Input> LoadCrate(const std::string& path) {
    std::ifstream in(path);
    const json crate = json::parse(in);
    std::vector<Input> inputs;
    for (const json& m : crate.at("modules")) {
        const std::string kind = Lower(m.at("kind"));
        const double junction = m.value("junction_temperature", 25.0);
        if (!m.contains("channels")) continue;
        for (const json& c : m.at("channels")) {
            Input i;
            i.slot = m.at("slot");
            i.kind = kind;
            i.junction = junction;
            i.channel = c.at("channel");
            i.submodule = c.value("submodule", "");
            i.source = c.value("source", "");
            i.value = c.value("value", 0.0);
            i.frequency = c.value("frequency", 0.0);
            i.amplitude = c.value("amplitude", 0.0);
            i.offset = c.value("offset", 0.0);
            i.rms = c.value("rms", 0.0);
            i.noise = c.value("noise", 0.0);
            i.duty = c.value("duty", 0.5);
            i.high = c.value("high", 5.0);
            i.temperature = c.value("temperature", 0.0);
            i.mv_per_v = c.value("mv_per_v", 0.0);
            i.excitation = c.value("excitation", 5.0);
            i.tc_type = c.value("type", "");
            i.sensor = c.value("sensor", false);
            i.ref_slot = c.value("slot", -1);
            i.ref_index = c.contains("output") ? c.at("output").get<int>() : c.value("relay", -1);
            inputs.push_back(i);
        }
    }
    // Each module's junction sensor: a temperature-sensor sub-module,
    // channel 14 first; it sees the module's junction temperature, or the
    // temperature its own source gives.
    for (Input& i : inputs) {
        const Input* sensor = nullptr;
        for (const Input& o : inputs) {
            if (o.slot != i.slot || o.submodule != "temp_sensor") continue;
            if (sensor == nullptr || o.channel == 14 ||
                (sensor->channel != 14 && o.channel < sensor->channel))
                sensor = &o;
        }
        if (sensor != nullptr) {
            i.junction_channel = sensor->channel;
            i.junction_reading = sensor->source == "junction" ? sensor->junction : sensor->temperature;
        }
    }
    return inputs;
}

// What a thermocouple of `type` at `t` reads when its terminals are at
// `t_cj` and it is compensated for a junction at `ref` (the module's sensor,
// or 0 °C without one): the temperature whose reference EMF is
// E(t) - E(t_cj) + E(ref), E the ITS-90 reference functions as the crate
// simulates them, inverted by bisection.
double TcReading(const std::string& type, double t, double t_cj, double ref) {
    const ferrun::TcType ty = static_cast<ferrun::TcType>(type.at(0));
    const double e = ferrun::ThermocoupleEmf(ty, t) - ferrun::ThermocoupleEmf(ty, t_cj) +
                     ferrun::ThermocoupleEmf(ty, ref);
    double lo = -270.0, hi = 1400.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (ferrun::ThermocoupleEmf(ty, mid) < e ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// ---- Published reference values -----------------------------------------------

// Thermoelectric voltage in mV (ITS-90 reference tables, reference junction
// at 0 °C) at the temperatures the default crate uses.
double PublishedEmf(const std::string& type, double celsius) {
    static const std::map<std::pair<std::string, double>, double> kTable = {
        {{"K", 25.0}, 1.000},  {{"K", 100.0}, 4.096}, {{"K", 250.0}, 10.153},
        {{"K", 800.0}, 33.275}, {{"J", 100.0}, 5.269}, {{"T", -40.0}, -1.475},
    };
    const auto it = kTable.find({type, celsius});
    if (it == kTable.end()) {
        ADD_FAILURE() << "no published " << type << " value at " << celsius
                      << " °C in this test's table";
        return NAN;
    }
    return it->second;
}
constexpr double kPublishedRounding = 0.0005;  // mV, each table value

// Lumbo temperature sensor: R = (T + c0) / c1 ohm.
constexpr double kSensorC0 = 234.653055014812;
constexpr double kSensorC1 = 4.69305160380185;

// ---- What the application is asked to show, and what it should show ---------

enum class Stat { kMean, kRms, kRunningCount, kDifferenceCount };

struct View {
    int conversion = 1;  // 1 calibrated, 2 physical
    bool rms = false;
    bool remove_mean = false;
    int range = -1;    // -1: as it is
    int tc_type = -1;  // thermocouple type code of a Lumbo thermocouple input
};

struct Expect {
    Stat stat = Stat::kMean;
    double value = 0;       // displayed value
    double amplitude = 0;   // of the periodic part, display units
    double offset = 0;      // around which it varies
    double frequency = 0;   // Hz; 0: not periodic
    double sigma = 0;       // gaussian noise rms, display units
    double resolution = 0;  // one converter code, display units
    double fixed = 0;       // a further tolerance term...
    std::string why;        // ...and what it stands for
    double settle = 0;      // seconds of the run left out
    // Left out until the module's junction sensor has given a reading (0 °C
    // is the reference before it).
    bool after_junction = false;
    double step = 0;        // counters: pulses per sample
};

struct Check {
    Input in;
    View view;
    Expect expect;
};

struct Phase {
    int number;
    bool relays_closed;
    bool sensors_powered;
    int jorne_divisor;
    bool junction_physical;
    bool alvo32;
};
constexpr Phase kPhases[2] = {{1, false, false, 1000, false, false},
                              {2, true, true, 1, true, true}};

// The input in volts (or the source's base unit) as the description
// defines it: its mean, its mean square, the periodic part, the noise.
struct Signal {
    double mean = 0, mean_square = 0;
    double amplitude = 0, offset = 0, frequency = 0, sigma = 0;
    double peak = 0;        // largest magnitude it reaches (5 sigma for noise)
    double published = 0;   // rounding of published values in it
    bool varies = false;    // worth an RMS
};

Signal InputSignal(const Input& in, const Phase& ph) {
    Signal s;
    s.sigma = in.noise;
    auto periodic = [&](double offset, double amplitude, double ms) {
        s.offset = offset;
        s.amplitude = amplitude;
        s.frequency = in.frequency;
        s.mean = offset;
        s.mean_square = ms;
        s.varies = true;
    };
    if (in.source == "dc") {
        s.mean = in.value;
        s.mean_square = in.value * in.value;
    } else if (in.source == "sine") {
        periodic(in.offset, in.amplitude,
                 in.offset * in.offset + in.amplitude * in.amplitude / 2);
    } else if (in.source == "square") {
        periodic(in.offset, in.amplitude, in.offset * in.offset + in.amplitude * in.amplitude);
    } else if (in.source == "noise") {
        s.mean = in.offset;
        s.mean_square = in.offset * in.offset;
        s.sigma = std::hypot(in.rms, in.noise);
        s.varies = true;
    } else if (in.source == "pulse") {
        periodic(in.high * in.duty, in.high, in.high * in.high * in.duty);
        s.mean = in.high * in.duty;
    } else if (in.source == "bridge") {
        const double base = in.excitation * in.mv_per_v / 1000.0;
        const double amp = in.excitation * in.amplitude / 1000.0;
        if (amp != 0.0) {
            periodic(base, amp, base * base + amp * amp / 2);
        } else {
            s.mean = base;
            s.mean_square = base * base;
        }
    } else if (in.source == "thermocouple") {
        s.mean = (PublishedEmf(in.tc_type, in.temperature) - PublishedEmf(in.tc_type, in.junction)) /
                 1000.0;
        s.mean_square = s.mean * s.mean;
        s.published = 2 * kPublishedRounding / 1000.0;
    } else if (in.source == "loopback") {
        // The output generator starts the output module with every run; with
        // its channels at their defaults it plays the idle code, mid-scale,
        // which reads 0 V within one output code (20 V / 65536). The range is
        // chosen for the output's full scale.
        s.peak = 10.0;
        s.published = 20.0 / 65536.0;
    } else if (in.source == "relay") {
        s.mean = ph.relays_closed ? in.high : 0.0;
        s.mean_square = s.mean * s.mean;
        s.peak = in.high;  // the range is chosen for the closed relay
    } else if (in.source.empty()) {
        // An empty channel reads 0.
    } else {
        ADD_FAILURE() << in.Name() << ": no expectation for this source";
    }
    if (in.sensor) {
        if (ph.sensors_powered) {
            s.mean_square += 2 * 12.0 * s.mean + 144.0;
            s.mean += 12.0;  // bias of a powered sensor
            s.offset += 12.0;
        } else {
            s = Signal{};  // an unpowered sensor gives 0 V, nothing else
        }
    }
    s.mean_square += s.sigma * s.sigma;
    s.peak = std::max({s.peak, std::abs(s.mean) + s.amplitude + 5 * s.sigma});
    if (in.source == "pulse") s.peak = in.high;
    return s;
}

// The smallest range (limits in volts, or mV for the Ilva) that holds the
// input with 10 % to spare; the first when none does.
int NaturalRange(const std::vector<double>& limits, double peak) {
    int best = 0;
    for (int r = 0; r < static_cast<int>(limits.size()); ++r)
        if (peak <= 0.9 * limits[r] && limits[r] < limits[best]) best = r;
    return best;
}

// Mean or RMS of a signal in display units (`scale` per base unit), with
// the converter's code size and span (display units) for the tolerance.
Expect AnalogExpect(const Signal& s, const Phase& ph, double scale, double code, double low,
                    double high) {
    Expect e;
    const bool rms = ph.number == 2 && s.varies;
    e.stat = rms ? Stat::kRms : Stat::kMean;
    e.value = (rms ? std::sqrt(s.mean_square) : s.mean) * scale;
    e.amplitude = s.amplitude * scale;
    e.offset = s.offset * scale;
    e.frequency = s.frequency;
    e.sigma = s.sigma * scale;
    e.resolution = code;
    if (s.published != 0) {
        e.fixed += s.published * scale;
        e.why += " published table rounding";
    }
    // At or beyond the nominal end of its span a reading stops at the
    // record's end, which may lie inside the nominal one by the documented
    // deviation (gain 0.15 % of the span, offset 0.05 %).
    const double span = high - low;
    const double lowest = (s.mean - s.amplitude - 5 * s.sigma) * scale;
    const double highest = (s.mean + s.amplitude + 5 * s.sigma) * scale;
    if (lowest <= low + 0.002 * span || highest >= high - 0.002 * span) {
        e.fixed += 0.002 * span;
        e.why += " edge of the span";
    }
    return e;
}

Check MakeCheck(const Input& in, const Phase& ph) {
    Check c{in, {}, {}};
    // The input as a voltage (or current); Lumbo temperatures and counters
    // and the Jorne pulses are judged by what they are.
    const bool voltage = in.kind != "jorne" &&
                         !(in.kind == "lumbo" && (in.submodule == "thermocouple" ||
                                                  in.submodule == "temp_sensor" ||
                                                  in.submodule == "counter" ||
                                                  in.submodule == "diff_counter"));
    const Signal s = voltage ? InputSignal(in, ph) : Signal{};
    View& v = c.view;
    Expect& e = c.expect;
    if (in.kind == "alvo") {
        static const std::vector<double> kLimits = {10, 2.5, 0.625, 0.15625};
        v.range = in.source.empty() ? 0 : NaturalRange(kLimits, s.peak);
        const double scale = v.range == 3 ? 1000.0 : 1.0;  // range 3 reads in mV
        const double limit = kLimits[v.range] * scale;
        e = AnalogExpect(s, ph, scale, 2 * limit / 16384, -limit, limit);
        v.rms = e.stat == Stat::kRms;
    } else if (in.kind == "cirra") {
        e = AnalogExpect(s, ph, 1.0, 24.0 / (1 << 24), 0.0, 24.0);
        v.rms = e.stat == Stat::kRms;
        if (in.sensor && ph.sensors_powered && in.source == "noise") {
            // A noise on the sensor's bias: the noise alone, with the moving
            // baseline taken off (its first window of 1 s left out).
            v.remove_mean = true;
            v.rms = true;
            e.stat = Stat::kRms;
            e.value = s.sigma;
            e.offset = 0;
            e.settle = 1.5;
        }
    } else if (in.kind == "dunel") {
        e = AnalogExpect(s, ph, 1.0, 20.0 / (1 << 18), -10.0, 10.0);  // module range +-10 V
        v.rms = e.stat == Stat::kRms;
    } else if (in.kind == "ilva") {
        // Physical view: mV at the input x 0.2, i.e. mV/V at 5 V excitation.
        static const std::vector<double> kLimits = {35, 25, 10, 5, 2.5};  // mV
        if (in.source.empty()) {
            v.range = 0;
            e = AnalogExpect(s, ph, 1000.0, 70.0 / 65536, -35, 35);  // calibrated mV
        } else {
            v.conversion = 2;
            v.range = NaturalRange(kLimits, s.peak * 1000.0);
            const double limit = kLimits[v.range] * 0.2;
            e = AnalogExpect(s, ph, 200.0, 2 * limit / 65536, -limit, limit);
        }
        v.rms = e.stat == Stat::kRms;
    } else if (in.kind == "jorne") {
        // The pulse frequency over the divisor, from values of 12001
        // samples at 3 MHz; the tolerance follows from the count of values.
        v.conversion = 2;
        e.stat = Stat::kMean;
        e.value = in.frequency / ph.jorne_divisor;
        e.step = 1.0 / ph.jorne_divisor;  // marks the Jorne tolerance
    } else if (in.kind == "lumbo") {
        const std::string& sub = in.submodule;
        auto lumbo = [&](double scale, double low, double high) {
            e = AnalogExpect(s, ph, scale, (high - low) / 16384, low, high);
            v.rms = e.stat == Stat::kRms;
        };
        if (sub == "thermocouple") {
            static const std::map<std::string, int> kCode = {{"J", 2}, {"K", 3}, {"T", 6}};
            v.conversion = 2;
            v.tc_type = kCode.at(in.tc_type);
            e.value = TcReading(in.tc_type, in.temperature, in.junction,
                                in.junction_channel >= 0 ? in.junction_reading : 0.0);
            // Half a code of 5.19 uV is 0.05 to 0.08 °C (K 41, J 54, T 35
            // uV/°C here), the junction's half code 0.03 °C, and the
            // reference inverse functions deviate up to 0.06 °C.
            e.fixed = 0.2;
            e.why = " half codes and the inverse reference functions";
            e.after_junction = in.junction_channel >= 0;
        } else if (sub == "temp_sensor") {
            const double t = in.source == "junction" ? in.junction : in.temperature;
            const double ohm_code = 190.0 / 16384;
            if (ph.junction_physical) {
                v.conversion = 2;
                e.value = t;
                e.resolution = ohm_code * kSensorC1;
            } else {
                e.value = (t + kSensorC0) / kSensorC1;
                e.resolution = ohm_code;
            }
        } else if (sub == "in_0_20") {
            lumbo(1000.0, 0, 20);  // mA
        } else if (sub == "in_pm20") {
            lumbo(1000.0, -20, 20);
        } else if (sub == "in_0_20_b") {
            lumbo(1.0, 0, 20);
        } else if (sub == "in_pm10") {
            lumbo(1.0, -10, 10);
        } else if (sub == "in_pm5") {
            lumbo(1.0, -5, 5);
        } else if (sub == "counter" || sub == "diff_counter") {
            e.stat = sub == "counter" ? Stat::kRunningCount : Stat::kDifferenceCount;
            e.step = in.frequency / 250.0;  // whole pulses counted per sample
        } else {
            ADD_FAILURE() << in.Name() << ": no expectation for this sub-module";
        }
    } else {
        ADD_FAILURE() << in.Name() << ": no expectation for this module kind";
    }
    return c;
}

// Every described input of the crate, and the empty channels of the
// modules whose channels are all acquired.
std::vector<Check> ChecksFor(const std::vector<Input>& crate, const Phase& ph) {
    std::vector<Check> checks;
    std::map<int, std::string> kinds;
    std::map<std::pair<int, int>, bool> described;
    for (const Input& in : crate) {
        kinds[in.slot] = in.kind;
        // Alvo channels 16..31 are the inputs of its 32-channel mode.
        if (in.kind == "alvo" && in.channel >= 16 && !ph.alvo32) continue;
        checks.push_back(MakeCheck(in, ph));
        described[{in.slot, in.channel}] = true;
    }
    const std::map<std::string, int> kAcquired = {{"dunel", 16}, {"ilva", 16}, {"cirra", 4}};
    for (const auto& [slot, kind] : kinds) {
        int n = kAcquired.count(kind) ? kAcquired.at(kind) : 0;
        if (kind == "alvo") n = ph.alvo32 ? 32 : 16;
        for (int k = 0; k < n; ++k) {
            if (described.count({slot, k})) continue;
            Input empty;
            empty.slot = slot;
            empty.channel = k;
            empty.kind = kind;
            checks.push_back(MakeCheck(empty, ph));
        }
    }
    return checks;
}

// ---- What the display refresh showed -------------------------------------------

struct Shown {
    double t;  // seconds since Go
    int n;     // samples the refresh took
    double v;  // the value shown (NaN when none)
};

struct PhaseLog {
    std::vector<Shown> shown[kModules][kChannels];
    double rate[kModules][kChannels] = {};
    std::string lost;
    double go = 0;
    bool ran = false;
};
PhaseLog g_logs[2];
int g_phase = 0;

int DisplaySpy(int panel, int control, int event, void* data, int d1, int d2) {
    if (event != uirt::kEventTimerTick || TheRun().run_state.load() == kRunIdle)
        return CallDispTimer(panel, control, event, data, d1, d2);
    int count[kModules][kChannels];
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) count[m][c] = TheStream().acc[m][c].count;
    const int rc = CallDispTimer(panel, control, event, data, d1, d2);
    PhaseLog& log = g_logs[g_phase];
    const double t = Now() - log.go;
    for (int m = 0; m < kModules; ++m) {
        for (int c = 0; c < TheTable().visible_channel_count; ++c) {
            if (!(Channel(m, c).flags & kFlagOn)) continue;
            double v = NAN;
            if (count[m][c] > 0)
                v = std::stod(uirt::GetText(g_app.values_panel, g_app.value_label[m][c]));
            log.shown[m][c].push_back({t, count[m][c], v});
        }
    }
    return rc;
}

// ---- Setting a channel up as the user does ------------------------------------

void Select(int m, int c) {
    TableClick({ChannelColumn(c), ModuleRow(m)}, 400, 300);
}

void Tick(int item, bool on) {
    TreeMarkChange(item, on ? 1 : 0);
}

// Lumbo thermocouple tree: the sensor list E, J, K, R, S, T, B, N, 201..205, none.
int SensorItem(int type) {
    static const int kTypes[] = {1, 2, 3, 4, 5, 6, 101, 102, 201, 202, 203, 204, 205, 0};
    for (int i = 0; i < 14; ++i)
        if (kTypes[i] == type) return TREE_ITEM_SENSOR_FIRST + i;
    return -1;
}

void ApplyView(const Check& ch) {
    const int m = ch.in.slot, c = ch.in.channel;
    const View& v = ch.view;
    Select(m, c);
    ChannelRecord& rec = Channel(m, c);
    if (v.tc_type >= 0) Tick(SensorItem(v.tc_type), true);
    if (rec.conversion != v.conversion)
        Tick(v.conversion == 2 ? TREE_ITEM_PHYSICAL : TREE_ITEM_CALIBRATED, true);
    if (v.range >= 0 && rec.range != v.range && ch.in.kind != "dunel")
        Tick(TREE_ITEM_RANGE_FIRST + v.range, true);
    if (((rec.flags & kFlagRms) != 0) != v.rms) Tick(TREE_ITEM_RMS, v.rms);
    if (((rec.flags & kFlagRemoveMean) != 0) != v.remove_mean)
        Tick(TREE_ITEM_REMOVE_MEAN, v.remove_mean);
    // What the ticks did, so that a view that did not take is seen at once.
    EXPECT_EQ(rec.conversion, v.conversion) << ch.in.Name();
    if (v.range >= 0 && ch.in.kind != "dunel") {
        EXPECT_EQ(rec.range, v.range) << ch.in.Name();
    }
    if (v.tc_type >= 0) {
        EXPECT_EQ(rec.sensor_type & 0xFFFF, v.tc_type) << ch.in.Name();
    }
}

int SlotOf(const std::vector<Input>& crate, const std::string& kind) {
    for (const Input& in : crate)
        if (in.kind == kind) return in.slot;
    return -1;
}

void SetUpModules(const std::vector<Input>& crate, const Phase& ph) {
    const int x = 400, y = 300;
    // Alvo channel count: 32 single-ended inputs, or 16 differential ones.
    if (const int alvo = SlotOf(crate, "alvo"); alvo >= 0) {
        const bool wide = (Channel(alvo, 0).flags & kFlagMode32) != 0;
        if (wide != ph.alvo32) {
            Select(alvo, 0);
            TreeClick(TREE_ITEM_ALVO_PANEL, x, y);
            const int p = g_app.alvo_panel;
            uirt::SetValue(p, ui::ALVO_COMMONGND, ph.alvo32 ? 1 : 0);
            uirt::CallCtrlCallback(p, ui::ALVO_COMMONGND, uirt::kEventValueChanged);
            uirt::SetValue(p, ui::ALVO_NCHAN, ph.alvo32 ? 32 : 16);
            uirt::SetValue(p, ui::ALVO_RATE, ph.alvo32 ? 10000 : 20000);
            uirt::CallCtrlCallback(p, ui::ALVO_OK, uirt::kEventCommit);
            EXPECT_EQ((Channel(alvo, 0).flags & kFlagMode32) != 0, ph.alvo32);
            EXPECT_EQ(TheTable().visible_channel_count, ph.alvo32 ? 32 : 16);
        }
    }
    // Cirra sensor power, on the Cirra panel.
    if (const int cirra = SlotOf(crate, "cirra"); cirra >= 0) {
        Select(cirra, 0);
        TreeClick(TREE_ITEM_CIRRA_PANEL, x, y);
        const int p = g_app.cirra_panel;
        for (const Input& in : crate)
            if (in.slot == cirra && in.sensor)
                uirt::SetValue(p, ui::CIRRA_POWER[in.channel], ph.sensors_powered ? 1 : 0);
        uirt::CallCtrlCallback(p, ui::CIRRA_OK, uirt::kEventCommit);
        for (const Input& in : crate) {
            if (in.slot == cirra && in.sensor) {
                EXPECT_EQ((Channel(cirra, in.channel).flags & kFlagSensorPower) != 0,
                          ph.sensors_powered);
            }
        }
    }
    // Relays: a click on a relay's cell switches it.
    for (const Input& in : crate) {
        if (in.source != "relay") continue;
        const bool closed = (Channel(in.ref_slot, 1).passive >> in.ref_index & 1) != 0;
        if (closed != ph.relays_closed) Select(in.ref_slot, in.ref_index);
        EXPECT_EQ((Channel(in.ref_slot, 1).passive >> in.ref_index & 1) != 0, ph.relays_closed);
    }
    // Jorne divisors, on the Jorne panel of each channel.
    for (const Input& in : crate) {
        if (in.kind != "jorne") continue;
        Select(in.slot, in.channel);
        TreeClick(TREE_ITEM_JORNE_COUNT, x, y);
        uirt::SetValue(g_app.jorne_panel, ui::JORNE_COUNT, ph.jorne_divisor);
        uirt::CallCtrlCallback(g_app.jorne_panel, ui::JORNE_OK, uirt::kEventCommit);
        EXPECT_EQ(Channel(in.slot, in.channel).counter_divisor, ph.jorne_divisor);
    }
}

// ---- Judging ----------------------------------------------------------------------

struct RefreshSpan {
    std::size_t a = 0, b = 0;  // refreshes a..b-1
    double n = 0;              // samples in them
    double periods = 0;        // of the input in them
    double left = 0;           // periods not whole
};

// The consecutive refreshes (from `first`) that span a whole
// number of the input's periods most closely, preferring longer spans; all
// of them for an input that is not periodic.
RefreshSpan ChooseSpan(const std::vector<Shown>& shown, double rate, double frequency,
                       std::size_t first) {
    RefreshSpan best;
    best.a = first;
    best.b = shown.size();
    for (std::size_t i = first; i < shown.size(); ++i) best.n += shown[i].n;
    if (frequency <= 0 || rate <= 0) return best;
    double best_score = INFINITY;
    for (std::size_t a = first; a < shown.size(); ++a) {
        double n = 0;
        for (std::size_t b = a; b < shown.size(); ++b) {
            n += shown[b].n;
            const double periods = n * frequency / rate;
            if (periods < 1.0) continue;
            const double left = std::abs(periods - std::round(periods));
            const double score = left / periods;
            if (score < best_score * 0.999) {
                best_score = score;
                best = {a, b + 1, n, periods, left};
            }
        }
    }
    return best;
}

void Judge(const Check& ch, const PhaseLog& log, int phase) {
    const int m = ch.in.slot, c = ch.in.channel;
    const Expect& e = ch.expect;
    const std::vector<Shown>& shown = log.shown[m][c];
    SCOPED_TRACE("run " + std::to_string(phase + 1) + ": " + ch.in.Name());
    ASSERT_FALSE(shown.empty()) << "never refreshed";
    const double rate = log.rate[m][c];

    if (e.stat == Stat::kRunningCount) {
        // Whole pulses since the start: step x (samples - 1), within one
        // pulse; the count wraps at 10000.
        double samples = 0;
        int judged = 0;
        for (const Shown& s : shown) {
            samples += s.n;
            if (s.n == 0) continue;
            const double want = std::fmod(e.step * (samples - 1), 10000.0);
            EXPECT_NEAR(s.v, want, 1.0 + 1e-6) << "after " << samples << " samples";
            ++judged;
        }
        EXPECT_GT(judged, 10);
        return;
    }
    if (e.stat == Stat::kDifferenceCount) return;  // judged with its neighbour, below

    std::size_t first = 0;
    while (first < shown.size() && shown[first].t < e.settle) ++first;
    if (e.after_junction) {
        const std::vector<Shown>& junction = log.shown[m][ch.in.junction_channel];
        std::size_t j = 0;
        while (j < junction.size() && junction[j].n == 0) ++j;
        first = std::max(first, j + 1);
    }
    const RefreshSpan sp = ChooseSpan(shown, rate, e.frequency, first);
    ASSERT_GT(sp.n, 0) << "no samples";
    double sum = 0, sum_sq = 0;
    for (std::size_t i = sp.a; i < sp.b; ++i) {
        if (shown[i].n == 0) continue;
        sum += shown[i].n * shown[i].v;
        sum_sq += shown[i].n * shown[i].v * shown[i].v;
    }
    const double got = e.stat == Stat::kRms ? std::sqrt(sum_sq / sp.n) : sum / sp.n;
    const double n = sp.n;

    // The tolerance, term by term.
    double quant = 0.5 * e.resolution;
    double left = 0, noise = 0;
    if (e.frequency > 0) {
        // Periods not whole, and the rounding of a period to whole samples.
        const double frac = sp.left / sp.periods + 1.0 / n;
        left = e.stat == Stat::kRms ? (2 * std::abs(e.offset) * e.amplitude +
                                       e.amplitude * e.amplitude / 2) *
                                          frac / (2 * std::max(e.value, 1e-12))
                                    : e.amplitude * frac;
    }
    if (e.sigma > 0) {
        const double se = e.sigma / std::sqrt(n);
        noise = e.stat == Stat::kRms
                    ? (2 * std::abs(e.offset) * 4 * se + 4 * e.sigma * e.sigma * std::sqrt(2.0 / n)) /
                          (2 * std::max(e.value, 1e-12))
                    : 4 * se;
    }
    if (ch.in.kind == "jorne") {
        // Values of 12001 samples at 3 MHz: two level changes over the
        // span, in Hz, over the divisor.
        quant = 3e6 / (n * 12001.0) * e.step;
    }
    const double tol = quant + left + noise + e.fixed + 1e-6 * std::abs(e.value) + 1e-6;
    EXPECT_NEAR(got, e.value, tol) << (e.stat == Stat::kRms ? "RMS" : "mean") << " of "
                                   << sp.b - sp.a << " refreshes, " << n << " samples"
                                   << (e.frequency > 0 ? ", " + std::to_string(sp.periods) +
                                                             " periods"
                                                       : std::string())
                                   << "; tolerance: half code " << quant << ", periods left "
                                   << left << ", noise " << noise << ", fixed " << e.fixed
                                   << e.why;
}

// Two neighbouring difference counters j and j + 1 and the channel after
// them: each shows its count less the next channel's, both counts starting
// again from 0 when the difference leaves -999 .. 999 (brought back by
// 1000). The counts come from the pulses described (whole pulses, within
// one per channel); where the counts alone cannot tell whether a
// difference crossed 999, the value shown decides.
void JudgeDifferenceCounters(const std::vector<Check>& checks, const PhaseLog& log, int phase) {
    std::map<int, std::map<int, double>> step;  // slot -> channel -> pulses per sample
    for (const Check& ch : checks)
        if (ch.expect.stat == Stat::kDifferenceCount) step[ch.in.slot][ch.in.channel] = ch.expect.step;
    for (const auto& [m, channels] : step) {
        std::map<int, double> sum, samples;
        const std::size_t refreshes = log.shown[m][channels.begin()->first].size();
        int judged = 0;
        for (std::size_t i = 0; i < refreshes; ++i) {
            for (const auto& [c, st] : channels) {
                // Pulses counted after k samples: the first sample carries
                // none, every further one `st` on average.
                const auto pulses = [st](double k) { return k > 0 ? st * (k - 1) : 0.0; };
                const double before = samples[c];
                samples[c] += log.shown[m][c].at(i).n;
                sum[c] += pulses(samples[c]) - pulses(before);
            }
            for (const auto& [c, st] : channels) {
                const Shown& s = log.shown[m][c].at(i);
                if (s.n == 0) continue;
                SCOPED_TRACE("run " + std::to_string(phase + 1) + ": difference counter slot " +
                             std::to_string(m) + " channel " + std::to_string(c) + ", refresh " +
                             std::to_string(i));
                double d = sum[c] - (channels.count(c + 1) ? sum[c + 1] : 0.0);
                bool wrap = d > 999 || d < -999;
                if (std::abs(std::abs(d) - 999.5) < 3) wrap = std::abs(s.v - d) > 500;
                if (wrap) {
                    d += d > 0 ? -1000 : 1000;
                    sum[c] = 0;
                    if (channels.count(c + 1)) sum[c + 1] = 0;
                }
                EXPECT_NEAR(s.v, d, 2.0 + 1e-6);
                ++judged;
            }
        }
        EXPECT_GT(judged, 10);
    }
}

// Values delivered per second as the records state them, counted against
// the reference channel over the whole run.
struct Reference {
    int slot, channel;  // a channel of known rate that every run acquires
};

void JudgeRates(const std::vector<Check>& checks, const PhaseLog& log, int phase,
                Reference ref) {
    const int kReferenceSlot = ref.slot, kReferenceChannel = ref.channel;
    auto total = [&](int m, int c) {
        double n = 0;
        for (const Shown& s : log.shown[m][c]) n += s.n;
        return n;
    };
    const double ref_n = total(kReferenceSlot, kReferenceChannel);
    const double ref_rate = log.rate[kReferenceSlot][kReferenceChannel];
    ASSERT_GT(ref_n, 0);
    for (const Check& ch : checks) {
        const int m = ch.in.slot, c = ch.in.channel;
        const double n = total(m, c);
        SCOPED_TRACE("run " + std::to_string(phase + 1) + ": rate of " + ch.in.Name());
        ASSERT_GT(n, 0);
        const double want = log.rate[m][c] / ref_rate;
        EXPECT_NEAR(n / ref_n, want, want * (2 / n + 2 / ref_n)) << n << " against " << ref_n;
    }
}

class CrateOracle : public app_test::InProcessApp {
  protected:
    // Both runs on the crate of the description `path` (the built-in
    // default crate when `as_file` is false; else the description given to
    // the data server as ferrun-u0.json); every judgement on the way.
    void RunOracle(const std::string& path, bool as_file, Reference ref);
};

void CrateOracle::RunOracle(const std::string& path, bool as_file, Reference ref) {
    if (as_file) std::filesystem::copy_file(path, "ferrun-u0.json");
    const std::vector<Input> crate = LoadCrate(path);
    ASSERT_FALSE(crate.empty());
    std::vector<Check> checks[2] = {ChecksFor(crate, kPhases[0]), ChecksFor(crate, kPhases[1])};
    for (PhaseLog& l : g_logs) l = PhaseLog{};

    const int& p = g_app.main_panel;  // as the application loads it
    test_support::TestSteps script;
    for (int run = 1; run <= 2; ++run) {
        const std::string name = "run " + std::to_string(run) + ": ";
        script
            .Do(name + "set up and press Go",
                [&] {
                    const Phase& ph = kPhases[g_phase];
                    if (g_phase == 0) {
                        uirt::SetValue(p, ui::MAIN_STRIP_INTERVAL, kRefreshSeconds);
                        uirt::CallCtrlCallback(p, ui::MAIN_STRIP_INTERVAL, uirt::kEventCommit);
                        uirt::CallCtrlCallback(p, ui::MAIN_DATA_DISPLAY, uirt::kEventCommit);
                        EXPECT_TRUE(uirt::IsPanelVisible(g_app.values_panel));
                        uirt::InstallCtrlCallback(p, ui::MAIN_DISP_TIMER, &DisplaySpy, nullptr);
                    }
                    SetUpModules(crate, ph);
                    for (const Check& ch : checks[g_phase]) ApplyView(ch);
                    g_logs[g_phase].go = Now();
                    uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                    g_logs[g_phase].ran = TheRun().run_state.load() == kRunRunning;
                })
            .Step(name + "press Stop",
                  [&](const test_support::Tick&) {
                      if (Now() - g_logs[g_phase].go < kRunSeconds)
                          return test_support::Answer::kWait;
                      for (int m = 0; m < kModules; ++m)
                          for (int c = 0; c < kChannels; ++c)
                              g_logs[g_phase].rate[m][c] = Channel(m, c).rate;
                      g_logs[g_phase].lost = uirt::GetText(p, ui::MAIN_LOST_SAMPLES);
                      uirt::CallCtrlCallback(p, ui::MAIN_GO, uirt::kEventCommit);
                      return test_support::Answer::kNext;
                  })
            .Do(name + "stopped", [] { ++g_phase; });
    }
    script.Finally("close", [] { Close(); });
    const int rc = RunMain({}, [&] { script.Start(20); });
    g_phase = 0;
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(script.finished()) << "the event loop ended early";

    for (int ph = 0; ph < 2; ++ph) {
        const PhaseLog& log = g_logs[ph];
        SCOPED_TRACE("run " + std::to_string(ph + 1));
        ASSERT_TRUE(log.ran);
        EXPECT_EQ(log.lost, "0");
        for (const Check& ch : checks[ph]) Judge(ch, log, ph);
        JudgeDifferenceCounters(checks[ph], log, ph);
        JudgeRates(checks[ph], log, ph, ref);
    }
}

// Reference: the Lumbo's 12 mA input, 250 values per second.
TEST_F(CrateOracle, EveryDescribedInputReadsBackAsTheCrateSimulatesIt) {
    RunOracle(OSTREL_DEFAULT_CRATE, false, {7, 5});
}

// The temperature inputs in the physical view, on a crate of their own
// (tests/e2e/crates/temperatures.json): thermocouples of types K, J and T
// above and below their terminals, each module's junction sensor on channel
// 14, on another channel beside a counter on 14, or absent (compensated for
// 0 °C); a temperature sensor beside the junction sensor. The values panel
// first; then the settings the application saved at quit (the physical
// views) drive ostrel-record, whose live values and recording, exported to
// HDF5 and CSV, must read the same temperatures.
TEST_F(CrateOracle, TemperaturesReadBackInThePhysicalViewLiveAndInTheFiles) {
    RunOracle(OSTREL_TEMPERATURE_CRATE, true, {0, 5});
    const std::vector<Input> crate = LoadCrate(OSTREL_TEMPERATURE_CRATE);
    const std::string settings = "Ostrel-FR17-7702.ini";
    ASSERT_TRUE(std::filesystem::exists(settings));

    std::string list;
    std::vector<const Input*> judged;
    for (const Input& in : crate) {
        if (in.submodule != "thermocouple" && in.submodule != "temp_sensor") continue;
        list += (list.empty() ? "m" : ",m") + std::to_string(in.slot) + "c" +
                std::to_string(in.channel);
        judged.push_back(&in);
    }
    const std::string record = os::ExecutableDir() + "/ostrel-record";
    const std::filesystem::path here = std::filesystem::current_path();
    // A runtime folder of its own: this process, which ran the application,
    // keeps the control of the first crate's unit until it ends.
    app_test::TempDir runtime;
    app_test::Proc p = app_test::Start(record,
                                       {record, "-s", settings, "-d", "3", "-i", "1", "-r", list,
                                        "-o", "runs"},
                                       here, runtime.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_EQ(app_test::Wait(p, 60), 0) << app_test::ReadFile(p.err);

    // The last live line, by column name.
    const test_support::LiveValues live = test_support::LastLiveValues(app_test::ReadFile(p.out));
    ASSERT_EQ(live.error, "");
    std::vector<std::filesystem::path> bins;
    for (const auto& e : std::filesystem::directory_iterator("runs"))
        if (e.path().extension() == ".bin") bins.push_back(e.path());  // not its summary
    ASSERT_EQ(bins.size(), 1u);
    const std::string h5 = (here / "run.h5").string();
    const test_support::DumpOut exported = test_support::RunDump({"--hdf5", h5, bins[0].string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string& dump_err = exported.err;
    int rc = -1;
    // The module without a junction sensor is said to be compensated for 0 °C.
    EXPECT_NE(dump_err.find("module 2: no temperature sensor of the module is in the file"),
              std::string::npos)
        << dump_err;
    EXPECT_EQ(dump_err.find("module 0:"), std::string::npos) << dump_err;
    const test_support::H5Contents c = test_support::ReadH5(here.string(), h5);
    ASSERT_EQ(c.status, 0);
    const test_support::CsvChannels csv =
        test_support::CsvByChannel(test_support::Dump({"--csv", bins[0].string()}, &rc));
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(csv.ok) << csv.bad;
    for (const Input* in : judged) {
        const std::string name = "m" + std::to_string(in->slot) + "c" + std::to_string(in->channel);
        SCOPED_TRACE(in->Name() + " as " + name);
        double want, tol;
        if (in->submodule == "thermocouple") {
            want = TcReading(in->tc_type, in->temperature, in->junction,
                             in->junction_channel >= 0 ? in->junction_reading : 0.0);
            tol = 0.2;  // half codes and the inverse reference functions
        } else {
            want = in->source == "junction" ? in->junction : in->temperature;
            tol = 0.5 * 190.0 / 16384 * kSensorC1 + 1e-6;  // half a code of 0..190 ohm
        }
        ASSERT_TRUE(c.groups.count(name));
        const test_support::H5Group& g = c.groups.at(name);
        EXPECT_EQ(g.attrs.at("unit"), "\u00b0C");
        ASSERT_FALSE(g.value.empty());
        double sum = 0;
        for (double v : g.value) sum += v;
        EXPECT_NEAR(sum / g.value.size(), want, tol) << "HDF5";
        const test_support::CsvSeries& cs = csv.channels.at(name);
        EXPECT_EQ(cs.unit, "\u00b0C");
        ASSERT_EQ(cs.value.size(), g.value.size());
        sum = 0;
        for (double v : cs.value) sum += v;
        EXPECT_NEAR(sum / cs.value.size(), want, tol) << "CSV";
        EXPECT_NEAR(live.columns.at(name).value, want, tol) << "live";
        EXPECT_EQ(live.columns.at(name).unit, "\u00b0C");
        if (in->submodule == "thermocouple") {
            const std::string junction =
                in->junction_channel >= 0
                    ? "m" + std::to_string(in->slot) + "c" + std::to_string(in->junction_channel)
                    : "0.0";
            EXPECT_EQ(g.attrs.at("cold_junction"), junction);
        }
    }
}

}  // namespace
}  // namespace ostrel
