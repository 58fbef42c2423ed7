// Decoding throughput of the sample ring on one core, in samples per second:
// a bare accumulate-only loop over the ring (the floor of any decoder), the
// decoder on a typical crate mix, the same mix with every channel recorded
// (the recording's own path: its sink copies the ring's words in runs), and
// the heaviest path (every channel recorded, baseline removal, per-sample
// RMS conversion and a scope consumer), all over the same ring contents in
// the same run; and the crate's ceiling as the data server delivers it
// (bursts of one module's two channels in turn), bare, decoded, and
// decoded with every channel recorded: the scan's repeating tags let the
// decoder and the recording take a block a pattern at a time.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "acq/recording_file.h"
#include "acq/recording_sink.h"
#include "acq/stream.h"
#include "scope/scope_intake.h"

namespace ostrel {
namespace {

constexpr std::uint32_t kRingWords = 1u << 20;  // 512 Ki samples

// The typical mix, one scan after another: an analog module with 16
// channels, a Dunel with 16 two-word channels (32 words a scan, shift 2), a
// thermocouple module with 16 channels, and a two-channel counter.
struct Ring {
    std::vector<std::uint16_t> words;
    Ring() : words(kRingWords) {
        std::mt19937 rng(1);
        std::uint32_t i = 0;
        auto put = [&](int m, int k, std::uint16_t v) {
            if (i + 2 > kRingWords) return false;
            words[i] = MakeTag(m, k);
            words[i + 1] = v;
            i += 2;
            return true;
        };
        for (;;) {
            for (int k = 0; k < 16; ++k)
                if (!put(0, k, static_cast<std::uint16_t>(32768 + (rng() & 1023)))) return;
            for (int k = 0; k < 32; ++k)
                if (!put(1, k, static_cast<std::uint16_t>(rng()))) return;
            for (int k = 0; k < 16; ++k)
                if (!put(2, k, static_cast<std::uint16_t>(1000 + (rng() & 63)))) return;
            for (int k = 0; k < 2; ++k)
                if (!put(3, k, static_cast<std::uint16_t>(rng() & 1))) return;
        }
    }
};
const Ring& TheRing() {
    static Ring r;
    return r;
}

// The crate's ceiling as the data server delivers it (crates/full-rate.json):
// eight two-channel modules, each in bursts of several thousand samples of
// its channels 0, 1, 0, 1, ... before the next module's burst.
const Ring& FullRateRing() {
    static const Ring r = [] {
        Ring ring;
        std::mt19937 rng(2);
        std::uint32_t i = 0;
        for (int m = 0; i + 2 <= kRingWords; m = (m + 1) % 8) {
            const int burst = 6000 + static_cast<int>(rng() % 4000);
            for (int n = 0; n < burst && i + 2 <= kRingWords; ++n, i += 2) {
                ring.words[i] = MakeTag(m, n & 1);
                ring.words[i + 1] = static_cast<std::uint16_t>(rng());
            }
        }
        return ring;
    }();
    return r;
}

// Its table: every channel raw at 3 MHz; recorded when `record`.
void FullRateTable(ConfigState& cfg) {
    FerrunClear(cfg);
    for (int m = 0; m < kModules; ++m)
        for (int k = 0; k < 2; ++k) cfg.table[m][k].rate = 3e6;
}
void FullRateRecordedTable(ConfigState& cfg) {
    FullRateTable(cfg);
    for (int m = 0; m < kModules; ++m)
        for (int k = 0; k < 2; ++k) cfg.table[m][k].record = 1;
}

void TypicalTable(ConfigState& cfg) {
    FerrunClear(cfg);
    for (int k = 0; k < 16; ++k) {
        cfg.table[0][k].rate = 10000;
        cfg.table[0][k].cal[0][1] = 0.0003;
        cfg.table[2][k].rate = 100;
        cfg.table[2][k].conversion = 2;
        cfg.table[2][k].tc_mode = 1;
        cfg.table[2][k].sensor_type = 3;
    }
    for (int k = 0; k < 32; ++k) cfg.table[1][k].sensor_type = 2 << 16;
    // One RMS channel and one with baseline removal, as a user sets them.
    cfg.table[0][3].flags |= kFlagRms;
    cfg.table[0][5].flags |= kFlagRemoveMean;
}

// The oscilloscope's intake over an engine that keeps every sample in a
// ring per slot, as a collecting frame does: one store per sample.
std::int32_t g_scope_ring[4][4096];
struct RingEngine {
    int channels = 0;  // 0: the intake takes nothing
    int channel_count() const { return channels; }
    bool capturing() const { return false; }
    bool fft_running() const { return false; }
    std::int32_t state() const { return 1; }
    bool ss_mode() const { return false; }
    bool draw_due() const { return false; }
    void clear_draw_due() {}
    void PutSpectrum(std::int32_t, std::int32_t) {}
    void PutScope(std::int32_t slot, std::int32_t raw, double n) {
        g_scope_ring[slot & 3][static_cast<std::uint32_t>(n) & 4095] = raw;
    }
    void PutSingleShot(std::int32_t, double) {}
    void Draw() {}
};

void HeaviestTable(ConfigState& cfg) {
    TypicalTable(cfg);
    for (int m = 0; m < 4; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            ChannelRecord& r = cfg.table[m][k];
            r.record = 1;
            r.flags |= kFlagRemoveMean | kFlagRms;
            r.conversion = 1;
            r.tc_mode = 0;
            r.counter_divisor = 0;
            r.scope_slot = 1 + (k & 3);
            r.cal[0][1] = 0.001;
            if (r.rate == 0) r.rate = 1000;
        }
    }
}

// Every channel recorded, nothing else: the recording's path alone.
void RecordedTable(ConfigState& cfg) {
    TypicalTable(cfg);
    for (int m = 0; m < 4; ++m)
        for (int k = 0; k < kChannels; ++k) cfg.table[m][k].record = 1;
}

void Decode(benchmark::State& state, void (*table)(ConfigState&), bool heavy,
            bool recording = false, const Ring& ring = TheRing()) {
    auto cfg = std::make_unique<ConfigState>();
    table(*cfg);
    auto st = std::make_unique<StreamState>();
    auto rs = std::make_unique<RecordingState>();
    RingEngine engine;
    ScopeIntake<RingEngine> scope(engine);
    RecordingSink recorder(*rs);
    SinkSet sinks;
    sinks.Add(&recorder);
    sinks.Add(&scope);
    if (heavy || recording) {
        // Recorded blocks go to /dev/null: the write calls stay in the path.
        rs->recording_file = open("/dev/null", O_WRONLY | O_CLOEXEC);
        rs->recording_name = "/dev/null";
        rs->recording_active = 1;
    }
    if (heavy) engine.channels = 1;
    RingView view{ring.words.data(), kRingWords, 0, 0};
    StreamStartRun(*st, *cfg, 32, view);
    view.write_index = kRingWords - 2;
    view.words_written = kRingWords - 2;
    for (auto _ : state) {
        st->read_index = 0;
        st->words_at_read = 0;
        DecodeResult r = StreamDecode(*st, *cfg, view, sinks);
        benchmark::DoNotOptimize(r);
        if ((heavy || recording) && !rs->recording_active) state.SkipWithError("recording failed");
    }
    benchmark::DoNotOptimize(st->acc);
    state.SetItemsProcessed(state.iterations() * (kRingWords - 2) / 2);
    if (rs->recording_file >= 0) close(rs->recording_file);
}

void BareAccumulate(benchmark::State& state, const Ring& ring) {
    auto acc = std::make_unique<ChannelAccumulators[]>(kModules * kChannels);
    const std::uint16_t* w = ring.words.data();
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kRingWords - 2; i += 2) {
            ChannelAccumulators& a = acc[w[i] & 0xFF];
            a.total += 1.0;
            a.sum += static_cast<double>(w[i + 1]);
            a.count += 1;
        }
        benchmark::DoNotOptimize(acc.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kRingWords - 2) / 2);
}

void BM_BareAccumulate(benchmark::State& state) {
    BareAccumulate(state, TheRing());
}
void BM_BareAccumulateFullRate(benchmark::State& state) {
    BareAccumulate(state, FullRateRing());
}
void BM_DecodeFullRate(benchmark::State& state) {
    Decode(state, FullRateTable, false, false, FullRateRing());
}
void BM_DecodeFullRateRecorded(benchmark::State& state) {
    Decode(state, FullRateRecordedTable, false, true, FullRateRing());
}

void BM_DecodeTypical(benchmark::State& state) {
    Decode(state, TypicalTable, false);
}
void BM_DecodeHeaviest(benchmark::State& state) {
    Decode(state, HeaviestTable, true);
}

void BM_DecodeRecordingEveryChannel(benchmark::State& state) {
    Decode(state, RecordedTable, false, true);
}

BENCHMARK(BM_BareAccumulate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRecordingEveryChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHeaviest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAccumulateFullRate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFullRate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFullRateRecorded)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
