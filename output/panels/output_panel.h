// The output panel on the panel run time: the callbacks of its controls
// (bound by name: RegisterOutputCallbacks, before the panels load), the
// panel filled and placed for a clicked output channel, and the output
// port that start-up installs (InstallOutputPanels, after the panels load),
// which starts the output timer as a thread timer of the run time.
//
// The callbacks are thin: they read the control and call the output core
// (output/panel_model.h, output/generator.h). UI thread only. No Qt here.
#pragma once

namespace ostrel {

// Registers dac_sine_freq, dac_sine_ampl, dac_sine_phase, dac_set_waveform,
// dac_ext_start, dac_wav_cycle, dac_open_file, CtrlDAC_done and
// dac_log_timer. A name already registered is left as it is.
void RegisterOutputCallbacks();

// Gives the callbacks the main panel (its log box, its position) and the
// output panel, gives the output core the run time's thread timers, and
// installs the output port.
void InstallOutputPanels(int main_panel, int output_panel);
// Discards a running output timer, puts the inert output port back and
// forgets the panels.
void UninstallOutputPanels();

// Fills the output panel for output channel `channel` of `module`
// (output_channel := channel) and shows it at main-panel pixel (x, y) of
// the click: its left edge there, just under the clicked row (or just over
// it where the screen ends), so that the row stays visible.
void OpenOutputPanel(int module, int channel, int x, int y);
// Fills the shown panel again for its channel (a file refused, say), where
// it stands.
void RefreshOutputPanel();

int dac_sine_freq(int panel, int control, int event, void* data, int data1, int data2);
int dac_sine_ampl(int panel, int control, int event, void* data, int data1, int data2);
int dac_sine_phase(int panel, int control, int event, void* data, int data1, int data2);
int dac_set_waveform(int panel, int control, int event, void* data, int data1, int data2);
int dac_ext_start(int panel, int control, int event, void* data, int data1, int data2);
int dac_wav_cycle(int panel, int control, int event, void* data, int data1, int data2);
// The file button: closes the open WAV file, or opens one chosen in the
// file dialog ("File to play", "*.wav").
int dac_open_file(int panel, int control, int event, void* data, int data1, int data2);
// The Done button: hides the output panel.
int CtrlDAC_done(int panel, int control, int event, void* data, int data1, int data2);
// The output panel's timer control: logs what the output thread left for
// the log box.
int dac_log_timer(int panel, int control, int event, void* data, int data1, int data2);

}  // namespace ostrel
