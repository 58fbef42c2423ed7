// The oscilloscope's intake of the sample stream: a sink (acq/stream_sink.h)
// that takes the decoded samples of the channels on the scope, and of every
// channel while a single shot captures, and hands each to the views by the
// oscilloscope's rules:
//   - a capture running when the pass began takes every sample, and the
//     views nothing, for as long as it runs;
//   - otherwise a sample of a channel on the scope goes to the spectrum
//     while it runs, then to the scope frame while it collects (state 1)
//     outside single-shot mode; a complete frame (state neither 0 nor 1)
//     that the scope timer has marked due is drawn at the first sample
//     after, once that sample is handed over.
// Whether any channel is on the scope and whether a capture runs are taken
// at the start of a pass (they change only in callbacks between passes);
// the other flags are read per sample, since handing a sample over can
// change them (a frame completes, a capture ends, a draw re-arms).
//
// The rules are written once, over an engine that holds the flags and takes
// the samples: the oscilloscope's engine is the scope core itself
// (OscIntake(), scope/osc_port.h); a test gives its own. An engine has
//   int channel_count();  bool capturing();  bool fft_running();
//   std::int32_t state();  bool ss_mode();  bool draw_due();  void clear_draw_due();
//   void PutSpectrum(std::int32_t slot, std::int32_t raw);
//   void PutScope(std::int32_t slot, std::int32_t raw, double n);
//   void PutSingleShot(std::int32_t packed, double t);   // (raw << 8) + tag, seconds
//   void Draw();
// and, when it has math traces, void TakeOperand(slot, raw, n, MathOut*):
// the math samples a sample completes, which go on as that sample did.
//
// Threading: the decoder's thread, which is the UI thread for the scope.
#pragma once

#include <cstdint>

#include "acq/stream_sink.h"
#include "config/channel_table.h"
#include "scope/scope.h"

namespace ostrel {

template <class Engine>
class ScopeIntake final : public StreamSink {
  public:
    explicit ScopeIntake(Engine& engine) : engine_(engine) {}

    void BeginPass(const ConfigState& cfg, SinkTake* take) override {
        const bool scope = engine_.channel_count() > 0;
        capture_ = engine_.capturing();
        for (int tag = 0; tag < kStreamTags; ++tag) {
            const ChannelRecord& r = cfg.table[tag / kChannels][tag % kChannels];
            on_scope_[tag] = scope && r.scope_slot != 0;
            slot_[tag] = r.scope_slot - 1;
            rate_[tag] = r.rate;
            take[tag] = capture_ || on_scope_[tag] ? SinkTake::kSamples : SinkTake::kNone;
        }
    }
    void Words(const std::uint16_t*, std::uint32_t, std::uint32_t) override {}
    void Count(unsigned, std::uint16_t) override {}

    void Sample(unsigned tag, std::int32_t v, double t) override {
        if (capture_ && engine_.capturing()) {
            const auto packed =
                static_cast<std::int32_t>((static_cast<std::uint32_t>(v) << 8) + tag);
            engine_.PutSingleShot(packed, t / rate_[tag]);
            return;
        }
        if (!on_scope_[tag]) return;
        const bool spectrum = engine_.fft_running();
        bool scope = false, draw = false;
        const std::int32_t state = engine_.state();
        if (state != 0 && !engine_.ss_mode()) {
            if (state == 1) {
                scope = true;
            } else if (engine_.draw_due()) {
                engine_.clear_draw_due();
                draw = true;
            }
        }
        if (spectrum) engine_.PutSpectrum(slot_[tag], v);
        if (scope) engine_.PutScope(slot_[tag], v, t);
        // The math traces the sample completes, handed over as their own.
        if constexpr (requires(Engine& e, MathOut* o) { e.TakeOperand(0, 0, 0.0, o); }) {
            MathOut out;
            engine_.TakeOperand(slot_[tag], v, t, &out);
            for (int i = 0; i < out.count; ++i) {
                if (spectrum) engine_.PutSpectrum(out.slot[i], out.raw[i]);
                if (scope) engine_.PutScope(out.slot[i], out.raw[i], t);
            }
        }
        if (draw) engine_.Draw();
    }

  private:
    Engine& engine_;
    bool capture_ = false;  // a capture was running when the pass began
    bool on_scope_[kStreamTags] = {};
    std::int32_t slot_[kStreamTags] = {};
    double rate_[kStreamTags] = {};
};

}  // namespace ostrel
