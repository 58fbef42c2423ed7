// Pins the decoder's short paths against a literal, sample-by-sample
// reference of the documented decoding (tag, transition count, recording,
// pair join, baseline, per-sample conversion, accumulation, scope
// hand-offs), over random rings and scan-like ones and random channel
// settings, tick after tick with wrap-around: accumulators, waiting pair words, baselines,
// transition counters, the recorded words and the hand-off sequence must
// be identical.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "acq/conversion.h"
#include "acq/stream.h"
#include "scope/scope_intake.h"
#include "tests/support/noting_sink.h"

namespace ostrel {
namespace {

// Both decoders report each scope, spectrum and single-shot hand-off through the same four free
// functions, which append to the handed list in the global g. Reference::Decode calls them
// directly, while the real decoder reaches them through ScopeIntake over HookEngine. In every tick
// the test writes new words to the ring, sets g, runs the reference, keeps its result, sets g back
// to the same start and runs the real decoder, then compares the two. Accumulators, pair words,
// baselines and counters carry over from tick to tick on each side. The recorded words are
// compared once per seed, after the recording is closed.
struct Handed {
    char kind;
    std::int32_t a;
    std::int32_t b;
    double t;
    // Times compare bit for bit: a rate of 0 gives NaN, the same on both sides.
    bool operator==(const Handed& o) const {
        return kind == o.kind && a == o.a && b == o.b &&
               std::bit_cast<std::uint64_t>(t) == std::bit_cast<std::uint64_t>(o.t);
    }
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the hand-offs when the
// two lists differ.
void PrintTo(const Handed& h, std::ostream* os) {
    *os << h.kind << "(" << h.a << ", " << h.b << ", " << h.t << ")";
}

// Hook state, shared by the reference and the decoder; each run starts
// from the same saved copy.
struct Hooks {
    // State 1 takes samples, 4 is a complete frame waiting to be drawn, and 0 would take and draw
    // nothing.
    std::int32_t channel_count = 1, fft = 0, state = 1, ss_mode = 0, ss_capturing = 0, draw_due = 0;
    int puts_until_complete = 7;  // the frame completes after this many samples
    std::vector<Handed> handed;
};
Hooks g;

void PutSample(std::int32_t slot, std::int32_t raw, double n) {
    g.handed.push_back({'p', slot, raw, n});
    // The seventh put moves the state to 4, so the next sample for the scope is not put. With
    // draw_due set that sample triggers Draw instead, which returns the state to 1, and the one
    // after it is put again. With draw_due clear, samples are passed over until a later tick sets
    // it.
    if (--g.puts_until_complete == 0) {
        g.state = 4;
        g.puts_until_complete = 7;
    }
}
void FftPut(std::int32_t slot, std::int32_t raw) {
    g.handed.push_back({'f', slot, raw, 0});
}
void SsPut(std::int32_t packed, double t) {
    g.handed.push_back({'s', packed, 0, t});
}
void Draw() {
    g.handed.push_back({'d', 0, 0, 0});
    g.state = 1;
}

// The decoder's side of the same hooks: the oscilloscope's intake over an
// engine whose flags are g's.
struct HookEngine {
    int channel_count() const { return g.channel_count; }
    bool capturing() const { return g.ss_capturing != 0; }
    bool fft_running() const { return g.fft != 0; }
    std::int32_t state() const { return g.state; }
    bool ss_mode() const { return g.ss_mode != 0; }
    bool draw_due() const { return g.draw_due != 0; }
    void clear_draw_due() { g.draw_due = 0; }
    void PutSpectrum(std::int32_t slot, std::int32_t raw) { FftPut(slot, raw); }
    void PutScope(std::int32_t slot, std::int32_t raw, double n) { ostrel::PutSample(slot, raw, n); }
    void PutSingleShot(std::int32_t packed, double t) { SsPut(packed, t); }
    // The qualification is needed: a bare Draw() would find this member and call itself without
    // end.
    void Draw() { ostrel::Draw(); }
};

// The documented decoding, one step after the other, on its own copies of
// the state.
struct Reference {
    ChannelAccumulators acc[kModules][kChannels];
    std::int32_t pair_high[kModules][kChannels];
    BaselineState baseline[kModules][kChannels];
    TransitionCounter transition[2];
    std::vector<std::uint16_t> recorded;
    bool recording = true;

