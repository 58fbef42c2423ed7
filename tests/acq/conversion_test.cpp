// Pins the conversion chain (raw, linear, polynomial, thermocouple with a
// cold-junction reference) and the thermocouple functions against published
// ITS-90 reference table values (temperature -> EMF and back), including the
// range edges, the choice of inverse range by the compensated EMF, the
// round trip of every type over hot and cold junction temperatures, and the
// maker's types 201-205.
#include "acq/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "acq/thermocouple.h"

namespace ostrel {
namespace {

// ITS-90 reference table values (mV, junction at 0 °C, rounded to 1 µV).
struct TablePoint {
    std::int32_t type;
    double t;    // °C
    double emf;  // mV
};

const TablePoint kTable[] = {
    // K
    {kTcK, -270, -6.458},
    {kTcK, -200, -5.891},
    {kTcK, -100, -3.554},
    {kTcK, -50, -1.889},
    {kTcK, 0, 0.000},
    {kTcK, 25, 1.000},
    {kTcK, 100, 4.096},
    {kTcK, 200, 8.138},
    {kTcK, 300, 12.209},
    {kTcK, 400, 16.397},
    {kTcK, 500, 20.644},
    {kTcK, 600, 24.905},
    {kTcK, 800, 33.275},
    {kTcK, 1000, 41.276},
    {kTcK, 1200, 48.838},
    {kTcK, 1372, 54.886},
    // J
    {kTcJ, -210, -8.095},
    {kTcJ, -100, -4.633},
    {kTcJ, 0, 0.000},
    {kTcJ, 25, 1.277},
    {kTcJ, 100, 5.269},
    {kTcJ, 200, 10.779},
    {kTcJ, 400, 21.848},
    {kTcJ, 600, 33.102},
    {kTcJ, 760, 42.919},
    {kTcJ, 800, 45.494},
    {kTcJ, 1000, 57.953},
    {kTcJ, 1200, 69.553},
    // E
    {kTcE, -270, -9.835},
    {kTcE, -200, -8.825},
    {kTcE, -100, -5.237},
    {kTcE, 0, 0.000},
    {kTcE, 100, 6.319},
    {kTcE, 200, 13.421},
    {kTcE, 400, 28.946},
    {kTcE, 500, 37.005},
    {kTcE, 600, 45.093},
    {kTcE, 800, 61.017},
    {kTcE, 1000, 76.373},
    // T
    {kTcT, -270, -6.258},
    {kTcT, -200, -5.603},
    {kTcT, -100, -3.379},
    {kTcT, -50, -1.819},
    {kTcT, 0, 0.000},
    {kTcT, 50, 2.036},
    {kTcT, 100, 4.279},
    {kTcT, 200, 9.288},
    {kTcT, 300, 14.862},
    {kTcT, 400, 20.872},
    // N
    {kTcN, -270, -4.345},
    {kTcN, -200, -3.990},
    {kTcN, -100, -2.407},
    {kTcN, 0, 0.000},
    {kTcN, 100, 2.774},
    {kTcN, 300, 9.341},
    {kTcN, 500, 16.748},
    {kTcN, 600, 20.613},
    {kTcN, 800, 28.455},
    {kTcN, 1000, 36.256},
    {kTcN, 1300, 47.513},
    // R
    {kTcR, -50, -0.226},
    {kTcR, 0, 0.000},
    {kTcR, 100, 0.647},
    {kTcR, 250, 1.923},
    {kTcR, 500, 4.471},
    {kTcR, 800, 7.950},
    {kTcR, 1000, 10.506},
    {kTcR, 1064, 11.361},
    {kTcR, 1100, 11.850},
    {kTcR, 1200, 13.228},
    {kTcR, 1400, 16.040},
    {kTcR, 1600, 18.849},
    {kTcR, 1664.5, 19.739},
    {kTcR, 1700, 20.222},
    {kTcR, 1768.1, 21.103},
    // S
    {kTcS, -50, -0.236},
    {kTcS, 0, 0.000},
    {kTcS, 100, 0.646},
    {kTcS, 250, 1.874},
    {kTcS, 500, 4.233},
    {kTcS, 800, 7.345},
    {kTcS, 1000, 9.587},
    {kTcS, 1064, 10.332},
    {kTcS, 1100, 10.757},
    {kTcS, 1200, 11.951},
    {kTcS, 1400, 14.373},
    {kTcS, 1600, 16.777},
    {kTcS, 1664.5, 17.536},
    {kTcS, 1700, 17.947},
    {kTcS, 1768.1, 18.693},
    // B
    {kTcB, 0, 0.000},
    {kTcB, 100, 0.033},
    {kTcB, 250, 0.291},
    {kTcB, 300, 0.431},
    {kTcB, 500, 1.242},
    {kTcB, 600, 1.792},
    {kTcB, 700, 2.431},
    {kTcB, 900, 3.957},
    {kTcB, 1000, 4.834},
    {kTcB, 1200, 6.786},
    {kTcB, 1400, 8.956},
    {kTcB, 1600, 11.263},
    {kTcB, 1820, 13.820},
};

// Lowest temperature each inverse function covers (the reference functions
// reach lower).
double InverseLow(std::int32_t type) {
    switch (type) {
        case kTcR:
        case kTcS:
            return -50;
        case kTcB:
            return 250;
        case kTcJ:
            return -210;
        default:
            return -200;
    }
}

const char* TypeName(std::int32_t type) {
    switch (type) {
        case kTcE:
            return "E";
        case kTcJ:
            return "J";
        case kTcK:
            return "K";
        case kTcR:
            return "R";
        case kTcS:
            return "S";
        case kTcT:
            return "T";
        case kTcB:
            return "B";
        case kTcN:
            return "N";
        default:
            return "?";
    }
}

TEST(Thermocouple, ReferenceFunctionsMatchPublishedTables) {
    for (const TablePoint& p : kTable) {
        SCOPED_TRACE(std::string(TypeName(p.type)) + " at " + std::to_string(p.t) + " °C");
        // The table is rounded to 1 µV.
        EXPECT_NEAR(TcEmf(p.type, p.t), p.emf, 0.0006);
    }
}

TEST(Thermocouple, InverseFunctionsMatchPublishedTables) {
    for (const TablePoint& p : kTable) {
        if (p.t < InverseLow(p.type)) continue;
        SCOPED_TRACE(std::string(TypeName(p.type)) + " at " + std::to_string(p.t) + " °C");
        // The inverse functions are within 0.06 °C of the reference
        // functions; the table's 0.5 µV rounding adds 0.0005 mV over the
        // Seebeck coefficient, which is small for R, S and B.
        const double seebeck = (TcEmf(p.type, p.t + 0.05) - TcEmf(p.type, p.t - 0.05)) / 0.1;
        EXPECT_NEAR(TcTemperature(p.type, p.emf), p.t, 0.06 + 0.0006 / seebeck);
    }
}

TEST(Thermocouple, KAtZeroGivesZero) {
    // The exponential term cancels the constant of the direct polynomial.
    EXPECT_NEAR(PoliValForTC(kTcK, 0.0, 0.0), 0.0, 0.001);
}

TEST(Thermocouple, ColdJunctionCompensation) {
    struct Case {
        std::int32_t type;
        double t_cj, emf, expect;
    };
    const Case cases[] = {
        // Junction at 25 °C: the measured EMF is the table value less the
        // junction's own.
        {kTcK, 25, 4.096 - 1.000, 100},
        {kTcK, 25, 41.276 - 1.000, 1000},
        {kTcJ, 25, 5.269 - 1.277, 100},
        {kTcJ, 25, 42.919 - 1.277, 760},
        // A junction below 0 °C adds to the EMF.
        {kTcT, -50, 4.279 + 1.819, 100},
        {kTcK, -100, 20.644 + 3.554, 500},
        // Type 0: the value plus the reference temperature.
        {kTcNone, 21.5, 3.25, 24.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(TypeName(c.type)) + " emf " + std::to_string(c.emf));
        EXPECT_NEAR(PoliValForTC(c.type, c.t_cj, c.emf), c.expect, 0.08);
    }
}

TEST(Thermocouple, InverseRangeIsChosenByTheCompensatedEmf) {
    // With the junction at 25 °C, 20.0 mV measured is 21.0 mV compensated:
    // the 20.644...54.886 mV polynomial is the one evaluated.
    const double e_cj = TcEmf(kTcK, 25.0);
    EXPECT_EQ(PoliValForTC(kTcK, 25.0, 20.0), TcTemperature(kTcK, 20.0 + e_cj));
    EXPECT_NE(PoliValForTC(kTcK, 25.0, 20.0), TcInverse(kTcK, 20.0, 20.0 + e_cj));

    // Range limits: which polynomial serves the limit itself shows when it
    // is evaluated far inside the lower range, where only that range's
    // polynomial is right (probes from the tables above).
    struct Case {
        std::int32_t type;
        double limit;   // mV
        bool included;  // the lower range includes its limit
        double probe, probe_t;
    };
    const Case cases[] = {
        {kTcJ, 42.919, true, 21.848, 400},
        {kTcK, 20.644, true, 8.138, 200},
        {kTcR, 1.923, false, 0.647, 100},
        {kTcN, 20.613, false, 9.341, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TypeName(c.type));
        const double below = std::nextafter(c.limit, -1e9);
        EXPECT_NEAR(TcInverse(c.type, below, c.probe), c.probe_t, 0.2);
        const double at = TcInverse(c.type, c.limit, c.probe);
        if (c.included)
            EXPECT_NEAR(at, c.probe_t, 0.2);
        else
            EXPECT_GT(std::fabs(at - c.probe_t), 1.0);
        EXPECT_GT(std::fabs(TcInverse(c.type, std::nextafter(c.limit, 1e9), c.probe) - c.probe_t),
                  1.0);
    }
}

// The published error of each type's inverse functions against its
// reference functions, the largest over the inverse ranges (°C).
double InverseError(std::int32_t type) {
    switch (type) {
        case kTcB:
        case kTcE:
            return 0.03;
        case kTcJ:
            return 0.05;
        case kTcK:
            return 0.06;
        case kTcN:
        case kTcT:
            return 0.04;
        case kTcR:
        case kTcS:
            return 0.02;
        default:
            return 0.0;
    }
}

TEST(Thermocouple, CompensationRoundTripsOverTemperatureAndJunction) {
    // A hot junction at t and the terminals at t_cj measure
    // E(t) - E(t_cj) (the reference functions, pinned to the published
    // tables above); compensation gives t back within the inverse
    // functions' own stated error, whether the hot junction is warmer or
    // colder than the terminals. Probe at room temperature with the
    // terminals warmer is the everyday case.
    const double junctions[] = {-20.0, -5.5, 0.0, 10.0, 23.5, 25.0, 40.0, 60.0};
    const std::int32_t types[] = {kTcE, kTcJ, kTcK, kTcR, kTcS, kTcT, kTcB, kTcN};
    for (std::int32_t type : types) {
        double lo = 0, hi = 0;
        TC_range(type, &lo, &hi);
        lo = std::max(lo, InverseLow(type));
        for (double t_cj : junctions) {
            if (type == kTcB && t_cj < 0) continue;  // B is defined from 0 °C
            std::vector<double> temps = {t_cj - 15, t_cj - 5, t_cj, t_cj + 5, t_cj + 15};
            for (int i = 0; i <= 40; ++i) temps.push_back(lo + (hi - lo) * i / 40.0);
            for (double t : temps) {
                if (t < lo || t > hi) continue;
                SCOPED_TRACE(std::string(TypeName(type)) + " at " + std::to_string(t) +
                             " °C, junction " + std::to_string(t_cj) + " °C");
                const double emf = TcEmf(type, t) - TcEmf(type, t_cj);
                EXPECT_NEAR(PoliValForTC(type, t_cj, emf), t, InverseError(type) + 1e-3);
            }
        }
    }
}

TEST(Thermocouple, OutsideARangeTheNearestPolynomialExtrapolates) {
    // K above 1372 °C keeps the upper polynomial (no clamp, no error).
    const double e = TcEmf(kTcK, 1400.0);
    EXPECT_GT(e, TcEmf(kTcK, 1372.0));
    EXPECT_TRUE(std::isfinite(e));
    EXPECT_TRUE(std::isfinite(TcTemperature(kTcK, 60.0)));
}

TEST(Thermocouple, MakerTypesRoundTripWithinTheirFit) {
    // Types 201-205 are the maker's fits: one direct and one inverse
    // polynomial each, whose round trip stays within the fit error over the
    // type's range. A mistyped coefficient breaks this by far more.
    struct Case {
        std::int32_t type;
        double fit;  // worst round-trip error of the fit, °C
    };
    const Case cases[] = {
        {kTc201, 2.0}, {kTc202, 4.1}, {kTc203, 1.1}, {kTc204, 1.2}, {kTc205, 0.9}};
    for (const Case& c : cases) {
        double lo = 0, hi = 0;
        TC_range(c.type, &lo, &hi);
        for (int i = 0; i <= 20; ++i) {
            const double t = lo + (hi - lo) * i / 20.0;
            SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(t));
            EXPECT_NEAR(TcTemperature(c.type, TcEmf(c.type, t)), t, c.fit);
        }
        EXPECT_NEAR(TcEmf(c.type, 0.0), 0.0, 0.001);
    }
    // 202's inverse takes microvolts: 1 mV is 1000 µV in its polynomial.
    EXPECT_NEAR(TcTemperature(kTc202, 1.0), 0.454809 + 22.657698 - 0.77935652 + 0.11786931, 1e-9);
}

TEST(Thermocouple, Ranges) {
    struct Case {
        std::int32_t type;
        double lo, hi;
    };
    const Case cases[] = {
        {kTcE, -270, 1000},      {kTcJ, -210, 1200},
        {kTcK, -270, 1372},      {kTcR, -50, 1768},
        {kTcS, -50, 1768},       {kTcT, -270, 400},
        {kTcB, 0, 1820},         {kTcN, -270, 1300},
        {kTc201, -200, 800},     {kTc202, -200, 100},
        {kTc203, 0, 2500},       {kTc204, 0, 1800},
        {kTc205, 0, 1800},       {7, -666.666, 666.666},
        {-1, -666.666, 666.666}, {0x00020003, -666.666, 666.666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        double lo = 1, hi = 2;
        TC_range(c.type, &lo, &hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
    double lo = 12.5, hi = 13.5;
    TC_range(kTcNone, &lo, &hi);
    EXPECT_EQ(lo, 12.5);
    EXPECT_EQ(hi, 13.5);
}

class ConvertValueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rec_ = std::make_unique<ChannelRecord>();
        SetChannelDefaults(*rec_);
        rec_->range = 2;
        rec_->cal[2][0] = -0.5;   // offset
        rec_->cal[2][1] = 0.001;  // gain: 1 count = 1 mV... in volts here
        rec_->cal[0][0] = 100.0;  // another row, never used while range is 2
        rec_->cal[0][1] = 100.0;
        rec_->phys_coef[0] = 1.0;
        rec_->phys_coef[1] = 2.0;
        rec_->phys_coef[2] = 3.0;
        rec_->phys_coef_count = 3;
    }
    std::unique_ptr<ChannelRecord> rec_;
};

TEST_F(ConvertValueTest, Chain) {
    const double ref = 25.0;
    ChannelRecord& r = *rec_;
    // conversion 0: raw, whatever else the record holds.
    r.conversion = 0;
    r.tc_mode = 1;
    r.sensor_type = kTcK;
    EXPECT_EQ(ConvertValue(r, 1234.0, &ref), 1234.0);
    EXPECT_EQ(ConvertValue(r, -7.0, nullptr), -7.0);
    // conversion 1: linear by the selected row.
    r.conversion = 1;
    EXPECT_DOUBLE_EQ(ConvertValue(r, 1500.0, &ref), 1.0);
    EXPECT_DOUBLE_EQ(LinearValue(r, 1500.0), 1.0);
    // conversion 2 without a thermocouple: 1 + 2y + 3y^2 of the linear value.
    r.tc_mode = 0;
    r.conversion = 2;
    EXPECT_DOUBLE_EQ(ConvertValue(r, 2500.0, &ref), 1.0 + 2.0 * 2.0 + 3.0 * 4.0);
    // Any other conversion value behaves as 2.
    r.conversion = 7;
    EXPECT_DOUBLE_EQ(ConvertValue(r, 2500.0, &ref), 17.0);
    // No coefficients: 0.
    r.phys_coef_count = 0;
    EXPECT_EQ(ConvertValue(r, 2500.0, &ref), 0.0);
    // A thermocouple without a reference takes the polynomial path.
    r.conversion = 2;
    r.tc_mode = 1;
    r.phys_coef_count = 3;
    EXPECT_DOUBLE_EQ(ConvertValue(r, 2500.0, nullptr), 17.0);
    // With a reference: K, 4.096 - 1.000 mV measured at 25 °C is 100 °C.
    r.cal[2][0] = 0.0;
    r.cal[2][1] = 0.001;  // counts of 1 µV, in mV
    EXPECT_NEAR(ConvertValue(r, 3096.0, &ref), 100.0, 0.08);
    // Any other non-zero tc_mode takes the thermocouple path too...
    r.tc_mode = 5;
    EXPECT_NEAR(ConvertValue(r, 3096.0, &ref), 100.0, 0.08);
    // ...but a temperature sensor is converted by its own polynomial, never
    // against a junction: 1 + 2y + 3y^2 of y = 3.096.
    r.tc_mode = kTcModeTempSensor;
    EXPECT_DOUBLE_EQ(ConvertValue(r, 3096.0, &ref), 1.0 + 2.0 * 3.096 + 3.0 * 3.096 * 3.096);
    r.tc_mode = kTcModeThermocouple;
    // Type 0: the linear value plus the reference.
    r.sensor_type = kTcNone;
    EXPECT_DOUBLE_EQ(ConvertValue(r, 3096.0, &ref), 3.096 + 25.0);
    // A type code outside the table (here with a pair shift in the high
    // bits, since the whole value is the code) has no polynomials.
    r.sensor_type = 0x00020003;
    EXPECT_TRUE(std::isnan(ConvertValue(r, 3096.0, &ref)));
    r.sensor_type = 103;
    EXPECT_TRUE(std::isnan(ConvertValue(r, 3096.0, &ref)));
}

TEST_F(ConvertValueTest, GainZeroGivesTheOffset) {
    rec_->conversion = 1;
    rec_->cal[2][1] = 0.0;
    EXPECT_EQ(ConvertValue(*rec_, 12345.0, nullptr), -0.5);
}

TEST_F(ConvertValueTest, PolynomialUsesOnlyTheCountedCoefficients) {
    rec_->phys_coef[3] = 1e6;  // beyond phys_coef_count
    EXPECT_DOUBLE_EQ(PolyValue(*rec_, 2.0), 1.0 + 4.0 + 12.0);
    rec_->phys_coef_count = 16;
    for (int i = 0; i < 16; ++i) rec_->phys_coef[i] = 1.0;
    EXPECT_DOUBLE_EQ(PolyValue(*rec_, 0.5), 2.0 - std::ldexp(1.0, -15));
}

}  // namespace
}  // namespace ostrel
