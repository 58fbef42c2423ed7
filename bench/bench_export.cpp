// Export speed of ostrel-dump, in MB of recording per second: the HDF5
// export (--hdf5) beside the CSV text (--csv) of the same 200 MB recording,
// in the same run. Both include the checking pass over the file that comes
// before any output, and both write their output to a file. The recording
// is made once in a private folder in the temporary folder ($TMPDIR), as the
// recorder writes one: eight channels of an analog module at the same rate,
// interleaved scan by scan, each a sine with noise; the folder is removed at
// the end.
//
// The CSV rows alone: a million rows of the CSV writer beside a bare loop
// of std::to_chars calls that makes the same text, and beside the fprintf
// of the same row, all into /dev/null.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "acq/recording_file.h"
#include "export/csv_writer.h"
#include "tools/ostrel-dump/dump.h"

namespace ostrel {
namespace {

constexpr std::uint64_t kRecordingBytes = 200ull << 20;
constexpr int kChannelsRecorded = 8;

struct Recording {
    std::string dir;
    std::string path;
    std::uint64_t bytes = 0;

    Recording() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-bench-export-XXXXXX");
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        dir = tmpl;
        auto cfg = std::make_unique<ConfigState>();
        FerrunClear(*cfg);
        for (int k = 0; k < kChannelsRecorded; ++k) {
            ChannelRecord& r = cfg->table[0][k];
            r.flags |= kFlagOn;
            r.record = 1;
            r.rate = 20000.0;
            r.conversion = 1;
            r.cal[0][0] = -10.0;
            r.cal[0][1] = 20.0 / 16384;
        }
        RecordingState rs;
        if (!OpenRecording(rs, *cfg, true, "FR17-4410", {2024, 5, 6, 7, 8, 9}, dir).ok) return;
        path = rs.recording_name;
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 3.0);
        const std::uint64_t samples = (kRecordingBytes - kRecordingDataOffset) / kTaggedSampleBytes;
        FileResult e;
        for (std::uint64_t i = 0; i < samples; ++i) {
            const int k = static_cast<int>(i % kChannelsRecorded);
            const double t = static_cast<double>(i / kChannelsRecorded) / 20000.0;
            const double x = 8192 + 4000 * std::sin(2 * M_PI * (50.0 + 10 * k) * t) + noise(rng);
            if (!RecordSample(rs, MakeTag(0, k), static_cast<std::uint16_t>(x), e)) return;
        }
        if (!CloseRecording(rs).ok) return;
        bytes = std::filesystem::file_size(path);
    }
    ~Recording() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Recording& TheRecording() {
    static Recording r;
    return r;
}

// Runs ostrel-dump with `args`, standard output to `out_path`.
int Dump(std::vector<std::string> args, const std::string& out_path) {
    args.insert(args.begin(), "ostrel-dump");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::FILE* out = std::fopen(out_path.c_str(), "w");
    std::FILE* err = std::fopen("/dev/null", "w");
    const int rc = DumpMain(static_cast<int>(argv.size()), argv.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    return rc;
}

void Report(benchmark::State& state, const Recording& rec, const std::string& output) {
    state.SetBytesProcessed(static_cast<std::int64_t>(rec.bytes) * state.iterations());
    state.counters["recording_MB"] = static_cast<double>(rec.bytes) / 1e6;
    state.counters["output_MB"] = static_cast<double>(std::filesystem::file_size(output)) / 1e6;
    std::filesystem::remove(output);
}

void BM_ExportHdf5(benchmark::State& state) {
    const Recording& rec = TheRecording();
    if (rec.bytes == 0) return state.SkipWithError("cannot make the recording");
    const std::string h5 = rec.dir + "/out.h5";
    for (auto _ : state) {
        if (Dump({"--hdf5", h5, rec.path}, rec.dir + "/stdout.txt") != 0)
            return state.SkipWithError("export failed");
    }
    Report(state, rec, h5);
}
BENCHMARK(BM_ExportHdf5)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_ExportCsv(benchmark::State& state) {
    const Recording& rec = TheRecording();
    if (rec.bytes == 0) return state.SkipWithError("cannot make the recording");
    const std::string csv = rec.dir + "/out.csv";
    for (auto _ : state) {
        if (Dump({"--csv", rec.path}, csv) != 0) return state.SkipWithError("export failed");
    }
    Report(state, rec, csv);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

constexpr int kRows = 1'000'000;

// Rows as a recording gives them: times on a 20 kHz grid, raw codes, values
// with a full set of digits.
struct RowData {
    std::vector<double> t, value;
    std::vector<std::int32_t> raw;
    RowData() {
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0.0, 3.0);
        for (int i = 0; i < kRows; ++i) {
            t.push_back((i / 8) / 20000.0);
            const double x = 8192 + 4000 * std::sin(i * 0.01) + noise(rng);
            raw.push_back(static_cast<std::int32_t>(x));
            value.push_back(-10.0 + x * (20.0 / 16384));
        }
    }
};
const RowData& Rows() {
    static RowData r;
    return r;
}

void BM_CsvRowWriter(benchmark::State& state) {
    const RowData& d = Rows();
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        CsvRowWriter rows(out);
        for (int i = 0; i < kRows; ++i) rows.Row(d.t[i], 0, i % 8, d.raw[i], d.value[i], "V");
        rows.Flush();
    }
    std::fclose(out);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CsvRowWriter)->Unit(benchmark::kMillisecond);

// The reference: the same text from to_chars calls into one buffer, with
// nothing around them.
void BM_BareToCharsRows(benchmark::State& state) {
    const RowData& d = Rows();
    std::FILE* out = std::fopen("/dev/null", "w");
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        char* p = buf.data();
        char* const end = buf.data() + buf.size();
        for (int i = 0; i < kRows; ++i) {
            if (end - p < 200) {
                std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), out);
                p = buf.data();
            }
            p = std::to_chars(p, end, d.t[i], std::chars_format::general, 9).ptr;
            *p++ = ',';
            *p++ = '0';
            *p++ = ',';
            p = std::to_chars(p, end, i % 8).ptr;
            *p++ = ',';
            p = std::to_chars(p, end, d.raw[i]).ptr;
            *p++ = ',';
            p = std::to_chars(p, end, d.value[i], std::chars_format::general, 9).ptr;
            *p++ = ',';
            *p++ = 'V';
            *p++ = '\n';
        }
        std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), out);
    }
    std::fclose(out);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareToCharsRows)->Unit(benchmark::kMillisecond);

// For scale: the same rows through fprintf.
void BM_FprintfRows(benchmark::State& state) {
    const RowData& d = Rows();
    std::FILE* out = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i)
            std::fprintf(out, "%.9g,%d,%d,%d,%.9g,%s\n", d.t[i], 0, i % 8, d.raw[i], d.value[i],
                         "V");
    }
    std::fclose(out);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FprintfRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
