/*
 * Turns the output channel's table record and the WAV state into what a panel displays, and
 * carries edits back into the same record. OutputPanelFor only reads, for whichever module and
 * channel it is given; the wave setters instead find their record through the programmed output
 * module and the current output_channel, then publish the change. The file button toggles between
 * closing and opening a file, and does neither while a run or an output timer exists.
 */
#include "output/panel_model.h"
#include "config/module_programming.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "acq/run_control.h"
#include "config/channel_table.h"
#include "driver/report.h"
#include "output/generator.h"

namespace ostrel {

namespace {

constexpr int kRateRecord = 8;

bool RunActive() { return TheRun().run_state.load() != kRunIdle; }

// The record that the setters write: output_channel of the output module.
ChannelRecord* OutputRecord() {
    // The slot is loaded once, so the value checked is the value used as an index; null makes the
    // calling setter do nothing.
    const int slot = TheProgramming().output_module_slot.load();
    const int c = TheOutput().output_channel;
    if (slot < 0 || slot >= kModules || c < 0 || c >= kChannels) return nullptr;
    return &Channel(slot, c);
}

}  // namespace

OutputPanelFill OutputPanelFor(int module, int channel) {
    OutputPanelFill f;
    if (module < 0 || module >= kModules || channel < 0 || channel >= kChannels) return f;
    const ChannelRecord& r = Channel(module, channel);
    const bool file = WavFileOpen();
    const bool running = RunActive();
    // Modes 2 and 3 also show as 0, since the ring distinguishes only the square wave.
    f.waveform = OutMode(r.flags) == 1 ? 1 : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%s DAC channel %d", file ? "" : "wave: ", channel);
    f.title = text;
    if (running) {
        // The rate comes from the module's record 8, whichever channel is shown; r.rate is the
        // wave's frequency instead.
        std::snprintf(text, sizeof text, "Sample rate %9.2f Hz", Channel(module, kRateRecord).rate);
        f.sample_rate = text;
    }
    if (file) {
        const std::string& path = TheOutput().wav_name;
        // Without a slash the whole path is the name; "/data/song.wav" gives "song.wav".
        const std::size_t slash = path.find_last_of('/');
        f.file_info = (slash == std::string::npos ? path : path.substr(slash + 1)) + ": " +
                      std::to_string(TheOutput().wav_rate) + " Hz";
        if (running && TheOutput().run.resampling) f.file_info += ", resampled";
    } else if (!TheOutput().wav_problem.empty()) {
        // The file chosen last was refused: why, where the user looks.
        const std::string& path = TheOutput().wav_name;
        const std::size_t slash = path.find_last_of('/');
        f.file_info = (slash == std::string::npos ? path : path.substr(slash + 1)) +
                      " not played: " + TheOutput().wav_problem;
    }
    f.frequency = r.rate;
    f.amplitude = r.phys_coef[0];
    f.phase = r.phys_coef[1];
    f.wave_dimmed = file;
    f.cycle = TheOutput().wav_cycle.load();
    // The external-start flag is kept in the module's record 0, so all its channels show the same
    // switch.
    f.ext_start =
        (Channel(module, 0).flags & kFlagExtStart) != 0 || (running && TheRun().ext_start_all != 0);
    f.file_label = file ? "Close file" : "Play file";
    f.run_dimmed = running;
    return f;
}

void SetOutputFrequency(double hz) {
    if (ChannelRecord* r = OutputRecord()) {
        r->rate = hz;
        PublishOutputSettings();
    }
}

void SetOutputAmplitude(double amplitude) {
    if (ChannelRecord* r = OutputRecord()) {
        // Compared before the store, so committing the same amplitude again logs nothing new.
        const bool changed = r->phys_coef[0] != amplitude;
        r->phys_coef[0] = amplitude;
        PublishOutputSettings();
        // The codes reach offset +- min(offset, 65535 - offset) (one code of
        // slack for the top code): a wave beyond that is clipped.
        const double offset = r->cal[0][0], gain = std::fabs(r->cal[0][1]);
        if (changed && gain > 0.0 && offset >= 0.0 && offset <= 65535.0) {
            // Offset 32768 and gain 3276.8 codes per volt give (32767 + 1) / 3276.8 = 10 V, so 12
            // V is logged; without the added code, exactly 10 V would be too.
            const double reach = (std::min(offset, 65535.0 - offset) + 1.0) / gain;
            if (std::fabs(amplitude) > reach)
                LogMessage("Output channel %d: an amplitude of %g V is beyond the output's range of "
                           "+-%.2f V; the wave is clipped there.",
                           TheOutput().output_channel, amplitude, reach);
        }
    }
}

void SetOutputPhase(double degrees) {
    if (ChannelRecord* r = OutputRecord()) {
        r->phys_coef[1] = degrees;
        PublishOutputSettings();
    }
}

void SetOutputWaveform(int value) {
    if (ChannelRecord* r = OutputRecord()) {
        // The mask keeps the value within two bits: 5 is stored as 1.
        r->flags = WithOutMode(r->flags, value & 3);
        PublishOutputSettings();
    }
}

void SetOutputExtStart(int value) {
    const int slot = TheProgramming().output_module_slot.load();
    if (slot < 0 || slot >= kModules) return;
    std::uint16_t& flags = Channel(slot, 0).flags;
    flags = value != 0 ? static_cast<std::uint16_t>(flags | kFlagExtStart)
                       : static_cast<std::uint16_t>(flags & ~kFlagExtStart);
}

void SetWavCycle(int value) {
    TheOutput().wav_cycle.store(value);
    if (value != 0) TheOutput().wav_end_count.store(0);
}

bool OutputFileButtonActive() { return !OutputTimerExists() && !RunActive(); }

bool OutputFileButton(const std::function<std::optional<std::string>()>& choose) {
    // A press that comes anyway while output runs changes nothing.
    if (!OutputFileButtonActive()) return false;
    if (WavFileOpen()) {
        CloseWavFile();
        return true;
    }
    const std::optional<std::string> path = choose ? choose() : std::nullopt;
    if (!path) return false;
    // True even when the file is refused; the caller tells the cases apart by WavFileOpen and
    // wav_problem.
    OpenWavFile(*path);
    return true;
}

}  // namespace ostrel
