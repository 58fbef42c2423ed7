// The recording's summary on one core, in samples per second, over the
// same buffers as two bare loops: a plain sum of the value words (reading
// the buffer once) and a memcpy of it (what the write of a block costs the
// writing thread at least). The buffers, 64 MiB each (more than the
// processor's caches), are fed in the writing thread's 4 MiB blocks:
//   full-rate   the crate's ceiling (crates/full-rate.json: eight Jorne,
//               2 channels at 3 MHz) as the crate's simulator delivers it,
//               each module's scan in runs of about a millisecond;
//   scan16      the same 16 channels in one scan of all of them;
//   default     the default crate's mix (crates/default.json as the
//               application programs it: mixed rates, Cirra and Dunel pairs).
// BM_Summary is the writer as the recording uses it; BM_SummaryOneByOne the
// same with every sample through the sample-by-sample path;
// BM_WriterThread* the recording's writer fed the buffer, its writing
// thread's CPU with and without the summary. Counters:
// ns_per_sample, core_pct_at_48M (the share of one core the summary takes
// at the crate's ceiling, 48 M samples/s) and size_pct (the summary's size
// as a share of the recording's).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "acq/recording_summary.h"
#include "acq/recording_writer.h"
#include "bench/default_crate.h"
#include "platform/ferrun_ds/crate.h"
#include "platform/ferrun_ds/description.h"
#include "platform/tvk/protocol.h"

