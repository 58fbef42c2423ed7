/*
 * Carries out the spectrum core's display requests on the controls of the spectrum panel and on
 * the main panel's FFT button. Slot numbers index the control tables directly, so callers must
 * keep them in range. Cursor and plots live in the graph control and are reached through it; the
 * class itself remembers only the two panels and whether the spectrum panel has been placed.
 */
#include "scope/panels/fft_panel_view.h"

#include "platform/uirt/uirt.h"
#include "scope/panels/scope_panel_view.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

using namespace ostrel::ui;

// Colour 0 makes the label's background transparent; any other colour gets the dark ground behind
// it.
void PanelSpectrumView::ShowSlotLabel(int slot, std::string_view text, std::int32_t colour) {
    uirt::SetValue(fft_panel_, FFT_LABEL[slot], text);
    uirt::SetTextColor(fft_panel_, FFT_LABEL[slot], colour);
    // The slot colours are bright: on the graph's dark ground, as the curves.
    uirt::SetTextBackground(fft_panel_, FFT_LABEL[slot],
                            colour != 0 ? kOscLabelBackground : uirt::kTransparent);
}

void PanelSpectrumView::ShowHideToggle(int slot, bool value, bool dimmed) {
    uirt::SetValue(fft_panel_, FFT_HIDE[slot], value ? 1 : 0);
    uirt::SetDimmed(fft_panel_, FFT_HIDE[slot], dimmed);
}

void PanelSpectrumView::ShowRms(int slot, std::string_view text) {
    uirt::SetValue(fft_panel_, FFT_RMS[slot], text);
}

void PanelSpectrumView::ShowPeak(int slot, std::string_view text) {
    uirt::SetValue(fft_panel_, FFT_PEAK[slot], text);
}

int PanelSpectrumView::PlotCurve(std::span<const double> x, std::span<const double> y,
                                 std::int32_t colour) {
    const int handle = uirt::PlotXY(fft_panel_, FFT_GRAPH, x, y, colour);
    // Turns every failed plot into 0, so a caller has one value to test before it keeps a handle.
    return handle > 0 ? handle : 0;
}

void PanelSpectrumView::DeletePlot(int handle) {
    uirt::DeletePlot(fft_panel_, FFT_GRAPH, handle);
}

void PanelSpectrumView::SetAxes(double x_min, double x_max, double y_min, double y_max) {
    uirt::SetAxisRange(fft_panel_, FFT_GRAPH, uirt::Axis::kX, x_min, x_max);
    uirt::SetAxisRange(fft_panel_, FFT_GRAPH, uirt::Axis::kY, y_min, y_max);
}

int PanelSpectrumView::PlotWidth() {
    // Asked anew on each call, so the width follows a change in the graph's size.
    return uirt::PlotArea(fft_panel_, FFT_GRAPH).width;
}

void PanelSpectrumView::ReadCursor(double* x, double* y) {
    // The cursor number must be the one SetCursor uses, or the position read would not be the one
    // set.
    const uirt::PointF p = uirt::CursorPosition(fft_panel_, FFT_GRAPH, 1);
    *x = p.x;
    *y = p.y;
}

void PanelSpectrumView::SetCursor(double x, double y) {
    uirt::SetCursorPosition(fft_panel_, FFT_GRAPH, 1, {x, y});
}

void PanelSpectrumView::ShowReadout(std::string_view text) {
    uirt::SetValue(fft_panel_, FFT_READOUT, text);
}

void PanelSpectrumView::SetPointsControl(int points) {
    uirt::SetValue(fft_panel_, FFT_POINTS, points);
}

void PanelSpectrumView::ShowSettings(const SpectrumSettings& settings) {
    // The enum values go to the control as integers, and osc_fft_window hands the control's
    // integer back to the core. The control's values and the enum must therefore agree; the same
    // holds for the unit.
    uirt::SetValue(fft_panel_, FFT_WINDOW, static_cast<int>(settings.window));
    uirt::SetValue(fft_panel_, FFT_UNIT, static_cast<int>(settings.unit));
    uirt::SetValue(fft_panel_, FFT_PEAK_HOLD, settings.peak_hold ? 1 : 0);
    uirt::SetValue(fft_panel_, FFT_SPAN_START, settings.span_start);
    uirt::SetValue(fft_panel_, FFT_SPAN_STOP, settings.span_stop);
}

void PanelSpectrumView::ShowPanel() {
    // Placed before it is shown, so that the panel does not appear elsewhere and then jump.
    if (!placed_) ui::PlaceAtScreenBottom(fft_panel_, main_panel_);
    placed_ = true;
    uirt::ShowPanel(fft_panel_);
}

void PanelSpectrumView::HidePanel() {
    uirt::HidePanel(fft_panel_);
}

void PanelSpectrumView::SetFftButtonDimmed(bool dimmed) {
    uirt::SetDimmed(main_panel_, MAIN_FFT, dimmed);
}

}  // namespace ostrel
