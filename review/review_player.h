// A reviewed recording played into the engines that take the crate's
// samples: the stretch is handed over pass by pass, as the stream decoding
// hands over a main-timer tick's worth of the crate's samples, to a stream
// sink (acq/stream_sink.h) — the oscilloscope's intake, which feeds the
// scope, the spectrum and the single shot — with each sample's raw (joined)
// value and its number in its channel, the time the intake counts in.
//
// For the oscilloscope to take a file's channels, the channel table of the
// session it plays into holds them as the recording describes them
// (ReviewChannelTable), up to four of them on the scope's slots, each
// attached with the scaling of its recorded range (ReviewScopeAttach).
//
// No Qt. The thread of the sink (the UI thread for the oscilloscope).
#pragma once

#include <string>
#include <vector>

#include "acq/stream_sink.h"
#include "config/channel_table.h"
#include "config/scope_port.h"
#include "review/review_document.h"

namespace ostrel {

class ReviewPlayer {
  public:
    ReviewPlayer(const ReviewDocument& doc, const ConfigState& cfg, StreamSink& sink)
        : doc_(doc), cfg_(cfg), sink_(sink) {}

    // Plays [t0, t1) from its start.
    void Start(double t0, double t1);
    // One pass: the samples of the next `seconds` of the stretch, in file
    // order. False once the stretch is played (nothing is handed over
    // then), or when reading fails (*error says why).
    bool Advance(double seconds, std::string* error);

    bool done() const { return !(position_ < end_); }
    double position() const { return position_; }
    double start() const { return start_; }
    double end() const { return end_; }

  private:
    const ReviewDocument& doc_;
    const ConfigState& cfg_;
    StreamSink& sink_;
    double start_ = 0, position_ = 0, end_ = 0;
};

// The channel records of the recording's channels in `cfg`'s table, made
// from their descriptors (DescriptorRecord: the calibration, the conversion
// and the rate), switched on, none on the scope; every other record
// cleared.
void ReviewChannelTable(const ReviewDocument& doc, ConfigState& cfg);

// The scaling with which logical channel `l` of the recording goes on the
// scope: its recorded rate, range and calibration.
ScopeAttachment ReviewAttachment(const ChannelDescriptor& d, int l);

// Puts the channels (positions in doc.channels(); the first four) on the
// scope's slots 0 … 3 of `cfg`'s table and attaches them through `port`;
// the slots past them are detached. Returns how many went on.
int ReviewScopeAttach(const ReviewDocument& doc, const std::vector<std::size_t>& channels,
                      ConfigState& cfg, ScopePort& port);

}  // namespace ostrel
