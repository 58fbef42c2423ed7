// The data server's sample generator on one core: tagged samples per second
// for the default crate programmed as the application programs it at start,
// and for single modules that stress one kind of source. Simulated time
// advances 10 ms per iteration, as the server would after a stall; the
// ring is drained by nobody (the generator never waits for a reader).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "bench/default_crate.h"
#include "platform/ferrun_ds/crate.h"
#include "platform/ferrun_ds/description.h"
#include "platform/tvk/protocol.h"

namespace {

using namespace ostrel::ferrun;

struct Segment {
    explicit Segment(std::uint32_t ring_words) : size(Crate::SegmentSize(ring_words)) {
        mem = static_cast<std::uint8_t*>(operator new[](size, std::align_val_t{4096}));
        std::memset(mem, 0, size);
        Crate::InitSegment(mem, ring_words);
    }
    ~Segment() { operator delete[](mem, std::align_val_t{4096}); }
    std::size_t size;
    std::uint8_t* mem;
};

void Run(benchmark::State& state, const CrateDescription& desc,
         const std::function<void(Crate&)>& program) {
    Segment seg(Crate::RingWordsFor(desc));
    Crate crate(desc, seg.mem);
    program(crate);
    crate.Start(0);
    std::int64_t now = 0;
    const std::uint64_t first = crate.words_written();
    for (auto _ : state) {
        now += 10'000'000;
        crate.Advance(now);
    }
    const auto samples = static_cast<std::int64_t>((crate.words_written() - first) / 2);
    state.SetItemsProcessed(samples);
    state.counters["crate_rate"] =
        benchmark::Counter(static_cast<double>(samples) / (static_cast<double>(now) * 1e-9));
}

// The default crate after the application's first table refresh: Alvo 16 x
// 20 kHz, Cirra 4 x 35156.25 Hz (two words each), Dunel 16 x 12.5 kHz
// (18-bit pairs), Ilva 16 x 10 kHz, Jorne 2 x 3 MHz, Lumbo 13 x 250 Hz.
void BM_DefaultCrate(benchmark::State& state) {
    Run(state, DefaultDescription(), [](Crate& c) {
        ostrel::bench::ProgramDefaultCrate(c);
    });
}
BENCHMARK(BM_DefaultCrate)->Unit(benchmark::kMillisecond);

CrateDescription Parse(const char* json) {
    CrateDescription d;
    std::string error;
    ParseDescription(json, &d, &error);
    return d;
}

// Eight sine inputs at the Esko's top rate: the phasor path.
void BM_EskoSines(benchmark::State& state) {
    Run(state, Parse(R"({"modules": [{"slot": 0, "kind": "Esko", "channels": [
            {"channel": 0, "source": "sine", "frequency": 1000, "amplitude": 4},
            {"channel": 1, "source": "sine", "frequency": 1500, "amplitude": 3},
            {"channel": 2, "source": "sine", "frequency": 2000, "amplitude": 2},
            {"channel": 3, "source": "sine", "frequency": 2500, "amplitude": 1},
            {"channel": 4, "source": "square", "frequency": 100, "amplitude": 1},
            {"channel": 5, "source": "noise", "rms": 0.5},
            {"channel": 6, "source": "dc", "value": 1, "noise": 0.01},
            {"channel": 7, "source": "sine", "frequency": 50, "amplitude": 4, "noise": 0.01}]}]})"),
        [](Crate& c) { ostrel::bench::ProgramChannels(c, TVK_KIND_ESKO, 0, 8, 3e6); });
}
BENCHMARK(BM_EskoSines)->Unit(benchmark::kMillisecond);

// Two counter inputs at 3 MHz each: the pulse path.
void BM_JornePulses(benchmark::State& state) {
    Run(state, Parse(R"({"modules": [{"slot": 0, "kind": "Jorne", "channels": [
            {"channel": 0, "source": "pulse", "frequency": 1000},
            {"channel": 1, "source": "pulse", "frequency": 25000, "duty": 0.3}]}]})"),
        [](Crate& c) { c.SetActive(0, 1); });
}
BENCHMARK(BM_JornePulses)->Unit(benchmark::kMillisecond);

// Sixteen 18-bit inputs at the Dunel's top rate: two words per sample.
void BM_DunelPairs(benchmark::State& state) {
    Run(state, Parse(R"({"modules": [{"slot": 0, "kind": "Dunel", "channels": [
            {"channel": 0, "source": "sine", "frequency": 100, "amplitude": 9},
            {"channel": 1, "source": "dc", "value": 2.5}]}]})"),
        [](Crate& c) {
            c.SetActive(0, 1);
            c.DunelSetTable(0, 0xFFFF, 0, false, 0);
            double achieved;
            c.SetRate(TVK_KIND_DUNEL, 0, 2e6, &achieved, 0);
        });
}
BENCHMARK(BM_DunelPairs)->Unit(benchmark::kMillisecond);

}  // namespace
