// Pins the settings file: a raw image of the table and the slot flags that
// round-trips byte for byte, short files, repair of out-of-bound fields on
// load, and saves that never destroy the previous file.
#include "config/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Each test works in a scratch folder of its own, which is what lets the tests count directory
// entries to prove that no temporary file was left behind.
class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps parallel runs apart. Any leftover under the same name is
        // removed before the folder is created, because an old file would upset the entry counts;
        // removing a path that does not exist is not an error.
        dir_ = fs::temp_directory_path() /
               ("ostrel-settings-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A table a user could have produced, with unusual values in reserved
    // fields too, so that a loader that skips or defaults them is caught.
    static std::unique_ptr<ConfigState> SampleState() {
        auto s = std::make_unique<ConfigState>();
        // Fields not assigned below, such as cal_width, keep the values FerrunClear gives them.
        // They have to be within bounds, since the round-trip test expects a load without repairs.
        FerrunClear(*s);
        for (int m = 0; m < kModules; ++m) {
            for (int k = 0; k < kChannels; ++k) {
                ChannelRecord& r = s->table[m][k];
                r.flags = static_cast<std::uint16_t>(kFlagOn | (k & 1 ? kFlagRms : 0));
                // Module in the upper half, channel in the lower, so each record differs: module 2
                // channel 4 gives 0x20004.
                r.colour = (m << 16) | k;
                r.range_count = 8;
                // Stays below the range_count of 8, otherwise the loader would reset it. The cal
                // line below indexes with this value, so it has to be set first.
                r.range = k % 8;
                r.rate = 1000.0 + m * 32 + k;
                r.cal[r.range][1] = 1.0 / (1 + k);
                r.reserved_2 = static_cast<std::uint16_t>(m * 100 + k);
                r.reserved_20 = -k;
                r.reserved_2576[k] = m + k / 64.0;
                r.reserved_516 = 0x5A5A;
                // Both unit fields cover their bounds: unit runs from 0 to 31 and phys_unit from
                // 32 down to 1. 32 is still accepted, 33 is not.
                r.unit = k;
                r.phys_unit = 32 - k;
            }
        }
        // A trace number is one-based and needs its flag in strip_slots: trace 1 goes with slot 0,
        // trace 3 with slot 2. Without the flag, or with a second holder, the loader would reset
        // the trace and the image would no longer match.
        s->table[2][4].trace = 1;
        s->table[6][0].trace = 3;
        s->strip_slots[0] = 1;
        s->strip_slots[2] = 1;
        s->table[1][1].scope_slot = 4;
        return s;
    }

    // Returns an empty vector when the file cannot be opened, so callers check the size or compare
    // against known contents.
    static std::vector<char> ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST_F(SettingsFileTest, SaveAndReloadReproduceTheImageByteForByte) {
    auto saved = SampleState();
    const std::string path = (dir_ / "Ostrel-FX1234.ini").string();
    ASSERT_EQ(SaveSettingsFile(path, *saved), "");

    std::vector<char> bytes = ReadFile(path);
    // 8 modules x 32 channels x 3008 bytes per record is 0xBC000, and the slot flags add 8. This
    // has to be an assertion because the size bounds the memcmp that follows.
    ASSERT_EQ(bytes.size(), 0xBC000u + 8);
    EXPECT_EQ(std::memcmp(bytes.data(), saved.get(), bytes.size()), 0);

    auto loaded = std::make_unique<ConfigState>();
    // Starts from zeros instead of defaults, so a field the loader fails to fill shows up in the
    // final comparison instead of matching by luck.
    std::memset(loaded.get(), 0, sizeof *loaded);
    SettingsLoad result = LoadSettingsFile(path, *loaded);
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.error, "");
    EXPECT_THAT(result.repairs, testing::IsEmpty());
    EXPECT_EQ(std::memcmp(loaded.get(), saved.get(), sizeof *saved), 0);

    // Saving again over an existing file leaves exactly one file behind.
    saved->table[0][0].rate = 5.0;
    ASSERT_EQ(SaveSettingsFile(path, *saved), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_EQ(LoadSettingsFile(path, *loaded).loaded, true);
    EXPECT_EQ(loaded->table[0][0].rate, 5.0);
}

TEST_F(SettingsFileTest, ShortImageFillsFromTheStartAndKeepsTheRest) {
    auto source = SampleState();
    auto target = std::make_unique<ConfigState>();
    FerrunClear(*target);
    // Two markers behind the end of the short image, one in the last record and one in the slot
    // flags. A slot flag that no trace refers to does not count as a repair.
    target->table[7][31].rate = 42.0;
    target->strip_slots[5] = 1;

    // One and a half records.
    const std::size_t n = 3008 + 1504;
    auto repairs = LoadSettingsImage(
        std::span(reinterpret_cast<const std::byte*>(source.get()), n), *target);
    EXPECT_THAT(repairs, testing::IsEmpty());
    EXPECT_EQ(std::memcmp(target.get(), source.get(), n), 0);
    EXPECT_EQ(target->table[0][1].rate, source->table[0][1].rate) << "rate sits at 440 < 1504";
    EXPECT_EQ(target->table[0][1].range_count, 4) << "beyond the image: unchanged";
    EXPECT_EQ(target->table[7][31].rate, 42.0);
    EXPECT_EQ(target->strip_slots[5], 1);

    // An empty file changes nothing; a missing one is not an error.
    EXPECT_THAT(LoadSettingsImage({}, *target), testing::IsEmpty());
    // A missing file is told apart from a failed load by loaded being false while error stays
    // empty.
    SettingsLoad missing = LoadSettingsFile((dir_ / "none.ini").string(), *target);
    EXPECT_FALSE(missing.loaded);
    EXPECT_EQ(missing.error, "");
}

// A file that is no settings image (another size, or random bytes that put
// most records out of their ranges) is refused, naming the file and why,
// and leaves the state as it was; a few damaged records are repaired.
TEST_F(SettingsFileTest, WhatIsNoSettingsImageIsRefusedAndChangesNothing) {
    auto source = SampleState();
    const auto* bytes = reinterpret_cast<const char*>(source.get());
    std::vector<char> random(kSettingsFileBytes);
    std::mt19937 rng(5);
    for (char& c : random) c = static_cast<char>(rng());
    std::vector<char> damaged(bytes, bytes + kSettingsFileBytes);
    for (int r = 0; r < kMostRepairedRecords; ++r) {  // as many as may be repaired
        ChannelRecord bad;
        std::memcpy(&bad, damaged.data() + r * sizeof bad, sizeof bad);
        bad.unit = 999;
        std::memcpy(damaged.data() + r * sizeof bad, &bad, sizeof bad);
    }
    std::vector<char> too_damaged = damaged;
    {
        const int r = kMostRepairedRecords;
        ChannelRecord bad;
        std::memcpy(&bad, too_damaged.data() + r * sizeof bad, sizeof bad);
        bad.range_count = -1;
        std::memcpy(too_damaged.data() + r * sizeof bad, &bad, sizeof bad);
    }
    struct Case {
        const char* name;
        std::vector<char> content;
        bool loaded;
        const char* why;  // in the error, when refused
    };
    const Case cases[] = {
        {"empty", {}, false, "it holds 0 bytes, a settings image 770056"},
        {"one and a half records", {bytes, bytes + 4512}, false, "it holds 4512 bytes"},
        {"a byte too many", [&] {
             std::vector<char> v(bytes, bytes + kSettingsFileBytes);
             v.push_back('x');
             return v;
         }(),
         false, "it holds more than 770056 bytes"},
        {"random bytes", random, false, "of its 256 channel records hold fields out of their ranges"},
        {"one record too many damaged", too_damaged, false, "33 of its 256 channel records"},
        {"damaged records, repaired", damaged, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_ / "Ostrel-X.ini").string();
        std::ofstream(path, std::ios::binary).write(c.content.data(),
                                                    static_cast<std::streamsize>(c.content.size()));
        auto target = std::make_unique<ConfigState>();
        FerrunClear(*target);
        target->table[3][3].rate = 1234.5;
        const SettingsLoad load = LoadSettingsFile(path, *target);
        EXPECT_EQ(load.loaded, c.loaded);
        EXPECT_EQ(load.refused, !c.loaded);
        if (c.loaded) {
            EXPECT_EQ(load.repairs.size(), static_cast<std::size_t>(kMostRepairedRecords));
            EXPECT_EQ(target->table[3][3].rate, source->table[3][3].rate);
        } else {
            EXPECT_NE(load.error.find(path + " is not a settings file: "), std::string::npos)
                << load.error;
            EXPECT_NE(load.error.find(c.why), std::string::npos) << load.error;
            EXPECT_EQ(target->table[3][3].rate, 1234.5) << "the state was changed";
        }
    }
}

// A refused file is set aside under a name of its own, never over an
// earlier one, with its bytes as they were.
TEST_F(SettingsFileTest, ABadFileIsSetAsideBesideItself) {
    const std::string path = (dir_ / "Ostrel-X.ini").string();
    std::string why;
    for (const char* want : {".bad", ".bad-2", ".bad-3"}) {
        std::ofstream(path) << "not settings " << want;
        EXPECT_EQ(SetAsideBadFile(path, &why), path + want) << why;
        EXPECT_FALSE(std::filesystem::exists(path));
        std::ifstream in(path + want);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, std::string("not settings ") + want);
    }
    EXPECT_EQ(SetAsideBadFile((dir_ / "none.ini").string(), &why), "");
    EXPECT_NE(why.find("none.ini"), std::string::npos) << why;
}