    void Decode(const ConfigState& cfg, const std::uint16_t* ring, std::uint32_t L, std::uint32_t R,
                std::uint32_t W) {
        std::uint32_t i = R;
        while (i != W) {
            // The wrap is resolved before reading, as ring[L] lies outside the ring. A write index
            // published as L ends the loop by its condition; one published as 0 needs the break.
            // Without it, i would be 2 by the next check of the condition, and the loop would go
            // round the ring for ever.
            if (i == L) {
                i = 0;
                if (W == 0) break;
            }
            // The low five bits are the channel and the next three the module: 0x25 is module 1,
            // channel 5. The high byte is dropped here, so the recorded tag lacks it too; the test
            // sets bits there on some tags to cover this.
            const int tag = ring[i] & 0xFF;
            const int module = (tag >> 5) & 7;
            int channel = tag & 31;
            std::uint16_t value = ring[i + 1];
            // CountTransitions
            const ChannelRecord& phys = cfg.table[module][channel];
            if (phys.counter_divisor != 0 && phys.conversion == 2 && channel < 2) {
                TransitionCounter& T = transition[channel];
                // The change is counted before the countdown is looked at, so samples that are
                // skipped still add their transitions. After a count is handed on, the next 12000
                // samples are swallowed, neither recorded nor accumulated, and the one after them
                // carries the new count, cut to 16 bits.
                if (value != T.previous) {
                    T.transitions += 1;
                    T.previous = value;
                }
                if (T.countdown != 0) {
                    T.countdown -= 1;
                    i += 2;
                    continue;
                }
                T.countdown = 12000;
                value = static_cast<std::uint16_t>(T.transitions);
                T.transitions = 0;
            }
            std::int32_t v = value;
            // The upper half of sensor_type is the pair shift, and 0 means a plain channel. With a
            // shift, physical channels 6 and 7 both belong to logical channel 3.
            const int shift =
                static_cast<std::int16_t>(static_cast<std::uint32_t>(phys.sensor_type) >> 16);
            const int logical = shift != 0 ? channel >> 1 : channel;
            // The record setting is read from the logical channel, but the words go out before the
            // pair is joined. Both halves of a pair are therefore recorded, each under its own
            // physical tag.
            if (cfg.table[module][logical].record != 0 && recording) {
                recorded.push_back(static_cast<std::uint16_t>(tag));
                recorded.push_back(value);
            }
            if (shift != 0) {
                // The even channel brings the high word, which waits in pair_high until the odd
                // one arrives, possibly in a later tick. With shift 2, a high word of 5 and a low
                // word of 3 give 20 + 3 = 23. The waiting word is not cleared after use, so an odd
                // word without a new partner joins the old one, and a second even word replaces
                // the first.
                if ((channel & 1) == 0) {
                    pair_high[module][logical] =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (shift & 31));
                    i += 2;
                    continue;
                }
                v = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(v) +
                    static_cast<std::uint32_t>(pair_high[module][logical]));
                channel = logical;
            }
            // Looked up again because channel may now be the logical one: for physical channel 7
            // of a pair, phys is row 7 and rec is row 3.
            const ChannelRecord& rec = cfg.table[module][channel];
            ChannelAccumulators& a = acc[module][channel];
            // The sample's number within the run, counted from 0 and taken before the increment.
            // It serves as the scope position and, divided by the rate, as the single-shot time.
            const double t = a.total;
            a.total = t + 1;
            if (rec.flags & kFlagRemoveMean) {
                BaselineState& B = baseline[module][channel];
                const int cur = B.current;
                // One sum holds the mean in use while the other collects the next window. The mean
                // is read before the window can close, so the closing sample is still corrected
                // with the old one. From cleared sums, with window 2 and zero 0, samples 10, 20
                // and 30 come out as 10, 20 and 15.
                const std::int32_t saved = static_cast<std::int32_t>(B.sum[cur]);
                const int nxt = cur ^ 1;
                B.sum[nxt] += v;
                B.count += 1;
                // The count is raised before this test, so a window of 0 closes at every sample
                // and the division below never sees a count of 0.
                if (B.count >= B.window) {
                    B.sum[nxt] /= B.count;
                    // Taking zero off the mean makes a steady signal settle at zero instead of at
                    // 0: with a mean of 15 and a zero of 4, 11 is subtracted and a sample of 15
                    // becomes 4.
                    B.sum[nxt] -= B.zero[rec.range];
                    B.count = 0;
                    B.sum[cur] = 0;
                    B.current = nxt;
                }
                v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                              static_cast<std::uint32_t>(saved));
            }
            double x = v;
            // Only x is converted. The hand-offs below take v, which is still in raw units with
            // the baseline removed.
            if ((rec.flags & kFlagRms) && !(rec.tc_mode == 1 && rec.conversion == 2)) {
                x = ConvertValue(rec, x, nullptr);
                a.sum_sq += x * x;
            }
            a.sum += x;
            a.count += 1;
            // While a single shot is being captured, neither the spectrum nor the scope gets the
            // sample. The packed word keeps the tag's layout in its low byte: value 3 on module 1,
            // channel 5 gives 768 + 37 = 805. The unsigned product lets a negative v wrap without
            // undefined behaviour.
            if (g.ss_capturing) {
                SsPut(static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * 256u + module * 32 +
                                                channel),
                      t / rec.rate);
            } else if (g.channel_count > 0 && rec.scope_slot != 0) {
                // Slots are stored from 1, as 0 means not on the scope, and handed on from 0.
                const int s = rec.scope_slot;
                // The spectrum gets the sample whatever the scope's state, and before the scope
                // does; the order shows in the handed list.
                if (g.fft) FftPut(s - 1, v);
                if (g.state != 0 && !g.ss_mode) {
                    if (g.state == 1) {
                        PutSample(s - 1, v, t);
                    } else if (g.draw_due) {
                        g.draw_due = 0;
                        Draw();
                    }
                }
            }
            i += 2;
        }
    }
};

