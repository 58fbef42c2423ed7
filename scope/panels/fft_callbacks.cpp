// The spectrum view on its panel: the core's SpectrumView on the spectrum
// panel and the main panel's FFT button, and the spectrum panel's callbacks
// bound by name. UI thread only. No Qt here.
#include <memory>

#include "acq/run_control.h"
#include "platform/uirt/uirt.h"
#include "scope/fft_view.h"
#include "scope/panels/fft_panel_view.h"
#include "scope/panels/scope_panels.h"
#include "scope/scope.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

using namespace ostrel::ui;

std::unique_ptr<PanelSpectrumView> g_fft_view;
int g_fft_panel = 0;

bool RunActive() {
    return TheRun().run_state.load() != kRunIdle;
}

// The slot whose control of `table` is `control`, or -1.
int SlotOf(const int (&table)[kOscSlots], int control) {
    for (int i = 0; i < kOscSlots; ++i)
        if (table[i] == control) return i;
    return -1;
}

}  // namespace

void RegisterSpectrumCallbacks() {
    RegisterCallback("OscFFTGo", &OscFFTGo);
    RegisterCallback("osc_close_fft", &osc_close_fft);
    RegisterCallback("osc_reset_fft_sum", &osc_reset_fft_sum);
    RegisterCallback("osc_hide_fft", &osc_hide_fft);
    RegisterCallback("osc_fft_points", &osc_fft_points);
}

void InstallSpectrumPanel(int main_panel, int fft_panel) {
    g_fft_panel = fft_panel;
    g_fft_view = std::make_unique<PanelSpectrumView>(main_panel, fft_panel);
    TheSpectrum().view = g_fft_view.get();
}

void UninstallSpectrumPanel() {
    if (TheSpectrum().view == g_fft_view.get()) TheSpectrum().view = nullptr;
    g_fft_view.reset();
}

int OscFFTGo(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit || !RunActive()) return 0;
    // Pressed while the spectrum is open, the button brings it to the front.
    if (TheScope().fft_running && uirt::IsPanelVisible(g_fft_panel)) {
        FftView().ShowPanel();
        return 0;
    }
    FftView().ShowPanel();
    osc_start_fft();
    return 0;
}

int osc_close_fft(int, int event, void*, int, int) {
    if (event != uirt::kEventClose) return 0;
    osc_stop_fft(TheRun().run_state.load());
    return 0;
}

int osc_reset_fft_sum(int, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscFftResetSum(SlotOf(FFT_RESET, control));
    return 0;
}

int osc_hide_fft(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int slot = SlotOf(FFT_HIDE, control);
    if (slot >= 0) OscFftHide(slot, uirt::GetInt(panel, control));
    return 0;
}

int osc_fft_points(int panel, int control, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    OscFftSetPoints(uirt::GetInt(panel, control));
    return 0;
}

}  // namespace ostrel
