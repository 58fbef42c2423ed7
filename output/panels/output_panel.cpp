#include "output/panels/output_panel.h"

#include <optional>
#include <string>

#include "acq/output_port.h"
#include "output/generator.h"
#include "output/panel_model.h"
#include "platform/uirt/async_timer.h"
#include "platform/uirt/uirt.h"
#include "ui/panel_ids.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

using namespace ostrel::ui;

// Handles stay 0 until installation; OpenOutputPanel takes a value of 0 or below as no panel.
struct OutputPanels {
    int main_panel = 0;
    int output_panel = 0;
};
OutputPanels g_panels;

// The output timer as a thread timer of the run time.
class RunTimeTimers final : public OutputTimerService {
  public:
    int NewAsyncTimer(double interval, OutputTimerCallback callback) override {
        return uirt::NewAsyncTimer(interval, -1, true, callback, nullptr);
    }
    void DiscardAsyncTimer(int timer_id) override { uirt::DiscardAsyncTimer(timer_id); }
};
// The core holds a bare pointer to this object, so it has static storage and is detached in
// UninstallOutputPanels.
RunTimeTimers g_timers;

// What run control and the channel table reach.
class PanelOutputPort final : public OutputPort {
  public:
    void Start() override { StartOutput(); }
    // Tells whether the output timer exists, which is a separate question from whether a run is
    // active.
    bool IsRunning() const override { return OutputTimerExists(); }
    void Discard() override { DiscardOutputTimer(); }
    // The ostrel:: qualifier is essential: inside the class the plain name finds this method,
    // which would then call itself without end.
    void ReleaseWavBuffer() override { ostrel::ReleaseWavBuffer(); }
    void OpenPanel(int module, int channel, int x, int y) override {
        OpenOutputPanel(module, channel, x, y);
    }
};
PanelOutputPort g_port;

// Callbacks act on a commit only; without this test any other event reaching them would write the
// record and publish again.
bool Commit(int event) { return event == uirt::kEventCommit; }

std::optional<std::string> ChooseWavFile() {
    uirt::FileSelectRequest request;
    request.title = "File to play";
    request.default_spec = "*.wav";
    request.type_list = "*.wav";
    request.default_dir = "";
    std::string path;
    // Zero and negative results both become nullopt, which OutputFileButton treats as a cancelled
    // dialog.
    if (uirt::FileSelectPopup(request, path) <= 0) return std::nullopt;
    return path;
}

}  // namespace

void RegisterOutputCallbacks() {
    RegisterCallback("dac_sine_freq", &dac_sine_freq);
    RegisterCallback("dac_sine_ampl", &dac_sine_ampl);
    RegisterCallback("dac_sine_phase", &dac_sine_phase);
    RegisterCallback("dac_set_waveform", &dac_set_waveform);
    RegisterCallback("dac_ext_start", &dac_ext_start);
    RegisterCallback("dac_wav_cycle", &dac_wav_cycle);
    RegisterCallback("dac_open_file", &dac_open_file);
    RegisterCallback("CtrlDAC_done", &CtrlDAC_done);
    RegisterCallback("dac_log_timer", &dac_log_timer);
}

void InstallOutputPanels(int main_panel, int output_panel) {
    g_panels = {main_panel, output_panel};
    TheOutput().timers = &g_timers;
    InstallOutputPort(&g_port);
}

void UninstallOutputPanels() {
    DiscardOutputTimer();
    InstallOutputPort(nullptr);
    if (TheOutput().timers == &g_timers) TheOutput().timers = nullptr;
    g_panels = OutputPanels{};
}

