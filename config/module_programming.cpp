/*
 * Programs a crate slot from its channel records and writes the achieved rate back into them.
 * ProgramItemTable builds the scan items, counts the channels that are on and hands that count to
 * ProgramRate. The programming state belongs to the bound session, so one must be bound before it
 * is used.
 */
#include "config/module_programming.h"

#include "config/scope_port.h"
#include "driver/driver_state.h"
#include "driver/report.h"

namespace ostrel {


void ResetProgrammingState() {
    TheProgramming() = ProgrammingState{};
}

namespace {

bool IsOn(const ChannelRecord& rec) {
    return (rec.flags & kFlagOn) != 0;
}

}  // namespace

std::int32_t DriverHandle() {
    return TheDriver().driver_handle;
}

std::uint8_t SlotByte(int slot) {
    return static_cast<std::uint8_t>(slot);
}

void BlankChannelCell(int slot, int channel) {
    if (TheProgramming().hooks.blank_cell) TheProgramming().hooks.blank_cell(slot, channel);
}

int CountOnChannels(int slot, int count) {
    int n = 0;
    for (int k = 0; k < count; ++k)
        if (IsOn(Channel(slot, k))) ++n;
    return n;
}

ScanPlace FirstChannelsScanPlace(int slot, int count, int channel) {
    const int n = CountOnChannels(slot, count);
    // The limit is the number of channels on, not their flags: with 0, 2 and 5 on, n is 3, so
    // channel 2 gets position 2 and channel 5 is unknown.
    if (channel < 0 || channel >= n) return {};
    return {channel, n};
}

ScanPlace MaskScanPlace(int slot, int count, int channel) {
    if (channel < 0 || channel >= count || !IsOn(Channel(slot, channel))) return {};
    // Counts the on channels below this one: with 0, 2 and 5 on, channel 5 gets position 2 of 3.
    return {CountOnChannels(slot, channel), CountOnChannels(slot, count)};
}

bool IsWideModule(int slot) {
    return (Channel(slot, 0).flags & kFlagMode32) != 0;
}

void PrepareChannels(int slot, int on_count, double rate, bool set_rate, int off_from) {
    if (IsOn(Channel(slot, 0))) return;
    for (int k = 0; k < on_count; ++k) {
        Channel(slot, k).flags |= kFlagOn;
        if (set_rate) Channel(slot, k).rate = rate;
    }
    for (int k = off_from; k < kChannels; ++k) Channel(slot, k).flags &= ~kFlagOn;
}

void ProgramRate(int slot, int n, double factor, RateCall call) {
    const double requested = Channel(slot, 0).rate * n * factor;
    double achieved = requested;
    const std::int32_t result = call(DriverHandle(), SlotByte(slot), requested, &achieved);
    CheckErr();
    if (result < 0) return;
    // Undoes the multiplication above: at rate 1000, n 4 and factor 1 the request is 4000, and an
    // achieved 3980 gives each channel 995.
    for (int k = 0; k < n; ++k) Channel(slot, k).rate = achieved / (n * factor);
}

void ProgramItemTable(int slot, int count, bool wide, BuildItemCall build,
                      SetTableCall set_table, RateCall rate_call, InputModeFn input_mode,
                      GainCodeFn gain) {
    const int n = CountOnChannels(slot, count);
    std::uint16_t items[kChannels] = {};
    for (int k = 0; k < count; ++k) {
        const InputMode im = input_mode(k, wide);
        build(DriverHandle(), static_cast<std::uint16_t>(im.input),
              static_cast<std::uint16_t>(im.mode),
              static_cast<std::uint16_t>(gain(Channel(slot, k).range)), &items[k]);
    }
    // Sends the first n items whichever channels are on, the same order FirstChannelsScanPlace
    // assumes.
    set_table(DriverHandle(), SlotByte(slot), items, static_cast<std::uint16_t>(n));
    CheckErr();
    ProgramRate(slot, n, 1.0, rate_call);
    for (int k = n; k < count; ++k) BlankChannelCell(slot, k);
}

void AttachScopeChannel(int slot, int channel) {
    const ChannelRecord& rec = Channel(slot, channel);
    const int r = rec.range;
    if (r < 0 || r >= kMaxRanges) return;
    ScopeAttachment sc;
    sc.module = slot;
    sc.channel = channel;
    sc.unit = rec.unit;
    sc.rate = rec.rate;
    sc.display_scale = rec.range_scale[r];
    sc.span = rec.range_high[r] - rec.range_low[r];
    sc.conv_offset = rec.cal[r][0];
    sc.conv_gain = rec.cal[r][1];
    // Record slots count from 1 and port slots from 0; a record with slot 0 passes -1, which the
    // port ignores.
    Scope().Attach(rec.scope_slot - 1, sc);
}

}  // namespace ostrel
