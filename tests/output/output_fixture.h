// A small crate for the output generator's tests, on the driver stand-in:
// an output module (Folt) in slot 3 with calibrated channels, and a fake
// shared segment whose output area is S = 256 words (16 frames a half), so
// that every code of a half can be checked. A timer service that makes no
// thread records what the generator asks of it; tests call OutputTimer
// themselves, on the test thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "acq/run_control.h"
#include "config/module_programming.h"
#include "config/channel_table.h"
#include "driver/driver_state.h"
#include "driver/report.h"
#include "output/generator.h"
#include "table/table_state.h"
#include "tests/support/tvk_standin.h"

namespace ostrel::output_test {

inline constexpr int kSlot = 3;
inline constexpr std::uint32_t kLength = 256;  // S
inline constexpr std::uint32_t kFrames = kLength / 16;
inline constexpr std::int32_t kHandle = 7;
inline constexpr double kOffset = 32768.0;
inline constexpr double kGain = 3276.8;  // codes per volt: +-10 V over 16 bits

class RecordingTimers : public OutputTimerService {
  public:
    int NewAsyncTimer(double interval, OutputTimerCallback callback) override {
        intervals.push_back(interval);
        callbacks.push_back(callback);
        return next_id;
    }
    void DiscardAsyncTimer(int id) override { discarded.push_back(id); }

    int next_id = 5;  // negative: creation fails
    std::vector<double> intervals;
    std::vector<OutputTimerCallback> callbacks;
    std::vector<int> discarded;
};

// The driver's shared segment as the generator sees it through CrateView.
struct FakeSegment {
    std::uint16_t ring[16] = {};
    std::uint32_t write_index = 0;
    std::uint64_t words = 0;
    std::uint32_t ring_length = 16;
    std::uint16_t out[kLength] = {};
    std::uint32_t block = 0;
    std::uint32_t out_length = kLength;
};

class OutputFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(static_cast<void*>(&TheConfig()), 0, sizeof TheConfig());
        ResetTableState();
        ResetRunControlState();
        ResetOutputState();
        tvk_standin::Reset();
        log_.clear();
        InstallLogSink({[](std::string_view line) { log_.emplace_back(line); }, nullptr});

        TheDriver() = DriverState{};
        TheDriver().driver_handle = kHandle;
        TVK_Configuration& cfg = TheDriver().configuration;
        cfg.module_kind[kSlot] = TVK_KIND_FOLT;
        cfg.ring = 1;
        cfg.ring_write_index = 2;
        cfg.words_written = 3;
        cfg.ring_length = 4;
        cfg.output_buffer = 5;
        cfg.output_block_index = 6;
        cfg.output_length = 7;
        tvk_standin::script.address = [this](std::int32_t, std::uint32_t offset) -> void* {
            switch (offset) {
                case 1: return seg_.ring;
                case 2: return &seg_.write_index;
                case 3: return &seg_.words;
                case 4: return &seg_.ring_length;
                case 5: return seg_.out;
                case 6: return &seg_.block;
                case 7: return &seg_.out_length;
                default: return nullptr;
            }
        };
        ASSERT_TRUE(TheDriver().crate.Bind(kHandle, cfg));

        TheProgramming().output_module_slot.store(kSlot);
        for (int k = 0; k < 8; ++k) {
            ChannelRecord& r = Channel(kSlot, k);
            r.flags = kFlagOutOn;
            r.cal[0][0] = kOffset;
            r.cal[0][1] = kGain;
            r.rate = 100.0;
            r.phys_coef[0] = 1.0;
        }
        TheOutput().timers = &timers_;
        dir_ = std::filesystem::temp_directory_path() /
               ("ostrel-output-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        ResetOutputState();  // closes an open WAV file
        InstallLogSink({});
        tvk_standin::Reset();
        TheDriver() = DriverState{};
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::vector<double> DacRequests() const {
        std::vector<double> r;
        for (const auto& c : tvk_standin::Named("Folt_SetDacRate")) r.push_back(c.args.at(0));
        return r;
    }

    // Code of frame f, channel k in half h of the output area.
    std::uint16_t Code(int h, std::uint32_t f, int k) const {
        return seg_.out[h * (kLength / 2) + f * 8 + k];
    }

    static inline std::vector<std::string> log_;
    FakeSegment seg_;
    RecordingTimers timers_;
    std::filesystem::path dir_;
};

}  // namespace ostrel::output_test
