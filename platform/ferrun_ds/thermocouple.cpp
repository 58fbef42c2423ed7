/*
 * Computes the voltage of a thermocouple from its temperature by evaluating fixed polynomial
 * tables. ThermocoupleEmf picks a table by type and by the side of a breakpoint on which the
 * temperature falls, and Poly sums it. The tables list coefficients from the constant term
 * upwards, in the order Poly expects. No state is kept, so calls do not affect each other.
 */
#include "platform/ferrun_ds/thermocouple.h"

#include <cmath>
#include <cstddef>

namespace ostrel::ferrun {
namespace {

// Horner's scheme, starting from the highest power. With c = {1, 2, 3} and t = 2, e goes 3, then
// 3*2+2 = 8, then 8*2+1 = 17, which is 1 + 2*2 + 3*4. N is deduced from the array, so a table's
// length sets its degree.
template <std::size_t N>
double Poly(const double (&c)[N], double t) {
    double e = 0.0;
    // The test comes before the decrement, so the body sees N-1 down to 0 and the unsigned index
    // is not used after wrapping.
    for (std::size_t i = N; i-- > 0;) e = e * t + c[i];
    return e;
}

// Type K: -270..0 and 0..1372 degrees C; the upper range adds an exponential term.
constexpr double kKLow[] = {0.0,
                            0.394501280250e-01,
                            0.236223735980e-04,
                            -0.328589067840e-06,
                            -0.499048287770e-08,
                            -0.675090591730e-10,
                            -0.574103274280e-12,
                            -0.310888728940e-14,
                            -0.104516093650e-16,
                            -0.198892668780e-19,
                            -0.163226974860e-22};
// The constant term is not zero because the exponential adds about 0.0176 at t = 0; the two cancel
// there, which joins this range to the lower one.
constexpr double kKHigh[] = {-0.176004136860e-01, 0.389212049750e-01,  0.185587700320e-04,
                             -0.994575928740e-07, 0.318409457190e-09,  -0.560728448890e-12,
                             0.560750590590e-15,  -0.320207200030e-18, 0.971511471520e-22,
                             -0.121047212750e-25};
// Height in mV, width factor and centre in degrees C of the bell-shaped term; it peaks at
// 0.1185976 mV when t equals kKA2.
constexpr double kKA0 = 0.118597600000e+00;
constexpr double kKA1 = -0.118343200000e-03;
constexpr double kKA2 = 0.126968600000e+03;

// Type J: -210..760 and 760..1200 degrees C.
constexpr double kJLow[] = {0.0,
                            0.503811878150e-01,
                            0.304758369300e-04,
                            -0.856810657200e-07,
                            0.132281952950e-09,
                            -0.170529583370e-12,
                            0.209480906970e-15,
                            -0.125383953360e-18,
                            0.156317256970e-22};
constexpr double kJHigh[] = {0.296456256810e+03,  -0.149761277860e+01, 0.317871039240e-02,
                             -0.318476867010e-05, 0.157208190040e-08,  -0.306913690560e-12};

// Type T: -270..0 and 0..400 degrees C.
constexpr double kTLow[] = {0.0,
                            0.387481063640e-01,
                            0.441944343470e-04,
                            0.118443231050e-06,
                            0.200329735540e-07,
                            0.901380195590e-09,
                            0.226511565930e-10,
                            0.360711542050e-12,
                            0.384939398830e-14,
                            0.282135219250e-16,
                            0.142515947790e-18,
                            0.487686622860e-21,
                            0.107955392700e-23,
                            0.139450270620e-26,
                            0.797951539270e-30};
// The first two coefficients equal those of kTLow, so value and slope agree where the ranges meet
// at 0.
constexpr double kTHigh[] = {0.0,
                             0.387481063640e-01,
                             0.332922278800e-04,
                             0.206182434040e-06,
                             -0.218822568460e-08,
                             0.109968809280e-10,
                             -0.308157587720e-13,
                             0.454791352900e-16,
                             -0.275129016730e-19};

}  // namespace

// A temperature exactly on a breakpoint takes the upper table. NaN fails the comparisons, takes
// the upper table too and comes out as NaN.
double ThermocoupleEmf(TcType type, double t) {
    switch (type) {
        case TcType::kK:
            if (t < 0.0) return Poly(kKLow, t);
            return Poly(kKHigh, t) + kKA0 * std::exp(kKA1 * (t - kKA2) * (t - kKA2));
        case TcType::kJ:
            return t < 760.0 ? Poly(kJLow, t) : Poly(kJHigh, t);
        case TcType::kT:
            return t < 0.0 ? Poly(kTLow, t) : Poly(kTHigh, t);
    }
    // Reached only when a number outside the enumerators was cast to TcType.
    return 0.0;
}

}  // namespace ostrel::ferrun
