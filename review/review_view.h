// What the review window shows of a document, without any drawing: the
// stretch of time in view (zoomed and panned within the file), the two time
// cursors and what they measure, and how each lane maps its channel's
// values onto its strip of the graph. The window turns mouse and keys into
// these calls and draws what they give.
//
// The graph's y axis runs from 0 at the bottom to the number of lanes at
// the top; lane 0 is the top strip, [lanes - 1, lanes]. A lane draws its
// channel between 5 % and 95 % of its strip.
//
// No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "review/review_document.h"

namespace ostrel {

class ReviewView {
  public:
    // The whole of a file `duration` seconds long in view; no stretch
    // narrower than `min_span` (a few sample periods of the fastest
    // channel). A file of one sample or none gets a span of min_span.
    void Reset(double duration, double min_span);

    double t0() const { return t0_; }
    double t1() const { return t1_; }
    double span() const { return t1_ - t0_; }
    double duration() const { return duration_; }
    double min_span() const { return min_span_; }
    bool WholeFile() const { return t0_ <= start_ && t1_ >= end_; }

    // Zooms by `factor` (below 1 in, above 1 out) keeping the time `at`
    // where it is on the screen.
    void ZoomAround(double at, double factor);
    // Moves the view by `fraction` of its span (negative: earlier).
    void PanBy(double fraction);
    // Shows [a, b] (in either order).
    void ZoomTo(double a, double b);
    // The view keeps its span and starts at the file's start, or ends at
    // its end.
    void Home();
    void End();
    // The whole file.
    void All();

    // The time at `fraction` (0 … 1) across the view.
    double TimeAt(double fraction) const { return t0_ + fraction * span(); }

    // The two time cursors, when placed.
    std::optional<double> cursor_a, cursor_b;

  private:
    void Clamp();
    double duration_ = 0.0;
    double min_span_ = 1e-3;
    double start_ = 0.0;  // the file's stretch: [0, duration], at least min_span wide
    double end_ = 1.0;
    double t0_ = 0.0;
    double t1_ = 1.0;
};

// What the review window's keys do to the view (the window maps its keys:
// + and - zoom 2x around the middle, the arrows pan a quarter of the view,
// page up / down a whole view, Home / End, 0 the whole file).
enum class ViewStep { kZoomIn, kZoomOut, kLeft, kRight, kPageLeft, kPageRight, kHome, kEnd, kAll };
void Step(ReviewView& view, ViewStep step);

// What a lane spans: its channel's least and greatest value, with a margin.
struct LaneScale {
    double lo = -1.0;
    double hi = 1.0;
};

// The scale of a lane from an envelope's columns: their least minimum and
// greatest maximum, widened to [v - 1, v + 1] for a flat channel; nullopt
// when no column holds a sample.
std::optional<LaneScale> ScaleOf(const Envelope& e);

// Where `value` of lane `lane` (0 at the top) of `lanes` lies on the
// graph's y axis.
double LaneY(double value, int lane, int lanes, const LaneScale& scale);

// The points that draw an envelope in lane `lane` of `lanes`: per column
// that holds samples, its minimum then its maximum at the column's middle
// time (a column of one sample gives one point), so that consecutive columns
// join and every peak shows; empty columns are passed over, joining their
// neighbours.
struct LanePoints {
    std::vector<double> x, y;
};
LanePoints EnvelopeLane(const Envelope& e, double t0, double t1, int lane, int lanes,
                        const LaneScale& scale);

// Numbers as the review window shows them: values with 7 significant
// digits ("%.7g"), times in seconds with as many decimals as resolve
// `resolution` seconds (at least 3).
std::string ReviewValueText(double v);
std::string ReviewTimeText(double t, double resolution);

// The cursor readout: "A 1.250 s   B 1.750 s   Δt 0.500 s   1/Δt 2.000 Hz",
// the parts of cursors not placed left out; "Click the graph to place
// cursor A, right-click for cursor B" with neither.
std::string CursorText(const ReviewView& view, double resolution);

// The wall-clock time of the file's head, "2026-12-31 22:10:05".
std::string StartText(const RecordingHead& head);

}  // namespace ostrel
