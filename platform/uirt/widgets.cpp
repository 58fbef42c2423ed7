/*
 * Draws graphs, scrolling charts, a colour palette and a lamp with Qt, runs a periodic timer, and
 * lets a spin box show a text at its maximum. Configure() reads a widget's settings from its Qt
 * properties, mostly with a fallback for unset ones; setters then change members and call
 * update(), and paintEvent() redraws from those members. The graph and the chart share one axes
 * base: PaintAxes() stores the plot rectangle that Map() uses, so it must run before curves are
 * drawn. User actions and timer ticks leave through callbacks, which are tested before they are
 * called.
 */
#include "platform/uirt/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/uirt/uirt.h"

namespace uirt::internal {

// Colours travel as 0xRRGGBB integers. Bits above the low 24 are ignored here, and FromQColor()
// drops alpha, so a round trip keeps just red, green and blue.
QColor ToQColor(int rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
int FromQColor(const QColor& c) {
    return (c.red() << 16) | (c.green() << 8) | c.blue();
}

namespace {

// An unset property gives an invalid QVariant and a text such as "abc" fails the conversion; both
// end in the fallback, so a bad setting never turns into 0.
double PropDouble(const QObject* o, const char* name, double fallback) {
    QVariant v = o->property(name);
    bool ok = false;
    double d = v.toDouble(&ok);
    return v.isValid() && ok ? d : fallback;
}

int PropInt(const QObject* o, const char* name, int fallback) {
    QVariant v = o->property(name);
    bool ok = false;
    int i = v.toInt(&ok);
    return v.isValid() && ok ? i : fallback;
}

bool PropBool(const QObject* o, const char* name, bool fallback) {
    QVariant v = o->property(name);
    return v.isValid() ? v.toBool() : fallback;
}

QString PropText(const QObject* o, const char* name) {
    return o->property(name).toString();
}

// A label for an axis value: fixed decimals when asked, otherwise enough
// significant digits to tell neighbouring divisions apart.
QString AxisLabel(double v, double step, int digits) {
    // Adding up divisions can leave something like 1e-17 where zero is meant. Snapping it to 0,
    // relative to the step, avoids labels such as "-0.00".
    if (std::fabs(v) < std::fabs(step) * 1e-9) v = 0;
    if (digits >= 0) return QString::number(v, 'f', digits);
    const double mag = std::max(std::fabs(v), std::fabs(step));
    // Exponent notation is chosen by the larger of value and step, so a 0 on an axis with ordinary
    // steps still gets plain decimals.
    if (mag != 0 && (mag >= 1e6 || mag < 1e-3)) return QString::number(v, 'g', 4);
    // As many decimals as the step needs to be written exactly (2.5: one,
    // 0.25: two), at most 6, so that neighbouring labels never read alike.
    int decimals = 0;
    if (step != 0) {
        // First guess from the step's magnitude: 0.25 gives ceil(0.602) = 1. The loop then tests
        // 2.5, which is not whole, moves on to 2 decimals, finds 25 and stops. The 1e-9 keeps a
        // step of exactly 0.1 from being rounded up to 2 decimals.
        decimals =
            std::clamp(static_cast<int>(std::ceil(-std::log10(std::fabs(step)) - 1e-9)), 0, 6);
        while (decimals < 6) {
            const double scaled = std::fabs(step) * std::pow(10.0, decimals);
            if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled) break;
            ++decimals;
        }
    }
    QString s = QString::number(v, 'f', decimals);
    return s;
}

// Defaults for strip chart traces, repeated after the eighth. SetTraceCount() takes the index
// modulo 8, so the length of this table and that modulus must change together.
const int kDefaultTraceColours[] = {0xFFFF00, 0x00FFFF, 0xFF40FF, 0x40FF40,
                                    0xFF4040, 0x6080FF, 0xFFFFFF, 0xFF9900};

// Relative luminance of an sRGB colour 0xRRGGBB, 0 (black) to 1 (white).
double Luminance(int rgb) {
    // Channel values are not proportional to light, so each is linearised before the weighted sum;
    // weighting the raw bytes would misjudge mid tones.
    auto linear = [](int c8) {
        const double c = c8 / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

}  // namespace

// The lighter colour is always the numerator, so the order of the arguments does not matter. The
// result runs from 1 for equal colours to 21 for black on white, and the 0.05 keeps black from
// causing a division by zero.
double ContrastRatio(int a, int b) {
    const double la = Luminance(a & 0xFFFFFF);
    const double lb = Luminance(b & 0xFFFFFF);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// ---- AxesWidget ---------------------------------------------------------------

AxesWidget::AxesWidget(QWidget* parent) : QWidget(parent) {
    // Qt no longer erases the background before painting, so PaintAxes() has to fill the entire
    // widget itself, margins included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Most settings fall back to the current member, so a second call without the property keeps the
// earlier value. The axis names become empty and the y labels come back on instead. At least one
// division is enforced because the label steps divide by these counts.
void AxesWidget::ConfigureAxes() {
    background_ = ToQColor(PropInt(this, "plotColor", FromQColor(background_)) & 0xFFFFFF);
    grid_ = ToQColor(PropInt(this, "gridColor", FromQColor(grid_)) & 0xFFFFFF);
    x_div_ = std::max(1, PropInt(this, "xDivisions", x_div_));
    y_div_ = std::max(1, PropInt(this, "yDivisions", y_div_));
    x_digits_ = PropInt(this, "xDigits", x_digits_);
    y_digits_ = PropInt(this, "yDigits", y_digits_);
    x_name_ = PropText(this, "xName");
    y_name_ = PropText(this, "yName");
    y_labels_ = PropBool(this, "yLabels", true);
}

// The left margin depends on the text of the y labels, so y_range_ and label_offset_ must already
// hold the values about to be painted. Changing either can move the plot area sideways.
QRect AxesWidget::PlotRect() const {
    const QFontMetrics fm(font());
    // Room for the widest y label that the current range and offset give.
    const double y_step = (y_range_.max - y_range_.min) / y_div_;
    // Without y labels the -4 cancels half of the fixed 8 below, leaving a margin of 4 pixels when
    // there is no axis name either.
    int widest = y_labels_ ? fm.horizontalAdvance(QStringLiteral("0")) : -4;
    for (int i = 0; y_labels_ && i <= y_div_; ++i) {
        const double v = y_range_.min + i * y_step + label_offset_;
        widest = std::max(widest, fm.horizontalAdvance(AxisLabel(v, y_step, y_digits_)));
    }
    const int left = widest + 8 + (y_name_.isEmpty() ? 0 : fm.height() + 4);
    const int bottom = fm.height() + 6 + (x_name_.isEmpty() ? 0 : fm.height() + 2);
    const int top = fm.height() / 2 + 2;
    // Half the width of a five-digit label, as the last x label is centred on the right edge and
    // would otherwise stick out.
    const int right = fm.horizontalAdvance(QStringLiteral("00000")) / 2 + 6;
    return QRect(left, top, std::max(1, width() - left - right),
                 std::max(1, height() - top - bottom));
}

// Converts axis units to pixels in rect_, so it is right only after rect_ and both ranges were set
// for the same picture. The y axis is flipped because pixels count downwards. With left 50, width
// 101 and a range of 0 to 10, x = 5 gives 50 + 0.5 * 100 = 100. A range of zero span maps to the
// middle instead of dividing by zero.
QPointF AxesWidget::Map(double x, double y) const {
    const QRect& r = rect_;
    const double xs = x_range_.max - x_range_.min;
    const double ys = y_range_.max - y_range_.min;
    const double px = r.left() + (xs != 0 ? (x - x_range_.min) / xs : 0.5) * (r.width() - 1);
    const double py = r.bottom() - (ys != 0 ? (y - y_range_.min) / ys : 0.5) * (r.height() - 1);
    return {px, py};
}

// The inverse of Map(). It does not clamp: a pixel outside the plot area gives a value outside the
// range. The lower limit of 1 covers a plot area one pixel wide or high.
PointF AxesWidget::Unmap(QPointF p) const {
    const QRect& r = rect_;
    const double fx = (p.x() - r.left()) / std::max(1, r.width() - 1);
    const double fy = (r.bottom() - p.y()) / std::max(1, r.height() - 1);
    return {x_range_.min + fx * (x_range_.max - x_range_.min),
            y_range_.min + fy * (y_range_.max - y_range_.min)};
}

// The gain, start and offset change the label texts only; lines and curves stay in the units of
// x_range_ and y_range_. Given x_ticks replace the even x divisions for both lines and labels, and
// their positions are in x_range_ units as well.
void AxesWidget::PaintAxes(QPainter& p, double x_label_gain, double x_label_start,
                           double y_label_offset, const std::vector<XTick>* x_ticks) {
    // Must come before PlotRect(), which measures the y labels with this offset to size the left
    // margin.
    label_offset_ = y_label_offset;
    rect_ = PlotRect();
    const QRect r = rect_;
    p.fillRect(rect(), palette().window());
    p.fillRect(r, background_);
    const QFontMetrics fm(font());

    p.setPen(QPen(grid_, 1, Qt::DotLine));
    const double x_span = x_range_.max - x_range_.min;
    auto x_pixel = [&](double x) {
        return r.left() + (x - x_range_.min) * (r.width() - 1) / (x_span != 0 ? x_span : 1);
    };
    if (x_ticks != nullptr) {
        // Ticks exactly on either end get no line, since the frame is drawn there. Their labels
        // are still written further down.
        for (const XTick& t : *x_ticks)
            if (t.x > x_range_.min && t.x < x_range_.max)
                p.drawLine(QPointF(x_pixel(t.x), r.top()), QPointF(x_pixel(t.x), r.bottom()));
    } else {
        for (int i = 1; i < x_div_; ++i) {
            const double x = r.left() + static_cast<double>(i) * (r.width() - 1) / x_div_;
            p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        }
    }
    for (int i = 1; i < y_div_; ++i) {
        const double y = r.top() + static_cast<double>(i) * (r.height() - 1) / y_div_;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    // The frame stands out a little more than the grid, on either kind of area.
    const bool dark_area = Luminance(FromQColor(background_)) < 0.18;
    p.setPen(QPen(dark_area ? grid_.lighter(160) : grid_.darker(160), 1));
    // A one pixel pen draws a rectangle one pixel wider and higher than its size, so it is shrunk
    // to keep the frame inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));

    p.setPen(palette().windowText().color());
    // y labels, skipping some when divisions are too close for the text.
    const double y_step = (y_range_.max - y_range_.min) / y_div_;
    const double y_pix = static_cast<double>(r.height()) / y_div_;
    // With a text height of 16 and divisions 10 pixels apart, ceil(18 / 10) = 2, so every second
    // division is labelled. Counting starts at the bottom, so the minimum keeps its label.
    const int y_every =
        std::max(1, static_cast<int>(std::ceil((fm.height() + 2) / std::max(1.0, y_pix))));
    for (int i = 0; y_labels_ && i <= y_div_; i += y_every) {
        const double v = y_range_.min + i * y_step + y_label_offset;
        const double y = r.bottom() - static_cast<double>(i) * (r.height() - 1) / y_div_;
        const QString s = AxisLabel(v, y_step, y_digits_);
        const QRectF box(0, y - fm.height() / 2.0, r.left() - 4, fm.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, s);
    }
    // x labels
    if (x_ticks != nullptr) {
        for (const XTick& t : *x_ticks) {
            if (t.label.isEmpty()) continue;
            const double w = fm.horizontalAdvance(t.label);
            const double left = std::clamp(x_pixel(t.x) - w / 2, 0.0, width() - w);
            p.drawText(QRectF(left, r.bottom() + 3, w + 1, fm.height()), Qt::AlignCenter, t.label);
        }
    }
    const double x_step = (x_range_.max - x_range_.min) / x_div_;
    const double x_pix = static_cast<double>(r.width()) / x_div_;
    // The labels at the two ends of the range stand for the rest when the spacing is chosen. They
    // are measured after gain and start, since that is the text which gets drawn.
    const double widest =
        std::max(fm.horizontalAdvance(AxisLabel((x_range_.max) * x_label_gain + x_label_start,
                                                x_step * x_label_gain, x_digits_)),
                 fm.horizontalAdvance(AxisLabel((x_range_.min) * x_label_gain + x_label_start,
                                                x_step * x_label_gain, x_digits_)));
    const int x_every =
        std::max(1, static_cast<int>(std::ceil((widest + 8) / std::max(1.0, x_pix))));
    for (int i = 0; x_ticks == nullptr && i <= x_div_; i += x_every) {
        const double v = (x_range_.min + i * x_step) * x_label_gain + x_label_start;
        const double x = r.left() + static_cast<double>(i) * (r.width() - 1) / x_div_;
        const QString s = AxisLabel(v, x_step * x_label_gain, x_digits_);
        const double w = fm.horizontalAdvance(s);
        double left = x - w / 2;
        left = std::clamp(left, 0.0, width() - w);
        p.drawText(QRectF(left, r.bottom() + 3, w + 1, fm.height()), Qt::AlignCenter, s);
    }
    if (!x_name_.isEmpty()) {
        p.drawText(QRectF(r.left(), r.bottom() + 3 + fm.height(), r.width(), fm.height() + 2),
                   Qt::AlignHCenter | Qt::AlignTop, x_name_);
    }
    if (!y_name_.isEmpty()) {
        p.save();
        // The origin moves to the middle of the plot's height at the left edge and the axes turn,
        // so the name reads upwards. The box is as long as the plot is high and centred on that
        // origin.
        p.translate(1, r.top() + r.height() / 2.0);
        p.rotate(-90);
        p.drawText(QRectF(-r.height() / 2.0, 0, r.height(), fm.height() + 2),
                   Qt::AlignHCenter | Qt::AlignTop, y_name_);
        p.restore();
    }
}

// ---- Graph ------------------------------------------------------------------------

Graph::Graph(QWidget* parent) : AxesWidget(parent) {
    // One cursor exists even before Configure() runs, which then replaces the list with the
    // configured number.
    cursors_.resize(1);
}

void Graph::Configure() {
    ConfigureAxes();
    x_range_ = {PropDouble(this, "xMin", 0), PropDouble(this, "xMax", 10)};
    y_range_ = {PropDouble(this, "yMin", -10), PropDouble(this, "yMax", 10)};
    // Equal limits are the way to ask for autoscaling through the properties; with xMin = xMax the
    // x axis follows the plots. The equal pair stays in x_range_ and is used as it is while there
    // is no finite point.
    x_auto_ = x_range_.min == x_range_.max;
    y_auto_ = y_range_.min == y_range_.max;
    // Building the list anew puts the cursors back at their default position, so configuring again
    // discards positions set earlier. A negative count means no cursors.
    cursors_.assign(std::max(0, PropInt(this, "cursors", 1)), CursorData{});
    const int cc = PropInt(this, "cursorColor", 0xFFFF00);
    for (auto& c : cursors_) {
        c.colour = cc;
        c.style = PropBool(this, "verticalCursors", false) ? CursorStyle::kVertical
                                                           : CursorStyle::kCrosshair;
    }
    user_cursor_ = PropBool(this, "userCursor", false);
    cursor_snap_ = PropBool(this, "cursorSnap", false);
    round_x_ticks_ = PropBool(this, "roundXTicks", false);
    mouse_view_ = PropBool(this, "mouseView", false);
    if (user_cursor_ || mouse_view_) setCursor(Qt::CrossCursor);
    if (mouse_view_) setFocusPolicy(Qt::ClickFocus);
}

void Graph::SetDivisions(Axis axis, int divisions) {
    (axis == Axis::kX ? x_div_ : y_div_) = std::max(1, divisions);
    update();
}

// Places ticks on round multiples of 1, 2 or 5 times a power of ten, at least pixels_per_tick
// apart. For 0 to 10 over 400 pixels with 80 per tick, want = 2 and power = 1; the step 1 is too
// small, 2 fits, and the ticks are 0, 2, 4, 6, 8, 10.
std::vector<XTick> RoundTicks(double min, double max, int width, int pixels_per_tick) {
    std::vector<XTick> ticks;
    const double span = max - min;
    // Written as a negated comparison so that a NaN limit is caught too. An empty result means an
    // axis without lines or labels.
    if (!(span > 0) || !std::isfinite(span) || width < 1) return ticks;
    const double want = span * std::max(1, pixels_per_tick) / width;  // units per tick at most
    double power = std::pow(10.0, std::floor(std::log10(want)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= want) break;
    }
    const int digits = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(min / step - 1e-9);
    // Multiplying k by the step avoids the error that repeated adding would build up, and the
    // small tolerance keeps a tick that lies on max. The limit of 1000 also ends the loop when k
    // is so large that adding 1 no longer changes it.
    for (double k = first; k * step <= max + step * 1e-9 && ticks.size() < 1000; k += 1) {
        const double x = k * step;
        ticks.push_back({x, QString::number(std::abs(x) < step * 1e-6 ? 0.0 : x, 'f', digits)});
    }
    return ticks;
}

// Setting a range switches autoscaling off for that axis, even when min equals max; only the
// properties read by Configure() give equal limits the autoscale meaning.
void Graph::SetAxisRange(Axis axis, double min, double max) {
    if (axis == Axis::kX) {
        x_range_ = {min, max};
        x_auto_ = false;
    } else {
        y_range_ = {min, max};
        y_auto_ = false;
    }
    update();
}

// Returns the range to show now without storing it, so an autoscaled axis adapts as plots come and
// go. paintEvent() and MoveUserCursor() both use it and so agree on the scale.
Range Graph::EffectiveRange(Axis axis) const {
    const bool automatic = axis == Axis::kX ? x_auto_ : y_auto_;
    const Range fixed = axis == Axis::kX ? x_range_ : y_range_;
    if (!automatic || plots_.empty()) return fixed;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const auto& [h, plot] : plots_) {
        for (const PointF& p : plot.points) {
            const double v = axis == Axis::kX ? p.x : p.y;
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // With no finite value at all, lo is still +infinity and hi -infinity, and the stored range is
    // used.
    if (!(lo <= hi)) return fixed;
    // A flat curve would give a zero span and a logarithm of 0 below; one unit on either side puts
    // it in the middle.
    if (lo == hi) return {lo - 1, hi + 1};
    // Round outwards to a 1-2-2.5-5 step per division, so the labels read well.
    const int div = axis == Axis::kX ? x_div_ : y_div_;
    double step = std::pow(10.0, std::floor(std::log10((hi - lo) / div)));
    // For 0 to 9.3 with 10 divisions the step starts at 0.1; 0.1 to 0.5 reach at most 5, then step
    // 1 covers 0 to 10 and is taken. The check on hi is needed because rounding the start down can
    // push the top end below the data.
    for (int guard = 0; guard < 64; ++guard) {
        for (double m : {1.0, 2.0, 2.5, 5.0}) {
            const double s = m * step;
            const double start = std::floor(lo / s) * s;
            if (start + div * s >= hi) return {start, start + div * s};
        }
        step *= 10;
    }
    return {lo, hi};
}

Range Graph::AxisRangeOf(Axis axis) const {
    return EffectiveRange(axis);
}

// Handles come from a counter that DeleteAll() does not reset, so a handle of a deleted plot does
// not come to mean a newer one.
int Graph::Plot(std::vector<PointF> points, int colour) {
    const int h = next_plot_++;
    plots_[h] = PlotData{std::move(points), colour};
    update();
    return h;
}

bool Graph::DeletePlot(int handle) {
    const bool found = plots_.erase(handle) > 0;
    if (found) update();
    return found;
}

void Graph::DeleteAll() {
    plots_.clear();
    update();
}

// Returns a pointer into the stored plot, not a copy, so it must not be used after that plot is
// deleted. An unknown handle gives null, and PlotColour() gives -1.
const std::vector<PointF>* Graph::Points(int handle) const {
    auto it = plots_.find(handle);
    return it == plots_.end() ? nullptr : &it->second.points;
}

int Graph::PlotColour(int handle) const {
    auto it = plots_.find(handle);
    return it == plots_.end() ? -1 : it->second.colour;
}

void Graph::SetCursorColour(int index, int colour) {
    cursors_[index].colour = colour;
    update();
}

void Graph::SetCursorStyle(int index, CursorStyle style) {
    cursors_[index].style = style;
    update();
}

void Graph::SetCursorPosition(int index, PointF p) {
    cursors_[index].position = p;
    update();
}

// PlotRect(), PaintAxes() and Map() read the range members, so the effective ranges are put in for
// the length of one paint and the configured ones restored at the end. Leaving early without
// restoring would make a momentary autoscale result the stored range.
void Graph::paintEvent(QPaintEvent*) {
    // Autoscaled axes follow the plots; keep the result for Map().
    const Range saved_x = x_range_;
    const Range saved_y = y_range_;
    x_range_ = EffectiveRange(Axis::kX);
    y_range_ = EffectiveRange(Axis::kY);

    QPainter p(this);
    if (round_x_ticks_) {
        const QFontMetrics fm(font());
        // The sample text plus 16 pixels sets the least distance between round ticks, so that
        // neighbouring labels have room.
        const int label = fm.horizontalAdvance(QStringLiteral("-0000.000")) + 16;
        const std::vector<XTick> ticks =
            RoundTicks(x_range_.min, x_range_.max, PlotRect().width(), label);
        PaintAxes(p, 1.0, 0.0, 0.0, &ticks);
    } else {
        PaintAxes(p, 1.0, 0.0, 0.0);
    }
    const QRect r = rect_;
    p.setClipRect(r);
    p.setRenderHint(QPainter::Antialiasing, false);

    for (const auto& [h, plot] : plots_) {
        p.setPen(QPen(ToQColor(plot.colour), 1));
        // Many points per pixel column are reduced to the column's extremes,
        // which draws the same picture far faster.
        const bool reduce = plot.points.size() > static_cast<std::size_t>(4 * r.width());
        QPolygonF line;
        line.reserve(
            static_cast<int>(std::min<std::size_t>(plot.points.size(), 4 * r.width() + 8)));
        // The smallest int marks that no pixel column is open, both at the start and after a gap.
        int column = std::numeric_limits<int>::min();
        double lo = 0, hi = 0, first = 0, last = 0;
        // Writes the open column as first, lowest, highest and last pixel, skipping repeats.
        // Pixels 5, 2, 9, 4 come out unchanged, while a thousand values between 2 and 9 also
        // shrink to four points at most. Keeping first and last joins the neighbouring columns
        // correctly.
        auto flush = [&] {
            if (column == std::numeric_limits<int>::min()) return;
            line << QPointF(column, first);
            if (lo != first) line << QPointF(column, lo);
            if (hi != lo) line << QPointF(column, hi);
            line << QPointF(column, last);
        };
        for (const PointF& pt : plot.points) {
            // A point that is not finite ends the current polyline, so the curve shows a gap
            // instead of a line across it. The pending column has to be flushed first or its
            // points would be lost.
            if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) {
                if (reduce) flush();
                column = std::numeric_limits<int>::min();
                if (line.size() > 1) p.drawPolyline(line);
                line.clear();
                continue;
            }
            const QPointF m = Map(pt.x, pt.y);
            if (!reduce) {
                line << m;
                continue;
            }
            const int c = static_cast<int>(std::floor(m.x()));
            if (c != column) {
                flush();
                column = c;
                lo = hi = first = last = m.y();
            } else {
                lo = std::min(lo, m.y());
                hi = std::max(hi, m.y());
                last = m.y();
            }
        }
        // A column is written only when the next one begins, so the last one is still pending
        // here.
        if (reduce) flush();
        if (line.size() > 1)
            p.drawPolyline(line);
        else if (line.size() == 1)
            p.drawPoint(line.front());
    }

    for (const CursorData& c : cursors_) {
        // A transparent cursor keeps its position and is merely left out of the picture.
        if (c.colour == kTransparent) continue;
        const QPointF m = Map(c.position.x, c.position.y);
        p.setPen(QPen(ToQColor(c.colour), 1, Qt::DashLine));
        if (c.style == CursorStyle::kVertical) {
            p.drawLine(QPointF(m.x(), r.top()), QPointF(m.x(), r.bottom()));
            continue;
        }
        if (c.style == CursorStyle::kHorizontal) {
            p.drawLine(QPointF(r.left(), m.y()), QPointF(r.right(), m.y()));
            continue;
        }
        p.drawLine(QPointF(r.left(), m.y()), QPointF(r.right(), m.y()));
        p.drawLine(QPointF(m.x(), r.top()), QPointF(m.x(), r.bottom()));
        p.setPen(QPen(ToQColor(c.colour), 1));
        p.drawRect(QRectF(m.x() - 3, m.y() - 3, 6, 6));
    }
    x_range_ = saved_x;
    y_range_ = saved_y;
}

// Moves cursor 0, the only one the mouse controls. It sets up the effective ranges and the plot
// rectangle just as painting does, since Unmap() and Map() depend on them, and restores the ranges
// before storing the new position.
void Graph::MoveUserCursor(QPointF pixel) {
    if (cursors_.empty()) return;
    const Range saved_x = x_range_;
    const Range saved_y = y_range_;
    x_range_ = EffectiveRange(Axis::kX);
    y_range_ = EffectiveRange(Axis::kY);
    rect_ = PlotRect();
    PointF target = Unmap(pixel);
    if (cursor_snap_ && !plots_.empty()) {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [h, plot] : plots_) {
            for (const PointF& pt : plot.points) {
                if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
                const QPointF m = Map(pt.x, pt.y);
                // Distance is measured in pixels with the vertical part counted at a quarter, so
                // the pointer's column matters most. A point 8 pixels above counts as 2 and wins
                // over one 3 pixels to the side.
                const double d = std::hypot(m.x() - pixel.x(), 0.25 * (m.y() - pixel.y()));
                if (d < best) {
                    best = d;
                    target = pt;
                }
            }
        }
    }
    x_range_ = saved_x;
    y_range_ = saved_y;
    cursors_[0].position = target;
    update();
}

// Two independent users share the mouse: the view events through mouse_sink_ and the draggable
// cursor through sink_. A left press sends no view event yet, as it may turn out to be a click or
// a drag; the cursor, however, jumps at once if the press is inside the plot area.
void Graph::mousePressEvent(QMouseEvent* e) {
    if (mouse_view_ && mouse_sink_) {
        const QPoint at = e->position().toPoint();
        if (e->button() == Qt::LeftButton) {
            left_down_ = true;
            view_drag_ = false;
            press_at_ = at;
        } else if (e->button() == Qt::RightButton) {
            mouse_sink_(kEventRightClick, at, 0);
        }
    }
    if (user_cursor_ && e->button() == Qt::LeftButton &&
        PlotRect().contains(e->position().toPoint())) {
        dragging_ = true;
        MoveUserCursor(e->position());
        if (sink_) sink_(kEventValueChanged);
    }
    QWidget::mousePressEvent(e);
}

void Graph::mouseMoveEvent(QMouseEvent* e) {
    if (mouse_view_ && mouse_sink_ && left_down_) {
        const QPoint at = e->position().toPoint();
        // Movements under 4 pixels, horizontal and vertical added, still count as a click. The
        // drag start reports where the button went down, and the same event then sends the first
        // move, so no distance is lost.
        if (!view_drag_ && (at - press_at_).manhattanLength() >= 4) {
            view_drag_ = true;
            mouse_sink_(kEventDragStart, press_at_, 0);
        }
        if (view_drag_) mouse_sink_(kEventDragMove, at, 0);
    }
    if (dragging_) {
        MoveUserCursor(e->position());
        if (sink_) sink_(kEventValueChanged);
    }
    QWidget::mouseMoveEvent(e);
}

void Graph::wheelEvent(QWheelEvent* e) {
    if (!mouse_view_ || !mouse_sink_) {
        QWidget::wheelEvent(e);
        return;
    }
    // Vertical scrolling takes precedence; the horizontal value is used when there is none, as
    // with sideways wheels. The event is accepted even without a turn, so a scrolling parent does
    // not move as well.
    const int turn = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    if (turn != 0) mouse_sink_(kEventMouseWheel, e->position().toPoint(), turn);
    e->accept();
}

// The mouse-up event is sent after a plain click as well as after a drag; a receiver tells them
// apart by whether a drag start came before. For the cursor, the release turns the running value
// changes into one commit.
void Graph::mouseReleaseEvent(QMouseEvent* e) {
    if (mouse_view_ && mouse_sink_ && left_down_ && e->button() == Qt::LeftButton) {
        left_down_ = false;
        view_drag_ = false;
        mouse_sink_(kEventMouseUp, e->position().toPoint(), 0);
    }
    if (dragging_ && e->button() == Qt::LeftButton) {
        dragging_ = false;
        if (sink_) sink_(kEventCommit);
    }
    QWidget::mouseReleaseEvent(e);
}

// ---- StripChart ---------------------------------------------------------------------

StripChart::StripChart(QWidget* parent) : AxesWidget(parent) {
    y_range_ = {-10, 10};
    SetTraceCount(1);
}

void StripChart::Configure() {
    ConfigureAxes();
    // Fewer points per screen do not shorten the stored traces here; the next AppendRound() trims
    // them, which is why it loops instead of removing a single point.
    points_per_screen_ = std::max(2, PropInt(this, "pointsPerScreen", points_per_screen_));
    y_range_ = {PropDouble(this, "yMin", -10), PropDouble(this, "yMax", 10)};
    x_gain_ = PropDouble(this, "xGain", 1.0);
    y_offset_ = PropDouble(this, "yOffset", 0.0);
    label_offset_ = y_offset_;
    SetTraceCount(std::max(1, PropInt(this, "traces", 1)));
    // The x axis is fixed at 0 to points_per_screen_, in points. Scrolling comes from subtracting
    // the first shown round, and the gain reaches only the labels.
    x_range_ = {0, static_cast<double>(points_per_screen_)};
}

// Existing traces keep their points and colours. An added trace starts empty even in a running
// chart, which paintEvent() allows for when it places the points.
void StripChart::SetTraceCount(int n) {
    traces_.resize(n);
    const std::size_t old = colours_.size();
    colours_.resize(n);
    for (std::size_t i = old; i < colours_.size(); ++i) colours_[i] = kDefaultTraceColours[i % 8];
    update();
}

void StripChart::SetTraceColour(int trace, int colour) {
    colours_[trace] = colour;
    update();
}

void StripChart::SetXGain(double g) {
    x_gain_ = g;
    update();
}

void StripChart::SetYOffset(double o) {
    y_offset_ = o;
    label_offset_ = o;
    update();
}

void StripChart::SetYRange(double min, double max) {
    y_range_ = {min, max};
    update();
}

void StripChart::Clear() {
    for (auto& t : traces_) t.clear();
    rounds_ = 0;
    update();
}

// values must hold one number for each trace. A NaN is stored like any other and becomes a gap
// when drawn. rounds_ goes on counting past the screen width, because the labels need the position
// since the last Clear().
void StripChart::AppendRound(const double* values) {
    for (std::size_t i = 0; i < traces_.size(); ++i) {
        traces_[i].push_back(values[i]);
        while (traces_[i].size() > static_cast<std::size_t>(points_per_screen_))
            traces_[i].pop_front();
    }
    ++rounds_;
    update();
}

std::vector<double> StripChart::Points(int trace) const {
    return {traces_[trace].begin(), traces_[trace].end()};
}

// With 100 points per screen, 30 rounds give 0 and the chart fills from the left; 130 rounds give
// 30 and it has begun to scroll.
long long StripChart::FirstShownRound() const {
    return std::max<long long>(0, rounds_ - points_per_screen_);
}

std::vector<XTick> StripChart::XTicks() const {
    std::vector<XTick> ticks;
    if (x_div_ < 1) return ticks;
    // The screen holds the last points_per_screen_ points; the x axis counts
    // points since the last clear, times the x gain. Line k lies at
    // k x step points since the clear.
    const double step = static_cast<double>(points_per_screen_) / x_div_;
    const double start = static_cast<double>(FirstShownRound());
    const double label_step = step * x_gain_;
    const QFontMetrics fm(font());
    const double widest = std::max(
        fm.horizontalAdvance(AxisLabel((start + points_per_screen_) * x_gain_, label_step, x_digits_)),
        fm.horizontalAdvance(AxisLabel(start * x_gain_, label_step, x_digits_)));
    const double pixels = std::max(1.0, static_cast<double>(PlotRect().width()) / x_div_);
    const long long every = std::max(1, static_cast<int>(std::ceil((widest + 8) / pixels)));
    // With 100 points, 5 divisions and 130 rounds, step is 20 and start 30, so k runs from 2 to 6
    // and the lines lie at 10, 30, 50, 70 and 90. They travel left with the data, and as labels
    // are chosen by k rather than by place, a label moves along with its line.
    for (long long k = static_cast<long long>(std::ceil(start / step - 1e-9));; ++k) {
        const double x = static_cast<double>(k) * step - start;
        if (x > points_per_screen_ + 1e-9) break;
        XTick t;
        t.x = x;
        // The label from k itself, so that it is a whole multiple of the
        // division's time without the rounding of x.
        if (k % every == 0) t.label = AxisLabel(static_cast<double>(k) * label_step, label_step, x_digits_);
        ticks.push_back(t);
    }
    return ticks;
}

void StripChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const long long start = FirstShownRound();
    const std::vector<XTick> ticks = XTicks();
    PaintAxes(p, x_gain_, static_cast<double>(start) * x_gain_, y_offset_, &ticks);
    const QRect r = rect_;
    p.setClipRect(r);
    for (std::size_t t = 0; t < traces_.size(); ++t) {
        const auto& pts = traces_[t];
        if (pts.empty()) continue;
        // The stored colour is left alone and adjusted only for drawing, so a later change of
        // background starts again from the chosen colour.
        p.setPen(QPen(ToQColor(VisibleTraceColor(colours_[t], FromQColor(background_))), 1));
        QPolygonF line;
        // The newest point of every trace belongs to the latest round, so positions are counted
        // back from there. With 100 rounds and start 50, a trace holding 10 points begins at x =
        // 40 and not at the left edge.
        const long long first_index = rounds_ - static_cast<long long>(pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double v = pts[i];
            const double x = static_cast<double>(first_index + static_cast<long long>(i) - start);
            if (!std::isfinite(v)) {
                if (line.size() > 1) p.drawPolyline(line);
                line.clear();
                continue;
            }
            // Huge finite values are limited before mapping, so something like 1e300 is not passed
            // on as a pixel position.
            line << Map(x, std::clamp(v, -1e12, 1e12));
        }
        // A polyline needs two points, so a single one is drawn as a small dot; this makes the
        // first value after a clear visible.
        if (line.size() > 1)
            p.drawPolyline(line);
        else if (line.size() == 1)
            p.drawEllipse(line.front(), 1.5, 1.5);
    }
}

// ---- TimerControl -------------------------------------------------------------------

TimerControl::TimerControl(QWidget* parent) : QWidget(parent) {
    // Qt's default coarse timer may deviate by about 5 percent from the interval, which the
    // precise type avoids.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimeout(); });
}

void TimerControl::Configure() {
    hide();
    interval_ = PropDouble(this, "interval", 1.0);
    // The negated test replaces zero, negative and NaN intervals by one second.
    if (!(interval_ > 0)) interval_ = 1.0;
    // A Qt interval of 0 would fire whenever the event loop is idle, so 1 ms is the least: 0.0004
    // s rounds to 0 and becomes 1.
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(interval_ * 1000))));
    SetRunning(PropBool(this, "timerEnabled", true));
}

void TimerControl::SetInterval(double seconds) {
    interval_ = seconds;
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(seconds * 1000))));
    if (enabled_) {
        // The stopwatch and the timer restart together, so the next tick reports the time since
        // this change and not a part of the old interval.
        since_.restart();
        timer_.start();
    }
}

