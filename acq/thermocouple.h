// Thermocouple reference functions: temperature (°C) to thermoelectric
// voltage (mV) and back. Types B, E, J, K, N, R, S and T are the ITS-90
// reference and inverse functions, piecewise by range; types 201 to 205 are
// the crate maker's own fits (one polynomial each way); type 0 is the identity.
// Pure functions of their arguments, callable from any thread.
#pragma once

#include <cstdint>

namespace ostrel {

// Thermocouple type codes, the low 16 bits of ChannelRecord::sensor_type.
enum ThermocoupleType : std::int32_t {
    kTcNone = 0,  // identity: E = t and t = E
    kTcE = 1,
    kTcJ = 2,
    kTcK = 3,
    kTcR = 4,
    kTcS = 5,
    kTcT = 6,
    kTcB = 101,
    kTcN = 102,
    kTc201 = 201,
    kTc202 = 202,  // its inverse takes the EMF in microvolts (1000 x mV)
    kTc203 = 203,
    kTc204 = 204,
    kTc205 = 205,
};

// True for the codes above; any other code has no polynomials.
bool IsThermocoupleType(std::int32_t type);

// Reference function: EMF in mV at temperature t (°C), against a junction at
// 0 °C. The polynomial of the range holding t is used, the nearest range
// outside the type's span (extrapolated, never clamped); for type K at
// t >= 0 the exponential term is added. NaN for a code without polynomials.
double TcEmf(std::int32_t type, double t);

// Inverse function evaluated at `emf` (mV) with the polynomial of the range
// that `select_emf` falls in. The two differ in cold-junction compensation,
// where the range is chosen by the measured EMF and the polynomial is
// evaluated at the compensated one. NaN for a code without polynomials.
double TcInverse(std::int32_t type, double select_emf, double emf);

// Temperature (°C) of a thermocouple with EMF `emf` (mV) against 0 °C.
inline double TcTemperature(std::int32_t type, double emf) {
    return TcInverse(type, emf, emf);
}

}  // namespace ostrel
