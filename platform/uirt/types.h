// Plain types shared by the panel run time and its thread timer: event codes,
// status codes, callback signatures, geometry and colours. No Qt.
#pragma once

namespace uirt {

// ---- Events -----------------------------------------------------------------
// Codes passed as `event` to control and panel callbacks. A control callback
// receives every event of its control and ignores those it does not handle.
inline constexpr int kEventCommit = 1;           // the user finished a change or pressed a button
inline constexpr int kEventValueChanged = 2;     // the user changed the value (sent before commit)
inline constexpr int kEventLeftClick = 3;        // data1 = mouse y, data2 = mouse x (panel pixels)
inline constexpr int kEventLeftDoubleClick = 4;  // data1 = mouse y, data2 = mouse x (panel pixels)
// Keys and the mouse for panels and graphs that ask for them (the panel's
// ["keyEvents"], the graph's ["mouseView"]; see uirt.h).
inline constexpr int kEventKeyPress = 5;    // panel: data1 = key (a character or kKey...), data2 = modifiers
inline constexpr int kEventRightClick = 6;  // data1 = mouse y, data2 = mouse x (panel pixels)
inline constexpr int kEventMouseWheel = 7;  // data1 = wheel turn (120 per notch, + away from the user), data2 = mouse x
inline constexpr int kEventDragStart = 8;   // data1, data2 = y, x where the left button went down
inline constexpr int kEventDragMove = 9;    // data1, data2 = y, x of the mouse now
inline constexpr int kEventMouseUp = 10;    // left button released (after a drag or not): y, x
inline constexpr int kEventClose = 11;      // panel callbacks: the user asked to close the window
inline constexpr int kEventTimerTick = 15;  // timer controls and thread timers, see below
inline constexpr int kEventMarkStateChange =
    20;  // tree: data1 = new mark state, data2 = item index

// Modifier bits (KeyModifiers(), data2 of a key press).
inline constexpr int kShiftModifier = 1;
inline constexpr int kControlModifier = 2;
inline constexpr int kAltModifier = 4;
// Keys that are no character (data1 of a key press); a character key gives
// its Unicode code point ('+', '-', 'a' ...).
inline constexpr int kKeyLeft = 0x10001;
inline constexpr int kKeyRight = 0x10002;
inline constexpr int kKeyUp = 0x10003;
inline constexpr int kKeyDown = 0x10004;
inline constexpr int kKeyHome = 0x10005;
inline constexpr int kKeyEnd = 0x10006;
inline constexpr int kKeyPageUp = 0x10007;
inline constexpr int kKeyPageDown = 0x10008;
inline constexpr int kKeyDelete = 0x10009;

// Timer ticks. For a timer control, data1 is the tick time in whole seconds
// since the run time started (TickTime() gives it unrounded) and data2 the
// milliseconds since the previous tick of that timer. For a thread timer,
// data1 counts the ticks delivered before this one and data2 is 0.

// ---- Results ----------------------------------------------------------------
enum class Status : int {
    kOk = 0,
    kNoPanel = -1,         // the panel handle is not loaded
    kNoControl = -2,       // the control id is not known on that panel
    kWrongKind = -3,       // the control does not support the operation
    kBadArgument = -4,     // an index, size or value is out of range
    kLoadFailed = -5,      // resource file or panel missing or broken, unknown callback name
    kNotInitialised = -6,  // Init() has not succeeded
    kIoFailed = -7,        // a file could not be written
};

// ---- Callbacks --------------------------------------------------------------
// All callbacks run on the thread of the event loop (thread timers on their
// own thread). The return value is ignored.
using CtrlCallback = int (*)(int panel, int control, int event, void* callback_data,
                             int event_data1, int event_data2);
using PanelCallback = int (*)(int panel, int event, void* callback_data, int event_data1,
                              int event_data2);

// ---- Geometry ---------------------------------------------------------------
// Positions of controls are in pixels relative to the panel's client area,
// positions of panels in screen pixels of the client area.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct PointF {
    double x = 0;
    double y = 0;
    bool operator==(const PointF&) const = default;
};

struct Range {
    double min = 0;
    double max = 0;
    bool operator==(const Range&) const = default;
};

// `r` moved as little as possible to lie inside `area`; a rectangle larger
// than the area along an axis keeps its size there and starts at the area's
// start (its left or top edge stays reachable). Pure; used to keep panels on
// the screen and pop-up controls inside their panel.
constexpr Rect PlaceInside(Rect r, Rect area) {
    auto place = [](int start, int size, int lo, int span) {
        if (size >= span || start < lo) return lo;
        return start + size > lo + span ? lo + span - size : start;
    };
    return {place(r.left, r.width, area.left, area.width),
            place(r.top, r.height, area.top, area.height), r.width, r.height};
}

// How a control of a resizable panel follows the panel's size: each edge
// moves by its share (0 … 1) of the growth past the designed size, left and
// right edges by shares of the width's growth, top and bottom by the
// height's. {0, 0, 0, 0} stays put, {1, 0, 1, 0} keeps to the right edge,
// {0, 0, 1, 1} takes all the room.
struct Stretch {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Where a control designed at `designed` lies in its panel grown by
// (dw, dh) pixels past its designed size (never less than designed). Pure.
constexpr Rect Stretched(Rect designed, Stretch s, int dw, int dh) {
    dw = dw < 0 ? 0 : dw;
    dh = dh < 0 ? 0 : dh;
    auto at = [](double share, int growth) { return static_cast<int>(share * growth + 0.5); };
    const int left = designed.left + at(s.left, dw);
    const int top = designed.top + at(s.top, dh);
    const int right = designed.left + designed.width + at(s.right, dw);
    const int bottom = designed.top + designed.height + at(s.bottom, dh);
    return {left, top, right - left, bottom - top};
}

// A table cell, counted from 1 as (column, row). Column 1 and row 1 may be
// the table's header column and header row (see the table functions).
struct Cell {
    int column = 0;
    int row = 0;
    bool operator==(const Cell&) const = default;
};

enum class Axis { kX, kY };

// How a graph cursor is drawn: both lines through its point, or only the
// vertical (a time cursor) or the horizontal one (a level cursor).
enum class CursorStyle { kCrosshair, kVertical, kHorizontal };

// ---- Colours ----------------------------------------------------------------
// Colours are 24-bit 0xRRGGBB values; kTransparent hides a cursor.
inline constexpr int kBlack = 0x000000;
inline constexpr int kWhite = 0xFFFFFF;
inline constexpr int kRed = 0xFF0000;
inline constexpr int kBlue = 0x0000FF;
inline constexpr int kTransparent = 0x1000000;

}  // namespace uirt