// Turning it on while it already runs begins a fresh period, and the time elapsed so far is not
// reported.
void TimerControl::SetRunning(bool on) {
    enabled_ = on;
    if (on) {
        since_.start();
        timer_.start();
    } else {
        timer_.stop();
    }
}

void TimerControl::OnTimeout() {
    // Passes on the time really elapsed, not the nominal interval. restart() reads and resets in
    // one step, before the callback, so the time the callback takes is counted in the next tick.
    const int ms = static_cast<int>(since_.restart());
    if (tick_) tick_(ms);
}

// ---- ColorPicker ----------------------------------------------------------------

namespace {
constexpr int kSwatch = 20;
constexpr int kGap = 3;
constexpr int kColumns = 8;
}  // namespace

ColorPicker::ColorPicker(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
}

const std::vector<int>& ColorPicker::Swatches() {
    static const std::vector<int> colours = {
        0xFF0000, 0xFF8000, 0xFFFF00, 0x80FF00, 0x00FF00, 0x00FF80, 0x00FFFF, 0x0080FF,
        0x0000FF, 0x8000FF, 0xFF00FF, 0xFF0080, 0x800000, 0x804000, 0x808000, 0x008000,
        0x008080, 0x000080, 0x400080, 0x800080, 0xFF8080, 0xFFC080, 0xFFFF80, 0x80FF80,
        0x80FFFF, 0x8080FF, 0xFF80FF, 0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF,
    };
    return colours;
}

