// SpectrumView on the spectrum panel and the main panel's FFT button. UI
// thread only. No Qt here.
#pragma once

#include "scope/fft_view.h"

namespace ostrel {

class PanelSpectrumView final : public SpectrumView {
  public:
    PanelSpectrumView(int main_panel, int fft_panel)
        : main_panel_(main_panel), fft_panel_(fft_panel) {}

    int fft_panel() const { return fft_panel_; }

    void ShowSlotLabel(int slot, std::string_view text, std::int32_t colour) override;
    void ShowHideToggle(int slot, bool value, bool dimmed) override;
    void ShowRms(int slot, std::string_view text) override;
    void ShowPeak(int slot, std::string_view text) override;
    int PlotCurve(std::span<const double> x, std::span<const double> y,
                  std::int32_t colour) override;
    void DeletePlot(int handle) override;
    void SetAxes(double x_min, double x_max, double y_min, double y_max) override;
    int PlotWidth() override;
    void ReadCursor(double* x, double* y) override;
    void SetCursor(double x, double y) override;
    void ShowReadout(std::string_view text) override;
    void SetPointsControl(int points) override;
    void ShowSettings(const SpectrumSettings& settings) override;
    void ShowPanel() override;
    void HidePanel() override;
    void SetFftButtonDimmed(bool dimmed) override;

  private:
    bool placed_ = false;  // opened once: later showings keep where it was left
    int main_panel_;
    int fft_panel_;
};

}  // namespace ostrel
