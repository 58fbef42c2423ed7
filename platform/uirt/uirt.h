// The panel-and-control run time: panels designed as Qt Designer files,
// packed into one resource file, loaded by name, with their controls
// addressed by integer ids and their callbacks bound by name.
//
// This header includes no Qt, so code that drives panels stays free of it.
//
// Panels. A resource file (rcc -binary) holds one ".ui" file per panel under
// ":/panels/<name>.ui". LoadPanel registers the resource file, builds the
// panel hidden, and returns a handle > 0. Panels are top-level windows whose
// controls sit at fixed positions.
//
// Control ids. The caller names, per panel, the controls it will address:
// a list of (id, object name) pairs. Every listed name must exist in the
// panel or the load fails. Ids are the caller's choice (any value > 0, unique
// within the panel); controls found later with FindControl or made by
// DuplicateCtrl get ids from 100000 upwards.
//
// Callbacks. A control carries the name of its callback in the dynamic string
// property "callback"; a panel may carry one on its top-level widget. At load
// every name is looked up in the caller's CallbackTable and an unknown name
// fails the load. User actions become events (types.h); values set through
// this API never raise events.
//
// Control kinds and the Qt widgets that make them (property names in
// brackets are dynamic properties read at load):
//   numeric      QSpinBox, QDoubleSpinBox, QSlider       value, range, increment
//                QProgressBar (an indicator; a range of 0 .. 0 shows it busy)
//   text         QLineEdit, QLabel                       text
//   text box     QPlainTextEdit                          lines, scroll offset
//   switch       QCheckBox, QRadioButton, checkable QPushButton   0 / 1
//   button       QPushButton                             commit on press
//   ring, list   QComboBox, QListWidget                  items with values ["itemValues":
//                                                        comma-separated numbers, one per item;
//                                                        default: the item index]
//   table        QTableWidget ["headerRow", "headerColumn": the header row or
//                column counts as cell row 1 / column 1; "rowHeaderWidth":
//                the header column's width in pixels; "columnChars" and
//                "columnFont": every column as wide as that many characters
//                of that font; with "fitColumns" N as well, as many whole
//                characters as let the first N columns fill the table's
//                width, from columnChars up to ["maxColumnChars"], again
//                whenever the table's size changes, and the columns past
//                the N-th hidden (SetFittedColumns); "fillRows": in a
//                resizable panel, the rows share the height the panel's
//                layout adds to the table, see CtrlGrowth]
//   tree         QTreeWidget (items indexed depth first from 0) ["radioItems":
//                groups of item indices like "19-22;25-26": marking one item of a
//                group clears the others, and the user cannot clear the last]
//   graph        UirtGraph            plots, cursors, axes
//   strip chart  UirtStripChart       traces of scrolling points
//   timer        UirtTimer            invisible; ticks while enabled
//   colour       UirtColorPicker      value 0xRRGGBB
//   LED          UirtLed              indicator 0 / 1
// Any control may carry ["indicator" = true]: the user cannot change it.
//
// Keyboard. Keys that no control of a panel takes reach the panel:
//   Enter    presses the button named by the panel's ["defaultButton"] (an
//            object name), as a click does (commit), when it is shown and
//            not dimmed.
//   Escape   closes a panel with ["escapeCloses" = true] as its close box
//            does (close event to the panel callback, else the panel hides);
//            on other panels it hides the shown controls that carry
//            ["escapeHides" = true] (pop-up controls such as trees).
//   others   on a panel with ["keyEvents" = true], a key press event to
//            the panel callback: the character or kKey... code and the
//            modifier bits (types.h).
//
// Mouse views. A graph with ["mouseView" = true] reports the mouse for a
// caller that zooms and pans it: the wheel (kEventMouseWheel), the right
// button (kEventRightClick), a left drag (kEventDragStart once the mouse
// has moved 4 pixels with the button down, then kEventDragMove) and the
// left button's release (kEventMouseUp), besides the left click every
// control reports; a click gives it the keyboard focus, so that keys the
// graph does not take reach its panel. KeyModifiers() tells whether Shift or
// Control was held.
//
// Looks. A control's ["look"] text selects a look that the panel's style
// sheet defines (e.g. QPushButton[look="active"] { ... }); SetLook changes it.
//
// Screen. A panel is kept inside the available area of its screen (window
// frame included) when it is shown and when a shown panel is moved; a panel
// larger than the area keeps its top left corner in it.
//
// Threads: every function here must be called on the thread that called
// Init (the event-loop thread). Thread timers are in async_timer.h.
//
// Texts are UTF-8.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uirt/types.h"