void ColorPicker::Configure() {
    value_ = PropInt(this, "value", value_);
}

void ColorPicker::SetValue(int rgb) {
    value_ = rgb & 0xFFFFFF;
    update();
}

// Swatches fill row by row. Index 10 is column 2 of row 1, which puts it 46 pixels right of and 23
// below the first one. Painting and hit testing both use this, so they cannot drift apart.
QRect ColorPicker::SwatchRect(int i) const {
    const int m = frameWidth() + kGap;
    return QRect(m + (i % kColumns) * (kSwatch + kGap), m + (i / kColumns) * (kSwatch + kGap),
                 kSwatch, kSwatch);
}

QSize ColorPicker::sizeHint() const {
    // Rounds up to full rows: 32 swatches give (32 + 7) / 8 = 4. The last gap is taken off again
    // below because the margin follows it.
    const int rows = (static_cast<int>(Swatches().size()) + kColumns - 1) / kColumns;
    const int m = 2 * (frameWidth() + kGap);
    return {m + kColumns * (kSwatch + kGap) - kGap, m + rows * (kSwatch + kGap) - kGap};
}

void ColorPicker::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    const auto& colours = Swatches();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const QRect r = SwatchRect(static_cast<int>(i));
        p.fillRect(r, ToQColor(colours[i]));
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // The mark appears only when the value equals a swatch exactly; another colour is kept but
        // marks none. The ring is drawn in the gap around the swatch, so kGap has to leave room
        // for it.
        if (colours[i] == value_) {
            p.setPen(QPen(palette().highlight().color(), 2));
            p.drawRect(r.adjusted(-2, -2, 1, 1));
        }
    }
}

