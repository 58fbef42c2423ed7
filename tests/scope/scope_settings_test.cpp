// The scope and spectrum settings across program runs: the file beside the
// crate's settings file, what is saved, and what comes back when the same
// channels are attached again (and only then, and once per run).
#include "scope/scope_settings.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>

#include "scope/fft_view.h"
#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

using ScopeSettingsTest = ScopeTest;

std::filesystem::path TempFile() {
    return std::filesystem::temp_directory_path() /
           ("scope-settings-test-" + std::to_string(::getpid()) + ".ini");
}

TEST(ScopeSettingsName, SitsBesideTheSettingsFile) {
    EXPECT_EQ(ScopeSettingsFileName("Ostrel-FR17-4410.ini"), "Ostrel-FR17-4410-scope.ini");
    EXPECT_EQ(ScopeSettingsFileName("Ostrel.ini"), "Ostrel-scope.ini");
    EXPECT_EQ(ScopeSettingsFileName("/work/run/Ostrel-7.ini"), "/work/run/Ostrel-7-scope.ini");
}

// One run sets the scope up and saves; the next run loads and attaches the
// same channels (slot 0 first, then the trigger slot 2): everything is back.
TEST_F(ScopeSettingsTest, TheSameChannelsGetTheirSettingsBackInTheNextRun) {
    const std::filesystem::path path = TempFile();
    Attach(0, 10000, 1, 3);
    Attach(2, 10000, 2, 5);
    TimeBase(2e-3);
    ASSERT_TRUE(OscSetTriggerChannel(2));
    OscSetTriggerEdge(0);
    OscSetTriggerLevel(0.25);
    OscSetTriggerMode(kOscTriggerNormal);
    OscSetPosition(3.5);
    ASSERT_TRUE(OscSetScale(0, 0.2));
    OscSetOffset(0, -1.5);
    ASSERT_TRUE(OscSetScale(2, 5));
    OscSetOffset(2, 2);
    TheSpectrum().requested_points = 4096;
    ASSERT_EQ(SaveScopeSettings(path.string()), "");

    // The next run.
    ResetScopeState();
    TheScope().view = &view_;
    ASSERT_TRUE(LoadScopeSettings(path.string()));
    std::filesystem::remove(path);
    EXPECT_EQ(TheSpectrum().requested_points, 4096);
    Attach(0, 10000, 1, 3);
    EXPECT_EQ(view_.time_base_control, 2e-3);  // not the 5 ms of the rate
    EXPECT_DOUBLE_EQ(TheScope().span_setting, 40 * 2e-3);
    EXPECT_EQ(TheScope().osc_settings[0].volts_per_div, 0.2);
    EXPECT_EQ(TheScope().osc_settings[0].display_offset, -1.5);
    EXPECT_EQ(view_.slots[0].scale, 0.2);
    EXPECT_EQ(TheScope().trigger_edge, 0);
    EXPECT_EQ(TheScope().trigger_level, 0.25);
    EXPECT_EQ(view_.level_control, 0.25);
    EXPECT_EQ(TheScope().trigger_mode, kOscTriggerNormal);
    EXPECT_EQ(view_.mode_control, kOscTriggerNormal);
    EXPECT_EQ(TheScope().user_position, -3.5);
    EXPECT_EQ(view_.position_control, 3.5);
    EXPECT_EQ(TheScope().trigger_channel, -1);  // its channel is not back yet
    Attach(2, 10000, 2, 5);
    EXPECT_EQ(TheScope().trigger_channel, 2);
    EXPECT_EQ(view_.trigger_control, 2);
    EXPECT_EQ(TheScope().osc_settings[2].volts_per_div, 5);
    EXPECT_EQ(TheScope().osc_settings[2].display_offset, 2);

    // Once per run: a later detach and attach keeps what the user set.
    ASSERT_TRUE(OscSetScale(0, 0.05));
    Detach(0);
    Attach(0, 10000, 1, 3);
    EXPECT_EQ(TheScope().osc_settings[0].volts_per_div, 0.05);
}

