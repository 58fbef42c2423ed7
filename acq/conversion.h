// Conversion of raw converter counts into calibrated and physical values:
// the linear calibration of the selected range, the user polynomial, and
// thermocouple linearisation with cold-junction compensation.
//
// Called per sample by the stream decoding (RMS channels, no reference) and
// per display refresh on each channel's mean (with the module's cj_temp as
// reference). Pure functions of the record and arguments except cj_temp,
// which belongs to the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/channel_table.h"

namespace ostrel {

// Cold-junction temperature of each module in °C. The display refresh
// writes it from the module's junction sensor (JunctionChannel) before it
// converts the module's other channels; 0 until the first reading, and
// for a module whose thermocouples have no junction sensor that is on.
struct ConversionState {
    double cj_temp[kModules] = {};
    // The channel the module's cj_temp came from at the last refresh, -1
    // when none.
    int cj_channel[kModules] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A module with thermocouples and no junction sensor has been told of
    // in the log in this run.
    bool cj_missing_told[kModules] = {};
};

// At the start of a run: nothing told yet; the junction temperatures stay
// until the first reading replaces them.
void ConversionStartRun(ConversionState& conv);
// The conversion state of the bound session (acq/acq_session.h).
namespace bound {
extern ConversionState* conversion;
}
inline ConversionState& TheConversion() {
    return *bound::conversion;
}

// x * gain + offset of calibration row `range`.
double LinearValue(const ChannelRecord& rec, double x);

// c0 + c1*y + ... over the first phys_coef_count coefficients; 0 when none.
double PolyValue(const ChannelRecord& rec, double y);

// Temperature in °C of a thermocouple of type `type` (the whole sensor_type
// value) whose measured EMF is `emf` mV with its cold junction at `t_cj` °C:
//   inverse(emf + direct(t_cj)),
// where the direct polynomial is chosen by t_cj and the inverse one by the
// compensated EMF emf + direct(t_cj), the EMF against 0 °C that the inverse
// functions are defined on (a hot junction colder than the terminals
// measures a negative EMF and still lies in the positive range). Values
// outside a range are evaluated with the nearest range's polynomial. Type 0
// gives emf + t_cj. A code without polynomials gives NaN, which the cell
// formatter shows as overflow.
double PoliValForTC(std::int32_t type, double t_cj, double emf);

// The temperature span of a thermocouple type in °C. For type 0 the outputs
// are left as they are; a code outside the table gives -666.666 … 666.666.
void TC_range(std::int32_t type, double* min, double* max);

// Whether the channel's physical value is a thermocouple's, compensated
// against a junction: any tc_mode but none and the temperature sensor,
// which has a polynomial of its own and never a junction.
inline bool TakesJunctionReference(const ChannelRecord& rec) {
    return rec.tc_mode != kTcModeNone && rec.tc_mode != kTcModeTempSensor;
}

// Whether a conversion level gives physical values: any value but 0 (raw)
// and 1 (calibrated) behaves as 2.
constexpr bool IsPhysicalView(std::int32_t conversion) {
    return conversion != kConversionRaw && conversion != kConversionCalibrated;
}

// A thermocouple shown in the physical view: its value needs a junction.
inline bool IsCompensatedThermocouple(const ChannelRecord& rec) {
    return TakesJunctionReference(rec) && IsPhysicalView(rec.conversion);
}

// Where a module keeps its junction sensor when it can.
inline constexpr int kPreferredJunctionChannel = 14;

// The junction sensor among a module's channels 0 .. count-1, of those for
// which is_sensor(k) holds: channel 14 first, else the lowest; -1 when none.
template <typename IsSensor>
int PickJunctionChannel(int count, IsSensor is_sensor) {
    if (kPreferredJunctionChannel < count && is_sensor(kPreferredJunctionChannel))
        return kPreferredJunctionChannel;
    for (int k = 0; k < count; ++k)
        if (is_sensor(k)) return k;
    return -1;
}

// The junction sensor of a module's channels block[0 .. count-1]
// (PickJunctionChannel): a temperature sensor (tc_mode kTcModeTempSensor)
// that is on and has a polynomial. A channel of another kind (a counter, a
// voltage input) is never a junction.
int JunctionChannel(const ChannelRecord* block, int count);

// Whether any channel of block[0 .. count-1] that is on is a compensated
// thermocouple (IsCompensatedThermocouple).
bool HasCompensatedThermocouples(const ChannelRecord* block, int count);

// The conversion chain of a channel:
//   conversion 0: x unchanged;
//   conversion 1: LinearValue(x);
//   otherwise:    PoliValForTC(sensor_type, *reference, LinearValue(x)) when
//                 TakesJunctionReference and a reference is given, else
//                 PolyValue(LinearValue(x)).
// `reference` points at a cold-junction temperature in °C, or is null.
double ConvertValue(const ChannelRecord& rec, double x, const double* reference);

// Whether the stream decoding converts each sample of the channel before it
// adds it up: RMS channels, but for a thermocouple in the physical view,
// whose linearisation needs the junction's reference of the refresh. The
// sums of such a channel hold converted values, which the live display then
// does not convert again. One rule for the decoding and the display.
inline bool RmsConvertedPerSample(const ChannelRecord& rec) {
    return (rec.flags & kFlagRms) != 0 &&
           !(rec.tc_mode == kTcModeThermocouple && rec.conversion == kConversionPhysical);
}

// The name of unit index `index` in the exports and listings: the unit
// table's text, but "°C" for degrees Celsius (the table, which the panels
// show, has "C°"); no name for an index outside the table.
std::string_view ExportUnitName(std::int32_t index);

// The unit name of ConvertValue's result, as the exports write it
// (ExportUnitName): none for raw codes (conversion 0), the calibrated unit
// `unit` (1), else the physical unit `phys_unit`. An index outside the unit
// table gives no name.
std::string_view ValueUnitName(std::int32_t conversion, std::int32_t unit, std::int32_t phys_unit);

// The unit of ConvertValue's result as a text that carries its prefix, so
// that value x unit is the quantity. A calibrated value is in the unit of
// the channel's calibration, `unit` with the prefix of 1 / `range_scale`
// (a range of scale 1000 in A reads "mA", as the table's cells show it); a
// physical value is in `phys_unit`; raw codes have no unit. A scale of 0
// counts as 1; a scale whose inverse is no prefix of the table (only a
// hand-edited settings file holds one) is written out as a factor,
// "0.5 V". Degrees Celsius are written "°C" (the unit table's own text,
// which the panels show, is "C°"). An index outside the unit table gives no
// name.
std::string ValueUnitText(std::int32_t conversion, std::int32_t unit, std::int32_t phys_unit,
                          double range_scale);

}  // namespace ostrel
