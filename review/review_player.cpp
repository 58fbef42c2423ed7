/*
 * Feeds a stretch of an opened document to a stream sink in passes, and sets up the channel table
 * and scope slots for its channels. Start sets the stretch; Advance moves the position on until it
 * reaches the end. ReviewChannelTable has to run before ReviewScopeAttach, because it resets the
 * records, slot numbers included.
 */
#include "review/review_player.h"

#include <algorithm>

#include "acq/sample_file.h"

namespace ostrel {

void ReviewPlayer::Start(double t0, double t1) {
    start_ = position_ = t0;
    end_ = t1;
}

bool ReviewPlayer::Advance(double seconds, std::string* error) {
    if (done() || !(seconds > 0)) return false;
    // The last pass is cut at the end: at position 9.8 with end 10, asking for 0.5 s plays [9.8,
    // 10).
    const double to = std::min(end_, position_ + seconds);
    SinkTake take[kStreamTags] = {};
    sink_.BeginPass(cfg_, take);
    const std::string why = doc_.PlaySamples(position_, to, [&](const PlayedSample& s) {
        if (take[s.logical] == SinkTake::kSamples)
            sink_.Sample(static_cast<unsigned>(s.logical), s.raw, static_cast<double>(s.index));
        return true;
    });
    sink_.EndPass();
    // The next pass begins exactly where this one stopped. PlaySamples leaves out a sample at `to`
    // itself, so that sample is handed over once, in the next pass.
    position_ = to;
    if (!why.empty()) {
        if (error) *error = why;
        // A failed read ends the stretch: done() turns true and further calls return false without
        // reading.
        position_ = end_;
        return false;
    }
    return true;
}

void ReviewChannelTable(const ReviewDocument& doc, ConfigState& cfg) {
    for (auto& module : cfg.table)
        for (ChannelRecord& r : module) r = ChannelRecord{};
    for (const ReviewChannel& c : doc.channels()) {
        ChannelRecord& r = cfg.table[c.logical / kChannels][c.logical % kChannels];
        DescriptorRecord(doc.head().descriptors[c.logical], r);
        r.flags |= kFlagOn;
        r.rate = c.rate;
        r.scope_slot = 0;
    }
}

ScopeAttachment ReviewAttachment(const ChannelDescriptor& d, int l) {
    ScopeAttachment a;
    a.module = l / kChannels;
    a.channel = l % kChannels;
    a.unit = d.unit;
    a.rate = d.rate;
    a.display_scale = d.range_scale;
    a.span = d.range_high - d.range_low;
    a.conv_offset = d.cal_offset;
    a.conv_gain = d.cal_gain;
    return a;
}

int ReviewScopeAttach(const ReviewDocument& doc, const std::vector<std::size_t>& channels,
                      ConfigState& cfg, ScopePort& port) {
    for (auto& module : cfg.table)
        for (ChannelRecord& r : module) r.scope_slot = 0;
    int slot = 0;
    for (std::size_t ch : channels) {
        if (slot == 4 || ch >= doc.channels().size()) break;
        const int l = doc.channels()[ch].logical;
        cfg.table[l / kChannels][l % kChannels].scope_slot = slot + 1;
        port.Attach(slot, ReviewAttachment(doc.head().descriptors[l], l));
        ++slot;
    }
    for (int s = slot; s < 4; ++s) port.Detach(s);
    return slot;
}

}  // namespace ostrel
