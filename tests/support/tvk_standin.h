// A stand-in for the driver library in tests: defines every TVK_ call,
// records each call with its arguments, and answers from a script
// (achieved rates, calibration records, Kemmo codes, Ilva balance results).
// Compile tvk_standin.cpp into the test program itself, so that its
// definitions are the ones linked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tvk/tvk.h"

namespace tvk_standin {

struct Call {
    std::string name;  // the call's name without the TVK_ prefix, e.g. "Alvo_SetAdcRate"
    std::int32_t handle = 0;
    int slot = -1;                     // -1 for calls without a slot
    std::vector<double> args;          // further numeric arguments, in order
    std::vector<std::uint16_t> items;  // item, mask or gain arrays handed over
};

struct Script {
    // Achieved rate of a rate call; empty: the requested rate.
    std::function<double(std::string_view call, int slot, double requested)> achieve;
    std::int32_t rate_result = 0;  // result of every rate call
    std::int32_t start_result = 0;  // result of TVK_Start
    // When set, the result of a rate call instead of rate_result (and a
    // negative result leaves the achieved rate at 0).
    std::function<std::int32_t(std::string_view call, int slot, double requested)> rate_status;
    // Record written by a ReadCC call (name, slot, numeric args); empty:
    // the record is left untouched, as by a failed read.
    std::function<TVK_CalRecord(std::string_view call, int slot, const std::vector<double>& args)>
        cal;
    // The 144 records of the Bemo extended read; empty: left untouched.
    std::function<void(int slot, TVK_CalRecord* recs144)> bemo_extended;
    // Kemmo configuration per slot.
    std::array<std::array<std::uint8_t, TVK_KEMMO_CONFIG_BYTES>, 8> kemmo{};
    // Written into the first n balance records by Ilva_SetTable.
    std::array<TVK_CalRecord, 16> ilva_balance{};
    // Reading of each Ilva_GetAdc call (slot, channel); empty: 0.
    std::function<std::int16_t(int slot, int channel)> ilva_adc;
    std::string last_error;  // returned by GetLastError when not empty
    // Called at every call once it is recorded (name without TVK_, slot or
    // -1): a test looks at what the program shows while the driver works.
    // It must not call the driver itself.
    std::function<void(std::string_view call, int slot)> on_call;
    // Pointer for an address field of the configuration record; empty: null,
    // as for a crate that is not attached.
    std::function<void*(std::int32_t handle, std::uint32_t offset)> address;
};

extern std::vector<Call> calls;
extern Script script;

// Forgets the calls and restores the default script.
void Reset();

// The recorded calls of one name, in order.
std::vector<Call> Named(std::string_view name);

// The item BuildTableItem produces for (input, mode, gain): readable in
// tests, input + 100 x mode + 1000 x gain.
constexpr std::uint16_t Item(int input, int mode, int gain) {
    return static_cast<std::uint16_t>(input + 100 * mode + 1000 * gain);
}

// A calibration record.
TVK_CalRecord Rec(float offset, float gain, std::uint8_t unit_code);

}  // namespace tvk_standin