namespace uirt {

// ---- Start, event loop, reset ----------------------------------------------

// Creates the application object for the process (once; later calls return
// kOk). argc and argv must outlive the run time. Fails with kNotInitialised
// when no display platform can be opened. Numbers keep a '.' as decimal
// point whatever the session's locale: Init sets the C library's LC_NUMERIC
// to "C" (the application object had applied the session's) and the
// controls' number locale to C.
Status Init(int& argc, char** argv);
bool IsInitialised();

// Runs the event loop until QuitEventLoop is called from a callback.
void RunEventLoop();
Status QuitEventLoop();

// Delivers pending events (user input, timers, repaints) and returns.
void ProcessEvents();

// Discards every panel, forgets every registered resource file, restores the
// file-dialog hook and the last error. The application object stays.
void Reset();

// Text describing the last failure of any call (names the missing file,
// panel, control or callback).
std::string LastError();
const char* StatusText(Status status);

// Seconds since the run time started (monotonic).
double Timer();
// The tick time of the timer event being delivered (seconds since the run
// time started); 0 outside a timer callback.
double TickTime();

// ---- Callback names --------------------------------------------------------

// Callbacks by name, as the resource file refers to them. A name belongs to
// one callback only, whichever its kind.
class CallbackTable {
  public:
    bool Add(std::string name, CtrlCallback callback);   // false: name taken or null
    bool Add(std::string name, PanelCallback callback);  // false: name taken or null
    CtrlCallback FindControl(std::string_view name) const;
    PanelCallback FindPanel(std::string_view name) const;
    bool Contains(std::string_view name) const;
    std::vector<std::string> Names() const;
    void Clear();

