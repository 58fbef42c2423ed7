// A scope port for tests: notes every attach, detach and stop in order and
// allocates the lowest slot no channel record holds unless told otherwise.
// Install it with InstallScopePort(&fake) and put null back in TearDown.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "config/channel_table.h"
#include "config/scope_port.h"

namespace ostrel::test_support {

// The lowest slot 1..4 that no record of TheConfig().table holds, or 0.
inline int LowestFreeScopeSlot() {
    bool held[kScopeSlots + 1] = {};
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            const int s = TheConfig().table[m][c].scope_slot;
            if (s >= 1 && s <= kScopeSlots) held[s] = true;
        }
    for (int s = 1; s <= kScopeSlots; ++s)
        if (!held[s]) return s;
    return 0;
}

// One attach (enable 1) or detach (enable 0, module and channel 0).
struct ScopeCall {
    int slot, enable, module, channel;
    bool operator==(const ScopeCall&) const = default;
};

class FakeScope final : public ScopePort {
  public:
    int AllocateSlot() override { return allocate ? allocate() : LowestFreeScopeSlot(); }
    void Attach(int slot, const ScopeAttachment& ch) override {
        calls.push_back({slot, 1, ch.module, ch.channel});
        attached.push_back(ch);
    }
    void Detach(int slot) override { calls.push_back({slot, 0, 0, 0}); }
    void Stop(std::int32_t run_state) override { stops.push_back(run_state); }
    void StopSpectrum(std::int32_t run_state) override { spectrum_stops.push_back(run_state); }

    std::function<int()> allocate;       // empty: LowestFreeScopeSlot
    std::vector<ScopeCall> calls;        // attaches and detaches, in order
    std::vector<ScopeAttachment> attached;  // what each attach handed over
    std::vector<std::int32_t> stops;           // run state of each Stop
    std::vector<std::int32_t> spectrum_stops;  // run state of each StopSpectrum
};

}  // namespace ostrel::test_support
