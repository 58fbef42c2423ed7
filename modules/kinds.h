// The module kinds: one file each (modules/alvo.cpp ... modules/lumbo.cpp)
// holding everything the program knows about that kind behind one KindOps
// (table/kind_ops.h), and the registry (modules/registry.cpp) that lists
// them. The rest of the program looks a kind up (FindKind, KindOfTree,
// KindOfDialog) and calls through its operations.
//
// This header names what other code and the tests reach by name: each
// kind's operations table, and the kind-specific routines, constants and
// confirms that are called directly (a module panel's confirm, the tests of
// a kind's programming). A kind that needs none of that adds nothing here.
//
// Threading: user-interface thread only, as the table view.
#pragma once

#include <cstdint>

#include "config/channel_table.h"
#include "table/channel_init.h"
#include "table/kind_ops.h"
#include "tvk/tvk.h"

namespace ostrel {

// Hands the registry to the table view's lookup (InstallKinds). Called once
// at start-up, before the first refresh; calling it again changes nothing.
void InstallModuleKinds();

// --- The operations of each kind ----------------------------------------
extern const KindOps kAlvoKind;
extern const KindOps kBemoKind;
extern const KindOps kCirraKind;
extern const KindOps kDunelKind;
extern const KindOps kEskoKind;
extern const KindOps kFoltKind;
extern const KindOps kGarroKind;
extern const KindOps kHentoKind;
extern const KindOps kIlvaKind;
extern const KindOps kJorneKind;
extern const KindOps kLumboKind;

// --- Alvo (modules/alvo.cpp) ---------------------------------------------
inline constexpr KindConstants kAlvoConstants = {-8192, 8191, 4, {10, 2.5, 0.625, 0.15625}};
int AlvoGainCode(int range);  // 0..3 -> same; else 3
void PrepareAlvo(int slot);   // ch 0..15 on at 20000 Hz, 16..31 off
// 16 channels, 32 in `mode32`. Channels that are on form a leading run
// 0..n-1: the driver gets the first n items, the module rate is channel 0's
// `rate` x n, achieved / n is written into channels 0..n-1, cells n..N-1
// are blanked. A failed rate call writes nothing back.
void SetAlvoChTable(int slot);
void OpenAlvoPanel(int module, int x, int y);

// --- Bemo (modules/bemo.cpp) ---------------------------------------------
inline constexpr KindConstants kBemoConstants = {-32768, 32767, 3, {10, 4.5, 1.5}};
int BemoGainCode(int range);  // 0 -> 1, 1 -> 0, 2 -> 2; else 2
void PrepareBemo(int slot);   // ch 0..15 on at 20000 Hz, 16..31 off
void SetBemoChTable(int slot);  // as Alvo: 16 channels, 32 in `mode32`
// Copies the Bemo store of the mode (`wide` nonzero: 32-channel set into
// channels 0..31, else 16-channel set into channels 0..15) into `cal` rows
// 0..2 (column 0 offset, column 1 gain).
void CoeffExchange(int slot, int wide);
void OpenBemoPanel(int module, int x, int y);

// --- Cirra (modules/cirra.cpp) -------------------------------------------
// Per-channel rates of a Cirra module, indexed by its rate code.
inline constexpr double kCirraRates[4] = {35156.25, 48000.0, 70312.5, 96000.0};
inline constexpr double kCirraRawMax = 16777215.0;
// Pair shift of wide samples, held in the high 16 bits of sensor_type.
inline constexpr std::int32_t kCirraPairShift = 8 << 16;
// Index 0..3 of the Cirra rate within 0.5 Hz of `rate` (first match), or 0.
int CirraRateCode(double rate);
void PrepareCirra(int slot);  // ch 0..7 on at 35156.25 Hz
// 8 zero items, sensor power mask of channels 0..3, rate code of channel
// 0's rate. No rate written back, no cell blanked.
void SetCirraChTable(int slot);
void OpenCirraPanel(int module, int x, int y);
// Confirm of the Cirra dialog: rate code 0..3 and the four sensor-power
// switches. sensor_power is stored for channels 0..3 in any case; when
// neither the power mask nor the code changed, that is all (false).
// Otherwise channels 0..3 get the code's rate, are redrawn and re-attached
// to the scope, the rate label shows the rate, and the driver gets the
// power mask and the rate code. A code outside 0..3 refuses the confirm.
bool ConfirmCirra(int code, const bool power[4]);

// --- Dunel (modules/dunel.cpp) -------------------------------------------
// Raw limits are divided by 4 in 16-bit mode.
inline constexpr KindConstants kDunelConstants = {-131072, 131071, 2, {10, 5}};
inline constexpr std::int32_t kDunelPairShift = 2 << 16;
void PrepareDunel(int slot);    // ch 0..31 on at 12500 Hz
// Mask of the channels on, channel 0's range for the module; module rate
// channel 0's rate x 2n.
void SetDunelChTable(int slot);
void OpenRate16Panel(int module, int x, int y);  // Dunel and Hento

// --- Esko (modules/esko.cpp) ---------------------------------------------
inline constexpr KindConstants kEskoConstants = {-8192, 8191, 2, {5, 0.99}};
int EskoGainCode(int range);  // 0, 1 -> same; else 1
void PrepareEsko(int slot);   // ch 0..7 on at 100000 Hz
void SetEskoChTable(int slot);  // as Alvo, 8 channels
void OpenEskoPanel(int module, int x, int y);

// --- Garro (modules/garro.cpp) -------------------------------------------
void PrepareGarro(int slot);  // ch 0..7 on, rates unchanged

// --- Hento (modules/hento.cpp) -------------------------------------------
inline constexpr KindConstants kHentoConstants = {
    -131072, 131071, 6, {0.1, 0.05, 1.0, 0.5, 10.0, 5.0}};
// Bits 1-2 of the range (0..2); bits 1-2 both set (range 6, 7) are beyond
// the table and give 2.
int HentoGainCode(int range);
void PrepareHento(int slot);    // ch 0..31 on at 12500 Hz
// Mask, module bit (bit 0 of channel 0's range), per-channel gains; module
// rate channel 0's rate x 2n.
void SetHentoChTable(int slot);

// --- Ilva (modules/ilva.cpp) ---------------------------------------------
// Limits are held in mV (range_scale 1000 each), never multiplied.
inline constexpr KindConstants kIlvaConstants = {-32768, 32767, 5, {35, 25, 10, 5, 2.5}};
int IlvaGainCode(int range);  // 0..3 -> same; else 4
void PrepareIlva(int slot);   // ch 0..15 on at 10000 Hz
void SetIlvaChTable(int slot);  // 16 channels; then CopyIlvaBalance
// For each channel k 0..15 that is on: balance record k into `cal` row
// `range` of channel k.
void CopyIlvaBalance(int slot);
// Physical limits of an Ilva channel in mV/V: -/+ limit x 0.2, with the
// limit of the gain its range selects (a range beyond 3 measures in the
// 2.5 mV range).
double IlvaPhysLimit(int range);
void OpenIlvaPanel(int module, int x, int y);
// Balances the bridges of the leading channels that are on with the
// driver's autobalance (balance panel shown, busy and painted, while the
// call blocks) and copies the results into the calibration of the channels.
void IlvaAutoBalance(int module, int x, int y);
// Reads each leading channel that is on 128 times and sets the offset of
// its balance record to -(gain x mean), so the present input reads zero;
// then copies the balance into the channels' calibration. The balance panel
// shows the readings done of all and is painted every 16 readings. Blocks
// for 128 driver reads per channel.
void IlvaReadout(int module, int x, int y);

// --- Jorne (modules/jorne.cpp) -------------------------------------------
inline constexpr double kJorneRawLimit = 10.0;
// Jorne counters: each input is sampled as a logic level at 3 MHz in every
// view. In the physical view the stream decoding turns each run of
// kTransitionRun + 1 samples into one value, the number of level changes in
// it (two per pulse), so values arrive at about 250 per second (the `rate`
// of that view), and the physical value is the pulse frequency divided by
// the divisor N, in Hz: 0 .. 1500000 / N (a pulse needs two samples).
inline constexpr double kJorneSampleRate = 3000000.0;
inline constexpr double kJornePhysicalRate = 250.0;  // count values per second
// The physical conversion of a Jorne channel with divisor n (> 0) on top of
// its calibration row 0 (offset a, gain g): value = c0 + c1 (a + g x), with
// c1 = 1500000 / (kTransitionRun + 1) / (g n) and c0 = -a c1, so that a
// transition count x reads x 1500000 / ((kTransitionRun + 1) n) Hz.
// Also sets phys_high = 1500000 / n.
void SetJorneFrequencyScale(ChannelRecord& rec, std::int32_t n);
void PrepareJorne(int slot);  // ch 0..1 on at 3 MHz, 2..31 off
void OpenJornePanel(int module, int channel, int x, int y);
// Confirm of the Jorne dialog for the current channel with divisor N:
// counter_divisor := N and the physical scale for N (SetJorneFrequencyScale:
// phys_high 1500000 / N, the polynomial that reads the pulse frequency / N
// in Hz); redraws the cell and labels item 19 of the current tree with N.
// A divisor below 1 is refused (returns false).
bool ConfirmJorneCount(std::int32_t n);

// --- Lumbo (modules/lumbo.cpp) -------------------------------------------
inline constexpr std::uint8_t kLumboIn0to20 = TVK_LUMBO_IN_0_20;
inline constexpr std::uint8_t kLumboInPm20 = TVK_LUMBO_IN_PM20;
inline constexpr std::uint8_t kLumboIn0to20B = TVK_LUMBO_IN_0_20_B;
inline constexpr std::uint8_t kLumboInPm10 = TVK_LUMBO_IN_PM10;
inline constexpr std::uint8_t kLumboInPm5 = TVK_LUMBO_IN_PM5;
inline constexpr std::uint8_t kLumboThermocouple = TVK_LUMBO_THERMOCOUPLE;
inline constexpr std::uint8_t kLumboTempSensor = TVK_LUMBO_TEMP_SENSOR;
inline constexpr std::uint8_t kLumboCounter = TVK_LUMBO_COUNTER;
inline constexpr std::uint8_t kLumboDiffCounter = TVK_LUMBO_DIFF_COUNTER;

struct LumboSubModule {
    std::uint8_t code;
    double raw_min;
    double raw_max;
    double low;  // range 0
    double high;
};

// The nine sub-modules the system knows, or null for any other code.
const LumboSubModule* FindLumboSubModule(std::uint8_t code);

// Temperature-sensor input: physical value = c0 + c1 x calibrated.
inline constexpr double kLumboTempC0 = -234.653055014812;
inline constexpr double kLumboTempC1 = 4.69305160380185;

}  // namespace ostrel