// Other channels on the slots: nothing comes back but the frame length.
TEST_F(ScopeSettingsTest, OtherChannelsStartAfresh) {
    ScopeSavedSettings s;
    s.time_base = 0.1;
    s.trigger_channel = 0;
    s.fft_points = 256;
    s.traces[0] = {true, 1, 3, 0.2, -1.5};
    const std::filesystem::path path = TempFile();
    {
        std::ofstream out(path);
        out << FormatScopeSettings(s);
    }
    ASSERT_TRUE(LoadScopeSettings(path.string()));
    std::filesystem::remove(path);
    EXPECT_EQ(TheSpectrum().requested_points, 256);
    Attach(0, 10000, 1, 4);
    EXPECT_EQ(view_.time_base_control, 5e-3);  // the rate's
    EXPECT_EQ(TheScope().osc_settings[0].volts_per_div, 1);
    EXPECT_EQ(TheScope().trigger_channel, -1);
    EXPECT_FALSE(LoadScopeSettings(path.string()));  // gone: nothing kept
}

// A value that makes no sense for its key keeps the default; a text with no
// key is no settings file.
// A save that cannot be written whole (the file-size limit stands in for a
// full disk) leaves the old file as it was and no temporary file; a file
// that cannot be read, or is empty, is said in the log, not taken silently.
TEST_F(ScopeSettingsTest, AFailedSaveKeepsTheOldFileAndABadFileIsLogged) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("scope-settings-full-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "Ostrel-scope.ini";
    Attach(0, 10000, 1, 3);
    TimeBase(2e-3);
    ASSERT_EQ(SaveScopeSettings(path.string()), "");
    const auto old_size = fs::file_size(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    TimeBase(5e-3);
    const std::string error = SaveScopeSettings(path.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(path), old_size);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left
    ResetScopeState();
    TheScope().view = &view_;
    EXPECT_TRUE(LoadScopeSettings(path.string()));
    EXPECT_EQ(TheScope().saved.time_base, 2e-3);

    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        const char* logged;  // nullptr: nothing
    } cases[] = {
        {"missing", [](const fs::path&) {}, nullptr},
        {"empty", [](const fs::path& p) { std::ofstream(p.string()); }, "is empty"},
        {"foreign", [](const fs::path& p) { std::ofstream(p.string()) << "hello\n"; },
         "holds no scope setting"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        c.make(path);
        LoggedLines().clear();
        EXPECT_FALSE(LoadScopeSettings(path.string()));
        if (c.logged == nullptr) {
            EXPECT_TRUE(LoggedLines().empty());
        } else {
            ASSERT_EQ(LoggedLines().size(), 1u);
            EXPECT_NE(LoggedLines()[0].find(c.logged), std::string::npos) << LoggedLines()[0];
            EXPECT_NE(LoggedLines()[0].find(path.string()), std::string::npos);
        }
    }
    fs::remove_all(dir);
}

TEST(ScopeSettingsParse, TakesOnlyValuesThatMakeSense) {
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"time_base = 0.005", true},   {"time_base = 0.003", false},
        {"trigger_slot = 3", true},    {"trigger_slot = 4", false},
        {"trigger_edge = falling", true}, {"trigger_edge = 0", false},
        {"trigger_mode = normal", true}, {"trigger_mode = manual", false},
        {"position = -10", true},      {"position = 11", false},
        {"fft_points = 2048", true},   {"fft_points = 1000", false},
        {"trigger_level = -2.5", true}, {"trigger_level = nan", false},
        {"slot1 = 7 31 0.5 -2", true}, {"slot1 = 1 2 -1 0", false},
        {"slot1 = 8 2 1 0", false},    {"slot4 = 1 2 1 0", false},
        {"slot1 = 1 2 1", false},
    };
    const ScopeSavedSettings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScopeSavedSettings s;
        EXPECT_EQ(ParseScopeSettings(std::string("# a comment\n") + c.line + "\n", &s), c.taken);
        const std::string again = FormatScopeSettings(s);
        EXPECT_EQ(again != FormatScopeSettings(defaults), c.taken);
    }
    ScopeSavedSettings s;
    EXPECT_FALSE(ParseScopeSettings("[General]\nchannels=4\n", &s));
}

}  // namespace
}  // namespace ostrel::scope_test
