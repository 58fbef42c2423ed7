// The oscilloscope layer's part of a session: the scope, the single-shot
// capture, the spectrum view and the oscilloscope's intake of the sample
// stream. The session (app/session.h) owns one and binds it.
#pragma once

#include <bit>
#include <cstdint>

#include "scope/fft_view.h"
#include "scope/scope.h"
#include "scope/scope_intake.h"
#include "scope/single_shot.h"

namespace ostrel {

// The scope core as the intake's engine: its flags are the bound scope's.
struct OscEngine {
    int channel_count() const { return std::popcount(TheScope().attached); }
    bool capturing() const { return TheScope().ss.capturing != 0; }
    bool fft_running() const { return TheScope().fft_running != 0; }
    std::int32_t state() const { return TheScope().state; }
    bool ss_mode() const { return TheScope().ss.mode != 0; }
    bool draw_due() const { return TheScope().draw_due != 0; }
    void clear_draw_due() { TheScope().draw_due = 0; }
    void PutSpectrum(std::int32_t slot, std::int32_t raw) { osc_fft_put_sample(slot, raw); }
    void PutScope(std::int32_t slot, std::int32_t raw, double n) { osc_put_sample(slot, raw, n); }
    void PutSingleShot(std::int32_t packed, double t) { osc_put_ss_sample(packed, t); }
    void Draw() { osc_draw(); }
    void TakeOperand(std::int32_t slot, std::int32_t raw, double n, MathOut* out) {
        if (TheScope().math_operands != 0) OscTakeOperand(slot, raw, n, out);
    }
};

struct ScopeSession {
    ScopeState scope{};
    SingleShotState single_shot{};
    SpectrumState spectrum{};
    OscEngine engine;
    ScopeIntake<OscEngine> intake{engine};
};

namespace bound {
extern ScopeSession* scope_part;
}

// Binds `part` (null: none).
void BindScopeSession(ScopeSession* part);

}  // namespace ostrel
