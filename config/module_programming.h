// Module programming: turns the channel records of one crate slot into the
// driver calls that set the module's scan list, gains and rate, and writes
// back the rate the hardware achieved.
//
// Three groups of routines:
// - preparation per kind (PrepareAlvo ...): gives a module that was never
//   configured (channel 0 not `on`) its default channels and rate;
// - table routines per kind (SetAlvoChTable ...): program the module from
//   its records; they may run any number of times;
// - CoeffExchange (Bemo), CopyIlvaBalance (Ilva), AttachScopeChannel.
//
// Threading: user-interface thread only; nothing here is locked.
// All driver calls use g_driver.driver_handle and pass the slot as an
// 8-bit value; CheckErr (driver/report.h) follows the calls whose failure
// matters.
#pragma once

#include <cstdint>
#include <functional>

#include "config/channel_table.h"
#include "tvk/tvk.h"

namespace ostrel {

inline constexpr int kIlvaChannels = 16;
inline constexpr int kBemoRanges = 3;
// Per-channel rates of a Cirra module, indexed by its rate code.
inline constexpr double kCirraRates[4] = {35156.25, 48000.0, 70312.5, 96000.0};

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

// Process-wide state of module programming.
struct ProgrammingState {
    // Shared by every Ilva slot and by autobalance and input readout: the
    // scan-list items (gain code * 16 + channel) and the balance results
    // the driver fills, one calibration record per item.
    std::uint16_t ilva_items[kIlvaChannels] = {};
    TVK_CalRecord ilva_balance[kIlvaChannels] = {};
    BemoCalStore bemo_cal = {};
    // Dunel modules deliver 16-bit samples (the _16 driver calls) when set.
    std::int32_t dunel_16bit = 0;
    ProgrammingHooks hooks;
};

extern ProgrammingState g_programming;

// Back to the start-up state: zero buffers, empty hooks.
void ResetProgrammingState();

// --- Gain codes, per kind, for a channel's `range` ---------------------
// A range outside a kind's table gets the kind's highest gain code.
int AlvoGainCode(int range);  // 0..3 -> same; else 3
int BemoGainCode(int range);  // 0 -> 1, 1 -> 0, 2 -> 2; else 2
int EskoGainCode(int range);  // 0, 1 -> same; else 1
int IlvaGainCode(int range);  // 0..3 -> same; else 4
// Hento: bits 1-2 of the range (0..2); bits 1-2 both set (range 6, 7)
// are beyond the table and give 2.
int HentoGainCode(int range);

// --- Preparation -----------------------------------------------------
// Each does nothing when channel 0 of the slot is already `on`.
void PrepareAlvo(int slot);   // ch 0..15 on at 20000 Hz, 16..31 off
void PrepareBemo(int slot);   // ch 0..15 on at 20000 Hz, 16..31 off
void PrepareCirra(int slot);  // ch 0..7 on at 35156.25 Hz
void PrepareDunel(int slot);  // ch 0..31 on at 12500 Hz
void PrepareHento(int slot);  // ch 0..31 on at 12500 Hz
void PrepareEsko(int slot);   // ch 0..7 on at 100000 Hz
void PrepareGarro(int slot);  // ch 0..7 on, rates unchanged
void PrepareIlva(int slot);   // ch 0..15 on at 10000 Hz
void PrepareJorne(int slot);  // ch 0..1 on at 3 MHz, 2..31 off
// Dispatches on a TVK_KIND_* code; Folt, Lumbo and unknown kinds have none.
void PrepareModule(int kind, int slot);

// --- Table routines ----------------------------------------------------
// Channels that are on form a leading run 0..n-1. Each routine hands the
// driver the first n items (or the mask of the channels that are on), asks
// for the module rate (channel 0's `rate` x n, x 2 for Dunel and Hento),
// writes achieved / n (/ 2n) into `rate` of channels 0..n-1 and blanks the
// cells of the channels n..N-1. A failed rate call writes nothing back.
void SetAlvoChTable(int slot);   // 16 channels, 32 in `mode32`
void SetBemoChTable(int slot);   // 16 channels, 32 in `mode32`
void SetEskoChTable(int slot);   // 8 channels
void SetIlvaChTable(int slot);   // 16 channels; then CopyIlvaBalance
void SetDunelChTable(int slot);  // mask, channel 0's range for the module
void SetHentoChTable(int slot);  // mask, module bit, per-channel gains
// Cirra: 8 zero items, sensor power mask of channels 0..3, rate code of
// channel 0's rate. No rate written back, no cell blanked.
void SetCirraChTable(int slot);

// Index 0..3 of the Cirra rate within 0.5 Hz of `rate` (first match), or 0.
int CirraRateCode(double rate);

// Copies the Bemo store of the mode (`wide` nonzero: 32-channel set into
// channels 0..31, else 16-channel set into channels 0..15) into `cal` rows
// 0..2 (column 0 offset, column 1 gain).
void CoeffExchange(int slot, int wide);

// For each channel k 0..15 that is on: balance record k into `cal` row
// `range` of channel k.
void CopyIlvaBalance(int slot);

// Hands the channel to oscilloscope slot `scope_slot` - 1 (Scope().Attach),
// with the unit, rate, scale, span and calibration of its current range.
void AttachScopeChannel(int slot, int channel);

}  // namespace ostrel
