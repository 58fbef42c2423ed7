// The spectrum's settings in the scope's settings file: window, unit, peak
// hold and span are written, read back as written, applied at the load and
// shown on the controls; a file written before they existed still reads
// (the spectrum at its defaults); a value that makes no sense is not taken.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scope/fft_view.h"
#include "scope/scope_settings.h"
#include "tests/scope/scope_fixture.h"

namespace ostrel::scope_test {
namespace {

// Drives the spectrum settings through both the global state and the plain text functions. The
// fixture hangs a view that only remembers what it was shown on TheSpectrum() and gives the tests
// a scratch file; one test writes that file with SaveScopeSettings, another by hand, and both load
// it into the global state. The two remaining tests call FormatScopeSettings and
// ParseScopeSettings on local structs, so they need neither the fixture nor a file. The checks
// compare settings through Same, field by field.
class NotingSpectrumView final : public SpectrumView {
  public:
    void ShowSlotLabel(int, std::string_view, std::int32_t) override {}
    void ShowHideToggle(int, bool, bool) override {}
    void ShowRms(int, std::string_view) override {}
    void ShowPeak(int, std::string_view) override {}
    int PlotCurve(std::span<const double>, std::span<const double>, std::int32_t) override {
        return 1;
    }
    void DeletePlot(int) override {}
    void SetAxes(double, double, double, double) override {}
    int PlotWidth() override { return 0; }
    // Both outputs are written, so a caller never reads an uninitialised cursor position.
    void ReadCursor(double* x, double* y) override { *x = *y = 0; }
    void SetCursor(double, double) override {}
    void ShowReadout(std::string_view) override {}
    void SetPointsControl(int p) override { points = p; }
    void ShowSettings(const SpectrumSettings& s) override {
        shown = s;
        ++shows;
    }
    void ShowPanel() override {}
    void HidePanel() override {}
    void SetFftButtonDimmed(bool) override {}
    SpectrumSettings shown;
    int shows = 0;
    int points = 0;
};

// The span ends are compared exactly, with no tolerance, so a round trip through the file must
// give back the very same double, 1100.5 for example.
bool Same(const SpectrumSettings& a, const SpectrumSettings& b) {
    return a.window == b.window && a.unit == b.unit && a.peak_hold == b.peak_hold &&
           a.span_start == b.span_start && a.span_stop == b.span_stop;
}

class SpectrumSettingsTest : public ScopeTest {
  protected:
    void SetUp() override {
        ScopeTest::SetUp();
        TheSpectrum().view = &fft_view_;
        // The process id keeps test programs running at the same time apart; tests within one
        // process share the path, which is why TearDown removes the file.
        path_ = std::filesystem::temp_directory_path() /
                ("spectrum-settings-" + std::to_string(::getpid()) + "-scope.ini");
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        ScopeTest::TearDown();
    }
    NotingSpectrumView fft_view_;
    std::filesystem::path path_;
};

TEST_F(SpectrumSettingsTest, SavedAndLoadedWithTheScopesSettings) {
    struct Case {
        SpectrumSettings s;
    } cases[] = {
        {{FftWindow::kFlatTop, FftUnit::kDbv, true, 900, 1100.5}},
        {{FftWindow::kRectangular, FftUnit::kVrms, false, 0, 0}},
        {{FftWindow::kHann, FftUnit::kDbfs, true, 0.25, 20000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FftWindowName(c.s.window));
        TheSpectrum().settings = c.s;
        TheSpectrum().requested_points = 8192;
        ASSERT_EQ(SaveScopeSettings(path_.string()), "");
        // The next run.
        ResetScopeState();
        // Set again after the reset so that the load has this view to show the settings on.
        TheSpectrum().view = &fft_view_;
        ASSERT_TRUE(LoadScopeSettings(path_.string()));
        EXPECT_TRUE(Same(TheSpectrum().settings, c.s));
        // The view outlives the loop's passes and still holds the previous case's settings, so
        // from the second case on a load that showed nothing would fail here.
        EXPECT_TRUE(Same(fft_view_.shown, c.s));
        EXPECT_EQ(TheSpectrum().requested_points, 8192);
    }
}

// The lines as a reader of the file sees them.
TEST(SpectrumSettingsFormat, KeysAndValues) {
    const SpectrumSettings s{FftWindow::kFlatTop, FftUnit::kVrms, true, 10, 2500};
    const std::string text = FormatScopeSettings(ScopeSavedSettings{}, s);
    // The newline in each expected text pins the end of the value: a span written as 10 2500.0
    // would not match.
    for (const char* line : {"fft_window = flat-top\n", "fft_unit = Vrms\n",
                             "fft_peak_hold = on\n", "fft_span = 10 2500\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// A file from before the spectrum's settings: the scope's keys as written
// then; it reads, and the spectrum keeps its defaults.
TEST_F(SpectrumSettingsTest, AnOlderFileReadsWithTheSpectrumAtItsDefaults) {
    {
        // The inner block closes the stream, and so flushes the file, before the load reads it.
        std::ofstream out(path_);
        out << "# Ostrel scope and spectrum settings\n"
               "time_base = 0.002\ntrigger_slot = 0\ntrigger_edge = rising\n"
               "trigger_level = 0.5\ntrigger_mode = auto\nposition = 0\nfft_points = 2048\n"
               "slot0 = 0 15 0.5 0\n";
    }
    // Set before the load, so keys absent from the file must put the defaults back rather than
    // leave the current values standing.
    TheSpectrum().settings = {FftWindow::kHann, FftUnit::kDbv, true, 5, 50};
    ASSERT_TRUE(LoadScopeSettings(path_.string()));
    EXPECT_TRUE(Same(TheSpectrum().settings, SpectrumSettings{}));
    EXPECT_EQ(TheSpectrum().requested_points, 2048);
    EXPECT_EQ(TheScope().saved.time_base, 0.002);
    EXPECT_TRUE(TheScope().saved.traces[0].held);
}

TEST(SpectrumSettingsParse, TakesOnlyValuesThatMakeSense) {
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"fft_window = hann", true},        {"fft_window = Hann", false},
        {"fft_window = 2", false},          {"fft_unit = dBV", true},
        {"fft_unit = dbv", false},          {"fft_peak_hold = on", true},
        {"fft_peak_hold = 1", false},       {"fft_span = 100 200", true},
        {"fft_span = 0 0", true},           {"fft_span = 200 100", false},
        {"fft_span = -5 100", false},       {"fft_span = 100", false},
        {"fft_span = 1 2 3", false},        {"fft_span = nan 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScopeSavedSettings s;
        // The window, unit and peak hold start at their defaults, so the taken lines must name
        // other values: were Hann made the default window, the first case would change nothing and
        // fail.
        SpectrumSettings sp;
        sp.span_start = 7;  // differs from every value taken
        sp.span_stop = 8;
        const SpectrumSettings before = sp;
        EXPECT_EQ(ParseScopeSettings(std::string(c.line) + "\n", &s, &sp), c.taken);
        // A refused line must also leave the settings untouched: after "200 100" the span is still
        // 7 to 8, with no half of the pair stored.
        EXPECT_EQ(!Same(sp, before), c.taken);
    }
}

}  // namespace
}  // namespace ostrel::scope_test
