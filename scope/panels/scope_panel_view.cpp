/*
 * Puts what the scope core reports onto the scope panel's controls, and the dimming of one button
 * onto the main panel. The core calls in through its view interfaces, and nearly every method
 * turns one call into one or a few runtime calls on a fixed control; the single-shot view also
 * hands the duration and position back. The scale, limits and meaning of the values are settled in
 * the core. The only state kept between calls is whether the panel has been placed and how many
 * measurement rows the table holds.
 */
#include "scope/panels/scope_panel_view.h"

#include <string>

#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

using namespace ostrel::ui;

// The slot indexes the control tables unchecked; osc_show_channel tests its range before calling.
void PanelScopeView::ShowSlot(int slot, const SlotControls& c) {
    const int p = scope_panel_;
    uirt::SetValue(p, SCOPE_LABEL[slot], std::string_view(c.label));
    uirt::SetTextColor(p, SCOPE_LABEL[slot], c.label_colour);
    // The slot colours are bright: they read on the graph's dark ground,
    // black (a slot not in use) on the panel's.
    uirt::SetTextBackground(p, SCOPE_LABEL[slot],
                            c.label_colour != 0 ? kOscLabelBackground : uirt::kTransparent);
    uirt::SetValue(p, SCOPE_SCALE[slot], c.scale);
    uirt::SetPrecision(p, SCOPE_OFFSET[slot], c.offset_digits);
    uirt::SetIncrement(p, SCOPE_OFFSET[slot], c.offset_increment);
    uirt::SetValue(p, SCOPE_OFFSET[slot], c.offset);
    // A unit of "V" becomes the suffix " V"; without a unit the suffix is emptied, so that one
    // from an earlier channel does not linger.
    uirt::SetSuffix(p, SCOPE_OFFSET[slot], c.unit.empty() ? std::string() : " " + c.unit);
    // The label is left out of the dimming, so an empty slot can still say that it has no channel.
    for (const int* table : {SCOPE_SCALE, SCOPE_OFFSET, SCOPE_ZERO})
        uirt::SetDimmed(p, table[slot], c.dimmed);
}

// A transparent colour hides the cursor when no enabled slot is the trigger; the core has already
// clamped y to -5..5.
void PanelScopeView::ShowTriggerCursor(std::int32_t colour, double x, double y) {
    uirt::SetCursorColor(scope_panel_, SCOPE_GRAPH, 1, colour);
    uirt::SetCursorPosition(scope_panel_, SCOPE_GRAPH, 1, {x, y});
}

void PanelScopeView::ShowTriggered(bool triggered) {
    uirt::SetValue(scope_panel_, SCOPE_TRIGGERED, triggered ? 1 : 0);
}

void PanelScopeView::ShowTriggerStatus(std::string_view text) {
    uirt::SetValue(scope_panel_, SCOPE_TRIG_STATUS, text);
}

void PanelScopeView::ShowFrameProgress(std::string_view text) {
    uirt::SetValue(scope_panel_, SCOPE_PROGRESS, text);
}

void PanelScopeView::ShowTimeBaseLabel(std::string_view text) {
    uirt::SetValue(scope_panel_, SCOPE_TIMEBASE_LABEL, text);
}

void PanelScopeView::ShowPositionLabel(std::string_view text) {
    uirt::SetValue(scope_panel_, SCOPE_XPOS_LABEL, text);
}

// The value has the control's sign, the opposite of the core's position: osc_rearm passes
// -g.position.
void PanelScopeView::SetPositionControl(double value) {
    uirt::SetValue(scope_panel_, SCOPE_XPOS, value);
}

void PanelScopeView::SetPositionRange(double min, double max) {
    uirt::SetNumericRange(scope_panel_, SCOPE_XPOS, min, max);
}

// The channel is -1 for free run, else a slot counted from 0. Any nonzero edge means rising and is
// shown as 1.
void PanelScopeView::SetTriggerControls(int trigger_channel, int trigger_edge) {
    uirt::SetValue(scope_panel_, SCOPE_TRIG_CHAN, trigger_channel);
    uirt::SetValue(scope_panel_, SCOPE_TRIG_EDGE, trigger_edge != 0 ? 1 : 0);
}

