/*
 * Forwards the scope port's calls to the scope's free functions and hands out the bound scope's
 * stream intake, keeping no state of its own.
 */
#include "scope/osc_port.h"

#include "scope/fft_view.h"
#include "scope/scope.h"
#include "scope/scope_session.h"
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

    // Uses the same function as Attach, told apart by the 0 where Attach passes 1.
    void Detach(int slot) override { osc_init_chan(slot, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

    void Stop(std::int32_t run_state) override { osc_stop(run_state); }

    void StopSpectrum(std::int32_t run_state) override { osc_stop_fft(run_state); }
};

OscScopePort g_port;  // holds nothing: it calls the bound scope

}  // namespace

ScopePort& OscPort() {
    return g_port;
}

StreamSink& OscIntake() {
    // A scope must be bound before this call; the reference belongs to the one bound at that
    // moment.
    return bound::scope_part->intake;
}

}  // namespace ostrel
