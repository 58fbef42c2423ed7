// Graphs, strip charts and timer controls.
#include <cmath>

#include "platform/uirt/internal.h"

namespace uirt {

using namespace internal;

namespace {

// Cursors are numbered from 1 in the public calls and from 0 in Graph, so callers test here first
// and then pass cursor - 1. The graph must not be null.
bool ValidCursor(Graph* g, int cursor) {
    return cursor >= 1 && cursor <= g->CursorCount();
}
// The same rule for traces: 1 to TraceCount() outside, one less inside StripChart.
bool ValidTrace(StripChart* s, int trace) {
    return trace >= 1 && trace <= s->TraceCount();
}

}  // namespace

Status SetAxisRange(int panel, int control, Axis axis, double min, double max) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    // Written as !(min < max) so that a NaN on either side is refused too. Equal limits are
    // refused as an empty range. This comes before the kind test, so a bad range gives
    // kBadArgument on any control found.
    if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return Status::kBadArgument;
    if (auto* g = dynamic_cast<Graph*>(c->widget.data())) {
        g->SetAxisRange(axis, min, max);
        return Status::kOk;
    }
    if (auto* s = dynamic_cast<StripChart*>(c->widget.data())) {
        // The x range of a strip chart is not settable as such; it follows from points per screen
        // and x gain, as AxisRange computes it.
        if (axis != Axis::kY) return Status::kWrongKind;
        s->SetYRange(min, max);
        return Status::kOk;
    }
    return Status::kWrongKind;
}

Range AxisRange(int panel, int control, Axis axis) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return {};
    if (auto* g = dynamic_cast<Graph*>(c->widget.data())) return g->AxisRangeOf(axis);
    if (auto* s = dynamic_cast<StripChart*>(c->widget.data())) {
        // The x axis of a strip chart starts at 0 and ends at points times gain: 200 points with a
        // gain of 0.5 give 0 to 100.
        return axis == Axis::kY ? s->YRange() : Range{0, s->PointsPerScreen() * s->XGain()};
    }
    return {};
}

int Divisions(int panel, int control, Axis axis) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return 0;
    // Reading works for any AxesWidget, while SetDivisions accepts only a Graph. Every axis other
    // than kX is answered with the y divisions.
    if (auto* a = dynamic_cast<AxesWidget*>(c->widget.data())) {
        return axis == Axis::kX ? a->XDivisions() : a->YDivisions();
    }
    return 0;
}

Status SetDivisions(int panel, int control, Axis axis, int divisions) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return st;
    if (divisions < 1) return Status::kBadArgument;
    g->SetDivisions(axis, divisions);
    return Status::kOk;
}

// The result shares one int between two meanings: what Graph::Plot returns, or a Status cast to
// int when the control or the arguments are wrong. Callers have to tell them apart before using it
// as a plot number.
int PlotXY(int panel, int control, std::span<const double> x, std::span<const double> y,
           int colour) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return static_cast<int>(st);
    // Checked before the copy, because the loop indexes y with the length of x. Two empty spans
    // pass and hand an empty plot to the graph.
    if (x.size() != y.size()) return static_cast<int>(Status::kBadArgument);
    std::vector<PointF> points(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) points[i] = {x[i], y[i]};
    return g->Plot(std::move(points), colour);
}

int PlotY(int panel, int control, std::span<const double> y, int colour) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return static_cast<int>(st);
    std::vector<PointF> points(y.size());
    // The index serves as x, counted from 0: the values 5 and 7 become the points (0, 5) and (1,
    // 7).
    for (std::size_t i = 0; i < y.size(); ++i) points[i] = {static_cast<double>(i), y[i]};
    return g->Plot(std::move(points), colour);
}

Status DeletePlot(int panel, int control, int plot) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return st;
    // The graph reports an unknown plot by returning false, which becomes kBadArgument here.
    return g->DeletePlot(plot) ? Status::kOk : Status::kBadArgument;
}

Status DeleteAllPlots(int panel, int control) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return st;
    g->DeleteAll();
    return Status::kOk;
}

int PlotCount(int panel, int control) {
    Graph* g = AsCustom<Graph>(panel, control, nullptr);
    return g ? g->PlotCount() : 0;
}

