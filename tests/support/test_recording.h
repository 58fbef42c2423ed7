// A small recording for the review and export tests, written as the
// application writes one (OpenRecording, RecordSample, CloseRecording, its
// summary beside it): m1c0, calibrated volts on a ±10 V range at 1 kHz, a
// 50 Hz sine of 5 V; m1c5, raw codes at 250 Hz, a ramp of 13 codes per
// millisecond; and, unless left out, m2c4, the two-word pair 8/9 (shift 2)
// at 100 Hz, whose words are n and n & 3 at millisecond n.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>

#include "acq/recording_file.h"
#include "config/channel_table.h"

namespace ostrel::test_support {

struct TestRecording {
    double seconds = 2.0;
    bool pair = true;
};

// Writes the recording into `dir`; its path, or empty (with a test
// failure) when it could not be written.
inline std::string WriteTestRecording(const std::string& dir, const TestRecording& spec = {}) {
    auto cfg = std::make_unique<ConfigState>();
    FerrunClear(*cfg);
    ChannelRecord& v = cfg->table[1][0];
    v.record = 1;
    v.flags = kFlagOn;
    v.rate = 1000.0;
    v.conversion = 1;
    v.cal[0][0] = -10.0;
    v.cal[0][1] = 20.0 / 65536;
    v.unit = 16;
    v.range_scale[0] = 1.0;
    v.range_low[0] = -10.0;
    v.range_high[0] = 10.0;
    ChannelRecord& raw = cfg->table[1][5];
    raw.record = 1;
    raw.flags = kFlagOn;
    raw.rate = 250.0;
    if (spec.pair) {
        ChannelRecord& pair = cfg->table[2][4];
        pair.record = 1;
        pair.flags = kFlagOn;
        pair.rate = 100.0;
        cfg->table[2][8].sensor_type = cfg->table[2][9].sensor_type = 2 << 16;
    }
    RecordingState rs;
    if (!OpenRecording(rs, *cfg, true, "SN9", {2026, 12, 31, 22, 10, 5}, dir).ok) {
        ADD_FAILURE() << "cannot open a recording in " << dir;
        return {};
    }
    FileResult e;
    const int ms = static_cast<int>(std::lround(spec.seconds * 1000));
    for (int n = 0; n < ms; ++n) {
        const double x = 5 * std::sin(2 * std::numbers::pi * 50 * n / 1000.0);
        RecordSample(rs, MakeTag(1, 0), static_cast<std::uint16_t>(std::lround((x + 10) * 3276.8)),
                     e);
        if (n % 4 == 0) RecordSample(rs, MakeTag(1, 5), static_cast<std::uint16_t>(n * 13), e);
        if (spec.pair && n % 10 == 0) {
            RecordSample(rs, MakeTag(2, 8), static_cast<std::uint16_t>(n), e);
            RecordSample(rs, MakeTag(2, 9), static_cast<std::uint16_t>(n & 3), e);
        }
    }
    const std::string path = rs.recording_name;
    if (!CloseRecording(rs).ok) {
        ADD_FAILURE() << "cannot close " << path;
        return {};
    }
    return path;
}

}  // namespace ostrel::test_support
