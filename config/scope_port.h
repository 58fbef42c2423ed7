// The oscilloscope port: the one way the channel table's owners reach the
// oscilloscope, the spectrum view and single-shot capture.
//
// Callers: module programming and the dialogs attach and detach channels,
// the settings tree allocates slots and stops the views when the last
// channel leaves, and run control stops the views at the end of a run. The
// port is defined here, in the lowest layer all of them include; the scope
// layer implements it (scope/osc_port.h) and start-up installs it with
// InstallScopePort. Whenever null is installed, an inert port stands in
// (see InertScopePort below). The samples reach the oscilloscope another
// way: its intake is one of the run's stream sinks (acq/stream_sink.h).
//
// Threading: every call happens on the user-interface thread.
#pragma once

#include <cstdint>

namespace ostrel {

// The channel a slot shows, with the scaling of its current range.
struct ScopeAttachment {
    int module = 0;
    int channel = 0;
    int unit = 0;                // unit code of the channel record
    double rate = 0.0;           // samples per second of the channel
    double display_scale = 0.0;  // range_scale of the current range
    double span = 0.0;           // range_high - range_low of the current range
    double conv_offset = 0.0;    // calibration of the current range:
    double conv_gain = 0.0;      //   value = raw * conv_gain + conv_offset
};

class ScopePort {
  public:
    virtual ~ScopePort() = default;

    // A free slot 1..4, or 0 when none is free. Called when the user ticks
    // the scope item of a channel's settings tree.
    virtual int AllocateSlot() = 0;
    // Slot 0..3 (others are ignored) now shows `channel`; called again with
    // new scaling whenever the channel's range or rate changes.
    virtual void Attach(int slot, const ScopeAttachment& channel) = 0;
    // Slot 0..3 shows nothing any more.
    virtual void Detach(int slot) = 0;
    // Stops the scope view: state 0, single-shot display and capture off,
    // the single-shot buffer released, the scope panel hidden, and the main
    // panel's Scope button dimmed when no channel is attached or
    // `run_state` is 0. Called when the last channel leaves the scope and
    // when a run stops (run_state 0).
    virtual void Stop(std::int32_t run_state) = 0;
    // The same for the spectrum view and its FFT button.
    virtual void StopSpectrum(std::int32_t run_state) = 0;
};

// The port that stands in while no oscilloscope is installed (programs and
// tests without the scope layer): it has no slots to give, so no channel
// goes on the scope; attach, detach and the stops do nothing.
class InertScopePort final : public ScopePort {
  public:
    int AllocateSlot() override { return 0; }
    void Attach(int, const ScopeAttachment&) override {}
    void Detach(int) override {}
    void Stop(std::int32_t) override {}
    void StopSpectrum(std::int32_t) override {}
};

// Installs the scope's port (not owned; it must outlive its installation);
// null installs the inert port. Start-up installs the real one once;
// tests install fakes and put null back.
void InstallScopePort(ScopePort* port);

// The installed port; never null.
ScopePort& Scope();

}  // namespace ostrel
