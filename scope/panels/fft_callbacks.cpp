// The spectrum view on its panel: the core's SpectrumView on the spectrum
// panel and the main panel's FFT button, and the spectrum panel's callbacks
// bound by name. UI thread only. No Qt here.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "acq/run_control.h"
#include "driver/report.h"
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

// Owns the view, while the core holds a plain pointer to it. InstallSpectrumPanel and
// UninstallSpectrumPanel keep the two in step.
std::unique_ptr<PanelSpectrumView> g_fft_view;
// Kept for code that is not handed the spectrum panel, such as OscFFTGo and ShowSaved. It is 0
// until InstallSpectrumPanel runs.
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

// Asks where to save, starting at `name` in the working folder; empty
// when the user cancels.
std::string AskSavePath(const char* name, const char* pattern, const char* title) {
    uirt::FileSelectRequest request;
    request.default_dir = ".";
    request.default_spec = name;
    request.type_list = pattern;
    request.title = title;
    std::string path;
    // Any result but kFileSelectNew counts as no choice, and the callers then leave without a
    // message.
    if (uirt::FileSavePopup(request, path) != uirt::kFileSelectNew) return "";
    return path;
}

// An empty error means success. Both outcomes replace the status text on the panel, but only a
// failure goes to the log as well.
void ShowSaved(const std::string& path, const std::string& error) {
    std::string text;
    if (error.empty()) {
        text = "Saved " + path;
    } else {
        text = "Not saved: " + path + ": " + error;
        LogMessage("Spectrum: %s", text.c_str());
    }
    uirt::SetValue(g_fft_panel, FFT_SAVE_STATUS, text);
}

int osc_fft_window(int panel, int control, int event, void*, int, int) {
    // Only a commit changes the setting; other events of the control are passed over, as in the
    // handlers below.
    if (event == uirt::kEventCommit) OscFftSetWindow(uirt::GetInt(panel, control));
    return 0;
}

int osc_fft_unit(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscFftSetUnit(uirt::GetInt(panel, control));
    return 0;
}

int osc_fft_peak_hold(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit) OscFftSetPeakHold(uirt::GetInt(panel, control) != 0);
    return 0;
}

int osc_fft_span(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    // Both ends are read whichever field was committed, so the core gets the span as a pair.
    OscFftSetSpan(uirt::GetDouble(panel, FFT_SPAN_START), uirt::GetDouble(panel, FFT_SPAN_STOP));
    return 0;
}

int osc_fft_span_full(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    uirt::SetValue(panel, FFT_SPAN_START, 0.0);
    uirt::SetValue(panel, FFT_SPAN_STOP, 0.0);
    // The core gets the same zeros as the two fields, so that what is shown and what is set agree.
    OscFftSetSpan(0, 0);
    return 0;
}

int osc_fft_save_csv(int, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const std::string path = AskSavePath("spectrum.csv", "*.csv", "Save the spectrum as CSV");
    if (!path.empty()) ShowSaved(path, SaveSpectrumCsv(path));
    return 0;
}

// The picture goes to a temporary file beside the chosen one, renamed over
// it once whole.
int osc_fft_save_png(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const std::string path = AskSavePath("spectrum.png", "*.png", "Save a picture of the spectrum");
    if (path.empty()) return 0;
    // The process number keeps two running programs that save to the same path apart. With process
    // 412, spectrum.png is first written as spectrum.png.part412.png. Lying in the same folder, it
    // can be renamed without a copy.
    const std::string part = path + ".part" + std::to_string(::getpid()) + ".png";
    std::string error;
    std::error_code ec;
    if (uirt::SaveCtrlPng(panel, FFT_GRAPH, part) != uirt::Status::kOk) {
        error = "the picture cannot be written";
    } else {
        // This form of rename reports through ec and does not throw, so a failure reaches the
        // status text.
        std::filesystem::rename(part, path, ec);
        if (ec) error = ec.message();
    }
    // Clears away the partial file after either failure. The message has been taken from ec by
    // now, so reusing ec here loses nothing.
    if (!error.empty()) std::filesystem::remove(part, ec);
    ShowSaved(path, error);
    return 0;
}

}  // namespace

void RegisterSpectrumCallbacks() {
    // The strings are what binds a control to its function, so renaming a function must not change
    // its string.
    RegisterCallback("OscFFTGo", &OscFFTGo);
    RegisterCallback("osc_close_fft", &osc_close_fft);
    RegisterCallback("osc_reset_fft_sum", &osc_reset_fft_sum);
    RegisterCallback("osc_hide_fft", &osc_hide_fft);
    RegisterCallback("osc_fft_points", &osc_fft_points);
    RegisterCallback("osc_fft_window", &osc_fft_window);
    RegisterCallback("osc_fft_unit", &osc_fft_unit);
    RegisterCallback("osc_fft_peak_hold", &osc_fft_peak_hold);
    RegisterCallback("osc_fft_span", &osc_fft_span);
    RegisterCallback("osc_fft_span_full", &osc_fft_span_full);
    RegisterCallback("osc_fft_save_csv", &osc_fft_save_csv);
    RegisterCallback("osc_fft_save_png", &osc_fft_save_png);
}

void InstallSpectrumPanel(int main_panel, int fft_panel) {
    g_fft_panel = fft_panel;
    // Creating the new view destroys one from an earlier call, so the core's pointer must be set
    // again straight away.
    g_fft_view = std::make_unique<PanelSpectrumView>(main_panel, fft_panel);
    TheSpectrum().view = g_fft_view.get();
}

void UninstallSpectrumPanel() {
    // The pointer is cleared before the view is destroyed, so the core is not left with a dangling
    // one. A different view set in the meantime stays in place. A second call does nothing.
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
    // Also reached when the spectrum runs but its panel is hidden: the panel is shown and the
    // spectrum started again.
    FftView().ShowPanel();
    osc_start_fft();
    return 0;
}

int osc_close_fft(int, int event, void*, int, int) {
    // A panel callback has no control argument, so its parameters differ from those of the control
    // callbacks.
    if (event != uirt::kEventClose) return 0;
    osc_stop_fft(TheRun().run_state.load());
    return 0;
}

int osc_reset_fft_sum(int, int control, int event, void*, int, int) {
    // A control that is not in the table is passed on as slot -1, while osc_hide_fft drops it.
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
