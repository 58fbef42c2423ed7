// Module programming: turns the channel records of one crate slot into the
// driver calls that set the module's scan list, gains and rate, and writes
// back the rate the hardware achieved.
//
// Here: the state module programming shares between the kinds and the
// building blocks their routines are made of. The routines of each kind
// (preparation, table routine, calibration copies) are in modules/<kind>.cpp.
//
// Threading: user-interface thread only; nothing here is locked.
// All driver calls use TheDriver().driver_handle and pass the slot as an
// 8-bit value; CheckErr (driver/report.h) follows the calls whose failure
// matters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "config/channel_table.h"
#include "tvk/tvk.h"

namespace ostrel {

inline constexpr int kIlvaChannels = 16;
inline constexpr int kBemoRanges = 3;

// One calibration pair of the Bemo store: value = raw * gain + offset.
struct BemoCalPair {
    float offset;
    float gain;
};

// The Bemo calibration store, filled by the table refresh from the driver's
// extended read and copied into channel records by CoeffExchange. Indexed
// [slot][channel][range]; the 16-channel-mode table uses channels 0..15.
struct BemoCalStore {
    BemoCalPair mode16[kModules][kChannels][kBemoRanges];
    BemoCalPair mode32[kModules][kChannels][kBemoRanges];
};

// Where module programming reaches the table view above it. Empty: the
// cells of channels that are off are left as they are.
struct ProgrammingHooks {
    // Blanks the table cell of (module, channel): the table view sets it so
    // that the cells of channels that are off show a single blank.
    std::function<void(int module, int channel)> blank_cell;
};

// The slot of the crate's output module (-1: none): found by the table
// refresh, read by the output generator, from its thread too. Copied and
// assigned as a value, so that the state around it resets as a whole.
class ModuleSlot {
  public:
    ModuleSlot() = default;
    ModuleSlot(const ModuleSlot& o) : slot_(o.load()) {}
    ModuleSlot& operator=(const ModuleSlot& o) {
        store(o.load());
        return *this;
    }
    std::int32_t load() const { return slot_.load(); }
    void store(std::int32_t slot) { slot_.store(slot); }

  private:
    std::atomic<std::int32_t> slot_{-1};
};

// The state of module programming (one per session).
struct ProgrammingState {
    // Shared by every Ilva slot and by autobalance and input readout: the
    // scan-list items (gain code * 16 + channel) and the balance results
    // the driver fills, one calibration record per item.
    std::uint16_t ilva_items[kIlvaChannels] = {};
    TVK_CalRecord ilva_balance[kIlvaChannels] = {};
    BemoCalStore bemo_cal = {};
    // Dunel modules deliver 16-bit samples (the _16 driver calls) when set.
    std::int32_t dunel_16bit = 0;
    ModuleSlot output_module_slot;
    ProgrammingHooks hooks;
};

// The programming state of the bound session (config/config_session.h).
namespace bound {
extern ProgrammingState* programming;
}
inline ProgrammingState& TheProgramming() {
    return *bound::programming;
}

// Back to the start-up state: zero buffers, empty hooks.
void ResetProgrammingState();

// Where a channel's samples sit in its module's scan, as the module is
// programmed: position `position` (0 first) of `positions`. Within a scan
// the samples follow each other at the module's rate, so the channel's
// samples are taken position / (rate x positions) after the scan's start,
// rate being the channel's own. Unknown: positions 0.
struct ScanPlace {
    std::int32_t position = 0;
    std::int32_t positions = 0;
    constexpr bool known() const { return positions > 0 && position >= 0 && position < positions; }
};

// --- Building blocks of the kinds' table routines (modules/) -------------

std::int32_t DriverHandle();        // TheDriver().driver_handle
std::uint8_t SlotByte(int slot);    // the slot as the driver takes it

// Channels 0..count-1 of the slot that are on.
int CountOnChannels(int slot, int count);

// The scan place of `channel` on a module that scans its first n channels
// in order, n being those of 0..count-1 that are on (the kinds whose scan
// list is programmed item by item): position `channel` of n; unknown beyond.
ScanPlace FirstChannelsScanPlace(int slot, int count, int channel);
// The scan place of `channel` on a module that scans the channels of
// 0..count-1 that are on in ascending order (the mask-programmed kinds):
// its rank among them; unknown for a channel that is off.
ScanPlace MaskScanPlace(int slot, int count, int channel);

// Blanks the cell of (slot, channel) through the hook; nothing when empty.
void BlankChannelCell(int slot, int channel);

// Whether channel 0 of the slot runs the module in 32-channel mode.
bool IsWideModule(int slot);

// Preparation common to every kind: nothing when channel 0 is already on;
// otherwise channels 0..on_count-1 on (with `rate` when set_rate), channels
// off_from..31 off.
void PrepareChannels(int slot, int on_count, double rate, bool set_rate, int off_from);

using RateCall = std::int32_t (*)(std::int32_t, std::uint8_t, double, double*);

// Asks for the module rate R = channel 0's rate x n x factor and writes
// achieved / (n x factor) into channels 0..n-1. A failed call leaves the
// records as they were: its achieved value means nothing.
void ProgramRate(int slot, int n, double factor, RateCall call);

using BuildItemCall = std::int32_t (*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                       std::uint16_t*);
using SetTableCall = std::int32_t (*)(std::int32_t, std::uint8_t, const std::uint16_t*,
                                      std::uint16_t);
struct InputMode {
    int input;
    int mode;
};
// Input and mode of channel k in the given channel mode.
using InputModeFn = InputMode (*)(int k, bool wide);
using GainCodeFn = int (*)(int range);

// The table routine of the kinds whose driver builds the scan items (Alvo,
// Bemo, Esko): items for channels 0..count-1 from `input_mode` and the gain
// code of each channel's range, the first n (channels on) handed to the
// driver, then the rate (ProgramRate, factor 1) and the cells n..count-1
// blanked.
void ProgramItemTable(int slot, int count, bool wide, BuildItemCall build,
                      SetTableCall set_table, RateCall rate_call, InputModeFn input_mode,
                      GainCodeFn gain);

// Hands the channel to oscilloscope slot `scope_slot` - 1 (Scope().Attach),
// with the unit, rate, scale, span and calibration of its current range.
void AttachScopeChannel(int slot, int channel);

}  // namespace ostrel
