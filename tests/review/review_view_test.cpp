// The review window's view without a window: zoom and pan stay within the
// file and keep the time under the mouse in place, the keys' steps, the
// lanes' mapping of values onto the graph, the envelope's points, and the
// texts of the cursor readout.
#include "review/review_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ReviewView, ZoomKeepsTheTimeUnderTheMouseAndStaysInTheFile) {
    ReviewView v;
    v.Reset(100.0, 0.01);
    EXPECT_TRUE(v.WholeFile());
    EXPECT_DOUBLE_EQ(v.t0(), 0.0);
    EXPECT_DOUBLE_EQ(v.t1(), 100.0);

    // The time at 30 % across stays at 30 % across.
    v.ZoomAround(30.0, 0.5);
    EXPECT_DOUBLE_EQ(v.span(), 50.0);
    EXPECT_NEAR((30.0 - v.t0()) / v.span(), 0.3, 1e-12);
    EXPECT_FALSE(v.WholeFile());

    // Down to the least span, never below it.
    for (int i = 0; i < 40; ++i) v.ZoomAround(30.0, 0.5);
    EXPECT_NEAR(v.span(), 0.01, 1e-12);
    EXPECT_LE(v.t0(), 30.0);
    EXPECT_GE(v.t1(), 30.0);

    // Out again: never past the file; near an end the view keeps to it.
    v.ZoomAround(99.0, 1e6);
    EXPECT_DOUBLE_EQ(v.t0(), 0.0);
    EXPECT_DOUBLE_EQ(v.t1(), 100.0);
    v.ZoomTo(95.0, 99.0);
    v.ZoomAround(97.0, 3.0);  // 12 s around 97 would pass the end
    EXPECT_DOUBLE_EQ(v.t1(), 100.0);
    EXPECT_DOUBLE_EQ(v.span(), 12.0);

    // Bad factors change nothing.
    const double t0 = v.t0(), t1 = v.t1();
    for (double f : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()})
        v.ZoomAround(50.0, f);
    EXPECT_DOUBLE_EQ(v.t0(), t0);
    EXPECT_DOUBLE_EQ(v.t1(), t1);
}

TEST(ReviewView, PanAndTheKeysSteps) {
    ReviewView v;
    v.Reset(100.0, 0.01);
    v.ZoomTo(40.0, 50.0);
    const struct {
        ViewStep step;
        double t0, t1;
    } steps[] = {
        {ViewStep::kRight, 42.5, 52.5},     {ViewStep::kLeft, 40.0, 50.0},
        {ViewStep::kPageRight, 50.0, 60.0}, {ViewStep::kPageLeft, 40.0, 50.0},
        {ViewStep::kZoomIn, 42.5, 47.5},    {ViewStep::kZoomOut, 40.0, 50.0},
        {ViewStep::kEnd, 90.0, 100.0},      {ViewStep::kPageRight, 90.0, 100.0},
        {ViewStep::kHome, 0.0, 10.0},       {ViewStep::kLeft, 0.0, 10.0},
        {ViewStep::kAll, 0.0, 100.0},
    };
    for (const auto& s : steps) {
        Step(v, s.step);
        SCOPED_TRACE(static_cast<int>(s.step));
        EXPECT_NEAR(v.t0(), s.t0, 1e-9);
        EXPECT_NEAR(v.t1(), s.t1, 1e-9);
    }
    // A stretch chosen backwards, and one narrower than the least span.
    v.ZoomTo(20.0, 10.0);
    EXPECT_DOUBLE_EQ(v.t0(), 10.0);
    EXPECT_DOUBLE_EQ(v.t1(), 20.0);
    v.ZoomTo(30.0, 30.0);
    EXPECT_NEAR(v.t0(), 29.995, 1e-12);
    EXPECT_NEAR(v.span(), 0.01, 1e-12);
}

