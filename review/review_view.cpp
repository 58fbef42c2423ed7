/*
 * Keeps the stretch of time in view inside the file, and turns channel values into graph
 * coordinates and text. Reset sets the limits; zooming, panning, Home and End work out a
 * wished-for stretch and leave it to Clamp to settle. For drawing, ScaleOf takes a lane's scale
 * from an envelope, and EnvelopeLane passes the columns' extremes through LaneY with it. The
 * cursors are plain public state that Reset clears and CursorText reads.
 */
#include "review/review_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ostrel {

void ReviewView::Reset(double duration, double min_span) {
    duration_ = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    min_span_ = std::isfinite(min_span) && min_span > 0 ? min_span : 1e-3;
    start_ = 0.0;
    // At least min_span_ wide, so that Clamp's lower limit for the span never exceeds its upper
    // one, which std::clamp requires.
    end_ = std::max(duration_, min_span_);
    t0_ = start_;
    t1_ = end_;
    cursor_a.reset();
    cursor_b.reset();
}

// Settles the span first, then the start, so that a view pushed past an edge slides back instead
// of shrinking: in a file of [0, 10], [8, 12] becomes [6, 10]. A NaN passes through std::clamp
// unchanged, hence the separate tests for finite values.
void ReviewView::Clamp() {
    double s = std::clamp(t1_ - t0_, min_span_, end_ - start_);
    if (!std::isfinite(s)) s = end_ - start_;
    double a = t0_;
    if (!std::isfinite(a)) a = start_;
    a = std::clamp(a, start_, end_ - s);
    t0_ = a;
    t1_ = a + s;
}

void ReviewView::ZoomAround(double at, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    if (!std::isfinite(at)) at = 0.5 * (t0_ + t1_);
    // The span is limited before the start is worked out from it; otherwise Clamp would cut it
    // afterwards and `at` would shift on the screen. Example: view [0, 4], at 1, factor 0.5 gives
    // f = 0.25 and s = 2, so the view becomes [0.5, 2.5] with 1 still a quarter across.
    const double s = std::clamp(span() * factor, min_span_, end_ - start_);
    const double f = span() > 0 ? (at - t0_) / span() : 0.5;
    t0_ = at - f * s;
    t1_ = t0_ + s;
    Clamp();
}

void ReviewView::PanBy(double fraction) {
    const double s = span();
    t0_ += fraction * s;
    t1_ = t0_ + s;
    Clamp();
}

void ReviewView::ZoomTo(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    if (a > b) std::swap(a, b);
    const double mid = 0.5 * (a + b);
    // A stretch narrower than the minimum is widened evenly about its middle.
    const double s = std::max(b - a, min_span_);
    t0_ = mid - 0.5 * s;
    t1_ = mid + 0.5 * s;
    Clamp();
}

void ReviewView::Home() {
    const double s = span();
    t0_ = start_;
    t1_ = start_ + s;
    Clamp();
}

void ReviewView::End() {
    const double s = span();
    t1_ = end_;
    t0_ = end_ - s;
    Clamp();
}

void ReviewView::All() {
    t0_ = start_;
    t1_ = end_;
}

void Step(ReviewView& view, ViewStep step) {
    const double mid = 0.5 * (view.t0() + view.t1());
    switch (step) {
        case ViewStep::kZoomIn: view.ZoomAround(mid, 0.5); break;
        case ViewStep::kZoomOut: view.ZoomAround(mid, 2.0); break;
        case ViewStep::kLeft: view.PanBy(-0.25); break;
        case ViewStep::kRight: view.PanBy(0.25); break;
        case ViewStep::kPageLeft: view.PanBy(-1.0); break;
        case ViewStep::kPageRight: view.PanBy(1.0); break;
        case ViewStep::kHome: view.Home(); break;
        case ViewStep::kEnd: view.End(); break;
        case ViewStep::kAll: view.All(); break;
    }
}

std::optional<LaneScale> ScaleOf(const Envelope& e) {
    // Starting from inverted infinities, lo stays above hi when no column holds a sample, and the
    // test after the loop then gives nullopt.
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i < e.count.size(); ++i) {
        if (e.count[i] == 0) continue;
        lo = std::min(lo, e.min[i]);
        hi = std::max(hi, e.max[i]);
    }
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    if (lo == hi) return LaneScale{lo - 1.0, hi + 1.0};
    return LaneScale{lo, hi};
}

// With 3 lanes, lane 0 has its bottom at 2, so scale.lo lies at 2.05 and scale.hi at 2.95. A value
// outside the scale is not clamped and falls outside that band.
double LaneY(double value, int lane, int lanes, const LaneScale& scale) {
    const double bottom = static_cast<double>(lanes - 1 - lane);
    const double range = scale.hi - scale.lo;
    const double f = range > 0 ? (value - scale.lo) / range : 0.5;
    return bottom + 0.05 + 0.9 * f;
}

LanePoints EnvelopeLane(const Envelope& e, double t0, double t1, int lane, int lanes,
                        const LaneScale& scale) {
    LanePoints out;
    const std::size_t n = e.count.size();
    if (n == 0) return out;
    out.x.reserve(2 * n);
    out.y.reserve(2 * n);
    const double w = (t1 - t0) / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (e.count[i] == 0) continue;
        const double x = t0 + (static_cast<double>(i) + 0.5) * w;
        out.x.push_back(x);
        out.y.push_back(LaneY(e.min[i], lane, lanes, scale));
        // Equal extremes would give the same point twice, so a flat column adds only one.
        if (e.count[i] > 1 && e.max[i] != e.min[i]) {
            out.x.push_back(x);
            out.y.push_back(LaneY(e.max[i], lane, lanes, scale));
        }
    }
    return out;
}

std::string ReviewValueText(double v) {
    if (std::isnan(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

std::string ReviewTimeText(double t, double resolution) {
    int digits = 3;
    // The negative power of ten, rounded up, gives the decimals: 0.00002 s gives 4.7, so 5; 0.02 s
    // gives 2, raised to 3. A zero or non-finite resolution keeps 3.
    if (resolution > 0 && std::isfinite(resolution))
        digits = std::clamp(static_cast<int>(std::ceil(-std::log10(resolution))), 3, 9);
    char text[48];
    std::snprintf(text, sizeof text, "%.*f s", digits, t);
    return text;
}

std::string CursorText(const ReviewView& view, double resolution) {
    if (!view.cursor_a && !view.cursor_b)
        return "Click the graph to place cursor A, right-click for cursor B";
    std::string s;
    if (view.cursor_a) s += "A " + ReviewTimeText(*view.cursor_a, resolution);
    if (view.cursor_b) s += (s.empty() ? "" : "   ") + ("B " + ReviewTimeText(*view.cursor_b, resolution));
    if (view.cursor_a && view.cursor_b) {
        const double dt = std::abs(*view.cursor_b - *view.cursor_a);
        s += "   \xCE\x94t " + ReviewTimeText(dt, resolution);
        // Two cursors at the same time have no frequency between them, so that part is left out
        // rather than dividing by zero.
        if (dt > 0) {
            char f[48];
            std::snprintf(f, sizeof f, "   1/\xCE\x94t %.7g Hz", 1.0 / dt);
            s += f;
        }
    }
    return s;
}

std::string StartText(const RecordingHead& head) {
    const RecordingHeader& h = head.header;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", h.year, h.month, h.day,
                  h.hour, h.minute, h.second);
    return text;
}

}  // namespace ostrel
