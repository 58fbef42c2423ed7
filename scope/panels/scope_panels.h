// The oscilloscope on its panels: the scope core's view on the scope panel
// (labels, scale and offset controls, graph, trigger cursor and indicator,
// time-base and position labels) and on the main panel's Scope button, and
// the scope callbacks the panels bind by name.
//
// The callbacks are thin: they read the control that sent the event and
// call the core (scope/scope.h), which shows its results through the view.
// UI thread only. No Qt here.
#pragma once

namespace ostrel {

// Registers OscGo, osc_close, osc_timer, osc_triggerchan, osc_trigger_edge,
// osc_trigger_mode, osc_autoset,
// osc_set_scan, osc_set_att, osc_set_offset, osc_set_trigger, osc_set_xpos,
// osc_find_zero, osc_graph_click and the single-shot controls' callbacks, and
// the spectrum panel's OscFFTGo,
// osc_close_fft, osc_reset_fft_sum, osc_hide_fft and osc_fft_points, with the
// panels' callback table (before the panels load). A name already
// registered is left as it is.
void RegisterScopeCallbacks();

// Points the scope core's view at the loaded panels. The scope panel's
// handle is also where OscGo shows the panel.
void InstallScopePanels(int main_panel, int scope_panel);
// Points the spectrum view at the loaded spectrum panel (start-up, before
// osc_init_fft sets the points control); UninstallSpectrumPanel (which
// UninstallScopePanels calls) takes it away.
void InstallSpectrumPanel(int main_panel, int fft_panel);
void UninstallSpectrumPanel();
// The spectrum panel's callbacks (fft_callbacks.cpp), registered by
// RegisterScopeCallbacks.
void RegisterSpectrumCallbacks();
// The scope and spectrum cores show nothing any more.
void UninstallScopePanels();

// Start-up: the scope graph's vertical divisions and plot-area top and
// height (pixels, panel coordinates) into the scope's state, for the double
// click that sets the trigger level.
void ReadScopeGraphGeometry(int scope_panel);

// Main panel: the Scope button (commit, during a run): dims itself, sets up
// the single-shot controls, shows the scope panel and starts the scope.
int OscGo(int panel, int control, int event, void* data, int data1, int data2);
// Scope panel closed (close event): the scope stops.
int osc_close(int panel, int event, void* data, int data1, int data2);
// The scope timer (tick, during a run): draw due, spectrum, single shot.
int osc_timer(int panel, int control, int event, void* data, int data1, int data2);
// Trigger source, edge and level (commit).
int osc_triggerchan(int panel, int control, int event, void* data, int data1, int data2);
int osc_trigger_edge(int panel, int control, int event, void* data, int data1, int data2);
// Trigger mode (commit): auto or normal.
int osc_trigger_mode(int panel, int control, int event, void* data, int data1, int data2);
// Autoset (commit).
int osc_autoset(int panel, int control, int event, void* data, int data1, int data2);
int osc_set_trigger(int panel, int control, int event, void* data, int data1, int data2);
// Time base and position (commit).
int osc_set_scan(int panel, int control, int event, void* data, int data1, int data2);
int osc_set_xpos(int panel, int control, int event, void* data, int data1, int data2);
// Per slot: scale, offset and zero (commit); the slot is the one whose
// control sent the event, none for any other control. A scale that is not
// positive is refused and the control shows the kept scale again.
int osc_set_att(int panel, int control, int event, void* data, int data1, int data2);
int osc_set_offset(int panel, int control, int event, void* data, int data1, int data2);
int osc_find_zero(int panel, int control, int event, void* data, int data1, int data2);
// Graph (left double click, data1 the mouse height in panel pixels): the
// trigger level at that height.
int osc_graph_click(int panel, int control, int event, void* data, int data1, int data2);
// Per slot: Hide (commit). The measurement list's Add, Remove and Reset
// (commit). Save data… and Save picture… (commit): a file dialog, then the
// frame as CSV or the graph as PNG.
int osc_hide_trace(int panel, int control, int event, void* data, int data1, int data2);
int osc_measure(int panel, int control, int event, void* data, int data1, int data2);
int osc_save(int panel, int control, int event, void* data, int data1, int data2);
// The math row's Show and Off (commit); Roll (commit).
int osc_math(int panel, int control, int event, void* data, int data1, int data2);
int osc_roll(int panel, int control, int event, void* data, int data1, int data2);

// Single-shot controls (commit): mode switch, duration, start, position,
// save.
int osc_singleshot_mode(int panel, int control, int event, void* data, int data1, int data2);
int osc_singleshot_bufsize(int panel, int control, int event, void* data, int data1, int data2);
int osc_singleshot_start(int panel, int control, int event, void* data, int data1, int data2);
int osc_singleshot_offset(int panel, int control, int event, void* data, int data1, int data2);
int osc_ss_write_file(int panel, int control, int event, void* data, int data1, int data2);

// Main panel: the FFT button (commit, during a run): dims itself, shows the
// spectrum panel and starts the spectrum view.
int OscFFTGo(int panel, int control, int event, void* data, int data1, int data2);
// Spectrum panel closed (close event): the spectrum view stops.
int osc_close_fft(int panel, int event, void* data, int data1, int data2);
// Per slot (commit): restart the average; hide or show the curves. The slot
// is the one whose control sent the event, none for any other control.
int osc_reset_fft_sum(int panel, int control, int event, void* data, int data1, int data2);
int osc_hide_fft(int panel, int control, int event, void* data, int data1, int data2);
// The points control (commit): a new frame length sets every slot up again.
int osc_fft_points(int panel, int control, int event, void* data, int data1, int data2);

}  // namespace ostrel
