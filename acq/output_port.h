// The output generator's port: the one way run control and the channel
// table reach the analog output (its timer thread, its panel, its WAV
// buffer).
//
// The output layer implements it and installs it once at start-up with
// InstallOutputPort; until then, and whenever null is installed, an inert
// port stands in: no output thread exists, no WAV buffer is held, and a
// click on an output channel selects it and shows nothing.
//
// Threading: every method is called on the user-interface thread. The
// output thread (the port's own timer, 20 ms period) shares only
// TheRun().run_state with it, for the stop handshake that run control
// performs (RequestOutputStop in acq/run_control.h):
//   1. the UI thread sees IsRunning(), writes run_state 2 and waits, at most
//      kOutputStopBound, for run_state 0;
//   2. the output thread, on its next tick, stops the crate and writes 0;
//   3. the UI thread calls Discard(), acknowledged or not. When the bound
//      was hit the UI thread logs it, stops the crate itself and writes 0
//      before Discard().
#pragma once

namespace ostrel {

class OutputPort {
  public:
    virtual ~OutputPort() = default;

    // Start of a run, after TVK_Prepare and before the start modes: prepares
    // the output module, if one is present, and starts the output thread.
    virtual void Start() = 0;
    // Whether the output thread's timer exists; while it does, a stop goes
    // through the handshake above.
    virtual bool IsRunning() const = 0;
    // Discards the output timer after the handshake and marks it absent; no
    // tick runs after it returns. Must return even when the thread did not
    // acknowledge the stop.
    virtual void Discard() = 0;
    // Releases the WAV sample buffer when one is held (end of every run).
    virtual void ReleaseWavBuffer() = 0;
    // Fills and shows the output panel for output channel `channel` of
    // module `module`, its top-left corner at main-panel pixel (x, y).
    virtual void OpenPanel(int module, int channel, int x, int y) = 0;
};

// Stands in until the output generator exists: nothing runs, nothing is
// held, the panel is not shown.
class InertOutputPort final : public OutputPort {
  public:
    void Start() override {}
    bool IsRunning() const override { return false; }
    void Discard() override {}
    void ReleaseWavBuffer() override {}
    void OpenPanel(int, int, int, int) override {}
};

// Installs the output's port (not owned; it must outlive its installation);
// null installs the inert port. Start-up installs the real one once; tests
// install fakes and put null back.
void InstallOutputPort(OutputPort* port);

// The installed port; never null.
OutputPort& Output();

}  // namespace ostrel
