#include "scope/osc_port.h"

#include <bit>

#include "scope/scope.h"
#include "scope/single_shot.h"
#include "scope/fft_view.h"

namespace ostrel {

namespace {

class OscScopePort final : public ScopePort {
  public:
    void RefreshFeed() override { SyncScopeFeed(); }

    int AllocateSlot() override { return osc_alloc_channel(); }

    void Attach(int slot, const ScopeAttachment& c) override {
        osc_init_chan(slot, 1, c.module, c.channel, c.unit, c.rate, c.display_scale, c.span,
                      c.conv_offset, c.conv_gain);
        SyncScopeFeed();
    }

    void Detach(int slot) override {
        osc_init_chan(slot, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        SyncScopeFeed();
    }

    void Stop(std::int32_t run_state) override {
        osc_stop(run_state);
        SyncScopeFeed();
    }

    void StopSpectrum(std::int32_t run_state) override {
        osc_stop_fft(run_state);
        SyncScopeFeed();
    }

    void PutSample(std::int32_t slot, std::int32_t raw, double n, unsigned targets) override {
        if (targets & kToSpectrum) osc_fft_put_sample(slot, raw);
        if (targets & kToScope) {
            osc_put_sample(slot, raw, n);
            // A sample can complete the frame; nothing else changes here.
            feed().state = g_scope.state;
        }
    }

    void PutSingleShotSample(std::int32_t packed, double t) override {
        osc_put_ss_sample(packed, t);
        SyncScopeFeed();  // the capture may have completed
    }

    void Draw() override {
        g_scope.draw_due = 0;  // the decoder has cleared the feed's
        osc_draw();
        SyncScopeFeed();
    }
};

OscScopePort g_port;

}  // namespace

ScopePort& OscPort() {
    return g_port;
}

void SyncScopeFeed() {
    ScopeFeed& f = g_port.feed();
    f.channel_count = std::popcount(g_scope.attached);
    f.fft_running = g_scope.fft_running;
    f.state = g_scope.state;
    f.ss_mode = g_scope.ss.mode;
    f.ss_capturing = g_scope.ss.capturing;
    f.draw_due = g_scope.draw_due;
}

}  // namespace ostrel