TEST_F(SettingsFileTest, OutOfBoundFieldsAreRepairedWithOneLinePerRecord) {
    struct Case {
        const char* what;
        std::function<void(ConfigState&, ChannelRecord&)> spoil;
        const char* fields;  // as named in the log line
        std::function<bool(const ChannelRecord&)> repaired;
    };
    const Case cases[] = {
        {"range at range_count", [](auto&, auto& r) { r.range = r.range_count; }, "range",
         [](const auto& r) { return r.range == 0; }},
        {"negative range", [](auto&, auto& r) { r.range = -1; }, "range",
         [](const auto& r) { return r.range == 0; }},
        {"range_count 17 and range 16",
         [](auto&, auto& r) {
             // Range 16 would fit a count of 17, but the count itself is reset to 4, so the range
             // falls too and the line names both fields.
             r.range_count = 17;
             r.range = 16;
         },
         "range_count, range", [](const auto& r) { return r.range_count == 4 && r.range == 0; }},
        {"range_count 0 leaves range 5 out of bounds too",
         [](auto&, auto& r) { r.range_count = 0; }, "range_count, range",
         [](const auto& r) { return r.range_count == 4 && r.range == 0; }},
        {"cal_width 0", [](auto&, auto& r) { r.cal_width = 0; }, "cal_width",
         [](const auto& r) { return r.cal_width == 2; }},
        {"phys_coef_count 17", [](auto&, auto& r) { r.phys_coef_count = 17; }, "phys_coef_count",
         [](const auto& r) { return r.phys_coef_count == 0; }},
        {"unit 33 and phys_unit -1",
         [](auto&, auto& r) {
             r.unit = 33;
             r.phys_unit = -1;
         },
         "unit, phys_unit", [](const auto& r) { return r.unit == 0 && r.phys_unit == 0; }},
        {"trace 9", [](auto&, auto& r) { r.trace = 9; }, "trace",
         [](const auto& r) { return r.trace == 0; }},
        {"trace whose slot is free", [](auto&, auto& r) { r.trace = 2; }, "trace",
         [](const auto& r) { return r.trace == 0; }},
        {"trace held twice",
         [](auto& s, auto& r) {
             // Record [0][0] comes earlier in the table and keeps trace 3, so the later record
             // loses it. The slot flag is set so that the double use is the sole reason for the
             // repair.
             s.table[0][0].trace = 3;
             s.strip_slots[2] = 1;
             r.trace = 3;
         },
         "trace", [](const auto& r) { return r.trace == 0; }},
        {"scope_slot 5", [](auto&, auto& r) { r.scope_slot = 5; }, "scope_slot",
         [](const auto& r) { return r.scope_slot == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_unique<ConfigState>();
        FerrunClear(*s);
        ChannelRecord& victim = s->table[3][9];
        victim.rate = 123.0;
        // Range 5 is valid under 6 but not under the default of 4, so a repair of range_count has
        // to pull the range along with it.
        victim.range_count = 6;
        victim.range = 5;
        c.spoil(*s, victim);
        ChannelRecord before = victim;

        auto lines = RepairChannelTable(*s);
        // Two bad fields in one record still give one line, and untouched records give none.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("Settings: module 3 channel 9: reset to default: ") +
                                c.fields);
        EXPECT_TRUE(c.repaired(victim));
        EXPECT_EQ(victim.rate, before.rate) << "valid fields are never touched";
        EXPECT_EQ(s->table[0][0].range_count, 4);
    }
}

TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileAndSaysWhy) {
    auto old_state = SampleState();
    const std::string path = (dir_ / "Ostrel.ini").string();
    ASSERT_EQ(SaveSettingsFile(path, *old_state), "");
    const std::vector<char> old_bytes = ReadFile(path);

    // A write that runs out of space half way: the file-size limit makes
    // write() fail with EFBIG instead of raising SIGXFSZ.
    auto new_state = SampleState();
    // Makes the new image differ from the old one, so equal bytes after the failure prove that the
    // old contents survived.
    new_state->table[0][0].rate = -1.0;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Far below the 770056 bytes of an image, so the save fails part way. Lowering only the soft
    // limit allows it to be raised again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error = SaveSettingsFile(path, *new_state);
    // Restored before the checks, so that nothing written later in this process runs into the
    // small limit.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_THAT(error, HasSubstr("cannot write"));
    EXPECT_THAT(error, HasSubstr("File too large"));
    EXPECT_EQ(ReadFile(path), old_bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "the temporary file is removed";

    // A folder that does not exist.
    error = SaveSettingsFile((dir_ / "missing" / "Ostrel.ini").string(), *new_state);
    EXPECT_THAT(error, HasSubstr("cannot create a temporary file for"));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));

    // A name held by a folder cannot be replaced; the folder stays.
    fs::create_directories(dir_ / "taken.ini" / "inside");
    error = SaveSettingsFile((dir_ / "taken.ini").string(), *new_state);
    EXPECT_THAT(error, HasSubstr("cannot replace"));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.ini" / "inside"));
    // Ostrel.ini and taken.ini: neither of the last two failures left a temporary file here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A program killed outright while it saves, at many moments: the settings