void ColorPicker::mousePressEvent(QMouseEvent* e) {
    const auto& colours = Swatches();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (SwatchRect(static_cast<int>(i)).contains(e->position().toPoint())) {
            // The value is set before the callbacks, so a receiver that reads it gets the new
            // colour. One click is a finished choice and therefore sends both the change and the
            // commit; a click between swatches sends neither.
            SetValue(colours[i]);
            if (sink_) {
                sink_(kEventValueChanged);
                sink_(kEventCommit);
            }
            break;
        }
    }
    QFrame::mousePressEvent(e);
}

// ---- Led ------------------------------------------------------------------------------

Led::Led(QWidget* parent) : QWidget(parent) {}

void Led::Configure() {
    text_ = PropText(this, "text");
    on_colour_ = ToQColor(PropInt(this, "onColor", FromQColor(on_colour_)));
    on_ = PropBool(this, "value", false);
}

void Led::SetValue(bool on) {
    on_ = on;
    update();
}

void Led::SetText(const QString& t) {
    text_ = t;
    update();
}

void Led::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = std::min(height() - 4, 14);
    const QRectF lamp(2, (height() - d) / 2.0, d, d);
    // The unlit lamp is a dark shade of its lit colour, so it can still be recognised when off. A
    // disabled lamp loses its colour altogether, whatever its value.
    QColor fill = on_ ? on_colour_ : on_colour_.darker(350);
    if (!isEnabled()) fill = palette().color(QPalette::Disabled, QPalette::Button);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    p.setBrush(fill);
    p.drawEllipse(lamp);
    if (on_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 110));
        p.drawEllipse(QRectF(lamp.left() + d * 0.25, lamp.top() + d * 0.18, d * 0.35, d * 0.3));
    }
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRectF(d + 8, 0, width() - d - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text_);
}

}  // namespace uirt::internal

