// The review of a long recording: a recording of the default crate's mix
// (bench/default_crate.h: Alvo 16 x 20 kHz, Cirra 4 x 35 kHz in two words,
// Dunel 16 x 12.5 kHz in pairs, Ilva 16 x 10 kHz, Jorne 2 x 3 MHz, Lumbo
// 13 x 250 Hz; about 28.6 MB/s) written into a temporary folder with its
// summary, as the recording's writer writes them, then:
//   BM_OpenToOverview      Open with the summary and one Envelopes over the
//                          whole recording at 1200 columns, every channel,
//                          the recording and its summary dropped from the
//                          page cache first;
//   BM_Envelopes/k         a redraw at 1200 columns of 1/16^k of the
//                          recording (k = 0 the whole, 6 a few hundred of
//                          Jorne's samples), in the middle of the file:
//                          warm (the pages read before) and cold (the
//                          recording dropped from the page cache first);
//   BM_Statistics/ms       the statistics of every channel over a stretch
//                          of that many milliseconds, cold;
//   BM_BuildSummary        the summary built from the recording (what a
//                          recording without one needs first), from the
//                          disk: MB/s.
// Counters: ms (per call), read_mb (the recording's bytes read from the
// disk per call, from /proc/self/io), and for the build mb_per_s.
//
// The size: OSTREL_BENCH_REVIEW_GB (default 5; "0.2" for a quick run), the
// folder: OSTREL_BENCH_DIR (default the system's temporary folder). The
// files are removed when the program ends. The benchmarks are not part of
// the test suite (CI does not run them).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "acq/recording_summary.h"
#include "review/review_document.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The default crate's modules over 4 ms: per module its channels (tags),
// samples of each in the 4 ms, and whether they come in two words.
struct ModuleMix {
    int module;
    int channels;
    int per_block;  // samples of each channel in 4 ms
    bool pairs;
};
constexpr ModuleMix kMix[] = {
    {0, 16, 80, false},    // Alvo 20 kHz
    {1, 4, 140, true},     // Cirra 35 kHz, two words (tags 2k, 2k + 1)
    {2, 16, 50, true},     // Dunel 12.5 kHz, 18-bit pairs
    {5, 16, 40, false},    // Ilva 10 kHz
    {6, 2, 12000, false},  // Jorne 3 MHz
    {7, 13, 1, false},     // Lumbo 250 Hz
};
constexpr double kBlockSeconds = 0.004;
constexpr int kVariants = 64;

std::vector<unsigned char> Head() {
    std::vector<unsigned char> head(kRecordingDataOffset, 0);
    const RecordingHeader h{5, 6, 2026, 7, 8, 9};
    std::memcpy(head.data(), &h, sizeof h);
    for (const ModuleMix& m : kMix) {
        for (int k = 0; k < m.channels; ++k) {
            const int logical = m.module * kChannels + k;
            ChannelDescriptor d{};
            d.mark = 1;
            d.rate = m.per_block / kBlockSeconds;
            d.conversion = 1;
            d.cal_offset = -10.0;
            d.cal_gain = 20.0 / 65536;
            d.unit = 16;
            d.range_scale = 1.0;
            std::memcpy(head.data() + kRecordingHeaderBytes + logical * sizeof d, &d, sizeof d);
        }
    }
    // The words of two-word samples carry the pair shift (the logical
    // channels' records are the first tags' records too).
    for (const ModuleMix& m : kMix) {
        if (!m.pairs) continue;
        for (int tag = 0; tag < 2 * m.channels; ++tag) {
            ChannelDescriptor p{};
            unsigned char* at = head.data() + kRecordingHeaderBytes + (m.module * kChannels + tag) * sizeof p;
            std::memcpy(&p, at, sizeof p);
            p.sensor_type = (m.module == 1 ? 16 : 2) << 16;
            std::memcpy(at, &p, sizeof p);
        }
    }
    return head;
}

