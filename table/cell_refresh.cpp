/*
 * Turns a channel record into the text and colours of its table cell and passes them to the table
 * view. CellRefresh runs the kind's step first, hands the resulting display bound and relay mark
 * to ComputeCell, which touches no view, and then applies the CellDraw it gets back. The limit
 * switches arrive through set_cfg_type and CfgTypeCommit. That path stores limit_view before it
 * redraws, because CellRefresh reads the view from the table state and not from an argument.
 */
#include "table/cell_refresh.h"

#include "config/cell_format.h"
#include "table/table_state.h"

namespace ostrel {

namespace {

// Start value of v in CellValueText, so it remains when no case matches or when a calibrated
// channel has a range index outside the table.
constexpr double kUnknownKeyValue = 6666666.6;

std::string_view UnitName(int index) {
    // Guards the table index only; loaded settings keep units in 0..32.
    return index >= 0 && index < kUnitCount ? kUnitNames[index] : std::string_view{};
}

// What a cell shows is selected by the view and the conversion OR-ed into
// one key, as the table has always done (a conversion that carries a view
// bit selects by the combined key).
constexpr std::int32_t CellKey(std::int32_t limit_view, std::int32_t conversion) {
    return limit_view | conversion;
}

}  // namespace

std::string CellValueText(const ChannelRecord& rec, std::int32_t limit_view) {
    double v = kUnknownKeyValue;
    // Factor 1 and unit index 0 stand for no prefix and no unit; a case overwrites only what its
    // representation needs.
    double p = 1.0;
    int u = 0;
    const int r = rec.range;
    const bool range_ok = r >= 0 && r < kMaxRanges;
    switch (CellKey(limit_view, rec.conversion)) {
        case CellKey(kLimitUpper, kConversionRaw):
            v = rec.raw_max;
            break;
        case CellKey(kLimitLower, kConversionRaw):
            v = rec.raw_min;
            break;
        case CellKey(kLimitUpper, kConversionCalibrated):
        case CellKey(kLimitLower, kConversionCalibrated):
            if (!range_ok) break;  // shows the unknown-key value
            // Both calibrated ends share the range check above, so the key is compared once more
            // to pick the end.
            v = CellKey(limit_view, rec.conversion) == CellKey(kLimitUpper, kConversionCalibrated)
                    ? rec.range_high[r]
                    : rec.range_low[r];
            // LoadRows stores the limits already multiplied by range_scale, so the inverse gives
            // the prefix that belongs to them. A 0.05 V limit with scale 1000 is held as 50; p is
            // then 0.001, which selects "m".
            p = 1.0 / rec.range_scale[r];
            u = rec.unit;
            break;
        case CellKey(kLimitUpper, kConversionPhysical):
            v = rec.phys_high;
            u = rec.phys_unit;
            break;
        case CellKey(kLimitLower, kConversionPhysical):
            v = rec.phys_low;
            u = rec.phys_unit;
            break;
        default:
            break;
    }
    std::string text = FormatCellValue(v);
    text += ' ';
    text += PrefixFor(p);
    text += UnitName(u);
    if (rec.flags & kFlagPerSecond) text += "/s";
    return text;
}

CellColours ValueCellColours(const ChannelRecord& rec) {
    if (rec.record != 0) return {kRed, kWhite};
    // The background takes the low 24 bits of the colour only.
    if (rec.trace != 0) return {rec.colour & 0xFFFFFF, ComplementColour(rec.colour)};
    return {kWhite, kBlack};
}

CellDraw ComputeCell(const ChannelRecord& rec, int channel, std::int32_t limit_view,
                     const KindStep& step) {
    const bool on = (rec.flags & kFlagOn) != 0;
    const bool out_on = (rec.flags & kFlagOutOn) != 0;
    // With a display bound of 16, channel 15 can show a value, while channel 16 falls through to
    // kUntouched unless it is an output or a relay.
    if (on && !out_on && !step.relay_mark && channel < step.display_bound) {
        const CellColours colours = ValueCellColours(rec);
        return {CellKind::kValue, CellValueText(rec, limit_view), colours.background,
                colours.text_colour};
    }
    // Tested before the relay mark, so a channel with both shows "DAC". The zero colours are
    // placeholders: CellRefresh sets no colours for this kind.
    if (out_on) return {CellKind::kDac, "DAC", 0, 0};
    if (step.relay_mark)
        return {CellKind::kRelayOff, "DO: Off", kRelayOffBackground, kRelayOffText};
    return {CellKind::kUntouched, {}, 0, 0};
}

void CellRefresh(int module, int channel, int init) {
    if (module < 0 || module >= kModules || channel < 0 || channel >= kChannels) return;
    // Must run before ComputeCell: with init nonzero the step writes the record from which the
    // cell is then computed.
    const KindStep step = ChannelInitStep(ModuleKind(module), module, channel, init);
    const CellDraw draw = ComputeCell(Channel(module, channel), channel, TheTable().limit_view, step);
    const int col = ChannelColumn(channel);
    const int row = ModuleRow(module);
    TableView& view = View();
    switch (draw.kind) {
        case CellKind::kValue:
            view.SetCellText(col, row, draw.text);
            view.SetCellColours(col, row, draw.background, draw.text_colour);
            // Returns instead of breaking, so a cell with a value skips the label blanking at the
            // end.
            return;
        case CellKind::kDac:
            view.SetCellText(col, row, draw.text);
            break;
        case CellKind::kRelayOff:
            view.SetCellText(col, row, draw.text);
            view.SetCellColours(col, row, draw.background, draw.text_colour);
            break;
        case CellKind::kUntouched:
            break;
    }
    view.ClearValueLabel(module, channel);
}

LimitSwitchChange SelectLimitView(std::int32_t current, bool upper_switch) {
    // Depends on the pressed switch alone. Pressing upper while the upper view is current gives
    // upper on, lower off and changed false.
    const std::int32_t next = upper_switch ? kLimitUpper : kLimitLower;
    return {next, upper_switch, !upper_switch, next != current};
}

void CfgTypeCommit(bool upper_switch) {
    const LimitSwitchChange change = SelectLimitView(TheTable().limit_view, upper_switch);
    TheTable().limit_view = change.limit_view;
    // Done even without a change, so that pressing the switch that is already on still leaves
    // exactly one of the two on.
    View().SetLimitSwitches(change.upper_on, change.lower_on);
    if (!change.changed) return;
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < TheTable().visible_channel_count; ++c) CellRefresh(m, c, 0);
}

int set_cfg_type(int /*panel*/, int control, int event, void* /*callback_data*/,
                 int /*event_data1*/, int /*event_data2*/) {
    if (event != kEventCommit) return 0;
    // Any control other than the upper switch counts as the lower one.
    CfgTypeCommit(View().IsUpperLimitSwitch(control));
    return 0;
}

}  // namespace ostrel