std::vector<PointF> PlotPoints(int panel, int control, int plot) {
    Graph* g = AsCustom<Graph>(panel, control, nullptr);
    // Null stands for both a missing graph and an unknown plot, and each ends as an empty vector.
    // The caller gets a copy, so later changes to the graph do not reach it.
    const std::vector<PointF>* pts = g ? g->Points(plot) : nullptr;
    return pts ? *pts : std::vector<PointF>{};
}

int PlotColor(int panel, int control, int plot) {
    Graph* g = AsCustom<Graph>(panel, control, nullptr);
    return g ? g->PlotColour(plot) : -1;
}

Status SetCursorStyle(int panel, int control, int cursor, CursorStyle style) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return st;
    if (!ValidCursor(g, cursor)) return Status::kBadArgument;
    g->SetCursorStyle(cursor - 1, style);
    return Status::kOk;
}

CursorStyle GetCursorStyle(int panel, int control, int cursor) {
    Graph* g = AsCustom<Graph>(panel, control, nullptr);
    // The fallback is a real style, so the result alone does not tell a missing cursor from a
    // crosshair one.
    if (g == nullptr || !ValidCursor(g, cursor)) return CursorStyle::kCrosshair;
    return g->CursorStyleOf(cursor - 1);
}

Status SetCursorColor(int panel, int control, int cursor, int colour) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return st;
    if (!ValidCursor(g, cursor)) return Status::kBadArgument;
    g->SetCursorColour(cursor - 1, colour);
    return Status::kOk;
}

int CursorColor(int panel, int control, int cursor) {
    Graph* g = AsCustom<Graph>(panel, control, nullptr);
    // The null test must stay first, since ValidCursor dereferences the graph. The same order is
    // used in the other getters.
    return g && ValidCursor(g, cursor) ? g->CursorColour(cursor - 1) : -1;
}

Status SetCursorPosition(int panel, int control, int cursor, PointF position) {
    Status st;
    Graph* g = AsCustom<Graph>(panel, control, &st);
    if (g == nullptr) return st;
    if (!ValidCursor(g, cursor)) return Status::kBadArgument;
    g->SetCursorPosition(cursor - 1, position);
    return Status::kOk;
}

PointF CursorPosition(int panel, int control, int cursor) {
    Graph* g = AsCustom<Graph>(panel, control, nullptr);
    // A missing graph or cursor gives the default point, which can also be a genuine position.
    return g && ValidCursor(g, cursor) ? g->CursorPosition(cursor - 1) : PointF{};
}

Rect PlotArea(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    QWidget* top = PanelWidget(panel);
    if (c == nullptr || top == nullptr) return {};
    auto* a = dynamic_cast<AxesWidget*>(c->widget.data());
    if (a == nullptr) return {};
    const QRect r = a->PlotRect();
    // The plot rectangle is in the chart widget's own coordinates and is moved to those of the
    // panel, as CtrlGeometry does for whole controls. Mapping only shifts the corner, so width and
    // height are taken over unchanged.
    const QPoint tl = a->mapTo(top, r.topLeft());
    return {tl.x(), tl.y(), r.width(), r.height()};
}

Status SetTraceCount(int panel, int control, int traces) {
    Status st;
    StripChart* s = AsCustom<StripChart>(panel, control, &st);
    if (s == nullptr) return st;
    // The lower limit also matters to PlotStripChart, which takes a remainder by the trace count
    // and steps through its input by it.
    if (traces < 1 || traces > 64) return Status::kBadArgument;
    s->SetTraceCount(traces);
    return Status::kOk;
}

int TraceCount(int panel, int control) {
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    return s ? s->TraceCount() : 0;
}

Status SetTraceColor(int panel, int control, int trace, int colour) {
    Status st;
    StripChart* s = AsCustom<StripChart>(panel, control, &st);
    if (s == nullptr) return st;
    if (!ValidTrace(s, trace)) return Status::kBadArgument;
    s->SetTraceColour(trace - 1, colour);
    return Status::kOk;
}