// Channel settings drawn at random over every feature the decoding reads.
void RandomTable(ConfigState& cfg, std::mt19937& rng) {
    // Flags are only OR-ed in, and record and scope_slot are written only on a hit, so the table
    // has to start out cleared.
    FerrunClear(cfg);
    // The generator is shared with the ring contents, so one draw more or less in this function
    // changes everything that follows for a seed.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            ChannelRecord& r = cfg.table[m][k];
            r.rate = pick(6) * 0.75;  // windows of 0 to 3 samples
            r.range = pick(2);
            r.cal[0][0] = -300.0 + pick(50);
            r.cal[0][1] = 0.5 * pick(4);
            r.cal[1][0] = 7.0;
            r.cal[1][1] = 0.001;
            r.conversion = pick(3);
            r.phys_coef[0] = 1.5;
            r.phys_coef[1] = -0.25;
            r.phys_coef_count = pick(3);
            r.tc_mode = pick(3) == 0;
            if (pick(3) == 0) r.flags |= kFlagRemoveMean;
            if (pick(3) == 0) r.flags |= kFlagRms;
            if (pick(4) == 0) r.record = 1;
            if (pick(5) == 0) r.scope_slot = 1 + pick(4);
        }
    }
    // Module 1 a Dunel (shift 2), module 3 a Cirra (shift 8) on channels
    // 0-7; module 5 a counter whose first channel counts.
    for (int k = 0; k < kChannels; ++k) cfg.table[1][k].sensor_type = 2 << 16;
    // The 3 sits in the lower half and does not reach the shift, which is still 8.
    for (int k = 0; k < 8; ++k) cfg.table[3][k].sensor_type = 8 << 16 | 3;
    cfg.table[5][0].counter_divisor = 1000;
    cfg.table[5][0].conversion = 2;
    // Plain channels too, so the short paths run: no flags at all.
    for (int k = 0; k < 8; ++k) {
        ChannelRecord& r = cfg.table[0][k];
        r.flags = 0;
        r.record = 0;
        r.scope_slot = 0;
        // On module 1 these are logical channels, so they cover the pairs from physical channels 0
        // to 15. The pairs above keep their random settings.
        cfg.table[1][k].flags = 0;
        cfg.table[1][k].record = 0;
        cfg.table[1][k].scope_slot = 0;
    }
}

// A scan-like stream: pairs mostly in order, sometimes broken.
std::uint16_t RandomTag(std::mt19937& rng) {
    static const int modules[] = {0, 0, 1, 1, 1, 3, 5, 6};
    const int m = modules[rng() % 8];
    // Module 3 is kept to channels 0 to 7, the ones given a pair shift.
    const int k = m == 3 ? static_cast<int>(rng() % 8) : static_cast<int>(rng() % 32);
    return MakeTag(m, k);
}

