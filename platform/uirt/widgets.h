// The run time's own widgets for what Qt Widgets lacks: a graph with plots
// and cursors, a strip chart, an invisible timer control, a colour picker and
// an LED indicator. A .ui file names them by class (UirtGraph, ...) and sets
// them up with dynamic properties, read once by Configure() at load:
//
//   UirtGraph       xMin xMax yMin yMax (doubles; xMin == xMax: autoscale),
//                   xDivisions yDivisions (ints), xName yName (texts),
//                   cursors (int, default 1), cursorColor (int 0xRRGGBB or
//                   16777216 for none), userCursor (bool: the mouse moves
//                   cursor 1), cursorSnap (bool: it snaps to plot points),
//                   xDigits yDigits (ints: decimals of axis labels, -1 auto),
//                   yLabels (bool, default true: the y axis labelled),
//                   roundXTicks (bool: x grid lines at round values, 1, 2 or
//                   5 times a power of ten, instead of one per division),
//                   verticalCursors (bool: cursors are vertical lines only),
//                   mouseView (bool: the mouse reported as in uirt.h)
//   UirtStripChart  traces, pointsPerScreen, yMin yMax, xDivisions
//                   yDivisions, xGain, yOffset, xName, yName
//   UirtTimer       interval (seconds), timerEnabled (bool)
//   UirtColorPicker value (int 0xRRGGBB)
//   UirtLed         text, onColor (int 0xRRGGBB), value (bool)
//
// These are Qt classes used by the run time only; callers go through uirt.h.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>
#include <QDoubleSpinBox>
#include <QValidator>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/uirt/types.h"

namespace uirt::internal {

QColor ToQColor(int rgb);
int FromQColor(const QColor& c);

// Called by a widget when the user changes it; the run time turns the code
// into a callback event.
using EventSink = std::function<void(int event)>;
// The same with the two event data values, widget pixels turned into the
// panel's by the run time: (event, position in the widget, data1 when the
// event's data1 is no mouse y, else 0).
using MouseSink = std::function<void(int event, QPoint at, int data1)>;

// Common part of the graph and the strip chart: axes, grid and labels
// around a plot area.
// The contrast ratio of two colours 0xRRGGBB from their relative
// luminances: 1 (the same) to 21 (black and white).
double ContrastRatio(int a, int b);

// One vertical grid line of an x axis: its place in x units and its
// label (empty: a line without one).
struct XTick {
    double x = 0;
    QString label;
};

class AxesWidget : public QWidget {
  public:
    explicit AxesWidget(QWidget* parent);

    QRect PlotRect() const;
    Range XRange() const { return x_range_; }
    Range YRange() const { return y_range_; }
    int XDivisions() const { return x_div_; }
    int YDivisions() const { return y_div_; }

  protected:
    void ConfigureAxes();
    // Maps a data point into widget pixels (not clamped).
    QPointF Map(double x, double y) const;
    PointF Unmap(QPointF p) const;
    // Grid, labels and axis names; x labels show x * x_label_gain + 0, y
    // labels y + y_label_offset.
    // Also fixes the plot rectangle that Map and Unmap use. With `x_ticks`
    // the x grid lines and labels are those instead of one per division.
    void PaintAxes(QPainter& painter, double x_label_gain, double x_label_start,
                   double y_label_offset, const std::vector<XTick>* x_ticks = nullptr);

    QRect rect_;               // plot rectangle of the last paint
    bool y_labels_ = true;
    double label_offset_ = 0;  // added to the y labels

    Range x_range_{0, 10};
    Range y_range_{-10, 10};
    int x_div_ = 10;
    int y_div_ = 10;
    int x_digits_ = -1;
    int y_digits_ = -1;
    QString x_name_;
    QString y_name_;
    QColor background_{0x10, 0x14, 0x18};
    QColor grid_{0x3A, 0x44, 0x4E};
    QColor label_{0x20, 0x20, 0x20};
};

class Graph : public AxesWidget {
  public:
    explicit Graph(QWidget* parent);
    void Configure();
    void SetSink(EventSink sink) { sink_ = std::move(sink); }
    void SetMouseSink(MouseSink sink) { mouse_sink_ = std::move(sink); }
    bool MouseView() const { return mouse_view_; }

    void SetAxisRange(Axis axis, double min, double max);
    void SetDivisions(Axis axis, int divisions);
    Range AxisRangeOf(Axis axis) const;
    int Plot(std::vector<PointF> points, int colour);
    bool DeletePlot(int handle);
    void DeleteAll();
    int PlotCount() const { return static_cast<int>(plots_.size()); }
    const std::vector<PointF>* Points(int handle) const;
    int PlotColour(int handle) const;

