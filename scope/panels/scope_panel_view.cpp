#include "scope/panels/scope_panel_view.h"

#include <string>

#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

using namespace ostrel::ui;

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
    uirt::SetSuffix(p, SCOPE_OFFSET[slot], c.unit.empty() ? std::string() : " " + c.unit);
    for (const int* table : {SCOPE_SCALE, SCOPE_OFFSET, SCOPE_ZERO})
        uirt::SetDimmed(p, table[slot], c.dimmed);
}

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

void PanelScopeView::SetPositionControl(double value) {
    uirt::SetValue(scope_panel_, SCOPE_XPOS, value);
}

void PanelScopeView::SetPositionRange(double min, double max) {
    uirt::SetNumericRange(scope_panel_, SCOPE_XPOS, min, max);
}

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

void PanelScopeView::ClearPlots() {
    uirt::DeleteAllPlots(scope_panel_, SCOPE_GRAPH);
}

void PanelScopeView::PlotTrace(std::span<const double> x, std::span<const double> y,
                               std::int32_t colour) {
    uirt::PlotXY(scope_panel_, SCOPE_GRAPH, x, y, colour);
}

void PanelScopeView::ShowPanel() {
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
    return SCOPE_SS_SAVE;
}
}  // namespace

void PanelSingleShotView::SetDimmed(SsControl control, bool dimmed) {
    uirt::SetDimmed(scope_panel_, SsControlId(control), dimmed);
}

void PanelSingleShotView::SetDurationMax(double seconds) {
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

}  // namespace ostrel
