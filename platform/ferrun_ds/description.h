// The crate description: serial number, the module kind in each slot, and
// what each channel's input sees. Read from JSON (format in crates/README.md);
// the built-in default is crates/default.json, compiled in.
//
// Units of source values: base units of the input, i.e. volts on voltage
// inputs (Ilva bridge inputs included), amperes on current inputs, ohms on
// the temperature-sensor input; degrees C for temperatures, hertz for
// frequencies, degrees for phases.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ferrun_ds/thermocouple.h"

namespace ostrel::ferrun {

enum class SourceType : std::uint8_t {
    kDc,            // value
    kSine,          // offset + amplitude * sin(2 pi f t + phase)
    kSquare,        // offset +- amplitude, positive half first
    kNoise,         // offset + gaussian noise of `rms`
    kThermocouple,  // EMF of a type K/J/T junction at `temperature` against the module's junction
    kJunction,      // temperature sensor at the module's junction temperature
    kSensor,        // temperature sensor at `temperature`
    kBridge,        // excitation * (mv_per_v + amplitude * sin(2 pi f t + phase)) / 1000
    kPulse,         // pulse train: `high` for the first `duty` of each period, else 0
    kLoopback,      // the voltage of output `index` of the output module in `slot`
    kRelay,         // `high` while relay `index` of the relay module in `slot` is closed
};

struct SourceDesc {
    SourceType type = SourceType::kDc;
    double value = 0.0;
    double frequency = 0.0;
    double amplitude = 0.0;
    double offset = 0.0;
    double phase = 0.0;  // degrees
    double rms = 0.0;
    double duty = 0.5;
    double high = 5.0;
    double temperature = 0.0;
    double mv_per_v = 0.0;
    double excitation = 5.0;
    double noise = 0.0;  // gaussian noise added to any source, rms in the source's unit
    TcType tc = TcType::kK;
    int slot = -1;
    int index = -1;
    bool sensor = false;  // Cirra: a sensor that needs the module's sensor power
};

struct ChannelDesc {
    bool present = false;
    std::uint8_t submodule = 0;  // Lumbo: TVK_LUMBO_* code
    SourceDesc source;
};

inline constexpr int kMaxChannels = 32;

struct ModuleDesc {
    int kind = 0;                        // TVK_KIND_*, 0 = empty slot
    double junction_temperature = 25.0;  // degrees C at the module's terminals
    std::array<ChannelDesc, kMaxChannels> channels{};
};

struct CrateDescription {
    std::string serial = "FR-0000";
    std::uint32_t ring_words = 0;  // 0: sized from the crate's highest rates
    std::array<ModuleDesc, 8> slots{};
};

// Channels (inputs or outputs) of a module kind; 0 for an empty slot.
int KindChannels(int kind);
// "Alvo" ... "Lumbo"; "empty" for 0.
const char* KindName(int kind);

// Parses and checks a description. On failure returns false with a text
// that names the offending entry; `out` is then unchanged.
bool ParseDescription(std::string_view json_text, CrateDescription* out, std::string* error);
bool LoadDescriptionFile(const std::string& path, CrateDescription* out, std::string* error);
// The built-in default crate (the text of crates/default.json).
std::string_view DefaultDescriptionText();
// The built-in default crate as unit `unit` simulates it: the same modules
// and sources on every unit, and a serial number of its own per unit
// (DefaultSerial), so that crates side by side keep their settings files and
// recordings apart, as distinct real crates do.
CrateDescription DefaultDescription(int unit = 0);
// Serial number of the built-in default crate of `unit`: "FR17-4410" plus
// the unit number on the last four digits ("FR17-4410" for unit 0 ...
// "FR17-4413" for unit 3).
std::string DefaultSerial(int unit);
// The description file a server for `unit` reads from its working directory.
std::string DescriptionFileName(int unit);  // "ferrun-u<unit>.json"

// The crate a server for `unit` simulates when started in `dir`: the unit's
// description file there when one exists (its own serial number included),
// else the built-in default crate of that unit. `source` names what was
// used ("ferrun-u1.json" or "built-in default"). False, with `error` naming
// the file and the entry, when the file does not parse.
bool CrateForUnit(int unit, const std::string& dir, CrateDescription* crate, std::string* source,
                  std::string* error);

}  // namespace ostrel::ferrun
