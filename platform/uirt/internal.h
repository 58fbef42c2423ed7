// The run time's process-wide state and the helpers its source files share.
// Qt; not for callers (they use uirt.h).
#pragma once

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/uirt/uirt.h"
#include "platform/uirt/widgets.h"

class QApplication;
class QTableWidget;
class QTreeWidget;
class QObject;

namespace uirt::internal {

enum class Kind {
    kNumeric,
    kText,     // QLineEdit
    kLabel,    // QLabel
    kTextBox,  // QPlainTextEdit
    kSwitch,   // checkable button
    kButton,   // command button
    kRing,     // QComboBox
    kList,     // QListWidget
    kTable,
    kTree,
    kGraph,
    kStrip,
    kTimer,
    kColour,
    kLed,
    kOther,  // frames, group boxes: geometry, label, dimming, visibility only
};

struct Control {
    QPointer<QWidget> widget;
    Kind kind = Kind::kOther;
    CtrlCallback callback = nullptr;
    void* callback_data = nullptr;
};

struct Panel {
    QPointer<QWidget> widget;
    std::string name;
    unsigned long long raised = 0;  // order of the last ShowPanel: higher is on top
    PanelCallback callback = nullptr;
    void* callback_data = nullptr;
    std::map<int, Control> controls;
    std::unordered_map<const QWidget*, int> ids;  // widget -> control id
    bool awaiting_expose = false;                 // shown; DrawPanelNow has not waited yet
};

class EventFilter;

// The one instance lives for the process; Reset() empties it.
struct RuntimeState {
    QApplication* app = nullptr;  // created by Init, never destroyed
    EventFilter* filter = nullptr;
    std::map<std::string, QString, std::less<>> resources;  // file path -> map root
    int next_resource = 1;
    std::map<int, Panel> panels;
    int next_panel = 1;
    int next_auto_id = 100000;
    std::string last_error;
    double tick_time = 0;
    bool mouse_seen = false;
    QPoint mouse_global;
    FileDialogHook file_hook;
    QuestionHook question_hook;
    unsigned long long raise_count = 0;
    // The largest window frame seen around a shown panel.
    QMargins frame_margins;
    // Kept clear of panels at the top left of the screen area (SetScreenInset).
    QPoint screen_inset;
    // Watched widgets (controls, their viewports and headers, panels) ->
    // (panel, control); control 0 means the panel itself.
    std::unordered_map<const QObject*, std::pair<int, int>> watched;
};

RuntimeState& S();

QString Q(std::string_view s);
std::string U(const QString& s);

Status Fail(Status status, std::string message);  // records LastError, returns status
Panel* FindPanel(int panel);
Control* FindControl(int panel, int control, Status* status = nullptr);
// The control's widget cast to W, or nullptr (status set) when the panel,
// the control or the kind does not fit.
template <class W>
W* As(int panel, int control, Status* status) {
    Control* c = FindControl(panel, control, status);
    if (c == nullptr) return nullptr;
    W* w = qobject_cast<W*>(c->widget.data());
    if (w == nullptr && status) *status = Status::kWrongKind;
    return w;
}
// For the widgets of widgets.h, which carry no meta-object of their own.
template <class W>
W* AsCustom(int panel, int control, Status* status) {
    Control* c = FindControl(panel, control, status);
    if (c == nullptr) return nullptr;
    W* w = dynamic_cast<W*>(c->widget.data());
    if (w == nullptr && status) *status = Status::kWrongKind;
    return w;
}

Kind KindOf(QWidget* w);
// Registers a widget as a control of the panel under `id` and connects its
// signals to the panel's callbacks.
void Register(int panel, int id, QWidget* w);
void Dispatch(int panel, int control, int event, int data1, int data2);
// Sets a widget up from its dynamic properties (once, at load or copy).
void ConfigureWidget(QWidget* w);
// A panel with ["resizable"]: at least its designed size, its direct
// children with a ["stretch"] property ("left top right bottom" shares of
// the growth, as Stretch) following its size.
void MakeResizable(QWidget* root);
// How far that layout has moved the edges of `w`, a direct child of such a
// panel, from where they were designed ({left, top, width, height}
// changes; all 0 for any other widget).
Rect StretchGrowth(const QWidget* w);
// Tables: sizes the columns in characters of ["columnFont"] and, where the
// table asks for it, fits columns and rows to its size, now and whenever
// its viewport is resized (see uirt.h, tables).
void FitTableToSize(QTableWidget* t);
// The QLabel whose buddy is `w`, if any.
QWidget* BuddyLabel(QWidget* w);
// Trees: the radio group (dynamic property "radioItems", e.g. "19-22;25-26")
// holding item `index`, or nothing; and clearing the group's other marks.
std::vector<int> RadioGroupOf(QTreeWidget* tree, int index);
void ClearRadioGroup(QTreeWidget* tree, const std::vector<int>& group, int keep);
// The panel's top-level widget for a control.
QWidget* PanelWidget(int panel);

}  // namespace uirt::internal
