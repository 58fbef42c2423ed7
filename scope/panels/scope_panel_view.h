// ScopeView on the scope panel and the main panel's Scope button. UI thread
// only. No Qt here.
#pragma once

#include "scope/scope.h"

namespace ostrel {

class PanelScopeView final : public ScopeView {
  public:
    PanelScopeView(int main_panel, int scope_panel)
        : main_panel_(main_panel), scope_panel_(scope_panel) {}

    int main_panel() const { return main_panel_; }
    int scope_panel() const { return scope_panel_; }

    void ShowSlot(int slot, const SlotControls& controls) override;
    void ShowTriggerCursor(std::int32_t colour, double x, double y) override;
    void ShowTriggered(bool triggered) override;
    void ShowTriggerStatus(std::string_view text) override;
    void ShowFrameProgress(std::string_view text) override;
    void ShowTimeBaseLabel(std::string_view text) override;
    void ShowPositionLabel(std::string_view text) override;
    void SetPositionControl(double value) override;
    void SetPositionRange(double min, double max) override;
    void SetTriggerControls(int trigger_channel, int trigger_edge) override;
    void SetTriggerModeControl(int mode) override;
    void SetTimeBaseControl(double seconds_per_unit) override;
    void SetTriggerLevelControl(double level) override;
    void ClearPlots() override;
    void PlotTrace(std::span<const double> x, std::span<const double> y,
                   std::int32_t colour) override;
    void ShowPanel() override;
    void HidePanel() override;
    void SetScopeButtonDimmed(bool dimmed) override;
    void ShowMeasurements(const std::vector<ScopeMeasurement>& list) override;
    void ShowCursors(const ScopeCursors& cursors, std::string_view readout) override;

  private:
    bool placed_ = false;
    int measure_rows_ = 0;  // rows of the measurement table under its header  // opened once: later showings keep where it was left
    int main_panel_;
    int scope_panel_;
};

// The single-shot controls of the scope panel.
class PanelSingleShotView final : public SingleShotView {
  public:
    explicit PanelSingleShotView(int scope_panel) : scope_panel_(scope_panel) {}
    void SetDimmed(SsControl control, bool dimmed) override;
    void SetDurationMax(double seconds) override;
    double ReadDuration() override;
    void SetPositionRange(double min, double max) override;
    double ReadPosition() override;
    void ShowProgress(std::string_view text) override;

  private:
    int scope_panel_;
};

// The background of a slot label while it shows a slot colour: the graph's
// own, so that the label reads as the trace does.
inline constexpr int kOscLabelBackground = 0x101418;

}  // namespace ostrel
