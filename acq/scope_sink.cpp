/*
 * BeginPass requests the tags the scope needs and keeps their slots and rates; Sample then routes
 * each decoded value to the capture, or to the spectrum and the collecting frame.
 */
#include "acq/scope_sink.h"

namespace ostrel {

void ScopeSink::BeginPass(const ConfigState& cfg, SinkTake* take) {
    scope_.RefreshFeed();  // what the scope's callbacks changed since the last pass
    const ScopeFeed& feed = scope_.feed();
    const bool scope = feed.channel_count > 0;
    capture_ = feed.ss_capturing != 0;
    for (int tag = 0; tag < kStreamTags; ++tag) {
        const ChannelRecord& r = cfg.table[tag / kChannels][tag % kChannels];
        on_scope_[tag] = scope && r.scope_slot != 0;
        slot_[tag] = r.scope_slot - 1;
        rate_[tag] = r.rate;
        take[tag] = capture_ || on_scope_[tag] ? SinkTake::kSamples : SinkTake::kNone;
    }
}

void ScopeSink::Sample(unsigned tag, std::int32_t v, double t) {
    ScopeFeed& feed = scope_.feed();  // re-read: the port's calls change it
    // A capture that starts mid-pass waits for the next BeginPass, since this pass may not have
    // requested every tag.
    if (capture_ && feed.ss_capturing) {
        // Value 3 under tag 5 packs to 3 * 256 + 5 = 773.
        const std::int32_t packed =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(v) << 8) + tag);
        scope_.PutSingleShotSample(packed, t / rate_[tag]);
        return;
    }
    // After a capture ends mid-pass, tags off the scope still arrive; their slot may be -1.
    if (!on_scope_[tag]) return;
    unsigned targets = feed.fft_running ? kToSpectrum : 0u;
    bool draw = false;
    const std::int32_t state = feed.state;
    if (state != 0 && !feed.ss_mode) {
        if (state == 1) {
            targets |= kToScope;
        } else if (feed.draw_due) {
            // Cleared so that one due frame is drawn once; the triggering sample reaches at most
            // the spectrum.
            feed.draw_due = 0;
            draw = true;
        }
    }
    if (targets != 0) scope_.PutSample(slot_[tag], v, t, targets);
    if (draw) scope_.Draw();
}

}  // namespace ostrel
