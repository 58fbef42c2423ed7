// Thermoelectric voltage of the thermocouple types the simulated crate
// offers, from the ITS-90 reference functions (temperature in degrees
// Celsius to EMF in millivolts, reference junction at 0 degrees C).
// Pure functions; used to make the voltage a thermocouple at a given
// temperature puts on an input whose junction sits at another temperature.
#pragma once

namespace ostrel::ferrun {

enum class TcType : char { kK = 'K', kJ = 'J', kT = 'T' };

// EMF in mV at `t_celsius` (reference 0 degrees C). Outside the type's range
// the nearest range's polynomial is extrapolated.
double ThermocoupleEmf(TcType type, double t_celsius);

// The voltage (mV) at the terminals of a junction at `junction_celsius` for a
// hot end at `t_celsius`: E(t) - E(junction).
inline double ThermocoupleVoltage(TcType type, double t_celsius, double junction_celsius) {
    return ThermocoupleEmf(type, t_celsius) - ThermocoupleEmf(type, junction_celsius);
}

}  // namespace ostrel::ferrun
