/*
 * Describes each converter range as a Span and derives calibration records and code maps from it.
 * A range function gives the span, CalKey and MakeCal give the record with its repeatable
 * deviation, MapFor inverts that record to produce codes, and ToRecord packs it for the driver
 * interface. An unknown index yields a span of 0 bits, which passes through as zero gain and ends
 * as an empty map. Results depend on the arguments alone.
 */
#include "platform/ferrun_ds/calibration.h"

#include <cstring>

namespace ostrel::ferrun {
namespace {

// `half` is in record units: 156.25 with kUnitMillivolt and factor 1000 means +-0.15625 V.
Span Sym(double half, int bits, std::uint8_t unit = kUnitVolt, double factor = 1.0) {
    return Span{-half, half, bits, unit, factor};
}

// Two numbers in [-1, 1) from a key (splitmix64).
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
double Unit(std::uint64_t x) {
    // The shift leaves 53 bits, which a double holds exactly; scaling by 2^-52 gives [0, 2) and
    // subtracting 1 gives [-1, 1).
    return static_cast<double>(x >> 11) * 0x1.0p-52 - 1.0;
}

}  // namespace

Span AlvoSpan(int range) {
    switch (range) {
        case 0:
            return Sym(10.0, 14);
        case 1:
            return Sym(2.5, 14);
        case 2:
            return Sym(0.625, 14);
        case 3:
            return Sym(156.25, 14, kUnitMillivolt, 1000.0);
        default:
            return Span{0, 0, 0};
    }
}

Span BemoSpan(int gain_code) {
    switch (gain_code) {
        case 0:
            return Sym(4.5, 16);
        case 1:
            return Sym(10.0, 16);
        case 2:
            return Sym(1.5, 16);
        default:
            return Span{0, 0, 0};
    }
}

int BemoGainForRange(int range) {
    // Range 0 maps to gain code 1, for which BemoSpan gives +-10 V. Swapping 0 and 1 is its own
    // inverse, so kRange below has the same entries; change the two tables and BemoSpan together.
    static constexpr int kGain[] = {1, 0, 2};
    return range >= 0 && range < 3 ? kGain[range] : -1;
}

int BemoRangeForGain(int gain_code) {
    static constexpr int kRange[] = {1, 0, 2};
    return gain_code >= 0 && gain_code < 3 ? kRange[gain_code] : -1;
}

Span EskoSpan(int set) {
    switch (set) {
        case 0:
            return Sym(5.0, 14);
        case 1:
            return Sym(0.99, 14);
        default:
            return Span{0, 0, 0};
    }
}

Span DunelSpan(int index) {
    switch (index) {
        case 0:
            return Sym(10.0, 18);
        case 1:
            return Sym(5.0, 18);
        default:
            return Span{0, 0, 0};
    }
}

// Ranges come in pairs whose odd member has half the span of the even one: gain 1 with module bit
// 1 is range 3, +-0.5 V.
Span HentoSpan(int range) {
    switch (range) {
        case 0:
            return Sym(100.0, 16, kUnitMillivolt, 1000.0);
        case 1:
            return Sym(50.0, 16, kUnitMillivolt, 1000.0);
        case 2:
            return Sym(1.0, 16);
        case 3:
            return Sym(0.5, 16);
        case 4:
            return Sym(10.0, 16);
        case 5:
            return Sym(5.0, 16);
        default:
            return Span{0, 0, 0};
    }
}

Span CirraSpan() {
    return Span{0.0, 24.0, 24, kUnitVolt, 1.0};
}

Span IlvaSpan(int gain_code) {
    static constexpr double kHalf[] = {35.0, 25.0, 10.0, 5.0, 2.5};
    // Must precede the table access; kHalf has exactly five entries.
    if (gain_code < 0 || gain_code > 4) return Span{0, 0, 0};
    return Sym(kHalf[gain_code], 16, kUnitMillivolt, 1000.0);
}

Span LumboSpan(std::uint8_t code) {
    switch (code) {
        case TVK_LUMBO_IN_0_20:
            return Span{0.0, 20.0, 14, kUnitMilliampere, 1000.0};
        case TVK_LUMBO_IN_PM20:
            return Span{-20.0, 20.0, 14, kUnitMilliampere, 1000.0};
        case TVK_LUMBO_IN_0_20_B:
            return Span{0.0, 20.0, 14, kUnitVolt, 1.0};
        case TVK_LUMBO_IN_PM10:
            return Sym(10.0, 14);
        case TVK_LUMBO_IN_PM5:
            return Sym(5.0, 14);
        case TVK_LUMBO_THERMOCOUPLE:
            // Not symmetric: code 0 is -10 mV, and 0 mV nominally falls near code 1927.
            return Span{-10.0, 75.0, 14, kUnitMillivolt, 1000.0};
        case TVK_LUMBO_TEMP_SENSOR:
            return Span{0.0, 190.0, 14, kUnitOhm, 1.0};
        // Counters deliver the pulses counted since their previous sample
        // (gain 1, offset 0): the application sums them into a running
        // count, or into the difference of two neighbouring counters.
        case TVK_LUMBO_COUNTER:
        case TVK_LUMBO_DIFF_COUNTER:
            // 16384 counts over 14 bits make the gain exactly 1, and kUnitNone keeps MakeCal from
            // disturbing it.
            return Span{0.0, 16384.0, 14, kUnitNone, 1.0};
        default:
            return Span{0, 0, 0};
    }
}

std::uint64_t CalKey(std::string_view serial, int slot, int a, int b, int c) {
    std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over the serial
    for (char ch : serial) {
        h ^= static_cast<unsigned char>(ch);
        h *= 0x100000001B3ull;
    }
    // Slot and indices each enter at their own mixing step, so position matters as well as value.
    // Adding 1 lets an index of -1 enter as 0. Any change to this sequence changes the simulated
    // records.
    h = Mix(h ^ static_cast<std::uint64_t>(slot));
    h = Mix(h ^ static_cast<std::uint64_t>(a + 1));
    h = Mix(h ^ static_cast<std::uint64_t>(b + 1));
    return Mix(h ^ static_cast<std::uint64_t>(c + 1));
}

Cal MakeCal(const Span& span, std::uint64_t key) {
    Cal cal;
    cal.unit_code = span.unit_code;
    // `bits` must stay below 32 for this shift. An empty span gives 1 here, so the gain becomes 0
    // without a division by zero.
    const double codes = static_cast<double>(1u << span.bits);
    cal.gain = (span.high - span.low) / codes;
    cal.offset = span.low;
    if (span.unit_code != kUnitNone && span.bits > 0) {
        const std::uint64_t r = Mix(key);
        // For +-10 V over 14 bits the nominal gain is 20 / 16384, about 0.00122 V per code, and
        // the offset moves by at most 0.01 V around -10 V. Mixing r again gives the offset a draw
        // of its own.
        cal.gain *= 1.0 + 0.0015 * Unit(r);
        cal.offset += 0.0005 * (span.high - span.low) * Unit(Mix(r));
    }
    // The record holds floats; the codes are made with exactly those values.
    cal.gain = static_cast<float>(cal.gain);
    cal.offset = static_cast<float>(cal.offset);
    return cal;
}

Cal NominalCal(const Span& span) {
    Cal cal;
    cal.unit_code = span.unit_code;
    if (span.bits > 0) {
        cal.gain =
            static_cast<float>((span.high - span.low) / static_cast<double>(1u << span.bits));
        cal.offset = static_cast<float>(span.low);
    }
    return cal;
}

Cal FoltCal(std::uint64_t key) {
    const std::uint64_t r = Mix(key);
    Cal cal;
    cal.unit_code = kUnitVolt;
    // Runs the opposite way to the input records: gain is codes per volt, nominally 3276.8, and
    // offset is the code at 0 V, within 16 of 32768. MapFor expects units per code, so this record
    // does not fit it.
    cal.gain = 32768.0 / kFoltFullScale * (1.0 + 0.0015 * Unit(r));
    cal.offset = 32768.0 + 16.0 * Unit(Mix(r));
    cal.gain = static_cast<float>(cal.gain);
    cal.offset = static_cast<float>(cal.offset);
    return cal;
}

InputMap MapFor(const Span& span, const Cal& cal) {
    InputMap m;
    // Leaves the map all zero and avoids dividing by a zero gain.
    if (span.bits <= 0 || cal.gain == 0.0) return m;
    // Solves value = code * gain + offset for the code, with the input first converted to record
    // units. For the nominal +-156.25 mV range over 14 bits, scale is 52428.8 codes per volt and
    // bias 8192, so 0.1 V lands at about 13434.9.
    m.scale = span.unit_factor / cal.gain;
    m.bias = -cal.offset / cal.gain;
    m.max_code = (1u << span.bits) - 1u;
    return m;
}

TVK_CalRecord ToRecord(const Cal& cal) {
    TVK_CalRecord rec;
    // Clears the whole structure, so that whatever is not assigned below is zero.
    std::memset(&rec, 0, sizeof rec);
    rec.offset = static_cast<float>(cal.offset);
    rec.gain = static_cast<float>(cal.gain);
    rec.unit_code = cal.unit_code;
    return rec;
}

}  // namespace ostrel::ferrun
