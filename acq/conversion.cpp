/*
 * Turns a channel's sample or mean into the value and unit that its view asks for. ConvertValue
 * runs the chain: raw returns at once, calibrated stops after LinearValue, and physical goes on to
 * PoliValForTC or PolyValue. The junction temperature comes from the caller, so the display
 * refresh finds the sensor with JunctionChannel and stores its reading before it converts the
 * module's channels. The unit functions branch on the same conversion level, which keeps name and
 * value in step.
 */
#include "acq/conversion.h"

#include <algorithm>

#include "acq/thermocouple.h"
#include "config/cell_format.h"

namespace ostrel {



void ConversionStartRun(ConversionState& conv) {
    // TakeJunction logs a missing sensor while this is false, so clearing it allows one message
    // per module in the new run.
    for (bool& told : conv.cj_missing_told) told = false;
}

int JunctionChannel(const ChannelRecord* block, int count) {
    // A temperature sensor that is on and has a polynomial to give degrees.
    return PickJunctionChannel(count, [block](int k) {
        const ChannelRecord& r = block[k];
        // Without coefficients PolyValue would give 0, and the module would be compensated for 0
        // °C as if measured.
        return r.tc_mode == kTcModeTempSensor && (r.flags & kFlagOn) != 0 &&
               r.phys_coef_count > 0;
    });
}

bool HasCompensatedThermocouples(const ChannelRecord* block, int count) {
    for (int k = 0; k < count; ++k)
        if ((block[k].flags & kFlagOn) && IsCompensatedThermocouple(block[k])) return true;
    return false;
}

double LinearValue(const ChannelRecord& rec, double x) {
    // The range is used as an index unchecked, so it must name an existing calibration row.
    const double* row = rec.cal[rec.range];
    return x * row[1] + row[0];
}

double PolyValue(const ChannelRecord& rec, double y) {
    // The clamp keeps a count from the record inside phys_coef.
    int n = std::clamp(rec.phys_coef_count, 0, kMaxPhysCoefs);
    double s = 0.0;
    // Horner's scheme from the highest coefficient down: 1, 2, 3 at y = 2 run through 3, 8, 17.
    for (int i = n - 1; i >= 0; --i) s = s * y + rec.phys_coef[i];
    return s;
}

double PoliValForTC(std::int32_t type, double t_cj, double emf) {
    // The junction is added as an EMF, not as degrees, because a thermocouple's curve is not
    // linear.
    const double e = emf + TcEmf(type, t_cj);
    return TcInverse(type, e, e);
}

void TC_range(std::int32_t type, double* min, double* max) {
    double lo, hi;
    switch (type) {
        case kTcNone:
            // Returns before the outputs are written, so the caller has to initialise them.
            return;
        case kTcE:
            lo = -270.0;
            hi = 1000.0;
            break;
        case kTcJ:
            lo = -210.0;
            hi = 1200.0;
            break;
        case kTcK:
            lo = -270.0;
            hi = 1372.0;
            break;
        case kTcR:
        case kTcS:
            lo = -50.0;
            hi = 1768.0;
            break;
        case kTcT:
            lo = -270.0;
            hi = 400.0;
            break;
        case kTcB:
            lo = 0.0;
            hi = 1820.0;
            break;
        case kTcN:
            lo = -270.0;
            hi = 1300.0;
            break;
        case kTc201:
            lo = -200.0;
            hi = 800.0;
            break;
        case kTc202:
            lo = -200.0;
            hi = 100.0;
            break;
        case kTc203:
            lo = 0.0;
            hi = 2500.0;
            break;
        case kTc204:
        case kTc205:
            lo = 0.0;
            hi = 1800.0;
            break;
        default:
            lo = -666.666;
            hi = 666.666;
            break;
    }
    *min = lo;
    *max = hi;
}

double ConvertValue(const ChannelRecord& rec, double x, const double* reference) {
    if (rec.conversion == kConversionRaw) return x;
    double y = LinearValue(rec, x);
    if (rec.conversion == kConversionCalibrated) return y;
    // Here y serves as the EMF, so the channel's calibration has to yield mV.
    if (TakesJunctionReference(rec) && reference != nullptr)
        return PoliValForTC(rec.sensor_type, *reference, y);
    return PolyValue(rec, y);
}

std::string_view ExportUnitName(std::int32_t index) {
    if (index == kUnitCelsius) return "\u00b0C";  // as SI writes it
    return index >= 0 && index < kUnitCount ? kUnitNames[index] : std::string_view();
}

std::string_view ValueUnitName(std::int32_t conversion, std::int32_t unit, std::int32_t phys_unit) {
    return ExportUnitName(conversion == 0 ? 0 : conversion == 1 ? unit : phys_unit);
}

std::string ValueUnitText(std::int32_t conversion, std::int32_t unit, std::int32_t phys_unit,
                          double range_scale) {
    const std::string_view name = ValueUnitName(conversion, unit, phys_unit);
    // Degrees take no prefix.
    if (conversion != kConversionCalibrated || name.empty() ||
        name == ExportUnitName(kUnitCelsius))
        return std::string(name);
    const double scale = range_scale != 0.0 ? range_scale : 1.0;
    const double factor = 1.0 / scale;
    // The band absorbs rounding and small deviations: a scale of 1.05 gives 0.952 and the plain
    // name.
    if (0.9 < factor && factor < 1.1) return std::string(name);
    const std::string_view prefix = PrefixFor(factor);
    if (!prefix.empty()) return std::string(prefix) + std::string(name);
    return FormatGeneral(factor) + " " + std::string(name);
}

}  // namespace ostrel
