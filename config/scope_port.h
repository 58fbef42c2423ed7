// The oscilloscope port: the one way every other subsystem reaches the
// oscilloscope, the spectrum view and single-shot capture.
//
// Callers: module programming and the dialogs attach and detach channels,
// the settings tree allocates slots and stops the views when the last
// channel leaves, run control stops the views at the end of a run and reads
// the single-shot mode, and the stream decoder feeds samples. The port is
// defined here, in the lowest layer all of them include; the scope layer
// implements it (scope/osc_port.h) and start-up installs it with
// InstallScopePort. Whenever null is installed, an inert port stands in
// (see InertScopePort below).
//
// Threading: every call, and every read or write of ScopeFeed, happens on
// the user-interface thread (callbacks and timer ticks never overlap). The
// sample entry points are called from inside a main-timer tick's decode;
// they may change ScopeFeed (a frame becomes complete), and the decoder
// reads it again for the next sample.
#pragma once

#include <cstdint>

namespace ostrel {

// What the stream decoder reads per sample, as plain values the scope
// implementation keeps current. Plain reads, so that the decoder's hot path
// costs no call for its checks; only the hand-over of a sample calls the
// port.
struct ScopeFeed {
    std::int32_t channel_count = 0;  // slots attached, 0..4: read once per decode
    std::int32_t fft_running = 0;    // the spectrum view takes samples
    std::int32_t state = 0;          // 0 stopped, 1 collecting a frame, else frame complete
    std::int32_t ss_mode = 0;        // single-shot mode selected (also stops the run clock)
    // A single-shot capture is in progress. Seen from the first decode after
    // it starts (it changes only in callbacks between ticks); while it is 1
    // every decoded channel goes to PutSingleShotSample.
    std::int32_t ss_capturing = 0;
    std::int32_t draw_due = 0;  // set by the scope timer; the decoder clears it and calls Draw
};

// Where a sample handed to ScopePort::PutSample goes; bits.
enum ScopeTarget : unsigned {
    kToScope = 1u << 0,     // the scope frame being collected
    kToSpectrum = 1u << 1,  // the spectrum view's input
};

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

    // The flags the decoder reads; lives as long as the port.
    ScopeFeed& feed() { return feed_; }
    const ScopeFeed& feed() const { return feed_; }
    // Brings feed() up to date with the view's own state. The decoder calls
    // it once before each pass over the ring, so that nothing else has to
    // keep the feed current between passes; within a pass the port's own
    // calls keep it current.
    virtual void RefreshFeed() {}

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

    // --- Sample feed, from the stream decoder: at most one put per sample
    // A sample of the channel on slot 0..3 for the views in `targets`
    // (ScopeTarget bits): kToSpectrum while feed().fft_running, kToScope
    // while feed().state is 1 and feed().ss_mode is 0. The spectrum takes it
    // first. `n` is the channel's sample number since the run started.
    virtual void PutSample(std::int32_t slot, std::int32_t raw, double n, unsigned targets) = 0;
    // A sample during a single-shot capture: (raw << 8) + tag packed, at
    // time t seconds since the run started. Such a sample goes nowhere else.
    virtual void PutSingleShotSample(std::int32_t packed, double t) = 0;
    // A frame is complete (state neither 0 nor 1), ss_mode is 0 and
    // draw_due was set: the decoder has cleared draw_due and asks for the
    // frame to be drawn, after any put of the same sample.
    virtual void Draw() = 0;

  private:
    ScopeFeed feed_;
};

// The port that stands in while no oscilloscope is installed (programs and
// tests without the scope layer). Its feed stays all zero, so the decoder
// hands nothing over and the run clock always runs; it has no slots to
// give, so no channel goes on the scope; attach, detach, stops and sample
// calls do nothing.
class InertScopePort final : public ScopePort {
  public:
    int AllocateSlot() override { return 0; }
    void Attach(int, const ScopeAttachment&) override {}
    void Detach(int) override {}
    void Stop(std::int32_t) override {}
    void StopSpectrum(std::int32_t) override {}
    void PutSample(std::int32_t, std::int32_t, double, unsigned) override {}
    void PutSingleShotSample(std::int32_t, double) override {}
    void Draw() override {}
};

// Installs the scope's port (not owned; it must outlive its installation);
// null installs the inert port. Start-up installs the real one once;
// tests install fakes and put null back.
void InstallScopePort(ScopePort* port);

// The installed port; never null.
ScopePort& Scope();

}  // namespace ostrel
