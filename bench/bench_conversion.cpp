// ConvertValue per call: a linear channel, and a type K thermocouple with a
// cold-junction reference (direct polynomial at the junction, inverse at
// the compensated EMF).
#include <benchmark/benchmark.h>

#include <memory>

#include "acq/conversion.h"
#include "acq/thermocouple.h"

namespace ostrel {
namespace {

void BM_ConvertLinear(benchmark::State& state) {
    auto rec = std::make_unique<ChannelRecord>();
    SetChannelDefaults(*rec);
    rec->conversion = 1;
    rec->cal[0][0] = -10.0;
    rec->cal[0][1] = 0.0003;
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertValue(*rec, x, nullptr));
        x += 1.0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertThermocoupleK(benchmark::State& state) {
    auto rec = std::make_unique<ChannelRecord>();
    SetChannelDefaults(*rec);
    rec->conversion = 2;
    rec->tc_mode = 1;
    rec->sensor_type = kTcK;
    rec->cal[0][1] = 0.001;  // µV counts to mV
    double cj = 23.5;
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertValue(*rec, x, &cj));
        x = x < 50000 ? x + 7.0 : -5000;  // sweeps all three inverse ranges
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ConvertLinear);
BENCHMARK(BM_ConvertThermocoupleK);

}  // namespace
}  // namespace ostrel