// file is always the old one or the new one, whole, never a mix or a cut.
// The saving process is a real child process that saves the two states in
// turn until it is killed.
TEST_F(SettingsFileTest, KilledDuringSavesTheFileIsAlwaysOldOrNewWhole) {
    const auto a = std::make_unique<ConfigState>();
    FerrunClear(*a);
    const auto b = SampleState();
    const fs::path path = dir_ / "Ostrel-KILL.ini";
    ASSERT_EQ(SaveSettingsFile(path.string(), *a), "");
    const auto* bytes_a = reinterpret_cast<const char*>(a.get());
    const auto* bytes_b = reinterpret_cast<const char*>(b.get());
    unsigned seed = 12345;
    int saw_a = 0, saw_b = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (unsigned i = 0;; ++i) SaveSettingsFile(path.string(), i % 2 ? *a : *b);
        }
        seed = seed * 1103515245u + 12345u;
        ::usleep(1000 + (seed >> 8) % 20000);  // 1 to 21 ms into the saves
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::vector<char> got = ReadFile(path);
        ASSERT_EQ(got.size(), kSettingsFileBytes) << "round " << round;
        const bool is_a = std::memcmp(got.data(), bytes_a, kSettingsFileBytes) == 0;
        const bool is_b = std::memcmp(got.data(), bytes_b, kSettingsFileBytes) == 0;
        ASSERT_TRUE(is_a || is_b) << "round " << round << ": a mixed or damaged file";
        saw_a += is_a;
        saw_b += is_b;
    }
    // The kills fell at different moments: both states were seen.
    EXPECT_GT(saw_a, 0);
    EXPECT_GT(saw_b, 0);
}

}  // namespace
}  // namespace ostrel