void PanelScopeView::SetTriggerModeControl(int mode) {
    uirt::SetValue(scope_panel_, SCOPE_TRIG_MODE, mode);
}

void PanelScopeView::SetTimeBaseControl(double seconds_per_unit) {
    uirt::SetValue(scope_panel_, SCOPE_TIMEBASE, seconds_per_unit);
}

void PanelScopeView::SetTriggerLevelControl(double level) {
    uirt::SetValue(scope_panel_, SCOPE_TRIG_LEVEL, level);
}

// Belongs before the first PlotTrace of a frame; called between slots it would remove the traces
// already drawn.
void PanelScopeView::ClearPlots() {
    uirt::DeleteAllPlots(scope_panel_, SCOPE_GRAPH);
}

// Both spans view the core's point buffers, which the next draw overwrites. They are empty when
// the window held less than one full group of samples.
void PanelScopeView::PlotTrace(std::span<const double> x, std::span<const double> y,
                               std::int32_t colour) {
    uirt::PlotXY(scope_panel_, SCOPE_GRAPH, x, y, colour);
}

void PanelScopeView::ShowPanel() {
    // Placing comes before showing, and just once per view object, since placed_ is never cleared,
    // not even by HidePanel.
    if (!placed_) ui::PlaceAtScreenBottom(scope_panel_, main_panel_);
    placed_ = true;
    uirt::ShowPanel(scope_panel_);
}

void PanelScopeView::HidePanel() {
    uirt::HidePanel(scope_panel_);
}

void PanelScopeView::SetScopeButtonDimmed(bool dimmed) {
    uirt::SetDimmed(main_panel_, MAIN_SCOPE, dimmed);
}

namespace {
int SsControlId(SsControl c) {
    switch (c) {
        case SsControl::kMode: return SCOPE_SS_MODE;
        case SsControl::kDuration: return SCOPE_SS_DURATION;
        case SsControl::kPosition: return SCOPE_SS_POSITION;
        case SsControl::kStart: return SCOPE_SS_START;
        case SsControl::kSave: return SCOPE_SS_SAVE;
    }
    // Reached only by a value that is none of the enumerators.
    return SCOPE_SS_SAVE;
}
}  // namespace

void PanelSingleShotView::SetDimmed(SsControl control, bool dimmed) {
    uirt::SetDimmed(scope_panel_, SsControlId(control), dimmed);
}

void PanelSingleShotView::SetDurationMax(double seconds) {
    // The minimum is read back because the range can only be set as a pair, and only its upper end
    // is to change.
    const uirt::Range r = uirt::NumericRange(scope_panel_, SCOPE_SS_DURATION);
    uirt::SetNumericRange(scope_panel_, SCOPE_SS_DURATION, r.min, seconds);
}

double PanelSingleShotView::ReadDuration() {
    return uirt::GetDouble(scope_panel_, SCOPE_SS_DURATION);
}

void PanelSingleShotView::SetPositionRange(double min, double max) {
    uirt::SetNumericRange(scope_panel_, SCOPE_SS_POSITION, min, max);
}

double PanelSingleShotView::ReadPosition() {
    return uirt::GetDouble(scope_panel_, SCOPE_SS_POSITION);
}

void PanelSingleShotView::ShowProgress(std::string_view text) {
    uirt::SetValue(scope_panel_, SCOPE_SS_PROGRESS, text);
}