// 4 ms of the crate: each module's scans in a run; variant v shifts the
// waves, so that the recording's blocks differ.
std::vector<std::uint32_t> Block(int v) {
    std::vector<std::uint32_t> out;
    for (const ModuleMix& m : kMix) {
        for (int s = 0; s < m.per_block; ++s) {
            for (int k = 0; k < m.channels; ++k) {
                const double phase = 2 * M_PI * (s + v * m.per_block) / (m.per_block * 16.0) + k;
                const auto value = static_cast<std::uint32_t>(32768 + 30000 * std::sin(phase)) & 0xFFFF;
                if (m.pairs) {
                    out.push_back(static_cast<std::uint32_t>(MakeTag(m.module, 2 * k)) | (value >> 12) << 16);
                    out.push_back(static_cast<std::uint32_t>(MakeTag(m.module, 2 * k + 1)) | value << 16);
                } else {
                    out.push_back(static_cast<std::uint32_t>(MakeTag(m.module, k)) | value << 16);
                }
            }
        }
    }
    return out;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes this process has had read from the disk.
std::uint64_t DiskRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "read_bytes:") return value;
    return 0;
}

void Drop(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The recording and its summary, made once, removed at the end.
struct Recording {
    std::string dir, path;
    double duration = 0;
    double write_seconds = 0;
    std::uint64_t bytes = 0;
    Recording() {
        const char* gb_text = std::getenv("OSTREL_BENCH_REVIEW_GB");
        const double gb = gb_text != nullptr ? std::atof(gb_text) : 5.0;
        const char* base = std::getenv("OSTREL_BENCH_DIR");
        dir = (fs::path(base != nullptr ? base : fs::temp_directory_path().string()) / "ostrel_bench_reviewXXXXXX")
                  .string();
        if (mkdtemp(dir.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = dir + "/crate.bin";
        const std::vector<unsigned char> head = Head();
        std::vector<std::vector<std::uint32_t>> blocks;
        for (int v = 0; v < kVariants; ++v) blocks.push_back(Block(v));
        const std::uint64_t block_bytes = blocks[0].size() * 4;
        const auto count = static_cast<std::uint64_t>(gb * 1e9 / static_cast<double>(block_bytes)) + 1;
        const double t0 = Now();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        SummaryWriter summary;
        if (fd < 0 || ::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
            !summary.Create(path + ".summary", head.data())) {
            std::perror(path.c_str());
            std::abort();
        }
        // In the writer's 4 MiB blocks.
        std::vector<std::uint32_t> chunk;
        chunk.reserve((std::size_t{4} << 20) / 4 + blocks[0].size());
        for (std::uint64_t b = 0; b < count; ++b) {
            const auto& w = blocks[static_cast<std::size_t>(b % kVariants)];
            chunk.insert(chunk.end(), w.begin(), w.end());
            if (chunk.size() * 4 >= (std::size_t{4} << 20) || b + 1 == count) {
                summary.Feed(chunk.data(), chunk.size() * 4);
                if (::write(fd, chunk.data(), chunk.size() * 4) != static_cast<ssize_t>(chunk.size() * 4)) {
                    std::perror(path.c_str());
                    std::abort();
                }
                chunk.clear();
            }
        }
        ::fsync(fd);
        ::close(fd);
        bytes = fs::file_size(path);
        if (!summary.Finish(bytes)) {
            std::fprintf(stderr, "%s\n", summary.error().c_str());
            std::abort();
        }
        write_seconds = Now() - t0;
        duration = static_cast<double>(count) * kBlockSeconds;
        std::fprintf(stderr, "recording: %.2f GB, %.0f s of the default crate, written with its summary (%.1f MB) in %.1f s\n",
                     static_cast<double>(bytes) / 1e9, duration,
                     static_cast<double>(fs::file_size(path + ".summary")) / 1e6, write_seconds);
        Drop(path);
    }
    ~Recording() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Recording& TheRecording() {
    static const Recording r;
    return r;
}

std::unique_ptr<ReviewDocument> OpenIt(benchmark::State& state) {
    std::string error;
    auto doc = ReviewDocument::Open(TheRecording().path, &error);
    if (!doc) state.SkipWithError(error.c_str());
    return doc;
}

void BM_OpenToOverview(benchmark::State& state) {
    const Recording& r = TheRecording();
    double seconds = 0;
    std::uint64_t read = 0;
    for (auto _ : state) {
        Drop(r.path);
        Drop(r.path + ".summary");
        const std::uint64_t read0 = DiskRead();
        const double t0 = Now();
        std::string error;
        auto doc = ReviewDocument::Open(r.path, &error);
        if (!doc) {
            state.SkipWithError(error.c_str());
            break;
        }
        const std::vector<Envelope> env = doc->Envelopes(0.0, doc->duration(), 1200, &error);
        if (env.empty()) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(env.data());
        seconds += Now() - t0;
        read += DiskRead() - read0;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1e3 * seconds / n;
    state.counters["read_mb"] = static_cast<double>(read) / n / 1e6;
    state.counters["file_gb"] = static_cast<double>(r.bytes) / 1e9;
}

// range(0): k (1/16^k of the recording); range(1): 1 cold, 0 warm.
void BM_Envelopes(benchmark::State& state) {
    const Recording& r = TheRecording();
    auto doc = OpenIt(state);
    if (!doc) return;
    const double span = doc->duration() / std::pow(16.0, static_cast<double>(state.range(0)));
    const bool cold = state.range(1) != 0;
    double seconds = 0;
    std::uint64_t read = 0;
    int i = 0;
    for (auto _ : state) {
        // Around the middle, a little further each time (as a pan does).
        const double t0 = doc->duration() / 2 + (i++ % 8) * span / 8;
        if (cold) Drop(r.path);
        const std::uint64_t read0 = DiskRead();
        const double start = Now();
        std::string error;
        const std::vector<Envelope> env = doc->Envelopes(t0, t0 + span, 1200, &error);
        seconds += Now() - start;
        read += DiskRead() - read0;
        if (env.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(env.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1e3 * seconds / n;
    state.counters["read_mb"] = static_cast<double>(read) / n / 1e6;
    state.counters["span_s"] = span;
    state.SetLabel(cold ? "cold" : "warm");
}

void BM_Statistics(benchmark::State& state) {
    const Recording& r = TheRecording();
    auto doc = OpenIt(state);
    if (!doc) return;
    const double span = static_cast<double>(state.range(0)) / 1e3;
    double seconds = 0;
    std::uint64_t read = 0;
    int i = 0;
    for (auto _ : state) {
        const double t0 = doc->duration() / 3 + (i++ % 8) * 1.0;
        Drop(r.path);
        const std::uint64_t read0 = DiskRead();
        const double start = Now();
        std::string error;
        const std::vector<StretchStats> s = doc->Statistics(t0, t0 + span, &error);
        seconds += Now() - start;
        read += DiskRead() - read0;
        if (s.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(s.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ms"] = 1e3 * seconds / n;
    state.counters["read_mb"] = static_cast<double>(read) / n / 1e6;
}

void BM_BuildSummary(benchmark::State& state) {
    const Recording& r = TheRecording();
    double seconds = 0;
    for (auto _ : state) {
        Drop(r.path);
        const double start = Now();
        const SummaryBuildResult b = BuildRecordingSummary(r.path);
        seconds += Now() - start;
        if (b.outcome != SummaryBuildResult::kBuilt) {
            state.SkipWithError(b.error.c_str());
            break;
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["s"] = seconds / n;
    state.counters["mb_per_s"] = static_cast<double>(r.bytes) / 1e6 / (seconds / n);
}

BENCHMARK(BM_OpenToOverview)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Envelopes)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);
BENCHMARK(BM_Statistics)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_BuildSummary)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ostrel