namespace {

int g_output_module = 0;  // the module of the channel the panel shows

// The panel's controls for the output channel (the panel stays where it is).
void FillOutputPanel(int module, int channel) {
    const int p = g_panels.output_panel;
    g_output_module = module;
    TheOutput().output_channel = channel;
    const OutputPanelFill f = OutputPanelFor(module, channel);
    uirt::SetValue(p, OUTPUT_WAVEFORM, f.waveform);
    uirt::SetDimmed(p, OUTPUT_WAVEFORM, f.wave_dimmed);
    uirt::SetValue(p, OUTPUT_TITLE, f.title);
    // Under the title, wrapped: the rate during a run, then the file played
    // or why the one chosen was refused, on a line of its own.
    std::string rate_line = f.sample_rate;
    if (!f.file_info.empty())
        rate_line = rate_line.empty() ? f.file_info : rate_line + "\n" + f.file_info;
    uirt::SetValue(p, OUTPUT_SAMPLE_RATE, rate_line);
    uirt::SetValue(p, OUTPUT_FREQ, f.frequency);
    uirt::SetValue(p, OUTPUT_AMPL, f.amplitude);
    uirt::SetValue(p, OUTPUT_PHASE, f.phase);
    for (int id : {OUTPUT_FREQ, OUTPUT_AMPL, OUTPUT_PHASE}) uirt::SetDimmed(p, id, f.wave_dimmed);
    uirt::SetValue(p, OUTPUT_CYCLE, f.cycle != 0 ? 1 : 0);
    uirt::SetValue(p, OUTPUT_EXT_START, f.ext_start);
    uirt::SetLabel(p, OUTPUT_FILE, f.file_label);
    uirt::SetDimmed(p, OUTPUT_FILE, f.run_dimmed);
    uirt::SetDimmed(p, OUTPUT_EXT_START, f.run_dimmed);
}

}  // namespace

// Rows of the table are about this tall: the panel opens just under the
// clicked row (or just over it where the screen ends), so that the row and
// the outputs beside it stay visible and clickable.
constexpr int kRowClearance = 14;
// The table click hands the panel a point 20 pixels over the click.
constexpr int kClickAbove = 20;

void OpenOutputPanel(int module, int channel, int x, int y) {
    const int p = g_panels.output_panel;
    if (p <= 0) return;
    TheOutput().wav_problem.clear();  // a refusal is shown until the panel is opened anew
    FillOutputPanel(module, channel);
    const uirt::Rect main = uirt::PanelGeometry(g_panels.main_panel);
    const uirt::Rect screen = uirt::ScreenArea(g_panels.main_panel);
    const uirt::Rect self = uirt::PanelGeometry(p);
    const uirt::Rect frame = uirt::PanelFrameGeometry(p);
    const int frame_top = self.top - frame.top;
    const int frame_bottom = frame.height - self.height - frame_top;
    const int row = main.top + y + kClickAbove;
    int top = row + kRowClearance + frame_top;
    if (top + self.height + frame_bottom > screen.top + screen.height)
        top = row - kRowClearance - self.height - frame_bottom;
    uirt::MovePanel(p, {main.left + x, top});
    uirt::ShowPanel(p);
}

void RefreshOutputPanel() {
    if (g_panels.output_panel > 0) FillOutputPanel(g_output_module, TheOutput().output_channel);
}

int dac_sine_freq(int panel, int control, int event, void*, int, int) {
    if (Commit(event)) SetOutputFrequency(uirt::GetDouble(panel, control));
    return 0;
}

int dac_sine_ampl(int panel, int control, int event, void*, int, int) {
    if (Commit(event)) SetOutputAmplitude(uirt::GetDouble(panel, control));
    return 0;
}

int dac_sine_phase(int panel, int control, int event, void*, int, int) {
    if (Commit(event)) SetOutputPhase(uirt::GetDouble(panel, control));
    return 0;
}

int dac_set_waveform(int panel, int control, int event, void*, int, int) {
    if (Commit(event)) SetOutputWaveform(uirt::GetInt(panel, control));
    return 0;
}

int dac_ext_start(int panel, int control, int event, void*, int, int) {
    if (Commit(event)) SetOutputExtStart(uirt::GetInt(panel, control));
    return 0;
}

int dac_wav_cycle(int panel, int control, int event, void*, int, int) {
    if (Commit(event)) SetWavCycle(uirt::GetInt(panel, control));
    return 0;
}

int dac_open_file(int panel, int, int event, void*, int, int) {
    if (!Commit(event) || !OutputFileButtonActive()) return 0;
    uirt::ClearTextBox(g_panels.main_panel, MAIN_LOG);
    if (!OutputFileButton(&ChooseWavFile)) return 0;
    if (WavFileOpen() || TheOutput().wav_problem.empty()) {
        uirt::HidePanel(panel);
    } else {
        // A refused file: the panel stays, saying why, for another choice.
        RefreshOutputPanel();
    }
    return 0;
}

int CtrlDAC_done(int panel, int, int event, void*, int, int) {
    if (Commit(event)) uirt::HidePanel(panel);
    return 0;
}

int dac_log_timer(int, int, int event, void*, int, int) {
    if (event == uirt::kEventTimerTick) FlushOutputLog();
    return 0;
}

}  // namespace ostrel
