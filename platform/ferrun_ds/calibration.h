// The simulated crate's converters: for every module kind and range, the
// span of input the converter codes cover, and the calibration record the
// driver reports for it (value = code * gain + offset, in the unit the unit
// code names). Every code is offset-binary or plain binary: code 0 is the low
// end of the span, the highest code the high end.
//
// Each crate's records deviate a little (gain by up to +-0.15 %, offset by up
// to +-0.05 % of the span) from the nominal ones, deterministically from the
// serial number, slot and record; the server generates its codes through the
// same records, so a reader that converts with the records gets the true
// input, and one that assumes nominal values does not.
#pragma once

#include <cstdint>
#include <string_view>

#include "tvk/tvk.h"

namespace ostrel::ferrun {

// Unit codes: bits 0-4 the unit, bits 5-7 the SI prefix row
// (3 = milli, 4 = none).
enum : std::uint8_t {
    kUnitVolt = 0x80,
    kUnitMillivolt = 0x60,
    kUnitMilliampere = 0x61,
    kUnitOhm = 0x82,
    kUnitNone = 0x83,
};

// A converter range: codes 0..2^bits-1 cover low..high (record units).
struct Span {
    double low = 0.0;
    double high = 0.0;
    int bits = 16;
    std::uint8_t unit_code = kUnitVolt;
    double unit_factor = 1.0;  // record units per base unit (1000 for mV and mA)
};

struct Cal {
    double offset = 0.0;  // record units at code 0
    double gain = 0.0;    // record units per code
    std::uint8_t unit_code = kUnitVolt;
};

// Maps an input in base units (V, A, ohm, counts) to a converter code.
struct InputMap {
    double scale = 0.0;  // codes per base unit
    double bias = 0.0;   // code of input 0
    std::uint32_t max_code = 0;
};

// Nominal spans. Indices are those of the driver calls: Alvo range 0..3,
// Bemo gain code 0..2, Esko set 0..1, Dunel index 0..1, Hento range 0..5
// (2 * gain + module bit), Ilva gain code 0..4. Out-of-range indices give
// an empty span (bits 0).
Span AlvoSpan(int range);
Span BemoSpan(int gain_code);
Span EskoSpan(int set);
Span DunelSpan(int index);
Span HentoSpan(int range);
Span CirraSpan();
Span IlvaSpan(int gain_code);
// Lumbo sub-module spans by TVK_LUMBO_* code; bits 0 for an unknown code.
Span LumboSpan(std::uint8_t code);

// Bemo range index (0 = +-10 V, 1 = +-4.5 V, 2 = +-1.5 V) to gain code and back.
int BemoGainForRange(int range);
int BemoRangeForGain(int gain_code);

// Output module channel: code = volts * gain + offset, +-10 V over 16 bits.
inline constexpr double kFoltFullScale = 10.0;

// A key that picks one record's deviation: crate serial, slot, and up to
// three indices naming the record.
std::uint64_t CalKey(std::string_view serial, int slot, int a, int b = 0, int c = 0);

// The record of a span for a key; counters (unit none) never deviate.
Cal MakeCal(const Span& span, std::uint64_t key);
// The record of a span without deviation.
Cal NominalCal(const Span& span);
// The output module's record for a key.
Cal FoltCal(std::uint64_t key);
InputMap MapFor(const Span& span, const Cal& cal);
TVK_CalRecord ToRecord(const Cal& cal);

}  // namespace ostrel::ferrun