// The measurement table: a header row, then one row per measurement, in
// its trace's colour: trace, measurement, current, mean, min, max, count.
void PanelScopeView::ShowMeasurements(const std::vector<ScopeMeasurement>& list) {
    const int p = scope_panel_;
    // Cells are addressed as {column, row} from 1, so the heads need a first row to exist. They
    // are written again on each call until a measurement row has been added.
    if (measure_rows_ == 0 && uirt::TableRows(p, SCOPE_MEASURE_TABLE) >= 1) {
        static const char* const kHeads[] = {"Trace", "Measurement", "Current", "Mean",
                                             "Min",   "Max",         "Count"};
        for (int c = 0; c < 7; ++c) uirt::SetCellText(p, SCOPE_MEASURE_TABLE, {c + 1, 1}, kHeads[c]);
    }
    const int want = static_cast<int>(list.size());
    // Data rows start at 2, so rows are added or removed at the end. Going from 3 to 5 inserts two
    // at row 5; going from 5 to 3 deletes rows 5 and 6.
    if (want > measure_rows_)
        uirt::InsertRows(p, SCOPE_MEASURE_TABLE, measure_rows_ + 2, want - measure_rows_);
    else if (want < measure_rows_)
        uirt::DeleteRows(p, SCOPE_MEASURE_TABLE, want + 2, measure_rows_ - want);
    // This count stands in for the table's real size, so rows added or deleted elsewhere would put
    // the next insert or delete in the wrong place.
    measure_rows_ = want;
    // Every row is rewritten, which is why removing a measurement from the middle of the list may
    // simply drop the last row.
    for (int i = 0; i < want; ++i) {
        const ScopeMeasurement& e = list[static_cast<std::size_t>(i)];
        const int row = i + 2;
        // The statistics outlive a frame that yields no value: the current column then shows "-"
        // while mean, min and max stay, until a reset brings the count to 0.
        const bool any = e.stats.count > 0;
        const std::string cells[7] = {
            "Trace " + std::to_string(e.slot + 1),
            std::string(MeasureName(e.what)),
            e.valid ? MeasureText(e.value, e.unit) : "-",
            any ? MeasureText(e.stats.mean, e.unit) : "-",
            any ? MeasureText(e.stats.min, e.unit) : "-",
            any ? MeasureText(e.stats.max, e.unit) : "-",
            std::to_string(e.stats.count),
        };
        for (int c = 0; c < 7; ++c) {
            uirt::SetCellText(p, SCOPE_MEASURE_TABLE, {c + 1, row}, cells[c]);
            uirt::SetCellTextColor(p, SCOPE_MEASURE_TABLE, {c + 1, row}, kOscSlotColour[e.slot]);
            uirt::SetCellBackground(p, SCOPE_MEASURE_TABLE, {c + 1, row}, kOscLabelBackground);
        }
    }
}

// Graph cursors 2 and 3 are the time cursors A and B, 4 and 5 the level
// cursors (cursor 1 is the trigger's).
void PanelScopeView::ShowCursors(const ScopeCursors& c, std::string_view readout) {
    const int p = scope_panel_;
    constexpr int kTimeColour[2] = {0xFFFFFF, 0xFF8040};
    constexpr int kLevelColour[2] = {0xA0A0FF, 0xFF80C0};
    for (int k = 0; k < 2; ++k) {
        uirt::SetCursorStyle(p, SCOPE_GRAPH, 2 + k, uirt::CursorStyle::kVertical);
        // A cursor that is off is made transparent but still styled and positioned.
        uirt::SetCursorColor(p, SCOPE_GRAPH, 2 + k, c.time_on[k] ? kTimeColour[k] : uirt::kTransparent);
        uirt::SetCursorPosition(p, SCOPE_GRAPH, 2 + k, {c.time[k], 0});
        uirt::SetCursorStyle(p, SCOPE_GRAPH, 4 + k, uirt::CursorStyle::kHorizontal);
        uirt::SetCursorColor(p, SCOPE_GRAPH, 4 + k, c.level_on[k] ? kLevelColour[k] : uirt::kTransparent);
        uirt::SetCursorPosition(p, SCOPE_GRAPH, 4 + k, {0, c.level[k]});
    }
    // The readout is also empty with a single level cursor on, because OscCursorReadout reports
    // levels only as a difference of two; the hint is shown then too.
    uirt::SetValue(p, SCOPE_CURSOR_TEXT,
                   readout.empty() ? std::string("Cursors: Shift+click and Shift+right-click place "
                                                 "the time cursors, Ctrl+click and Ctrl+right-click "
                                                 "the level cursors; drag to move them")
                                   : std::string(readout));
}

}  // namespace ostrel