namespace uirt {

// Returns the colour unchanged, apart from cleared upper bits, when it stands out enough;
// otherwise it is blended in steps of 1/64. Yellow 0xFFFF00 on white goes toward black, and the
// first try is 255 * 63 / 64 = 251, or 0xFBFB00. The last step is pure black or white, which is
// sure to pass only while kMinTraceContrast is no higher than about 4.5.
int VisibleTraceColor(int colour, int plot_area) {
    colour &= 0xFFFFFF;
    plot_area &= 0xFFFFFF;
    if (internal::ContrastRatio(colour, plot_area) >= kMinTraceContrast) return colour;
    // Toward black on an area that black contrasts with more than white,
    // else toward white; the first shade that stands out is the nearest.
    // Black or white always does: the worst area (luminance 0.18) still
    // gives them 4.5:1.
    const bool toward_black = internal::ContrastRatio(0x000000, plot_area) >=
                              internal::ContrastRatio(0xFFFFFF, plot_area);
    constexpr int kSteps = 64;
    int shade = toward_black ? 0x000000 : 0xFFFFFF;
    for (int step = 1; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        int rgb = 0;
        for (int shift : {16, 8, 0}) {
            const double c = (colour >> shift) & 0xFF;
            const double moved = toward_black ? c * (1 - t) : c + (255 - c) * t;
            rgb |= static_cast<int>(std::lround(moved)) << shift;
        }
        if (internal::ContrastRatio(rgb, plot_area) >= kMinTraceContrast) {
            shade = rgb;
            break;
        }
    }
    return shade;
}

internal::LimitSpinBox::LimitSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}