std::vector<std::uint16_t> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b{std::istreambuf_iterator<char>(f), {}};
    std::vector<std::uint16_t> w(b.size() / 2);
    std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
}

// Random words, and scan-like bursts (tags in short repeating patterns,
// which the decoder and the recording take per place of the pattern).
TEST(StreamReference, DecoderMatchesTheLiteralDecoding) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const bool scan_bursts = seed > 12;
        SCOPED_TRACE("seed " + std::to_string(seed) + (scan_bursts ? ", scan bursts" : ""));
        std::mt19937 rng(seed);
        std::vector<std::uint16_t> pattern;
        int burst_left = 0;
        auto cfg = std::make_unique<ConfigState>();
        RandomTable(*cfg, rng);
        auto st = std::make_unique<StreamState>();
        auto rs = std::make_unique<RecordingState>();
        auto ref = std::make_unique<Reference>();
        std::string dir = (std::filesystem::temp_directory_path() / "ostrel_refXXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        ASSERT_TRUE(OpenRecording(*rs, *cfg, true, "R", {2024, 1, 1, 1, 1, 1}, dir).ok);

        // L is even, from 600 to 998, and w starts even and moves by 2, so a sample's two words
        // are never split by the end of the ring.
        const std::uint32_t L = 2 * (300 + rng() % 200);
        std::vector<std::uint16_t> ring(L, 0);
        std::uint32_t w = (rng() % (L / 2)) * 2;
        std::uint64_t count = 12345;
        HookEngine engine;
        ScopeIntake<HookEngine> intake(engine);
        Hooks saved;

        StreamClearBaselines(*st);
        StreamStartRun(*st, *cfg, 32, {ring.data(), L, w, count});
        // The reference copies its state after the start, so that it begins with whatever windows
        // and initial values the start has set.
        std::memcpy(ref->acc, st->acc, sizeof ref->acc);
        std::memcpy(ref->pair_high, st->pair_high, sizeof ref->pair_high);
        std::memcpy(ref->baseline, st->baseline, sizeof ref->baseline);
        std::memcpy(ref->transition, st->transition, sizeof ref->transition);

        for (int tick = 0; tick < 60; ++tick) {
            // Hook state for this tick; some ticks capture, some draw.
            saved.handed.clear();
            // The periods 2, 3, 7, 11 and 13 share no factor, so over the ticks the modes meet in
            // changing combinations.
            saved.fft = tick % 3 == 0;
            saved.ss_mode = tick % 7 == 3;
            saved.ss_capturing = tick % 11 == 5;
            saved.draw_due = tick % 2;
            // The frame in progress carries over, so it can fill up across ticks. As g outlives a
            // seed, the first tick of a seed goes on from where the previous seed stopped.
            saved.state = g.state;
            saved.puts_until_complete = g.puts_until_complete;
            saved.channel_count = tick % 13 == 4 ? 0 : 1;

            const std::uint32_t R = w;
            // With L = 600 this is at most 298 samples, or 596 words, so no unread word is
            // overwritten.
            const int n = static_cast<int>(rng() % (L / 2 - 1));  // less than a ring
            for (int s = 0; s < n; ++s) {
                if (scan_bursts) {
                    // A module's scan over and over: its tags in a short
                    // pattern for a burst, now and then a word out of it.
                    if (burst_left-- <= 0) {
                        static const int periods[] = {1, 2, 4, 8, 16, 3, 2, 16};
                        pattern.resize(static_cast<std::size_t>(periods[rng() % 8]));
                        for (std::uint16_t& t : pattern)
                            t = static_cast<std::uint16_t>(RandomTag(rng) |
                                                           (rng() % 8 == 0 ? 0x3100 : 0));
                        burst_left = 100 + static_cast<int>(rng() % 700);
                    }
                    // The place in the pattern follows s, which restarts at 0 each tick, while
                    // burst_left runs on across ticks.
                    std::uint16_t tag = pattern[static_cast<std::size_t>(s) % pattern.size()];
                    if (rng() % 500 == 0) tag = RandomTag(rng);
                    ring[w] = tag;
                    ring[w + 1] = static_cast<std::uint16_t>(rng() % 5 == 0 ? rng() % 3 : rng());
                    w = (w + 2) % L;
                    continue;
                }
                std::uint16_t tag = RandomTag(rng);
                if (TagModule(tag) == 1 || (TagModule(tag) == 3 && TagChannel(tag) < 8)) {
                    tag &= ~1u;  // a pair: first word, then usually the second
                    ring[w] = tag;
                    ring[w + 1] = static_cast<std::uint16_t>(rng());
                    w = (w + 2) % L;
                    // The second half of a pair uses up a turn of its own, so exactly n samples
                    // are written and the word count below stays exact.
                    ++s;
                    if (s >= n) break;
                    // One pair in eight is broken by a random tag, which leaves its high word
                    // waiting.
                    if (rng() % 8 != 0)
                        tag |= 1u;
                    else
                        tag = RandomTag(rng);
                }
                ring[w] = static_cast<std::uint16_t>(tag | (rng() % 4 == 0 ? 0x3100 : 0));
                // One value in five is 0, 1 or 2, so that equal values in a row occur and the
                // transition counter also meets samples without a change.
                ring[w + 1] = static_cast<std::uint16_t>(rng() % 5 == 0 ? rng() % 3 : rng());
                w = (w + 2) % L;
            }
            count += 2 * static_cast<std::uint64_t>(n);
            // The write index reaches the wrap point as L or as 0.
            const std::uint32_t published = (w == 0 && tick % 2) ? L : w;

            g = saved;
            ref->Decode(*cfg, ring.data(), L, R, published);
            // Has to be copied before g is set back for the decoder's run.
            const Hooks after_ref = g;

            g = saved;
            DecodeResult r = test_support::Decode(*st, *rs, *cfg, {ring.data(), L, published, count},
                                                  {&intake})
                                 .decode;
            // With lost samples the decoder would have skipped words that the reference decoded,
            // and the comparisons below would mean nothing.
            ASSERT_EQ(r.lost, 0u);
            ASSERT_FALSE(r.bad_ring);
            ASSERT_EQ(g.handed, after_ref.handed) << "tick " << tick;
            ASSERT_EQ(g.state, after_ref.state);
            ASSERT_EQ(g.draw_due, after_ref.draw_due);
            for (int m = 0; m < kModules; ++m) {
                for (int k = 0; k < kChannels; ++k) {
                    SCOPED_TRACE("tick " + std::to_string(tick) + " module " + std::to_string(m) +
                                 " channel " + std::to_string(k));
                    const ChannelAccumulators& a = st->acc[m][k];
                    const ChannelAccumulators& b = ref->acc[m][k];
                    // The sums must match exactly, not nearly: a short path that adds converted
                    // values in another order may round differently and fail here.
                    ASSERT_EQ(a.sum, b.sum);
                    ASSERT_EQ(a.sum_sq, b.sum_sq);
                    ASSERT_EQ(a.count, b.count);
                    ASSERT_EQ(a.total, b.total);
                    ASSERT_EQ(st->pair_high[m][k], ref->pair_high[m][k]);
                    ASSERT_EQ(0, std::memcmp(&st->baseline[m][k], &ref->baseline[m][k],
                                             sizeof(BaselineState)));
                }
            }
            ASSERT_EQ(0, std::memcmp(st->transition, ref->transition, sizeof ref->transition));
            // The display empties the per-refresh sums now and then.
            if (tick % 5 == 4) {
                for (int m = 0; m < kModules; ++m) {
                    for (int k = 0; k < kChannels; ++k) {
                        // Both sides are emptied alike; sum_sq and total keep running.
                        st->acc[m][k].sum = ref->acc[m][k].sum = 0;
                        st->acc[m][k].count = ref->acc[m][k].count = 0;
                    }
                }
            }
        }
        const std::string name = rs->recording_name;
        // The file is read only after the close, which also writes out the last, partly filled
        // block.
        ASSERT_TRUE(CloseRecording(*rs).ok);
        std::vector<std::uint16_t> words = Slurp(name);
        // The offset is in bytes and the vector holds 16-bit words, hence the half; what remains
        // is tag and value words only.
        words.erase(words.begin(), words.begin() + kRecordingDataOffset / 2);
        EXPECT_EQ(words, ref->recorded);
        // A block is 512 samples of two words, so this proves that the recording went beyond its
        // first block.
        EXPECT_GT(ref->recorded.size(), 1024u);  // several blocks
        // A failed ASSERT above returns early and leaves the folder in place.
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
}  // namespace ostrel
