#include "scope/osc_port.h"

#include <bit>

#include "scope/fft_view.h"
#include "scope/scope.h"
#include "scope/scope_intake.h"
#include "scope/single_shot.h"

namespace ostrel {

namespace {

class OscScopePort final : public ScopePort {
  public:
    int AllocateSlot() override { return osc_alloc_channel(); }

    void Attach(int slot, const ScopeAttachment& c) override {
        osc_init_chan(slot, 1, c.module, c.channel, c.unit, c.rate, c.display_scale, c.span,
                      c.conv_offset, c.conv_gain);
    }

    void Detach(int slot) override { osc_init_chan(slot, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

    void Stop(std::int32_t run_state) override { osc_stop(run_state); }

    void StopSpectrum(std::int32_t run_state) override { osc_stop_fft(run_state); }
};

// The scope core as the intake's engine: its flags are g_scope's own.
struct OscEngine {
    int channel_count() const { return std::popcount(g_scope.attached); }
    bool capturing() const { return g_scope.ss.capturing != 0; }
    bool fft_running() const { return g_scope.fft_running != 0; }
    std::int32_t state() const { return g_scope.state; }
    bool ss_mode() const { return g_scope.ss.mode != 0; }
    bool draw_due() const { return g_scope.draw_due != 0; }
    void clear_draw_due() { g_scope.draw_due = 0; }
    void PutSpectrum(std::int32_t slot, std::int32_t raw) { osc_fft_put_sample(slot, raw); }
    void PutScope(std::int32_t slot, std::int32_t raw, double n) { osc_put_sample(slot, raw, n); }
    void PutSingleShot(std::int32_t packed, double t) { osc_put_ss_sample(packed, t); }
    void Draw() { osc_draw(); }
};

OscScopePort g_port;
OscEngine g_engine;
ScopeIntake<OscEngine> g_intake(g_engine);

}  // namespace

ScopePort& OscPort() {
    return g_port;
}

StreamSink& OscIntake() {
    return g_intake;
}

}  // namespace ostrel