    int CursorCount() const { return static_cast<int>(cursors_.size()); }
    void SetCursorColour(int index, int colour);
    int CursorColour(int index) const { return cursors_[index].colour; }
    void SetCursorPosition(int index, PointF p);
    void SetCursorStyle(int index, CursorStyle style);
    CursorStyle CursorStyleOf(int index) const { return cursors_[index].style; }
    PointF CursorPosition(int index) const { return cursors_[index].position; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    struct PlotData {
        std::vector<PointF> points;
        int colour = 0;
    };
    struct CursorData {
        PointF position;
        int colour = 0xFFFF00;
        CursorStyle style = CursorStyle::kCrosshair;
    };
    void MoveUserCursor(QPointF pixel);
    Range EffectiveRange(Axis axis) const;

    std::map<int, PlotData> plots_;
    int next_plot_ = 1;
    std::vector<CursorData> cursors_;
    bool x_auto_ = false;
    bool y_auto_ = false;
    bool user_cursor_ = false;
    bool cursor_snap_ = false;
    bool dragging_ = false;
    bool round_x_ticks_ = false;
    bool mouse_view_ = false;
    bool left_down_ = false;     // mouse view: the left button is down
    bool view_drag_ = false;     // mouse view: it has moved far enough to drag
    QPoint press_at_;
    EventSink sink_;
    MouseSink mouse_sink_;
};

// Grid lines at round values (1, 2 or 5 times a power of ten) across
// [min, max], about one per `pixels_per_tick` of `width` pixels, each
// labelled with as many decimals as the step needs. Pure.
std::vector<XTick> RoundTicks(double min, double max, int width, int pixels_per_tick);

class StripChart : public AxesWidget {
  public:
    explicit StripChart(QWidget* parent);
    void Configure();

    void SetTraceCount(int n);
    int TraceCount() const { return static_cast<int>(traces_.size()); }
    void SetTraceColour(int trace, int colour);
    int TraceColour(int trace) const { return colours_[trace]; }
    void SetXGain(double g);
    double XGain() const { return x_gain_; }
    void SetYOffset(double o);
    double YOffset() const { return y_offset_; }
    void SetYRange(double min, double max);
    int PointsPerScreen() const { return points_per_screen_; }
    void Clear();
    void AppendRound(const double* values);  // one value per trace
    std::vector<double> Points(int trace) const;
    // The x grid as it is drawn: the lines lie at whole multiples of a
    // division's time (x gain x points per division) and scroll with the
    // points, so the labels read round times (0, 5, 10 s ...); a label
    // every so many lines, as the text's width allows, and the same lines
    // keep their labels as they scroll.
    std::vector<XTick> XTicks() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    long long FirstShownRound() const;
    std::vector<std::deque<double>> traces_;
    std::vector<int> colours_;
    int points_per_screen_ = 100;
    long long rounds_ = 0;  // points plotted per trace since the last clear
    double x_gain_ = 1;
    double y_offset_ = 0;
};

// Invisible; ticks while enabled, whether its panel is shown or not.
class TimerControl : public QWidget {
  public:
    explicit TimerControl(QWidget* parent);
    void Configure();
    // Called on each tick with the milliseconds since the previous tick.
    void SetTick(std::function<void(int elapsed_ms)> tick) { tick_ = std::move(tick); }
    void SetInterval(double seconds);
    double Interval() const { return interval_; }
    void SetRunning(bool on);
    bool Running() const { return enabled_; }

  private:
    void OnTimeout();
    QTimer timer_;
    QElapsedTimer since_;
    double interval_ = 1.0;
    bool enabled_ = true;
    std::function<void(int)> tick_;
};

class ColorPicker : public QFrame {
  public:
    explicit ColorPicker(QWidget* parent);
    void Configure();
    void SetSink(EventSink sink) { sink_ = std::move(sink); }
    int Value() const { return value_; }
    void SetValue(int rgb);
    static const std::vector<int>& Swatches();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    QSize sizeHint() const override;

  private:
    QRect SwatchRect(int i) const;
    int value_ = 0xFF0000;
    EventSink sink_;
};

// A QDoubleSpinBox (every one a panel holds) that, with a ["maximumText"]
// property, shows that text instead of its maximum ("no limit" for a value
// that stands for "never") and takes the text back as the maximum. The
// value stays what it is; only what the user reads changes.
class LimitSpinBox : public QDoubleSpinBox {
  public:
    explicit LimitSpinBox(QWidget* parent);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    // Shows the value as it stands (the suffix left off beside the text);
    // called on each change and once the panel's properties are all set.
    void FollowValue(double value);

  private:
    QString MaximumText() const { return property("maximumText").toString(); }
    QString suffix_;  // the designed suffix, left off while the text shows
};

class Led : public QWidget {
  public:
    explicit Led(QWidget* parent);
    void Configure();
    bool Value() const { return on_; }
    void SetValue(bool on);
    QString Text() const { return text_; }
    void SetText(const QString& t);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool on_ = false;
    QString text_;
    QColor on_colour_{0x20, 0xD0, 0x40};
};

}  // namespace uirt::internal
