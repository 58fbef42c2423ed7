// The calls the oscilloscope makes into the spectrum view, which shares its
// slots (osc_settings) and is driven by the scope timer.
//
// scope/spectrum_stub.cpp defines them as no-ops until the spectrum view
// exists; the view replaces that file with its own definitions.
//
// Whatever changes g_scope.fft_running or the scope state (osc_rearm)
// outside these calls calls SyncScopeFeed (scope/osc_port.h) before it
// returns, so that the stream decoding sees it.
//
// Threading: user-interface thread only.
#pragma once

namespace ostrel {

// Slot 0..3's channel, period or span changed (osc_init_chan): the slot's
// spectrum starts again for a channel sampled at `rate` Hz.
void osc_fft_setup(int slot, double rate);

// One scope-timer tick while the spectrum view runs (g_scope.fft_running):
// transforms and draws the full frames, then the cursor readout.
void osc_draw_fft();

// A sample of the channel on slot 0..3 while the spectrum view runs (from
// the stream decoding, before the same sample goes to the scope).
void osc_fft_put_sample(int slot, int raw);

// Stops the spectrum view: not running, its panel hidden, its button dimmed
// when no channel is attached or `running` is 0.
void osc_stop_fft(int running);

}  // namespace ostrel
