// What the output panel shows and what its controls change, without the
// panel: the panel layer (output/panels) puts an OutputPanelFill on the
// controls and calls the setters from the callbacks.
//
// UI thread only. A setter writes the channel table and publishes the
// output channels' settings to the output thread, which uses them from the
// next half it fills.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

struct OutputPanelFill {
    int waveform = 0;  // ring value: 1 square, 0 any other out_mode (a sine)
    std::string title;        // "%s DAC channel %d": "wave: " without a WAV file, "" with one
    std::string sample_rate;  // "Sample rate %9.2f Hz" during a run, else empty
    // With a WAV file open: its name (without the folder) and rate,
    // "song.wav: 48000 Hz", and during a run that resamples it
    // ", resampled" after; else empty.
    std::string file_info;
    double frequency = 0.0;   // rate, Hz
    double amplitude = 0.0;   // phys_coef[0]
    double phase = 0.0;       // phys_coef[1], degrees
    bool wave_dimmed = false;  // waveform, frequency, amplitude, phase: while a WAV file is open
    int cycle = 0;             // wav_cycle
    int ext_start = 0;         // the module's ext_start, or ext_start_all during a run
    std::string file_label;    // "Close file" with a WAV file open, else "Play file"
    bool run_dimmed = false;   // file button and external-start switch: during a run
};

// The panel for output channel `channel` of module `module` (0..7, 0..31).
OutputPanelFill OutputPanelFor(int module, int channel);

// The setters of the output panel, for output_channel of the output module
// (nothing happens while there is none):
void SetOutputFrequency(double hz);        // rate
// phys_coef[0]; an amplitude the output's codes cannot reach (12 V of a
// +-10 V output) is kept, and the log says once that the wave is clipped.
void SetOutputAmplitude(double amplitude);
void SetOutputPhase(double degrees);       // phys_coef[1]
void SetOutputWaveform(int value);         // out_mode := value AND 3
void SetOutputExtStart(int value);         // the module's ext_start := value != 0
// wav_cycle := value; a nonzero value also sets wav_end_count to 0, so a
// finished file plays again.
void SetWavCycle(int value);

// Whether the file button acts now: not while output runs (the file and
// its buffer belong to the output thread then; the button is dimmed).
bool OutputFileButtonActive();

// The file button after the log box was cleared: closes an open file, or
// asks `choose` for a path (nothing: cancelled) and opens it. Ignored while
// output runs. Returns whether the panel is to be hidden (every case but a
// cancelled dialog and an ignored press).
bool OutputFileButton(const std::function<std::optional<std::string>()>& choose);

}  // namespace ostrel