int TraceColor(int panel, int control, int trace) {
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    return s && ValidTrace(s, trace) ? s->TraceColour(trace - 1) : -1;
}

Status SetXGain(int panel, int control, double gain) {
    Status st;
    StripChart* s = AsCustom<StripChart>(panel, control, &st);
    if (s == nullptr) return st;
    // The negated comparison refuses NaN along with zero and negative gains; infinity needs the
    // second test. A gain of zero would collapse the x range that AxisRange reports.
    if (!(gain > 0) || !std::isfinite(gain)) return Status::kBadArgument;
    s->SetXGain(gain);
    return Status::kOk;
}

double XGain(int panel, int control) {
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    return s ? s->XGain() : 0;
}

Status SetYOffset(int panel, int control, double offset) {
    Status st;
    StripChart* s = AsCustom<StripChart>(panel, control, &st);
    if (s == nullptr) return st;
    // Negative offsets and zero are valid; only NaN and the infinities are refused.
    if (!std::isfinite(offset)) return Status::kBadArgument;
    s->SetYOffset(offset);
    return Status::kOk;
}

double YOffset(int panel, int control) {
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    return s ? s->YOffset() : 0;
}

int PointsPerScreen(int panel, int control) {
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    return s ? s->PointsPerScreen() : 0;
}

Status ClearStripChart(int panel, int control) {
    Status st;
    StripChart* s = AsCustom<StripChart>(panel, control, &st);
    if (s == nullptr) return st;
    s->Clear();
    return Status::kOk;
}

// Values are interleaved by trace: one value for each trace makes a round, and several rounds may
// come in one call.
Status PlotStripChart(int panel, int control, std::span<const double> values) {
    Status st;
    StripChart* s = AsCustom<StripChart>(panel, control, &st);
    if (s == nullptr) return st;
    const std::size_t n = static_cast<std::size_t>(s->TraceCount());
    // The whole input is checked before the first append, so a refused call leaves the chart as it
    // was. With 3 traces, 6 values are accepted and 7 are not.
    if (values.empty() || values.size() % n != 0) return Status::kBadArgument;
    // Each step hands over a pointer to the n values of one round: 6 values with 3 traces give
    // rounds at offsets 0 and 3.
    for (std::size_t i = 0; i < values.size(); i += n) s->AppendRound(values.data() + i);
    return Status::kOk;
}

std::vector<double> TracePoints(int panel, int control, int trace) {
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    // An unknown trace and a trace without points both give an empty vector.
    return s && ValidTrace(s, trace) ? s->Points(trace - 1) : std::vector<double>{};
}

std::vector<StripTick> StripChartTicks(int panel, int control) {
    std::vector<StripTick> out;
    StripChart* s = AsCustom<StripChart>(panel, control, nullptr);
    if (s == nullptr) return out;
    // Labels are converted to std::string, so the result carries no Qt types to the caller.
    for (const XTick& t : s->XTicks()) out.push_back({t.x, t.label.toStdString()});
    return out;
}

Status SetTimerInterval(int panel, int control, double seconds) {
    Status st;
    TimerControl* t = AsCustom<TimerControl>(panel, control, &st);
    if (t == nullptr) return st;
    // NaN fails the first comparison and infinity the second, so no separate finite test is
    // needed.
    if (!(seconds > 0) || seconds > 1e6) return Status::kBadArgument;
    t->SetInterval(seconds);
    return Status::kOk;
}

double TimerInterval(int panel, int control) {
    TimerControl* t = AsCustom<TimerControl>(panel, control, nullptr);
    // 0 is an interval SetTimerInterval refuses, so it can stand for a control that is not a
    // timer.
    return t ? t->Interval() : 0;
}

Status SetTimerEnabled(int panel, int control, bool enabled) {
    Status st;
    TimerControl* t = AsCustom<TimerControl>(panel, control, &st);
    if (t == nullptr) return st;
    t->SetRunning(enabled);
    return Status::kOk;
}

bool IsTimerEnabled(int panel, int control) {
    TimerControl* t = AsCustom<TimerControl>(panel, control, nullptr);
    // False means either a paused timer or no timer at all.
    return t && t->Running();
}

}  // namespace uirt