  private:
    std::map<std::string, CtrlCallback, std::less<>> controls_;
    std::map<std::string, PanelCallback, std::less<>> panels_;
};

// ---- Panels ----------------------------------------------------------------

struct ControlName {
    int id;
    const char* object_name;
};

// Loads the panel ":/panels/<panel_name>.ui" from the resource file.
// Returns the panel handle (> 0) or a negative Status; LastError() says why.
int LoadPanel(std::string_view resource_file, std::string_view panel_name,
              std::span<const ControlName> controls, const CallbackTable& callbacks);

Status DiscardPanel(int panel);
// Shows and raises, inside the screen area (less the inset); a panel the
// window system frames only after it is shown is moved inside once framed.
Status ShowPanel(int panel);
// Paints a shown panel now, for a callback that shows a "please wait" panel
// and then blocks the event loop. Delivers window-system and paint events
// only: user input, timer ticks and socket events wait for the event loop,
// so no callback runs meanwhile. The first call after ShowPanel waits at
// most 200 ms for the window system to show the panel. A hidden panel is
// left alone.
Status DrawPanelNow(int panel);
Status HidePanel(int panel);
// Keeps `panel` above `owner` while both are shown (it stays a window of its
// own, moved and shown as before).
Status SetPanelOwner(int panel, int owner);
bool IsPanelVisible(int panel);
Status SetPanelTitle(int panel, std::string_view title);
std::string PanelTitle(int panel);
Rect PanelGeometry(int panel);  // screen position and size of the client area
// The client area with the window frame around it, as far as the window
// system has shown one (none before a panel was first shown).
Rect PanelFrameGeometry(int panel);
// The available area (without task bars and docks) of the screen the panel
// is on, or of the primary screen when `panel` is not loaded.
Rect ScreenArea(int panel);
// Keeps `inset` pixels across and down at the top left corner of the screen
// area clear of panels (none after Init and Reset). A shown panel, frame
// included, is kept inside the rest of the area; one too large for it keeps
// its top left corner there and overhangs the right or bottom edge, so that
// copies of the program with different insets never cover each other's
// title bars whatever their windows' sizes.
Status SetScreenInset(Point inset);
// Moves the client area's top left corner to `top_left`; a shown panel is
// then kept inside the screen area (less the inset).
Status MovePanel(int panel, Point top_left);
Status ResizePanel(int panel, int width, int height);
// The mouse position relative to the panel's client area: during a mouse
// event, where that event happened; otherwise where the pointer is now.
Point RelativeMouse(int panel);
// The modifier keys held now (kShiftModifier | kControlModifier | kAltModifier).
int KeyModifiers();
Status InstallPanelCallback(int panel, PanelCallback callback, void* callback_data);
std::string PanelName(int panel);
std::vector<int> Panels();  // handles of all loaded panels, ascending

// Writes what the panel shows (shown or not) as a PNG file.
Status SavePanelPng(int panel, std::string_view path);
// Writes the primary screen as a PNG file: every shown panel at its place,
// the last shown on top, each in a dark band where its window frame is.
Status SaveScreenPng(std::string_view path);
// A picture of one control as it is drawn (a graph with its axes), PNG.
Status SaveCtrlPng(int panel, int control, std::string_view path);

// ---- Controls: common ------------------------------------------------------

// The id of the control with that object name (registering it on first
// use), or a negative Status.
int FindControl(int panel, std::string_view object_name);
std::string ControlObjectName(int panel, int control);
bool ControlExists(int panel, int control);

Status InstallCtrlCallback(int panel, int control, CtrlCallback callback, void* callback_data);
// Calls the control's callback as if the user had raised `event`.
Status CallCtrlCallback(int panel, int control, int event, int event_data1 = 0,
                        int event_data2 = 0);

// Values. Numeric controls take numbers, text controls and text boxes text
// (a text box keeps its scroll position where the new text allows),
// switches 0 / 1, rings and lists the value of an item (selecting the first
// item that holds it), colour pickers 0xRRGGBB. A number set on a numeric
// control is clamped to its range, as the user could not enter more.
Status SetValue(int panel, int control, double value);
Status SetValue(int panel, int control, std::string_view text);
Status SetValue(int panel, int control, const char* text);
template <std::integral T>
Status SetValue(int panel, int control, T value) {
    return SetValue(panel, control, static_cast<double>(value));
}
// Reads a value; on failure returns 0 or an empty text and sets *status.
// GetInt truncates toward zero.
int GetInt(int panel, int control, Status* status = nullptr);
double GetDouble(int panel, int control, Status* status = nullptr);
std::string GetText(int panel, int control, Status* status = nullptr);

// The label is the visible caption: the text of a button, switch, label or
// group box.
Status SetLabel(int panel, int control, std::string_view label);
std::string GetLabel(int panel, int control);

Status SetDimmed(int panel, int control, bool dimmed);
bool IsDimmed(int panel, int control);
Status SetVisible(int panel, int control, bool visible);
// Sets the control's look (see Looks above); an empty text is the plain look.
Status SetLook(int panel, int control, std::string_view look);
bool IsVisible(int panel, int control);  // the control's own flag, shown panel or not

// Text colour and background of a text control or label (0xRRGGBB). A
// background of kTransparent gives back the panel's own. Both come on top
// of the look the resource file gives the control. The getters return -1
// for a control of another kind, kTransparent for a background never set.
Status SetTextColor(int panel, int control, int colour);
int TextColor(int panel, int control);
Status SetTextBackground(int panel, int control, int colour);
int TextBackground(int panel, int control);

Rect CtrlGeometry(int panel, int control);  // panel coordinates
// How far a resizable panel's layout has moved the control's edges from
// where they were designed, for the panel's present size: the changes of
// {left, top, width, height}; all 0 for a control without ["stretch"] or
// a panel at its designed size. The layout moves edges by the changes of
// the growth only, so a size given with ResizeCtrl stays as given: a size
// meant as designed needs the growth added to stay in step.
Rect CtrlGrowth(int panel, int control);
Status MoveCtrl(int panel, int control, Point top_left);
Status ResizeCtrl(int panel, int control, int width, int height);

// Numeric controls.
Status SetNumericRange(int panel, int control, double min, double max);
Range NumericRange(int panel, int control);
Status SetIncrement(int panel, int control, double step);
Status SetPrecision(int panel, int control, int digits);
// The text a numeric control shows after its number (a unit, " V"); empty
// for none.
Status SetSuffix(int panel, int control, std::string_view suffix);
std::string Suffix(int panel, int control);

// Copies a control (its kind, look and callback) onto `dest_panel` at
// `top_left`, with a new label unless `label` is empty-optional. Returns the
// new control's id or a negative Status.
int DuplicateCtrl(int panel, int control, int dest_panel, std::optional<std::string_view> label,
                  Point top_left);

// ---- Rings and lists -------------------------------------------------------

int ItemCount(int panel, int control);
// index 0 inserts at the top, -1 (or the count) at the end. A tree takes
// the item at the top level (a flat tree of checkable items: SetMarkType).
Status InsertItem(int panel, int control, int index, std::string_view label, double value);
// count -1 deletes to the end.
Status DeleteItems(int panel, int control, int index, int count);
std::string ItemLabel(int panel, int control, int index);
double ItemValue(int panel, int control, int index);
int CurrentIndex(int panel, int control);
Status SetCurrentIndex(int panel, int control, int index);

// ---- Text boxes --------------------------------------------------------------

Status AppendLine(int panel, int control, std::string_view line);
Status ClearTextBox(int panel, int control);
int LineCount(int panel, int control);
std::string LineText(int panel, int control, int index);

// The width in pixels of `text` in the control's font (0 for no control).
int TextWidth(int panel, int control, std::string_view text);

// Horizontal scroll offset in pixels, for tables and text boxes.
int HorizontalScrollOffset(int panel, int control);
Status SetHorizontalScrollOffset(int panel, int control, int pixels);
// Tables: whether the horizontal scroll bar is shown.
Status SetHorizontalScrollBar(int panel, int control, bool shown);

// ---- Tables ------------------------------------------------------------------
// Cells are (column, row) from 1. With "headerRow", row 1 is the column
// header and data rows start at 2; with "headerColumn", column 1 is the row
// header. Header cells take text only.

int TableRows(int panel, int control);
int TableColumns(int panel, int control);
Status SetCellText(int panel, int control, Cell cell, std::string_view text);
std::string CellText(int panel, int control, Cell cell);
Status SetCellBackground(int panel, int control, Cell cell, int colour);
int CellBackground(int panel, int control, Cell cell);
Status SetCellTextColor(int panel, int control, Cell cell, int colour);
int CellTextColor(int panel, int control, Cell cell);
Status SetCellBold(int panel, int control, Cell cell, bool bold);
bool IsCellBold(int panel, int control, Cell cell);
// A column's width in pixels; column 1 of a table with "headerColumn" is
// the header column. A table that fits its columns (see "fitColumns")
// sizes them again when its size changes.
Status SetColumnWidth(int panel, int control, int column, int width);
int ColumnWidth(int panel, int control, int column);
// How many columns fill the width of a table that sizes its columns in
// characters ("columnChars", "columnFont"): the columns are made as many
// whole characters wide as lets the first `columns` of them fit, never
// narrower than columnChars, and the columns after those are hidden; 0
// keeps them all shown at columnChars. Sets "fitColumns".
Status SetFittedColumns(int panel, int control, int columns);
int FittedColumns(int panel, int control);
Status InsertRows(int panel, int control, int row, int count);
Status DeleteRows(int panel, int control, int row, int count);
Status InsertColumns(int panel, int control, int column, int count);
Status DeleteColumns(int panel, int control, int column, int count);
Status SetFirstVisibleRow(int panel, int control, int row);
int FirstVisibleRow(int panel, int control);
// The cell under a point in panel coordinates; {0, 0} when none.
Cell CellFromPoint(int panel, int control, Point point);

// ---- Trees -------------------------------------------------------------------
// Items are addressed by index, counted depth first over the whole tree.

enum class MarkType { kNone = 0, kCheckBox = 1 };

int TreeItemCount(int panel, int control);
Status SetTreeItemLabel(int panel, int control, int index, std::string_view label);
std::string TreeItemLabel(int panel, int control, int index);
Status SetMarkType(int panel, int control, int index, MarkType type);
MarkType GetMarkType(int panel, int control, int index);
Status SetMarked(int panel, int control, int index, bool marked);
bool IsMarked(int panel, int control, int index);
Status SetActiveItem(int panel, int control, int index);
int ActiveItem(int panel, int control);
Status SetItemDimmed(int panel, int control, int index, bool dimmed);
bool IsItemDimmed(int panel, int control, int index);
// The item under a point in panel coordinates, or -1.
int TreeItemFromPoint(int panel, int control, Point point);

// ---- Graphs and strip charts ----------------------------------------------

// Axis ranges apply to graphs and (y only) strip charts; setting a range
// switches the axis to manual scaling.
Status SetAxisRange(int panel, int control, Axis axis, double min, double max);
// Grid divisions along an axis (at least 1).
Status SetDivisions(int panel, int control, Axis axis, int divisions);
Range AxisRange(int panel, int control, Axis axis);
// The number of grid divisions along the axis.
int Divisions(int panel, int control, Axis axis);

// Graph plots: a line through the points, 1 pixel wide, in `colour`.
// Returns a plot handle > 0, or a negative Status.
int PlotXY(int panel, int control, std::span<const double> x, std::span<const double> y,
           int colour);
int PlotY(int panel, int control, std::span<const double> y, int colour);  // x = 0, 1, 2 ...
Status DeletePlot(int panel, int control, int plot);
Status DeleteAllPlots(int panel, int control);
int PlotCount(int panel, int control);
std::vector<PointF> PlotPoints(int panel, int control, int plot);
int PlotColor(int panel, int control, int plot);

// Graph cursors, numbered from 1 (the count comes from "cursors", default 1).
Status SetCursorColor(int panel, int control, int cursor, int colour);
int CursorColor(int panel, int control, int cursor);
Status SetCursorPosition(int panel, int control, int cursor, PointF position);
Status SetCursorStyle(int panel, int control, int cursor, CursorStyle style);
CursorStyle GetCursorStyle(int panel, int control, int cursor);
PointF CursorPosition(int panel, int control, int cursor);

// The plot area in panel coordinates: event data of a click minus its top is
// the height inside the plot area.
Rect PlotArea(int panel, int control);

// Strip charts: traces numbered from 1. Graphs and strip charts take their
// plot area's colour from ["plotColor", 0xRRGGBB; default near-black] and
// the grid's from ["gridColor"]. A strip-chart trace is drawn in
// VisibleTraceColor(its colour, the plot area's colour), so every trace
// shows; TraceColor reports the colour set.
Status SetTraceCount(int panel, int control, int traces);
int TraceCount(int panel, int control);
Status SetTraceColor(int panel, int control, int trace, int colour);
int TraceColor(int panel, int control, int trace);
// The colour a trace of `colour` is drawn in on a plot area of colour
// `plot_area`: the colour itself when it stands out from the area (a
// contrast ratio of at least kMinTraceContrast, from the colours' relative
// luminances), else the nearest shade of its hue that does: darker on a
// light area, lighter on a dark one.
inline constexpr double kMinTraceContrast = 3.0;
int VisibleTraceColor(int colour, int plot_area);
// x gain: the x axis reads point number x gain (e.g. seconds per point).
Status SetXGain(int panel, int control, double gain);
double XGain(int panel, int control);
// y offset: added to the y axis labels only, not to the points.
Status SetYOffset(int panel, int control, double offset);
double YOffset(int panel, int control);
int PointsPerScreen(int panel, int control);
Status ClearStripChart(int panel, int control);
// Appends points, one per trace, trace 1 first; several rounds may follow
// each other. The size must be a positive multiple of the trace count.
Status PlotStripChart(int panel, int control, std::span<const double> values);
// The points of a trace still on the screen, oldest first.
std::vector<double> TracePoints(int panel, int control, int trace);
// The strip chart's x grid lines as drawn, left to right: the place in
// points from the plot area's left edge and the label (empty: none). The
// lines lie at whole multiples of a division's time (points per division x
// the x gain) and scroll with the points, so the labels read round values.
struct StripTick {
    double x = 0;
    std::string label;
};
std::vector<StripTick> StripChartTicks(int panel, int control);

// ---- Timer controls ----------------------------------------------------------

Status SetTimerInterval(int panel, int control, double seconds);
double TimerInterval(int panel, int control);
Status SetTimerEnabled(int panel, int control, bool enabled);
bool IsTimerEnabled(int panel, int control);

// ---- File selection ------------------------------------------------------------

inline constexpr int kFileSelectCancel = 0;
inline constexpr int kFileSelectExisting = 1;
inline constexpr int kFileSelectNew = 2;  // a name to save to (it may exist: replace it)

struct FileSelectRequest {
    std::string default_dir;
    std::string default_spec;  // e.g. "*.wav"
    std::string type_list;     // e.g. "*.wav"; ';'-separated patterns
    std::string title;
    bool save = false;  // set by FileSavePopup
};

// Modal dialog to choose an existing file. Returns kFileSelectExisting and
// fills `path`, or kFileSelectCancel.
int FileSelectPopup(const FileSelectRequest& request, std::string& path);

// Modal dialog to choose the name a file is saved under, starting at
// `default_spec` in `default_dir` (asks before replacing a file). Returns
// kFileSelectNew and fills `path`, or kFileSelectCancel.
int FileSavePopup(const FileSelectRequest& request, std::string& path);

// Replaces the dialog (tests, scripted runs); an empty function restores it.
using FileDialogHook = std::function<int(const FileSelectRequest&, std::string& path)>;
void SetFileDialogHook(FileDialogHook hook);

// ---- Questions ---------------------------------------------------------------

// A modal question: `text` (wrapped) and one button per entry of `buttons`,
// left to right. `default_button` is pressed by Enter, `escape_button` by
// Escape and by closing the dialog.
struct QuestionRequest {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    int default_button = 0;
    int escape_button = 0;
};
// The index of the button pressed; escape_button without an application.
int QuestionPopup(const QuestionRequest& request);
// Answers in the dialog's place (tests, scripted runs); an empty function
// restores it.
using QuestionHook = std::function<int(const QuestionRequest&)>;
void SetQuestionHook(QuestionHook hook);

}  // namespace uirt