// With a maximum text the spin box writes its suffix itself: Qt would put
// its own after the text too.
void internal::LimitSpinBox::FollowValue(double) {
    if (MaximumText().isEmpty() || suffix().isEmpty()) return;
    // Once the suffix has moved into suffix_, Qt's own is empty and later calls return at once. A
    // suffix set again afterwards is taken over at the next call.
    suffix_ = suffix();
    setSuffix(QString());
}

// At the maximum the text stands alone, without a suffix. suffix_ stays empty until FollowValue()
// has taken one over, so the suffix is not written twice.
QString internal::LimitSpinBox::textFromValue(double value) const {
    const QString text = MaximumText();
    if (!text.isEmpty() && value >= maximum()) return text;
    return QDoubleSpinBox::textFromValue(value) + suffix_;
}

// Undoes textFromValue(). With the suffix " V", "5 V" loses the "V" and then the blank, leaving
// "5" for Qt, which no longer knows the suffix. Comparing trimmed forms also accepts "5V".
double internal::LimitSpinBox::valueFromText(const QString& text) const {
    const QString m = MaximumText();
    QString t = text.trimmed();
    if (!m.isEmpty() && t == m) return maximum();
    if (!suffix_.isEmpty() && t.endsWith(suffix_.trimmed())) t.chop(suffix_.trimmed().size());
    return QDoubleSpinBox::valueFromText(t.trimmed());
}

QValidator::State internal::LimitSpinBox::validate(QString& text, int& pos) const {
    const QString m = MaximumText();
    QString t = text.trimmed();
    if (!m.isEmpty()) {
        if (t == m) return QValidator::Acceptable;
        // A beginning of the maximum text counts as unfinished rather than invalid, so it can be
        // typed letter by letter; Qt's number check would refuse the letters. Case matters here.
        if (!t.isEmpty() && m.startsWith(t)) return QValidator::Intermediate;
    }
    if (!suffix_.isEmpty() && t.endsWith(suffix_.trimmed())) t.chop(suffix_.trimmed().size());
    t = t.trimmed();
    // The number is checked in a shortened copy, so the edit position may lie beyond its end, for
    // instance inside the suffix, and is cut to fit.
    int p = std::min<int>(pos, t.size());
    return QDoubleSpinBox::validate(t, p);
}

}  // namespace uirt
