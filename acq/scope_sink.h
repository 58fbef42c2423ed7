// The oscilloscope's intake as a consumer of the sample stream: the
// decoded samples of the channels on the scope (all of them while a single
// shot captures) go to the scope port by the rules the oscilloscope sets:
// a running capture takes every sample and the views nothing; otherwise a
// sample goes to the spectrum while it runs and to the scope while a frame
// collects (state 1), and a due frame is drawn at the first sample after.
// The port's flags are taken at the start of each pass (RefreshFeed) and
// re-read per sample, since the port's own calls change them during a
// pass.
#pragma once

#include <cstdint>

#include "acq/stream_sink.h"
#include "config/scope_port.h"

namespace ostrel {

class ScopeSink final : public StreamSink {
  public:
    explicit ScopeSink(ScopePort& scope) : scope_(scope) {}

    void BeginPass(const ConfigState& cfg, SinkTake* take) override;
    void Words(const std::uint16_t*, std::uint32_t, std::uint32_t) override {}
    void Count(unsigned, std::uint16_t) override {}
    void Sample(unsigned tag, std::int32_t value, double t) override;

  private:
    ScopePort& scope_;
    bool capture_ = false;  // a capture was running when the pass began
    bool on_scope_[kStreamTags] = {};
    std::int32_t slot_[kStreamTags] = {};
    double rate_[kStreamTags] = {};
};

}  // namespace ostrel
