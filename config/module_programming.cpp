/*
 * Sets up modules from their channel records. Preparation gives an unconfigured slot default
 * channels and rates; a table routine then hands the driver scan items or a channel mask, and
 * ProgramRate requests the module rate and stores what was achieved, except for Cirra, which sends
 * a rate code. AttachScopeChannel reads rate and calibration from the records, so it belongs after
 * those steps. The Ilva buffers and the Bemo store sit in g_programming and are shared by all
 * slots.
 */
#include "config/module_programming.h"

#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "driver/report.h"

#include <cmath>

namespace ostrel {

ProgrammingState g_programming{};

// This also drops the blank_cell hook, so the table view has to set it again afterwards.
void ResetProgrammingState() {
    g_programming = ProgrammingState{};
}

namespace {

std::int32_t Handle() {
    return g_driver.driver_handle;
}
std::uint8_t Slot8(int slot) {
    return static_cast<std::uint8_t>(slot);
}

// The test is needed because calling an empty std::function throws.
void BlankCell(int slot, int channel) {
    if (g_programming.hooks.blank_cell) g_programming.hooks.blank_cell(slot, channel);
}

bool IsOn(const ChannelRecord& rec) {
    return (rec.flags & kFlagOn) != 0;
}

// Channels 0..count-1 of the slot that are on.
int CountOn(int slot, int count) {
    // Callers use this count as the length of a leading run. With channels 0, 1 and 3 on it gives
    // 3, which they would take as channels 0..2, so the on channels must have no gaps.
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (IsOn(Channel(slot, k))) ++n;
    return n;
}

// Preparation common to every kind: skip a module already configured.
void Prepare(int slot, int on_count, double rate, bool set_rate, int off_from) {
    // Channel 0 being on is the mark of a configured module. The loop below sets it, so a second
    // call changes nothing and user settings survive.
    if (IsOn(Channel(slot, 0))) return;
    for (int k = 0; k < on_count; ++k) {
        Channel(slot, k).flags |= kFlagOn;
        if (set_rate) Channel(slot, k).rate = rate;
    }
    // Passing kChannels as off_from makes this loop empty; channels past on_count then keep their
    // flags.
    for (int k = off_from; k < kChannels; ++k) Channel(slot, k).flags &= ~kFlagOn;
}

using RateCall = std::int32_t (*)(std::int32_t, std::uint8_t, double, double*);

// Asks for the module rate R = channel 0's rate x n x factor and writes
// achieved / (n x factor) into channels 0..n-1. A failed call leaves the
// records as they were: its achieved value means nothing.
void ProgramRate(int slot, int n, double factor, RateCall call) {
    // Only channel 0's rate counts; the others are overwritten below. With 20000 Hz, n 16 and
    // factor 1 the request is 320000; if the driver achieves 319488, each channel gets 19968.
    const double requested = Channel(slot, 0).rate * n * factor;
    double achieved = requested;
    const std::int32_t result = call(Handle(), Slot8(slot), requested, &achieved);
    CheckErr();
    if (result < 0) return;
    // With n 0 the loop body never runs, so there is no division by zero.
    for (int k = 0; k < n; ++k) Channel(slot, k).rate = achieved / (n * factor);
}

using BuildItemCall = std::int32_t (*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                       std::uint16_t*);
using SetTableCall = std::int32_t (*)(std::int32_t, std::uint8_t, const std::uint16_t*,
                                      std::uint16_t);

// Alvo, Bemo and Esko: the driver builds the items; `input_mode` gives the
// input and mode of channel k, `gain` the gain code of a range.
template <typename InputMode, typename Gain>
void ProgramItemTable(int slot, int count, BuildItemCall build, SetTableCall set_table,
                      RateCall rate_call, InputMode input_mode, Gain gain) {
    // Only the first `count` channels are counted, so in 16-channel mode flags left on in channels
    // 16..31 have no effect.
    const int n = CountOn(slot, count);
    std::uint16_t items[kChannels] = {};
    for (int k = 0; k < count; ++k) {
        const auto [input, mode] = input_mode(k);
        build(Handle(), static_cast<std::uint16_t>(input), static_cast<std::uint16_t>(mode),
              static_cast<std::uint16_t>(gain(Channel(slot, k).range)), &items[k]);
    }
    // Items were built for all `count` channels, but the driver is told to use just the first n.
    set_table(Handle(), Slot8(slot), items, static_cast<std::uint16_t>(n));
    CheckErr();
    ProgramRate(slot, n, 1.0, rate_call);
    for (int k = n; k < count; ++k) BlankCell(slot, k);
}

struct InputMode {
    int input;
    int mode;
};

// Channel 0's flag decides the mode for the whole module.
bool IsWide(int slot) {
    return (Channel(slot, 0).flags & kFlagMode32) != 0;
}

}  // namespace

// --- Gain codes ----------------------------------------------------------

int AlvoGainCode(int range) {
    return range >= 0 && range <= 3 ? range : 3;
}

int BemoGainCode(int range) {
    switch (range) {
        case 0:
            return 1;
        case 1:
            return 0;
        default:
            return 2;
    }
}

int EskoGainCode(int range) {
    return range == 0 ? 0 : 1;
}

int IlvaGainCode(int range) {
    return range >= 0 && range <= 3 ? range : 4;
}

// Bit 0 is shifted out because SetHentoChTable uses it as the module bit. Ranges 4 and 5 both give
// 2; range 6 yields 3 and is lowered to 2.
int HentoGainCode(int range) {
    const int gain = (range >> 1) & 3;
    return gain <= 2 ? gain : 2;
}

// --- Preparation ---------------------------------------------------------

void PrepareAlvo(int slot) {
    Prepare(slot, 16, 20000.0, true, 16);
}
void PrepareBemo(int slot) {
    Prepare(slot, 16, 20000.0, true, 16);
}
void PrepareCirra(int slot) {
    // This default is the table's first entry, so CirraRateCode maps it to code 0.
    Prepare(slot, 8, kCirraRates[0], true, kChannels);
}
void PrepareDunel(int slot) {
    Prepare(slot, 32, 12500.0, true, kChannels);
}
void PrepareHento(int slot) {
    Prepare(slot, 32, 12500.0, true, kChannels);
}
void PrepareEsko(int slot) {
    Prepare(slot, 8, 100000.0, true, kChannels);
}
void PrepareGarro(int slot) {
    // The 0.0 is never stored, because set_rate is false.
    Prepare(slot, 8, 0.0, false, kChannels);
}
void PrepareIlva(int slot) {
    Prepare(slot, 16, 10000.0, true, kChannels);
}
void PrepareJorne(int slot) {
    Prepare(slot, 2, 3000000.0, true, 2);
}

void PrepareModule(int kind, int slot) {
    switch (kind) {
        case TVK_KIND_ALVO:
            return PrepareAlvo(slot);
        case TVK_KIND_BEMO:
            return PrepareBemo(slot);
        case TVK_KIND_CIRRA:
            return PrepareCirra(slot);
        case TVK_KIND_DUNEL:
            return PrepareDunel(slot);
        case TVK_KIND_HENTO:
            return PrepareHento(slot);
        case TVK_KIND_ESKO:
            return PrepareEsko(slot);
        case TVK_KIND_GARRO:
            return PrepareGarro(slot);
        case TVK_KIND_ILVA:
            return PrepareIlva(slot);
        case TVK_KIND_JORNE:
            return PrepareJorne(slot);
        default:
            return;
    }
}

// --- Table routines ------------------------------------------------------

void SetAlvoChTable(int slot) {
    const bool wide = IsWide(slot);
    ProgramItemTable(
        slot, wide ? 32 : 16, TVK_Alvo_BuildTableItem, TVK_Alvo_SetTable, TVK_Alvo_SetAdcRate,
        [wide](int k) {
            // Wide mode pairs neighbouring channels on one input: channels 4 and 5 both use input
            // 2, with modes 2 and 3.
            return wide ? InputMode{k / 2, k % 2 == 0 ? 2 : 3} : InputMode{k, 0};
        },
        AlvoGainCode);
}

void SetBemoChTable(int slot) {
    const bool wide = IsWide(slot);
    ProgramItemTable(
        slot, wide ? 32 : 16, TVK_Bemo_BuildTableItem, TVK_Bemo_SetTable, TVK_Bemo_SetAdcRate,
        [wide](int k) {
            // Here the pairs lie 16 apart: channels 5 and 21 both use input 5, with modes 2 and 3.
            if (!wide) return InputMode{k, 0};
            return k < 16 ? InputMode{k, 2} : InputMode{k - 16, 3};
        },
        BemoGainCode);
}

void SetEskoChTable(int slot) {
    ProgramItemTable(
        slot, 8, TVK_Esko_BuildTableItem, TVK_Esko_SetTable, TVK_Esko_SetAdcRate,
        [](int k) {
            return InputMode{k, 0};
        },
        EskoGainCode);
}

void SetIlvaChTable(int slot) {
    const int n = CountOn(slot, kIlvaChannels);
    // Items are filled for off channels too, since the buffer is shared and would otherwise keep
    // another slot's values. Range 2 on channel 5 gives 2 * 16 + 5 = 37.
    for (int k = 0; k < kIlvaChannels; ++k)
        g_programming.ilva_items[k] =
            static_cast<std::uint16_t>(IlvaGainCode(Channel(slot, k).range) * 16 + k);
    TVK_Ilva_SetTable(Handle(), Slot8(slot), g_programming.ilva_items,
                      static_cast<std::uint16_t>(n), g_programming.ilva_balance);
    CheckErr();
    // The copy must come after the SetTable call that fills ilva_balance and before another Ilva
    // slot is programmed, which reuses the buffer.
    CopyIlvaBalance(slot);
    ProgramRate(slot, n, 1.0, TVK_Ilva_SetAdcRate);
    for (int k = n; k < kIlvaChannels; ++k) BlankCell(slot, k);
}

void SetDunelChTable(int slot) {
    // The module has one range, passed to the driver as 16 bits. The loop writes it into each on
    // channel among 0..15 so that the records match the hardware.
    const std::int32_t range = Channel(slot, 0).range & 0xFFFF;
    int n = 0;
    std::uint16_t mask = 0;
    for (int k = 0; k < 16; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        if (!IsOn(rec)) continue;
        ++n;
        mask |= static_cast<std::uint16_t>(1u << k);
        rec.range = range;
    }
    // One flag picks both the table call and the rate call, so the two stay in the same sample
    // format.
    const bool bits16 = g_programming.dunel_16bit != 0;
    (bits16 ? TVK_Dunel_SetTable_16 : TVK_Dunel_SetTable)(Handle(), Slot8(slot), mask,
                                                          static_cast<std::uint16_t>(range));
    CheckErr();
    ProgramRate(slot, n, 2.0, bits16 ? TVK_Dunel_SetInputRate_16 : TVK_Dunel_SetInputRate);
    for (int k = n; k < 16; ++k) BlankCell(slot, k);
}

void SetHentoChTable(int slot) {
    // Bit 0 of channel 0's range holds for the whole module; bits 1-2 are each channel's own gain.
    const std::int32_t module_bit = Channel(slot, 0).range & 1;
    int n = 0;
    std::uint16_t mask = 0;
    std::uint16_t gains[16] = {};  // channels that are off get gain 0
    for (int k = 0; k < 16; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        if (!IsOn(rec)) continue;
        ++n;
        mask |= static_cast<std::uint16_t>(1u << k);
        // The channel's own bit 0 gives way to the module bit. With module bit 1, a channel at
        // range 4 gets gain 2 and is stored as range 5.
        rec.range &= ~1;
        gains[k] = static_cast<std::uint16_t>(HentoGainCode(rec.range));
        rec.range |= module_bit;
    }
    TVK_Hento_SetTable(Handle(), Slot8(slot), mask, static_cast<std::uint16_t>(module_bit));
    CheckErr();
    TVK_Hento_SetChannelGains(Handle(), Slot8(slot), gains);
    CheckErr();
    ProgramRate(slot, n, 2.0, TVK_Hento_SetInputRate);
    for (int k = n; k < 16; ++k) BlankCell(slot, k);
}

int CirraRateCode(double rate) {
    // The listed rates lie far more than 0.5 Hz apart, so at most one matches: 48000.3 gives 1. An
    // unlisted rate such as 50000 falls back to code 0, and the record keeps its value.
    for (int i = 0; i < 4; ++i)
        if (std::fabs(kCirraRates[i] - rate) <= 0.5) return i;
    return 0;
}

void SetCirraChTable(int slot) {
    const int code = CirraRateCode(Channel(slot, 0).rate);
    std::uint16_t mask = 0;
    for (int k = 0; k < 4; ++k)
        if (Channel(slot, k).flags & kFlagSensorPower) mask |= static_cast<std::uint16_t>(1u << k);
    // The scan items of this module are fixed by the driver; it is handed
    // eight neutral ones.
    const std::uint16_t items[8] = {};
    TVK_Alvo_SetTable(Handle(), Slot8(slot), items, 8);
    CheckErr();
    TVK_Cirra_SetSensorPower(Handle(), Slot8(slot), mask);
    CheckErr();
    TVK_Cirra_SetInputRate(Handle(), Slot8(slot), static_cast<std::uint16_t>(code));
    CheckErr();
}

// --- Calibration and scope -----------------------------------------------

void CoeffExchange(int slot, int wide) {
    const int count = wide ? 32 : 16;
    // Bound by reference, as the store is large. Channels that are off are copied too, and the
    // slot is not range-checked.
    const auto& set = wide ? g_programming.bemo_cal.mode32 : g_programming.bemo_cal.mode16;
    for (int k = 0; k < count; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        for (int r = 0; r < kBemoRanges; ++r) {
            rec.cal[r][0] = set[slot][k][r].offset;
            rec.cal[r][1] = set[slot][k][r].gain;
        }
    }
}

// Only the row of the current range is filled. After a range change, SetIlvaChTable has to run
// again to fetch the balance for the new row.
void CopyIlvaBalance(int slot) {
    for (int k = 0; k < kIlvaChannels; ++k) {
        ChannelRecord& rec = Channel(slot, k);
        if (!IsOn(rec)) continue;
        // Guards the row index only; loaded settings keep range below 16.
        if (rec.range < 0 || rec.range >= kMaxRanges) continue;
        rec.cal[rec.range][0] = g_programming.ilva_balance[k].offset;
        rec.cal[rec.range][1] = g_programming.ilva_balance[k].gain;
    }
}

void AttachScopeChannel(int slot, int channel) {
    const ChannelRecord& rec = Channel(slot, channel);
    const int r = rec.range;
    // The range indexes the scale, limit and calibration rows below; one outside them attaches
    // nothing.
    if (r < 0 || r >= kMaxRanges) return;
    ScopeChannel sc;
    sc.module = slot;
    sc.channel = channel;
    sc.unit = rec.unit;
    sc.rate = rec.rate;
    sc.display_scale = rec.range_scale[r];
    sc.span = rec.range_high[r] - rec.range_low[r];
    sc.conv_offset = rec.cal[r][0];
    sc.conv_gain = rec.cal[r][1];
    // scope_slot counts from 1 while Attach counts from 0, so slot 1 is passed as 0.
    Scope().Attach(rec.scope_slot - 1, sc);
}

}  // namespace ostrel