namespace ostrel {
namespace {

using namespace ostrel::ferrun;

constexpr std::size_t kBufferSamples = std::size_t{16} << 20;  // 64 MiB
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;      // the writer's block

struct Buffer {
    std::vector<std::uint32_t> words;  // tagged samples as the file holds them
    std::vector<unsigned char> head;   // the recording's head
};

std::vector<unsigned char> Head(const std::function<std::int32_t(int tag)>& sensor_type) {
    std::vector<unsigned char> head(kRecordingDataOffset, 0);
    const RecordingHeader h{5, 6, 2024, 7, 8, 9};
    std::memcpy(head.data(), &h, sizeof h);
    for (int tag = 0; tag < kDescriptorCount; ++tag) {
        ChannelDescriptor d{};
        d.sensor_type = sensor_type(tag);
        std::memcpy(head.data() + kRecordingHeaderBytes + tag * sizeof d, &d, sizeof d);
    }
    return head;
}

// The simulator's ring read every millisecond, as the data server's loop
// advances it, until the buffer is full.
std::vector<std::uint32_t> Simulate(CrateDescription desc, const std::function<void(Crate&)>& program) {
    desc.ring_words = 1u << 22;
    const std::size_t size = Crate::SegmentSize(desc.ring_words);
    auto* mem = static_cast<std::uint8_t*>(operator new[](size, std::align_val_t{4096}));
    std::memset(mem, 0, size);
    Crate::InitSegment(mem, desc.ring_words);
    std::vector<std::uint32_t> out;
    out.reserve(kBufferSamples);
    {
        Crate crate(desc, mem);
        program(crate);
        crate.Start(0);
        const auto* seg = reinterpret_cast<const tvk::SegmentHeader*>(mem);
        const auto* ring = reinterpret_cast<const std::uint16_t*>(mem + seg->ring_offset);
        const std::uint32_t len = seg->ring_length;
        std::uint32_t r = 0;
        std::int64_t now = 0;
        while (out.size() < kBufferSamples) {
            now += 1'000'000;
            crate.Advance(now);
            const std::uint32_t w = seg->write_index;
            while (r != w && out.size() < kBufferSamples) {
                out.push_back(static_cast<std::uint32_t>(ring[r] & 0xFF) |
                              static_cast<std::uint32_t>(ring[r + 1]) << 16);
                r += 2;
                if (r >= len) r = 0;
            }
        }
    }
    operator delete[](mem, std::align_val_t{4096});
    return out;
}

CrateDescription FullRateDescription() {
    CrateDescription desc;
    std::string error;
    if (!LoadDescriptionFile(OSTREL_SOURCE_DIR "/crates/full-rate.json", &desc, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return desc;
}

const Buffer& FullRate() {
    static const Buffer b{Simulate(FullRateDescription(),
                                   [](Crate& c) {
                                       for (int slot = 0; slot < 8; ++slot) c.SetActive(slot, 1);
                                   }),
                          Head([](int) { return 0; })};
    return b;
}

const Buffer& Scan16() {
    static const Buffer b = [] {
        Buffer s;
        s.head = Head([](int) { return 0; });
        s.words.resize(kBufferSamples);
        std::uint32_t x = 1;
        for (std::size_t i = 0; i < kBufferSamples; ++i) {
            const int k = static_cast<int>(i % 16);
            x = x * 1664525u + 1013904223u;
            s.words[i] = MakeTag(k / 2, k % 2) | (x >> 28) << 16;
        }
        return s;
    }();
    return b;
}

// The default crate as the benchmarks program it (bench/default_crate.h).
const Buffer& Default() {
    static const Buffer b{
        Simulate(DefaultDescription(), [](Crate& c) { bench::ProgramDefaultCrate(c); }),
        Head([](int tag) {
            const int m = tag / kChannels, k = tag % kChannels;
            if (m == 1 && k < 8) return 8 << 16;
            if (m == 2) return 2 << 16;
            return 0;
        })};
    return b;
}

const Buffer& Pick(int which) {
    return which == 0 ? FullRate() : which == 1 ? Scan16() : Default();
}
const char* Name(int which) {
    return which == 0 ? "full-rate" : which == 1 ? "scan16" : "default";
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Per sample, from the seconds the timed loop took.
void Rates(benchmark::State& state, std::size_t samples, double seconds) {
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(samples);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["ns_per_sample"] = 1e9 * seconds / n;
    state.counters["core_pct_at_48M"] = 100.0 * 48e6 * seconds / n;
}

void BM_BareSum(benchmark::State& state) {
    const Buffer& b = Pick(static_cast<int>(state.range(0)));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
    const double t0 = Now();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint32_t w : b.words) sum += w >> 16;
        benchmark::DoNotOptimize(sum);
    }
    Rates(state, b.words.size(), Now() - t0);
}

void BM_Memcpy(benchmark::State& state) {
    const Buffer& b = Pick(static_cast<int>(state.range(0)));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
    std::vector<std::uint32_t> to(kBlockBytes / 4);
    const double t0 = Now();
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.words.data());
        const std::size_t bytes = b.words.size() * 4;
        for (std::size_t at = 0; at < bytes; at += kBlockBytes) {
            std::memcpy(to.data(), p + at, std::min(kBlockBytes, bytes - at));
            benchmark::ClobberMemory();
        }
    }
    Rates(state, b.words.size(), Now() - t0);
}

void Summarise(benchmark::State& state, bool scan_path) {
    const Buffer& b = Pick(static_cast<int>(state.range(0)));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto* p = reinterpret_cast<const unsigned char*>(b.words.data());
    const std::size_t bytes = b.words.size() * 4;
    std::uint64_t summary_bytes = 0;
    const double t0 = Now();
    for (auto _ : state) {
        SummaryWriter w;
        w.set_scan_path(scan_path);
        w.Begin(fd, b.head.data());
        for (std::size_t at = 0; at < bytes; at += kBlockBytes)
            w.Feed(p + at, std::min(kBlockBytes, bytes - at));
        if (!w.Finish(kRecordingDataOffset + bytes)) state.SkipWithError(w.error().c_str());
        summary_bytes = w.bytes_written();
    }
    const double seconds = Now() - t0;
    ::close(fd);
    Rates(state, b.words.size(), seconds);
    state.counters["size_pct"] = 100.0 * static_cast<double>(summary_bytes) /
                                 static_cast<double>(kRecordingDataOffset + bytes);
}

void BM_Summary(benchmark::State& state) {
    Summarise(state, true);
}
void BM_SummaryOneByOne(benchmark::State& state) {
    Summarise(state, false);
}

// The recording's writer fed the buffer as the decoder feeds it (4 MiB
// blocks, to /dev/null, whose writes cost nothing), with and without the
// summary attached: the CPU of its writing thread (the process's less the
// caller's) per sample, and the caller's, which the summary leaves as it is.
double CpuSeconds(int who) {
    timespec ts{};
    clock_gettime(who, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void WriterThread(benchmark::State& state, bool summary) {
    const Buffer& b = Pick(static_cast<int>(state.range(0)));
    state.SetLabel(Name(static_cast<int>(state.range(0))));
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto* p = reinterpret_cast<const unsigned char*>(b.words.data());
    const std::size_t bytes = b.words.size() * 4;
    double writer = 0.0, caller = 0.0;
    for (auto _ : state) {
        RecordingWriter w(fd, kRecordingDataOffset);
        if (summary) {
            auto s = std::make_unique<SummaryWriter>();
            s->Begin(fd, b.head.data());
            w.AttachSummary(std::move(s));
        }
        const double all0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double me0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (std::size_t at = 0; at < bytes; at += kBlockBytes)
            w.Append(p + at, std::min(kBlockBytes, bytes - at));
        w.Finish();
        const double me = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - me0;
        writer += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - all0 - me;
        caller += me;
        if (!w.summary_error().empty()) state.SkipWithError(w.summary_error().c_str());
    }
    ::close(fd);
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(b.words.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["writer_ns_per_sample"] = 1e9 * writer / n;
    state.counters["writer_core_pct_at_48M"] = 100.0 * 48e6 * writer / n;
    state.counters["caller_ns_per_sample"] = 1e9 * caller / n;
}

void BM_WriterThreadWithoutSummary(benchmark::State& state) {
    WriterThread(state, false);
}
void BM_WriterThreadWithSummary(benchmark::State& state) {
    WriterThread(state, true);
}

BENCHMARK(BM_BareSum)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryOneByOne)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterThreadWithoutSummary)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterThreadWithSummary)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