TEST(ReviewView, AFileOfNoLengthGetsTheLeastSpan) {
    ReviewView v;
    v.Reset(0.0, 0.5);
    EXPECT_DOUBLE_EQ(v.t0(), 0.0);
    EXPECT_DOUBLE_EQ(v.t1(), 0.5);
    v.ZoomAround(0.2, 0.1);
    EXPECT_DOUBLE_EQ(v.span(), 0.5);
    v.PanBy(3.0);
    EXPECT_DOUBLE_EQ(v.t0(), 0.0);
}

TEST(ReviewLanes, ValuesMapIntoTheirStripOfTheGraph) {
    const LaneScale s{-5.0, 5.0};
    // Three lanes: lane 0 is the top strip [2, 3], lane 2 the bottom [0, 1].
    EXPECT_DOUBLE_EQ(LaneY(-5.0, 0, 3, s), 2.05);
    EXPECT_DOUBLE_EQ(LaneY(5.0, 0, 3, s), 2.95);
    EXPECT_DOUBLE_EQ(LaneY(0.0, 2, 3, s), 0.5);
    EXPECT_DOUBLE_EQ(LaneY(5.0, 1, 3, s), 1.95);

    Envelope e;
    e.min = {kNaN, -2.0, 1.0, kNaN};
    e.max = {kNaN, 3.0, 1.0, kNaN};
    e.count = {0, 10, 1, 0};
    const auto scale = ScaleOf(e);
    ASSERT_TRUE(scale);
    EXPECT_DOUBLE_EQ(scale->lo, -2.0);
    EXPECT_DOUBLE_EQ(scale->hi, 3.0);
    Envelope flat = e;
    flat.max[1] = flat.min[1] = 1.0;
    EXPECT_DOUBLE_EQ(ScaleOf(flat)->lo, 0.0);
    EXPECT_DOUBLE_EQ(ScaleOf(flat)->hi, 2.0);
    Envelope empty;
    empty.min = empty.max = {kNaN};
    empty.count = {0};
    EXPECT_FALSE(ScaleOf(empty));

    // Columns over [0, 4): middles 0.5 … 3.5; the empty ones are passed
    // over; a column of one sample gives one point, one of many its min
    // then its max.
    const LanePoints pts = EnvelopeLane(e, 0.0, 4.0, 0, 1, *scale);
    ASSERT_EQ(pts.x.size(), 3u);
    EXPECT_EQ(pts.x, (std::vector<double>{1.5, 1.5, 2.5}));
    EXPECT_DOUBLE_EQ(pts.y[0], LaneY(-2.0, 0, 1, *scale));
    EXPECT_DOUBLE_EQ(pts.y[1], LaneY(3.0, 0, 1, *scale));
    EXPECT_DOUBLE_EQ(pts.y[2], LaneY(1.0, 0, 1, *scale));
}

TEST(ReviewTexts, CursorReadoutAndNumbers) {
    ReviewView v;
    v.Reset(10.0, 1e-3);
    EXPECT_EQ(CursorText(v, 1e-3), "Click the graph to place cursor A, right-click for cursor B");
    v.cursor_a = 1.25;
    EXPECT_EQ(CursorText(v, 1e-3), "A 1.250 s");
    v.cursor_b = 1.75;
    EXPECT_EQ(CursorText(v, 1e-3), "A 1.250 s   B 1.750 s   \u0394t 0.500 s   1/\u0394t 2 Hz");
    v.cursor_b = 1.25;  // no 1/Δt of nothing
    EXPECT_EQ(CursorText(v, 1e-3), "A 1.250 s   B 1.250 s   \u0394t 0.000 s");

    EXPECT_EQ(ReviewTimeText(2.5, 1e-5), "2.50000 s");
    EXPECT_EQ(ReviewTimeText(2.5, 0.1), "2.500 s");
    EXPECT_EQ(ReviewValueText(3.5355339), "3.535534");
    EXPECT_EQ(ReviewValueText(kNaN), "-");
    RecordingHead head{};
    head.header = {12, 31, 2026, 22, 10, 5};
    EXPECT_EQ(StartText(head), "2026-12-31 22:10:05");
}

}  // namespace
}  // namespace ostrel
