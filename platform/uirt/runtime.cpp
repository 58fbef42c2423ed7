// Start-up, panel loading, callback binding and event delivery.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUiLoader>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/uirt/internal.h"

namespace uirt {

using namespace internal;

namespace internal {

// Item data role that keeps a tree item's mark state, whether or not the
// item shows a check box.
constexpr int kMarkRole = Qt::UserRole + 1;
// Item data role that keeps a ring or list item's value.
constexpr int kValueRole = Qt::UserRole;

// The state is built at the first call and returned by reference, so the functions here work on
// one shared object. Pointers into its panels map stay valid while other panels are added, but not
// once their own entry is erased.
RuntimeState& S() {
    static RuntimeState state;
    return state;
}

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string U(const QString& s) {
    return s.toUtf8().toStdString();
}

// Written so that a caller can record the message and hand back the status in one return
// statement. The message stays until the next Fail or Reset; a later success does not clear it.
Status Fail(Status status, std::string message) {
    S().last_error = std::move(message);
    return status;
}

// An entry whose widget has been deleted counts as no panel: the QPointer turns null by itself,
// while the map entry can still be there. Callers may therefore use the widget of a returned panel
// without a null check.
Panel* FindPanel(int panel) {
    auto it = S().panels.find(panel);
    if (it == S().panels.end() || it->second.widget.isNull()) return nullptr;
    return &it->second;
}

QWidget* PanelWidget(int panel) {
    Panel* p = FindPanel(panel);
    return p ? p->widget.data() : nullptr;
}

// Tells a missing panel from a missing control through `status`, which is set on success too, so
// the caller need not initialise it. As with FindPanel, a returned control has a live widget.
Control* FindControl(int panel, int control, Status* status) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) {
        if (status) *status = Status::kNoPanel;
        return nullptr;
    }
    auto it = p->controls.find(control);
    if (it == p->controls.end() || it->second.widget.isNull()) {
        if (status) *status = Status::kNoControl;
        return nullptr;
    }
    if (status) *status = Status::kOk;
    return &it->second;
}

Kind KindOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->isCheckable() ? Kind::kSwitch : Kind::kButton;
    if (qobject_cast<QAbstractButton*>(w)) return Kind::kSwitch;
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QSlider*>(w) ||
        qobject_cast<QProgressBar*>(w))
        return Kind::kNumeric;
    if (qobject_cast<QLineEdit*>(w)) return Kind::kText;
    if (qobject_cast<QLabel*>(w)) return Kind::kLabel;
    if (qobject_cast<QPlainTextEdit*>(w)) return Kind::kTextBox;
    if (qobject_cast<QComboBox*>(w)) return Kind::kRing;
    if (qobject_cast<QListWidget*>(w)) return Kind::kList;
    if (qobject_cast<QTableWidget*>(w)) return Kind::kTable;
    if (qobject_cast<QTreeWidget*>(w)) return Kind::kTree;
    if (dynamic_cast<Graph*>(w)) return Kind::kGraph;
    if (dynamic_cast<StripChart*>(w)) return Kind::kStrip;
    if (dynamic_cast<TimerControl*>(w)) return Kind::kTimer;
    if (dynamic_cast<ColorPicker*>(w)) return Kind::kColour;
    if (dynamic_cast<Led*>(w)) return Kind::kLed;
    return Kind::kOther;
}

// Searches the whole window rather than the siblings, since a label may sit in another frame than
// its control. The first label found wins when several name the same buddy.
QWidget* BuddyLabel(QWidget* w) {
    QWidget* top = w->window();
    for (QLabel* l : top->findChildren<QLabel*>()) {
        if (l->buddy() == w) return l;
    }
    return nullptr;
}

// Item numbers count the tree's items from 0 in the order QTreeWidgetItemIterator visits them,
// parents before their children. With "19-22;25-26", index 20 gives {19, 20, 21, 22}, index 25
// gives {25, 26} and index 23 gives an empty list.
std::vector<int> RadioGroupOf(QTreeWidget* tree, int index) {
    const QString spec = tree->property("radioItems").toString();
    for (const QString& group : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList ends = group.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const int first = ends.value(0).trimmed().toInt(&ok1);
        // A group without a dash is a single item: "7" gives first = last = 7.
        const int last = ends.size() > 1 ? ends.value(1).trimmed().toInt(&ok2) : first;
        // A group that does not read as numbers is passed over and the ones after it still count.
        if (!ok1 || (ends.size() > 1 && !ok2)) continue;
        if (index < first || index > last) continue;
        std::vector<int> members;
        for (int i = first; i <= last; ++i) members.push_back(i);
        return members;
    }
    return {};
}

void ClearRadioGroup(QTreeWidget* tree, const std::vector<int>& group, int keep) {
    // Clearing a check box emits itemChanged, which would run the handler connected in Register
    // for each cleared item and report mark changes the user did not make.
    const QSignalBlocker block(tree);
    int i = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i) {
        // The position `i` must be counted just as the itemChanged handler in Register counts it,
        // or the wrong items are cleared. A `keep` that matches no item, such as -1, clears the
        // whole group.
        if (i == keep || std::find(group.begin(), group.end(), i) == group.end()) continue;
        (*it)->setData(0, kMarkRole, false);
        // Setting a check state on an item that has none would make a check box appear, so such an
        // item has only its mark role cleared.
        if ((*it)->data(0, Qt::CheckStateRole).isValid()) (*it)->setCheckState(0, Qt::Unchecked);
    }
}

// The central way to a control's callback: signals, sinks, the event filter and CallCtrlCallback
// all end here. A control that is gone or has no callback swallows the event silently.
void Dispatch(int panel, int control, int event, int data1, int data2) {
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->callback == nullptr) return;
    // The callback and its data are copied first, because the callback may discard its own panel,
    // which destroys the Control. Nothing of the control is touched after the call.
    CtrlCallback cb = c->callback;
    void* data = c->callback_data;
    cb(panel, control, event, data, data1, data2);
}

namespace {

// The counterpart of Dispatch for a panel's own events, with the same copying of callback and data
// before the call.
void DispatchPanel(int panel, int event, int data1, int data2) {
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->callback == nullptr) return;
    PanelCallback cb = p->callback;
    void* data = p->callback_data;
    cb(panel, event, data, data1, data2);
}

// The order is fixed: value changed first, then commit. Each Dispatch looks the control up afresh,
// so when the first callback discards the panel, the second event finds nothing and is dropped.
void ValueEvent(int panel, int id) {
    Dispatch(panel, id, kEventValueChanged, 0, 0);
    Dispatch(panel, id, kEventCommit, 0, 0);
}

// Translates Qt's modifier flags into the run time's bits, which may be combined; other modifiers,
// such as the keypad flag, are dropped.
int ModifierBits(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? kShiftModifier : 0) |
           (m & Qt::ControlModifier ? kControlModifier : 0) |
           (m & Qt::AltModifier ? kAltModifier : 0);
}

// The clock starts at the first call. Init makes that call early, so Timer normally counts from
// Init.
std::chrono::steady_clock::time_point StartTime() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

}  // namespace

// Sees every event of the application: records mouse positions, turns
// clicks on watched controls into click events and window closes into close
// events.
class EventFilter : public QObject {
  public:
    // Installed on the application object, so it runs before the receiver gets the event. It
    // returns true, which stops delivery, only for a key that the panel used and for a close that
    // was handed to a panel callback; clicks are reported and still reach their control.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        const QEvent::Type type = ev->type();
        const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
        if (mouse) {
            auto* me = static_cast<QMouseEvent*>(ev);
            // Recorded before the lookup below, so movement over widgets that are not watched
            // counts too. RelativeMouse reads these two fields.
            S().mouse_seen = true;
            S().mouse_global = me->globalPosition().toPoint();
        }
        // The filter is called for every event of the program, so anything of no interest leaves
        // before the map lookup.
        if (!mouse && type != QEvent::Close && type != QEvent::KeyPress) return false;
        auto it = S().watched.find(obj);
        if (it == S().watched.end()) return false;
        // The pair is copied out of the map: a callback further down may delete the widget, which
        // erases its entry in `watched`.
        const auto [panel, control] = it->second;

        if (type == QEvent::KeyPress) {
            // Only keys that no control of the panel took travel up to the
            // panel itself.
            if (control != 0) return false;
            return PanelKey(panel, static_cast<QKeyEvent*>(ev));
        }

        if (type == QEvent::Close) {
            if (control != 0) return false;
            Panel* p = FindPanel(panel);
            if (p == nullptr || p->callback == nullptr) return false;  // plain close: hide
            // Ignoring the event keeps the window open; whether the panel goes away is left to its
            // callback, which can hide or discard it.
            ev->ignore();
            DispatchPanel(panel, kEventClose, 0, 0);
            return true;
        }
        if (control == 0) return false;
        auto* me = static_cast<QMouseEvent*>(ev);
        if (me->button() != Qt::LeftButton) return false;
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
        // A press that a child ignores travels up to its parent; deliver it once.
        const auto key = std::make_tuple(me->timestamp(), static_cast<int>(type),
                                         me->globalPosition().toPoint());
        // The time stamp, type and position together identify a press. A double click differs in
        // its type from the presses before it, so it is delivered as an event of its own.
        if (key == last_) return false;
        // Noted before the callback runs, so that the same press is recognised even if events are
        // processed inside the callback.
        last_ = key;
        QWidget* panel_widget = PanelWidget(panel);
        auto* w = qobject_cast<QWidget*>(obj);
        if (panel_widget == nullptr || w == nullptr) return false;
        // The position is taken relative to the panel, not to the control or its viewport: a press
        // at (5, 3) in a control placed at (100, 40) directly on the panel gives (105, 43).
        const QPoint at = w->mapTo(panel_widget, me->position().toPoint());
        // The vertical position comes first: in the example above the callback gets data1 = 43 and
        // data2 = 105.
        Dispatch(panel, control,
                 type == QEvent::MouseButtonPress ? kEventLeftClick : kEventLeftDoubleClick, at.y(),
                 at.x());
        return false;
    }

  private:
    // Enter presses the panel's default button; Escape closes a panel that
    // asks for it as its close box does, else hides the panel's controls
    // that hide on Escape. True when the key was used.
    static bool PanelKey(int panel, QKeyEvent* ke) {
        QWidget* top = PanelWidget(panel);
        if (top == nullptr) return false;
        // The keypad flag is masked out because the Enter key of the numeric keypad carries it.
        // With any other modifier, Enter and Escape lose their special meaning and are treated as
        // ordinary keys.
        if (ke->modifiers() & ~Qt::KeypadModifier) return KeyEvent(panel, top, ke);
        const int key = ke->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QString name = top->property("defaultButton").toString();
            auto* button = name.isEmpty() ? nullptr : top->findChild<QAbstractButton*>(name);
            // A default button that is missing, hidden or disabled leaves the key unused, so Qt
            // goes on handling it.
            if (button == nullptr || !button->isVisible() || !button->isEnabled()) return false;
            // click() emits the same signal as a mouse click, so the button's callback gets its
            // commit event through the connection made in Register.
            button->click();
            return true;
        }
        // A plain Enter or Escape never gets as far as KeyEvent; only other keys do, and these two
        // when held with a modifier.
        if (key != Qt::Key_Escape) return KeyEvent(panel, top, ke);
        if (top->property("escapeCloses").toBool()) {
            top->close();  // the close event goes to the panel callback or hides
            return true;
        }
        bool hid = false;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            // isHidden asks whether the control itself was hidden, not whether it can be seen now,
            // so controls already put away do not count as a use of the key.
            if (!w->isHidden() && w->property("escapeHides").toBool()) {
                w->hide();
                hid = true;
            }
        }
        return hid;
    }

    // A key for a panel that takes keys: a key press event to its callback.
    static bool KeyEvent(int panel, QWidget* top, QKeyEvent* ke) {
        // Panels opt in through the "keyEvents" property; for the others the key goes on its
        // normal way.
        if (!top->property("keyEvents").toBool()) return false;
        // These keys produce no printable text, so they are looked up by key number first.
        static const std::map<int, int> special = {
            {Qt::Key_Left, kKeyLeft},   {Qt::Key_Right, kKeyRight},   {Qt::Key_Up, kKeyUp},
            {Qt::Key_Down, kKeyDown},   {Qt::Key_Home, kKeyHome},     {Qt::Key_End, kKeyEnd},
            {Qt::Key_PageUp, kKeyPageUp}, {Qt::Key_PageDown, kKeyPageDown},
            {Qt::Key_Delete, kKeyDelete}};
        int code = 0;
        if (auto it = special.find(ke->key()); it != special.end()) {
            code = it->second;
        } else {
            const QString text = ke->text();
            // Keys that give no text, several UTF-16 units or a control character are left alone.
            // Shift alone has no text, and Ctrl with a letter usually gives a control character.
            if (text.size() != 1 || !text.at(0).isPrint()) return false;
            // Printable keys are reported by character rather than by key, so the shift state is
            // already in the code: "a" gives 97 and "A" gives 65.
            code = text.at(0).unicode();
        }
        DispatchPanel(panel, kEventKeyPress, code, ModifierBits(ke->modifiers()));
        return true;
    }

    // Time stamp, type and global position of the last press that was reported, used to recognise
    // the same press when it travels up to a parent.
    std::tuple<quint64, int, QPoint> last_{0, 0, QPoint()};
};

// Ties an object to its panel and control for the event filter. Watching the same object again
// replaces the earlier pair.
void Watch(QObject* obj, int panel, int control) {
    S().watched[obj] = {panel, control};
    // The entry must go when the object is deleted, or a new object at the same address would be
    // taken for the old control. The filter serves as the connection's context, so Init has to run
    // first.
    QObject::connect(obj, &QObject::destroyed, S().filter, [obj] { S().watched.erase(obj); });
}

// The panel must already be in the state with its widget set, since the result of FindPanel is
// used unchecked. The connections below capture the panel handle and the id rather than a pointer
// to the Control, so each event looks the control up again and finds the callback installed at
// that moment.
void Register(int panel, int id, QWidget* w) {
    Panel* p = FindPanel(panel);
    Control c;
    c.widget = w;
    c.kind = KindOf(w);
    // Puts a fresh Control in place without a callback, so a callback has to be installed after
    // Register, not before.
    p->controls[id] = c;
    p->ids[w] = id;

    switch (c.kind) {
        case Kind::kButton:
            // A command button has no value, so a click is a commit alone. A switch, below,
            // reports a changed value as well.
            QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                             [panel, id] { Dispatch(panel, id, kEventCommit, 0, 0); });
            Watch(w, panel, id);
            break;
        case Kind::kSwitch:
            // The clicked signal comes from the user or from click(), not from setChecked, so
            // setting the switch from code raises no event.
            QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                             [panel, id] { ValueEvent(panel, id); });
            Watch(w, panel, id);
            break;
        case Kind::kNumeric:
            // Unlike clicked, valueChanged also fires when code sets the value, unless signals are
            // blocked at the time. A progress bar matches none of the three branches and reports
            // clicks alone.
            if (auto* s = qobject_cast<QSpinBox*>(w)) {
                QObject::connect(s, &QSpinBox::valueChanged, w,
                                 [panel, id] { ValueEvent(panel, id); });
            } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
                QObject::connect(d, &QDoubleSpinBox::valueChanged, w,
                                 [panel, id] { ValueEvent(panel, id); });
            } else if (auto* sl = qobject_cast<QSlider*>(w)) {
                QObject::connect(sl, &QSlider::valueChanged, w,
                                 [panel, id] { ValueEvent(panel, id); });
            }
            Watch(w, panel, id);
            break;
        case Kind::kText: {
            auto* e = static_cast<QLineEdit*>(w);
            // The textEdited signal comes from typing only, so text set by the program raises no
            // event. Each edit is a value change; the commit waits for the Return key.
            QObject::connect(e, &QLineEdit::textEdited, w,
                             [panel, id] { Dispatch(panel, id, kEventValueChanged, 0, 0); });
            QObject::connect(e, &QLineEdit::returnPressed, w,
                             [panel, id] { Dispatch(panel, id, kEventCommit, 0, 0); });
            Watch(w, panel, id);
            break;
        }
        case Kind::kRing:
            // The activated signal means the user picked an item, even the one already selected;
            // choosing an item from code does not emit it.
            QObject::connect(static_cast<QComboBox*>(w), &QComboBox::activated, w,
                             [panel, id] { ValueEvent(panel, id); });
            Watch(w, panel, id);
            break;
        case Kind::kList: {
            auto* l = static_cast<QListWidget*>(w);
            QObject::connect(l, &QListWidget::currentRowChanged, w,
                             [panel, id] { ValueEvent(panel, id); });
            // In a scrolling view the mouse events go to the viewport, not to the view itself, so
            // the viewport is the object to watch. Tables, trees and text boxes are treated the
            // same way.
            Watch(l->viewport(), panel, id);
            break;
        }
        case Kind::kTable: {
            auto* t = static_cast<QTableWidget*>(w);
            Watch(t->viewport(), panel, id);
            // The two headers are views of their own with their own viewports; watching them makes
            // header clicks count as clicks on the table.
            Watch(t->horizontalHeader()->viewport(), panel, id);
            Watch(t->verticalHeader()->viewport(), panel, id);
            break;
        }
        case Kind::kTree: {
            auto* t = static_cast<QTreeWidget*>(w);
            // The signal fires for any change of an item, its text and its mark role included, so
            // the handler first has to find out whether the check box really changed.
            QObject::connect(t, &QTreeWidget::itemChanged, w,
                             [panel, id, t](QTreeWidgetItem* item, int col) {
                                 if (col != 0) return;
                                 const QVariant state = item->data(0, Qt::CheckStateRole);
                                 // An item without a check box has no valid check state and cannot
                                 // be marked by the user.
                                 if (!state.isValid()) return;
                                 const bool marked = state.toInt() != Qt::Unchecked;
                                 // The stored mark is the state before the change; when it already
                                 // agrees there is nothing to report. This also ends the nested
                                 // call that setData below causes: ticking a box stores mark =
                                 // true, the signal fires again, and now both sides are true.
                                 if (item->data(0, kMarkRole).toBool() == marked) return;
                                 // Finds the item's position by walking the tree, in the same
                                 // order that RadioGroupOf and ClearRadioGroup count by.
                                 int index = 0;
                                 for (QTreeWidgetItemIterator it(t); *it; ++it, ++index) {
                                     if (*it == item) break;
                                 }
                                 const std::vector<int> group = RadioGroupOf(t, index);
                                 if (!group.empty() && !marked) {
                                     // One item of a radio group stays marked; the user picks
                                     // another instead of clearing this one.
                                     const QSignalBlocker block(t);
                                     // Only the check box is put back: the stored mark was never
                                     // changed, so the two agree again and no event is sent.
                                     item->setCheckState(0, Qt::Checked);
                                     return;
                                 }
                                 item->setData(0, kMarkRole, marked);
                                 // The other marks of the group are cleared before the callback
                                 // runs, so the callback sees a tree with a single marked item in
                                 // the group.
                                 if (!group.empty()) ClearRadioGroup(t, group, index);
                                 // The callback gets the new state, 1 or 0, in data1 and the
                                 // item's position in data2.
                                 Dispatch(panel, id, kEventMarkStateChange, marked ? 1 : 0, index);
                             });
            Watch(t->viewport(), panel, id);
            break;
        }
        case Kind::kTextBox:
            Watch(static_cast<QPlainTextEdit*>(w)->viewport(), panel, id);
            break;
        case Kind::kGraph:
            static_cast<Graph*>(w)->SetSink(
                [panel, id](int event) { Dispatch(panel, id, event, 0, 0); });
            // Positions from the graph are relative to the graph and are turned into panel
            // coordinates here, so they match those of the click events from the event filter.
            static_cast<Graph*>(w)->SetMouseSink([panel, id, w](int event, QPoint at, int data1) {
                QWidget* top = PanelWidget(panel);
                const QPoint p = top != nullptr ? w->mapTo(top, at) : at;
                // A wheel event needs data1 for the value the graph passes along, so it gives up
                // the vertical position and keeps the horizontal one; the other mouse events carry
                // both, vertical first.
                if (event == kEventMouseWheel)
                    Dispatch(panel, id, event, data1, p.x());
                else
                    Dispatch(panel, id, event, p.y(), p.x());
            });
            Watch(w, panel, id);
            break;
        case Kind::kColour:
            static_cast<ColorPicker*>(w)->SetSink(
                [panel, id](int event) { Dispatch(panel, id, event, 0, 0); });
            Watch(w, panel, id);
            break;
        case Kind::kTimer:
            // The timer control is not watched, so it raises ticks but no click events.
            static_cast<TimerControl*>(w)->SetTick([panel, id](int elapsed_ms) {
                const double t = Timer();
                // Set only around the callback, so that TickTime gives the full-precision time of
                // the tick while it is handled and 0 outside. The event itself carries whole
                // seconds, cut off rather than rounded: 12.7 becomes 12.
                S().tick_time = t;
                Dispatch(panel, id, kEventTimerTick, static_cast<int>(t), elapsed_ms);
                S().tick_time = 0;
            });
            break;
        case Kind::kStrip:
        case Kind::kLed:
        case Kind::kLabel:
        case Kind::kOther:
            Watch(w, panel, id);
            break;
    }
}

namespace {

// A part that is not a number becomes 0 instead of being dropped, so the values after it keep
// their places: "1, 2.5, x" gives {1, 2.5, 0}. Empty parts are dropped, and "1,,3" gives two
// values.
std::vector<double> ParseValues(const QString& text) {
    std::vector<double> values;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        values.push_back(ok ? v : 0.0);
    }
    return values;
}

}  // namespace

// Runs after the widget has its properties and items and before Register connects its signals, so
// nothing set here reaches a callback. An "indicator" is a control that shows a value and takes no
// input; how that is done depends on the widget.
void ConfigureWidget(QWidget* w) {
    const bool indicator = w->property("indicator").toBool();
    if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
        // Without keyboard tracking, valueChanged waits until typing is finished with Enter or by
        // leaving the field. Otherwise typing 125 would report 1, 12 and 125.
        sb->setKeyboardTracking(false);
        if (indicator) {
            sb->setReadOnly(true);
            sb->setButtonSymbols(QAbstractSpinBox::NoButtons);
        }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // A button has no read-only mode, and disabling it would draw it greyed; passing the mouse
        // by keeps its normal look.
        if (indicator) b->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (indicator) e->setReadOnly(true);
    } else if (auto* te = qobject_cast<QPlainTextEdit*>(w)) {
        if (indicator) te->setReadOnly(true);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        const std::vector<double> values = ParseValues(cb->property("itemValues").toString());
        for (int i = 0; i < cb->count(); ++i) {
            // Items beyond the end of the list of values get their own index as value: three items
            // with "10,20" have the values 10, 20 and 2.
            cb->setItemData(
                i, i < static_cast<int>(values.size()) ? values[i] : static_cast<double>(i),
                kValueRole);
        }
        // A combo box has no read-only mode for its choice, so an indicator is disabled as a
        // whole.
        if (indicator) w->setEnabled(false);
    } else if (auto* lw = qobject_cast<QListWidget*>(w)) {
        const std::vector<double> values = ParseValues(lw->property("itemValues").toString());
        for (int i = 0; i < lw->count(); ++i) {
            // The same rule as for rings: a value from the list where there is one, else the row
            // number.
            lw->item(i)->setData(kValueRole, i < static_cast<int>(values.size())
                                                 ? values[i]
                                                 : static_cast<double>(i));
        }
    } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
        // The user can neither edit nor select cells; a table's clicks still come through the
        // viewports watched in Register.
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        t->horizontalHeader()->setVisible(t->property("headerRow").toBool());
        t->verticalHeader()->setVisible(t->property("headerColumn").toBool());
        const int header_width = t->property("rowHeaderWidth").toInt();
        // A missing or zero "rowHeaderWidth" leaves the header at the width Qt gives it.
        if (header_width > 0) t->verticalHeader()->setFixedWidth(header_width);
        // Comes after the headers are shown or hidden and sized, because they take their room from
        // the viewport that the columns are fitted to.
        FitTableToSize(t);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        tree->expandAll();
        // Copies the check boxes as loaded into the mark role, so that the itemChanged handler has
        // a correct state to compare with at the first click. An item without a check box starts
        // unmarked, and a partly checked one counts as marked.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QVariant state = (*it)->data(0, Qt::CheckStateRole);
            (*it)->setData(0, kMarkRole, state.isValid() && state.toInt() != Qt::Unchecked);
        }
    } else if (auto* g = dynamic_cast<Graph*>(w)) {
        g->Configure();
    } else if (auto* s = dynamic_cast<StripChart*>(w)) {
        s->Configure();
    } else if (auto* tc = dynamic_cast<TimerControl*>(w)) {
        tc->Configure();
    } else if (auto* cp = dynamic_cast<ColorPicker*>(w)) {
        cp->Configure();
    } else if (auto* led = dynamic_cast<Led*>(w)) {
        led->Configure();
    }
    // Keeps the Tab key and clicks from giving an indicator the keyboard focus.
    if (indicator) w->setFocusPolicy(Qt::NoFocus);
}

}  // namespace internal

namespace {

// Builds the widget classes that Qt's own loader does not know, both when a panel is loaded and
// when DuplicateCtrl needs a single widget. A new custom class needs an entry here and, so that it
// can be copied, one in ClassOf.
class Loader : public QUiLoader {
  public:
    QWidget* createWidget(const QString& cls, QWidget* parent, const QString& name) override {
        QWidget* w = nullptr;
        if (cls == QLatin1String("UirtGraph"))
            w = new Graph(parent);
        else if (cls == QLatin1String("UirtStripChart"))
            w = new StripChart(parent);
        else if (cls == QLatin1String("UirtTimer"))
            w = new TimerControl(parent);
        else if (cls == QLatin1String("UirtColorPicker"))
            w = new ColorPicker(parent);
        else if (cls == QLatin1String("UirtLed"))
            w = new Led(parent);
        else if (cls == QLatin1String("QDoubleSpinBox"))
            w = new LimitSpinBox(parent);
        else
            return QUiLoader::createWidget(cls, parent, name);
        // The base class names the widgets it creates; those made here need their name set, or
        // findChild would not find them when the panel's controls are looked up.
        w->setObjectName(name);
        return w;
    }
};

// The reverse of Loader::createWidget: gives the class name under which the loader can build
// another widget of the same type. The custom widgets are tested first, since className() would
// report a Qt base class for a class without its own meta-object.
QString ClassOf(QWidget* w) {
    if (dynamic_cast<Graph*>(w)) return QStringLiteral("UirtGraph");
    if (dynamic_cast<StripChart*>(w)) return QStringLiteral("UirtStripChart");
    if (dynamic_cast<TimerControl*>(w)) return QStringLiteral("UirtTimer");
    if (dynamic_cast<ColorPicker*>(w)) return QStringLiteral("UirtColorPicker");
    if (dynamic_cast<Led*>(w)) return QStringLiteral("UirtLed");
    return QString::fromLatin1(w->metaObject()->className());
}

// Platforms that need a display server cannot start without one, and Qt
// would abort instead of failing; check first.
bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A platform chosen explicitly, such as "offscreen", may need no display at all, so any
    // non-empty value passes and is left to Qt to judge.
    if (platform != nullptr && *platform != '\0') return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

// ---- Start, event loop, reset -------------------------------------------------

Status Init(int& argc, char** argv) {
    RuntimeState& s = S();
    // A second call changes nothing, so the filter is installed once.
    if (s.app != nullptr) return Status::kOk;
    StartTime();
    // An application object that the host program already made is taken over instead of creating a
    // second one, which Qt does not allow.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        s.app = existing;
    } else if (QCoreApplication::instance() != nullptr) {
        return Fail(Status::kNotInitialised, "a non-widget application object already exists");
    } else {
        if (!DisplayAvailable()) return Fail(Status::kNotInitialised, "no display to open");
        // QApplication keeps referring to argc and argv, so both must stay valid as long as the
        // application object lives. That is why argc is taken by reference.
        s.app = new QApplication(argc, argv);
    }
    // The application object applies the session's locale to the C library;
    // numbers in texts and controls read with a '.' in every session.
    std::setlocale(LC_NUMERIC, "C");
    // The C library and Qt keep separate locales; this one governs how widgets and QLocale format
    // and read numbers.
    QLocale::setDefault(QLocale::c());
    // The filter must exist before a panel is loaded, because Watch uses it as the context of its
    // connections.
    s.filter = new EventFilter;
    s.app->installEventFilter(s.filter);
    return Status::kOk;
}

bool IsInitialised() {
    return S().app != nullptr;
}

void RunEventLoop() {
    if (S().app != nullptr) QApplication::exec();
}

Status QuitEventLoop() {
    if (S().app == nullptr) return Status::kNotInitialised;
    // Ends a running loop; when none is running, Qt ignores the call, so a quit requested before
    // RunEventLoop is not remembered.
    QCoreApplication::exit(0);
    return Status::kOk;
}

void ProcessEvents() {
    if (S().app == nullptr) return;
    // processEvents does not carry out deleteLater by itself. Without this line, a program that
    // polls here instead of running the event loop would never free its discarded panels.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Reset() {
    RuntimeState& s = S();
    // The panels are moved out of the state before they are deleted, so anything that runs while
    // the widgets are destroyed finds no panel and no callback.
    std::map<int, Panel> panels;
    panels.swap(s.panels);
    // Deleting an owner also deletes the panels parented to it. Their QPointers turn null, and
    // deleting null does nothing, so no widget is deleted twice whatever the order.
    for (auto& [handle, p] : panels) delete p.widget.data();
    // Comes after the panels are gone, since their widgets came from these resources. The
    // application object, the filter and the handle counters stay, so a handle from before the
    // reset does not match a panel loaded after it.
    for (auto& [path, root] : s.resources) QResource::unregisterResource(Q(path), root);
    s.resources.clear();
    s.watched.clear();
    s.last_error.clear();
    s.file_hook = nullptr;
    s.tick_time = 0;
    s.mouse_seen = false;
    s.raise_count = 0;
    s.screen_inset = {};
}

std::string LastError() {
    return S().last_error;
}

const char* StatusText(Status status) {
    switch (status) {
        case Status::kOk:
            return "no error";
        case Status::kNoPanel:
            return "no such panel";
        case Status::kNoControl:
            return "no such control";
        case Status::kWrongKind:
            return "the control does not support this";
        case Status::kBadArgument:
            return "argument out of range";
        case Status::kLoadFailed:
            return "panel could not be loaded";
        case Status::kNotInitialised:
            return "run time not initialised";
        case Status::kIoFailed:
            return "file could not be written";
    }
    return "unknown error";
}

double Timer() {
    // Seconds with a fraction, from a steady clock, so a change of the system time does not make
    // it jump.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - StartTime()).count();
}

double TickTime() {
    return S().tick_time;
}

// ---- Callback names ------------------------------------------------------------

bool CallbackTable::Add(std::string name, CtrlCallback callback) {
    // A name may stand for a control callback or a panel callback but not both, as Contains looks
    // in both tables. A null callback, an empty name or a repeated name is refused, and the first
    // binding stays.
    if (callback == nullptr || name.empty() || Contains(name)) return false;
    controls_.emplace(std::move(name), callback);
    return true;
}

bool CallbackTable::Add(std::string name, PanelCallback callback) {
    if (callback == nullptr || name.empty() || Contains(name)) return false;
    panels_.emplace(std::move(name), callback);
    return true;
}

CtrlCallback CallbackTable::FindControl(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

PanelCallback CallbackTable::FindPanel(std::string_view name) const {
    auto it = panels_.find(name);
    return it == panels_.end() ? nullptr : it->second;
}

bool CallbackTable::Contains(std::string_view name) const {
    return controls_.find(name) != controls_.end() || panels_.find(name) != panels_.end();
}

std::vector<std::string> CallbackTable::Names() const {
    std::vector<std::string> names;
    for (const auto& [n, f] : controls_) names.push_back(n);
    for (const auto& [n, f] : panels_) names.push_back(n);
    // The two tables are read one after the other, so the joined list has to be sorted again to be
    // in order.
    std::sort(names.begin(), names.end());
    return names;
}

void CallbackTable::Clear() {
    controls_.clear();
    panels_.clear();
}

// ---- Panels ----------------------------------------------------------------------

int LoadPanel(std::string_view resource_file, std::string_view panel_name,
              std::span<const ControlName> controls, const CallbackTable& callbacks) {
    // Whatever can fail is done before a handle is given out, so a failed load leaves no panel
    // behind. The file is registered, the widget tree built, and ids and callbacks resolved; after
    // that the widgets are configured, the panel is entered in the state and its controls are
    // registered.
    RuntimeState& s = S();
    // The function returns an int that is either a handle or a status code, so failures are
    // recorded and converted in one place.
    auto fail = [](Status st, std::string msg) {
        return static_cast<int>(Fail(st, std::move(msg)));
    };
    if (s.app == nullptr) return fail(Status::kNotInitialised, "run time not initialised");

    // A resource file is registered at its first use and stays registered until Reset; later
    // panels from it skip this step.
    auto res = s.resources.find(resource_file);
    if (res == s.resources.end()) {
        // Each file gets a root of its own, so two files may hold panels of the same name. The
        // first one is mapped under "/uirt/1", and its panel "main" is then read from
        // ":/uirt/1/panels/main.ui".
        const QString root = QStringLiteral("/uirt/%1").arg(s.next_resource++);
        if (!QFileInfo::exists(Q(resource_file)) ||
            !QResource::registerResource(Q(resource_file), root)) {
            return fail(Status::kLoadFailed,
                        "cannot open resource file " + std::string(resource_file));
        }
        res = s.resources.emplace(std::string(resource_file), root).first;
    }
    const QString path = QStringLiteral(":%1/panels/%2.ui").arg(res->second, Q(panel_name));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(Status::kLoadFailed, "resource file " + std::string(resource_file) +
                                             " holds no panel " + std::string(panel_name));
    }
    Loader loader;
    // Until the release at the end, the tree belongs to this pointer, and every early return
    // deletes it.
    std::unique_ptr<QWidget> root(loader.load(&file, nullptr));
    if (!root) {
        return fail(Status::kLoadFailed,
                    "panel " + std::string(panel_name) + " is broken: " + U(loader.errorString()));
    }

    // Resolve everything before the panel becomes visible to callers.
    std::map<int, QWidget*> listed;
    std::unordered_map<const QWidget*, int> listed_ids;
    for (const ControlName& c : controls) {
        const QString name = QString::fromUtf8(c.object_name);
        QWidget* w = root->findChild<QWidget*>(name);
        if (w == nullptr) {
            return fail(Status::kLoadFailed,
                        "panel " + std::string(panel_name) + " has no control " + c.object_name);
        }
        // Ids from 100000 up are handed out by next_auto_id, so the caller's own ids must lie
        // between 1 and 99999; 0 stands for the panel itself in `watched`. An id given twice is
        // refused.
        if (c.id <= 0 || c.id >= 100000 || listed.count(c.id) != 0) {
            return fail(Status::kLoadFailed,
                        "bad or repeated control id for " + std::string(c.object_name));
        }
        listed[c.id] = w;
        listed_ids[w] = c.id;
    }
    // Callbacks are named in the panel file through the "callback" property. A name missing from
    // the table fails the load, so a misspelt name shows at once rather than as a control that
    // does nothing.
    PanelCallback panel_cb = nullptr;
    const QString panel_cb_name = root->property("callback").toString();
    if (!panel_cb_name.isEmpty()) {
        panel_cb = callbacks.FindPanel(U(panel_cb_name));
        if (panel_cb == nullptr) {
            return fail(Status::kLoadFailed, "unknown panel callback " + U(panel_cb_name) +
                                                 " of panel " + std::string(panel_name));
        }
    }
    // Gathers the widgets that name a callback, whether or not the caller listed them; the
    // unlisted ones get an id further down.
    std::vector<std::pair<QWidget*, CtrlCallback>> bound;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        const QString cb_name = w->property("callback").toString();
        if (cb_name.isEmpty()) continue;
        CtrlCallback cb = callbacks.FindControl(U(cb_name));
        if (cb == nullptr) {
            return fail(Status::kLoadFailed, "unknown callback " + U(cb_name) + " on control " +
                                                 U(w->objectName()) + " of panel " +
                                                 std::string(panel_name));
        }
        bound.emplace_back(w, cb);
    }

    // Must come before Register: no signal is connected yet, so values and items set during
    // configuration reach no callback.
    for (QWidget* w : all) ConfigureWidget(w);
    for (QWidget* w : all)
        if (auto* spin = dynamic_cast<LimitSpinBox*>(w)) spin->FollowValue(spin->value());
    // A panel that is not resizable is locked to the size it was designed with.
    if (!root->property("resizable").toBool())
        root->setFixedSize(root->size());
    else
        MakeResizable(root.get());

    // Handles only count up and are not given out again, so an old handle cannot come to mean
    // another panel.
    const int handle = s.next_panel++;
    Panel& p = s.panels[handle];
    // Has to be set before the Register calls, because FindPanel does not return a panel without a
    // widget.
    p.widget = root.get();
    p.name = std::string(panel_name);
    p.callback = panel_cb;
    // Control 0 marks the panel itself, which is how the event filter knows its close and key
    // events.
    Watch(root.get(), handle, 0);
    for (const auto& [id, w] : listed) Register(handle, id, w);
    for (const auto& [w, cb] : bound) {
        auto it = listed_ids.find(w);
        // A widget that names a callback but is not in the caller's list still needs an id for its
        // events, so it gets an automatic one.
        const int id = it != listed_ids.end() ? it->second : s.next_auto_id++;
        if (it == listed_ids.end()) Register(handle, id, w);
        // Register starts the control with an empty callback, so the callback is set after it.
        p.controls[id].callback = cb;
    }
    // From here on the panel lives until DiscardPanel or Reset deletes it, or its owner goes.
    root.release();
    return handle;
}

namespace {

// A control's ["stretch"] property: "left top right bottom" shares.
std::optional<Stretch> StretchOf(const QWidget* w) {
    // Four numbers from 0 to 1, separated by spaces, such as "0 0 1 0.5". With another count, a
    // value out of range or text that is not a number, the control does not stretch at all.
    const QString text = w->property("stretch").toString();
    if (text.isEmpty()) return std::nullopt;
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || v[i] < 0 || v[i] > 1) return std::nullopt;
    }
    return Stretch{v[0], v[1], v[2], v[3]};
}

// Lays the stretching children of a resizable panel out for its size.
class StretchLayout : public QObject {
  public:
    // Must be made while the panel still has its designed size, since the sizes read here are what
    // later growth is measured from. Being a child of the panel, it is deleted along with it.
    StretchLayout(QWidget* root) : QObject(root), root_(root), designed_(root->size()) {
        // Only direct children take part; what lies inside a frame or group box is not laid out
        // here.
        for (QWidget* w : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (std::optional<Stretch> s = StretchOf(w)) {
                const QRect g = w->geometry();
                children_.push_back({w, {g.x(), g.y(), g.width(), g.height()}, *s});
            }
        // The panel cannot be made smaller than designed, so the layout deals with growth only.
        root->setMinimumSize(designed_);
        root->installEventFilter(this);
    }
    bool eventFilter(QObject* obj, QEvent* ev) override {
        // The panel already has its new size when the resize event arrives, so Lay can read it.
        // Returning false lets the panel handle the event too.
        if (obj == root_ && ev->type() == QEvent::Resize) Lay();
        return false;
    }
    // How far the layout has moved the edges of `w` from where it was
    // designed, as {left, top, width, height} changes; nothing for a
    // control that does not stretch.
    std::optional<Rect> GrowthOf(const QWidget* w) const {
        for (const Child& c : children_) {
            if (c.widget.data() != w) continue;
            // Worked out from the growth last laid out, not from the widget's present geometry, so
            // a move or resize made by the program does not count as growth.
            const Rect now = Stretched(c.designed, c.stretch, laid_.width(), laid_.height());
            return Rect{now.left - c.designed.left, now.top - c.designed.top,
                        now.width - c.designed.width, now.height - c.designed.height};
        }
        return std::nullopt;
    }
    static const StretchLayout* Of(const QWidget* root) {
        // The layout is found among the panel's children, so no separate table of layouts has to
        // be kept; null means the panel is not resizable.
        for (QObject* c : root->children())
            if (auto* layout = dynamic_cast<StretchLayout*>(c)) return layout;
        return nullptr;
    }

  private:
    // Each edge moves by what its share of the growth changed since the last
    // layout, so a size the program gave a control meanwhile is kept.
    // The growth is set first, so that a child sees its new growth
    // (GrowthOf) as it is resized.
    void Lay() {
        // A size below the designed one counts as no growth rather than as negative growth.
        const int dw = std::max(0, root_->width() - designed_.width());
        const int dh = std::max(0, root_->height() - designed_.height());
        const QSize was = laid_;
        laid_ = QSize(dw, dh);
        for (const Child& c : children_) {
            // A control may have been deleted since the layout was made.
            if (c.widget.isNull()) continue;
            const Rect before = Stretched(c.designed, c.stretch, was.width(), was.height());
            const Rect after = Stretched(c.designed, c.stretch, dw, dh);
            const QRect g = c.widget->geometry();
            // Suppose the layout moves a child from 10..110 to 10..160 across, and the program has
            // meanwhile put it at 20..120. The left edge becomes 20 + 10 - 10 = 20 and the right
            // edge 120 + 160 - 110 = 170, so it grows by the same 50 and keeps its shift.
            const int left = g.left() + after.left - before.left;
            const int top = g.top() + after.top - before.top;
            // The edge is taken as x + width because QRect::right() lies one pixel short of it.
            const int right = g.x() + g.width() + (after.left + after.width) -
                              (before.left + before.width);
            const int bottom = g.y() + g.height() + (after.top + after.height) -
                               (before.top + before.height);
            c.widget->setGeometry(left, top, right - left, bottom - top);
        }
    }
    struct Child {
        QPointer<QWidget> widget;
        Rect designed;
        Stretch stretch;
    };
    QWidget* root_;
    // The panel's size when the layout was made; growth is the present size less this one.
    QSize designed_;
    QSize laid_{0, 0};  // the growth the children are laid out for
    std::vector<Child> children_;
};

}  // namespace

void internal::MakeResizable(QWidget* root) {
    // Not stored anywhere: the panel owns the object as its child and deletes it.
    new StretchLayout(root);
}

Rect internal::StretchGrowth(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    const StretchLayout* layout = parent != nullptr ? StretchLayout::Of(parent) : nullptr;
    return layout != nullptr ? layout->GrowthOf(w).value_or(Rect{}) : Rect{};
}

Rect CtrlGrowth(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr || c->widget.isNull()) return {};
    return StretchGrowth(c->widget.data());
}

Status DiscardPanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) return Status::kNoPanel;
    // Taken before the erase below, which destroys the Panel that `p` points to.
    QWidget* w = p->widget.data();
    // The entry goes first, so any event that still arrives for the panel finds nothing to call.
    S().panels.erase(panel);
    if (w == nullptr) return Status::kOk;  // went with its owner
    // Panels it owns stay panels of their own until they are discarded.
    for (auto& [handle, other] : S().panels) {
        QWidget* ow = other.widget.data();
        // An owned panel is a child widget of its owner and would be deleted with it, so it is
        // detached here. Passing its flags along keeps it the same type of window.
        if (ow != nullptr && ow->parentWidget() == w) ow->setParent(nullptr, ow->windowFlags());
    }
    // The deletion waits for the event loop, so the panel is hidden now to disappear at once.
    w->hide();
    // A callback of this very panel may be running; delete once it returns.
    w->deleteLater();
    return Status::kOk;
}

namespace {

// The frame a window system puts around a shown panel (title bar, border),
// as its panels have shown it so far; hidden panels have none yet.
QMargins FrameMargins(QWidget* w) {
    // Both rectangles are in screen coordinates. With the client area at (100, 130) and the frame
    // at (96, 100), the left margin is 4 and the top one 30. Before the window system has framed
    // the window, the two are equal and all margins are 0.
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// Compares side by side, so the result may take its top from one argument and its left from the
// other.
QMargins Larger(QMargins a, QMargins b) {
    return {std::max(a.left(), b.left()), std::max(a.top(), b.top()),
            std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())};
}

// The frame a panel has or will have: the largest seen so far around any
// shown panel (a window system may frame a window only some time after it
// is shown).
QMargins KnownFrameMargins(QWidget* w) {
    // A reference into the state: what is seen here is remembered for later calls, and each side
    // can only grow.
    QMargins& seen = S().frame_margins;
    for (const auto& [h, p] : S().panels)
        if (!p.widget.isNull() && p.widget->isVisible())
            seen = Larger(seen, FrameMargins(p.widget));
    return w->isVisible() ? Larger(seen, FrameMargins(w)) : seen;
}

QScreen* ScreenOf(QWidget* w) {
    // The screen under the panel's centre comes first; a panel whose centre lies off every screen
    // falls back on the screen Qt has assigned to it, then on the primary one. The result can
    // still be null when there is no screen.
    QScreen* s = QGuiApplication::screenAt(w->geometry().center());
    if (s == nullptr) s = w->screen();
    if (s == nullptr) s = QGuiApplication::primaryScreen();
    return s;
}

// Moves a panel, frame included, inside the available area of its screen
// less the inset at its top left corner (SetScreenInset). A panel too large
// for that keeps its top left corner at the inset and overhangs the right or
// bottom edge.
void KeepOnScreen(QWidget* w) {
    QScreen* screen = ScreenOf(w);
    if (screen == nullptr) return;
    const QMargins m = KnownFrameMargins(w);
    const QRect client = w->geometry();
    // The whole frame is fitted rather than the client area, or the title bar could end up above
    // the screen.
    const Rect frame{client.left() - m.left(), client.top() - m.top(),
                     client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom()};
    const QRect a = screen->availableGeometry();
    // Limits the inset to the area, so the remaining width and height cannot turn negative: an
    // inset of 3000 on an area 1920 wide counts as 1920.
    const int dx = std::clamp(S().screen_inset.x(), 0, a.width());
    const int dy = std::clamp(S().screen_inset.y(), 0, a.height());
    const Rect fitted =
        PlaceInside(frame, {a.x() + dx, a.y() + dy, a.width() - dx, a.height() - dy});
    // Turns the frame's place back into the client area's, which is what setGeometry expects: a
    // frame fitted at (0, 0) with margins of 4 and 30 puts the client area at (4, 30).
    const QPoint client_at(fitted.left + m.left(), fitted.top + m.top());
    if (client_at != client.topLeft())
        w->setGeometry(client_at.x(), client_at.y(), client.width(), client.height());
}

// A window system frames a new window some time after it is shown (under
// X11 once the window manager has taken it), so a panel shown before any
// frame was seen was placed as if it had none, its title bar possibly above
// the screen. Watches such a panel for a second and keeps it on the screen
// once its frame is there.
void KeepOnScreenWhenFramed(QWidget* w) {
    constexpr const char* kWatcher = "uirt_frame_watch";
    // Nothing to wait for when the frame is already there, and a watch already under way is not
    // doubled when the panel is shown again.
    if (!FrameMargins(w).isNull() || w->findChild<QTimer*>(kWatcher) != nullptr) return;
    auto* timer = new QTimer(w);
    timer->setObjectName(kWatcher);
    timer->setInterval(10);
    // Every 10 ms for at most 100 ticks, which makes the one second. The timer is a child of the
    // panel, so it ends with it.
    QObject::connect(timer, &QTimer::timeout, w, [w, timer, ticks = 0]() mutable {
        const bool framed = w->isVisible() && !FrameMargins(w).isNull();
        if (framed) KeepOnScreen(w);
        // A hidden panel ends the watch early. The timer is deleted later, not here, because this
        // code runs inside its own signal.
        if (framed || !w->isVisible() || ++ticks >= 100) timer->deleteLater();
    });
    timer->start();
}

}  // namespace

Status SetScreenInset(Point inset) {
    if (inset.x < 0 || inset.y < 0) return Status::kBadArgument;
    // Affects the next ShowPanel or MovePanel; panels already on the screen are not moved by this
    // call.
    S().screen_inset = QPoint(inset.x, inset.y);
    return Status::kOk;
}

Status ShowPanel(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) return Status::kNoPanel;
    QWidget* w = p->widget.data();
    // Placed before it is shown, with the frame known so far, so it does not appear in one spot
    // and then jump to another.
    KeepOnScreen(w);
    if (!w->isVisible()) {
        // Tells DrawPanelNow that the window is newly shown and may need waiting for; a panel that
        // is already open does not set it.
        p->awaiting_expose = true;
        // An owned panel names its owner's window as its transient parent
        // before it is mapped: the window manager reads it at the mapping.
        if (QWidget* owner = w->parentWidget(); owner != nullptr && w->isWindow()) {
            // Asking for the window id makes Qt create the native window, without which
            // windowHandle() would be null; both windows are needed to link them.
            w->winId();
            owner->window()->winId();
            if (w->windowHandle() != nullptr)
                w->windowHandle()->setTransientParent(owner->window()->windowHandle());
        }
    }
    // A panel the user minimised comes back as it was before.
    if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    // Shown again while open, the panel comes to the front and takes the
    // keyboard, as a window brought back by its button must.
    w->raise();
    w->activateWindow();
    // Numbers the showings so that SaveScreenPng can stack the panels in the order in which they
    // were last brought up.
    p->raised = ++S().raise_count;
    // The window system may have framed the panel just now: keep the framed
    // panel inside the screen.
    const QMargins m = FrameMargins(w);
    // Placed again only if the real frame is larger on some side than the margins used for the
    // placement above.
    if (Larger(m, S().frame_margins) != S().frame_margins) KeepOnScreen(w);
    KeepOnScreenWhenFramed(w);
    return Status::kOk;
}

Status DrawPanelNow(int panel) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) return Status::kNoPanel;
    QWidget* w = p->widget.data();
    // A hidden panel has nothing to draw and is no failure.
    if (!w->isVisible()) return Status::kOk;
    // Window-system and posted events only: no user input, no timer ticks,
    // no sockets, so no callback runs inside the blocked one.
    constexpr QEventLoop::ProcessEventsFlags kDrawOnly = QEventLoop::ExcludeUserInputEvents |
                                                         QEventLoop::ExcludeSocketNotifiers |
                                                         QEventLoop::X11ExcludeTimers;
    // Lets the window system's events for the panel through, such as its exposure, before it is
    // painted.
    QCoreApplication::processEvents(kDrawOnly);
    if (p->awaiting_expose) {
        // The window system shows a new window asynchronously; wait for it
        // once per showing, so a panel that is never exposed costs once.
        p->awaiting_expose = false;
        QElapsedTimer waited;
        waited.start();
        // Polls every 2 ms for up to 200 ms until the window system has exposed the window;
        // painting earlier might not reach the screen.
        while (w->windowHandle() != nullptr && !w->windowHandle()->isExposed() &&
               waited.elapsed() < 200) {
            QThread::msleep(2);
            QCoreApplication::processEvents(kDrawOnly);
        }
    }
    // repaint draws at once, whereas update would leave the drawing to the event loop, which the
    // calling callback is holding up.
    w->repaint();
    return Status::kOk;
}

Status SetPanelOwner(int panel, int owner) {
    QWidget* w = PanelWidget(panel);
    QWidget* o = PanelWidget(owner);
    if (w == nullptr || o == nullptr || w == o) return Status::kNoPanel;
    // Position and visibility are noted because setParent hides the window and may move it; both
    // are restored below.
    const QRect g = w->geometry();
    const bool shown = w->isVisible();
    // A dialog-type window with a parent is transient for it: under X11 Qt
    // writes WM_TRANSIENT_FOR for dialogs only (a plain Qt::Window with a
    // parent gets none), and the window manager keeps a transient window
    // above its owner. It stays a window of its own, with its own title
    // bar, minimise and maximise buttons. The type must be set before the
    // window is first mapped: the window manager reads it then.
    Qt::WindowFlags flags = (w->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    // Dialog-type windows can get a context help button by default on some platforms; it is
    // switched off.
    flags.setFlag(Qt::WindowContextHelpButtonHint, false);
    // From here on the owner's widget is the parent, so deleting the owner would take this panel
    // along; DiscardPanel detaches owned panels first for that reason.
    w->setParent(o, flags);
    w->setGeometry(g);
    if (shown) w->show();
    return Status::kOk;
}

Status HidePanel(int panel) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return Status::kNoPanel;
    // Hiding sends no close event, so the panel's callback is not asked.
    w->hide();
    return Status::kOk;
}

bool IsPanelVisible(int panel) {
    QWidget* w = PanelWidget(panel);
    return w != nullptr && w->isVisible();
}

Status SetPanelTitle(int panel, std::string_view title) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return Status::kNoPanel;
    w->setWindowTitle(Q(title));
    return Status::kOk;
}

std::string PanelTitle(int panel) {
    QWidget* w = PanelWidget(panel);
    return w ? U(w->windowTitle()) : std::string();
}

Rect PanelGeometry(int panel) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return {};
    // The client area in screen coordinates, without the window's frame; PanelFrameGeometry
    // includes the frame.
    const QRect g = w->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

Rect PanelFrameGeometry(int panel) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return {};
    // Uses the margins known so far, so a hidden panel also gets the frame it is expected to have.
    // Before any frame has been seen the result equals PanelGeometry.
    const QMargins m = KnownFrameMargins(w);
    const QRect g = w->geometry().marginsAdded(m);
    return {g.x(), g.y(), g.width(), g.height()};
}

Rect ScreenArea(int panel) {
    QWidget* w = PanelWidget(panel);
    // Without such a panel the primary screen answers, so the area can be asked for before a panel
    // exists. The inset of SetScreenInset is not taken off.
    QScreen* s = w ? ScreenOf(w) : QGuiApplication::primaryScreen();
    if (s == nullptr) return {};
    const QRect a = s->availableGeometry();
    return {a.x(), a.y(), a.width(), a.height()};
}

Status MovePanel(int panel, Point top_left) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return Status::kNoPanel;
    const QRect g = w->geometry();
    // The point is where the client area goes, not the frame's corner.
    w->setGeometry(top_left.x, top_left.y, g.width(), g.height());
    // A hidden panel takes the position as given; ShowPanel fits it to the screen when it appears.
    if (w->isVisible()) KeepOnScreen(w);
    return Status::kOk;
}

Status ResizePanel(int panel, int width, int height) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return Status::kNoPanel;
    if (width <= 0 || height <= 0) return Status::kBadArgument;
    // A resizable panel still stops at its designed size, its minimum. Any other panel has its
    // size locked, so a plain resize would have no effect and the lock itself is moved to the new
    // size.
    if (w->property("resizable").toBool())
        w->resize(width, height);
    else
        w->setFixedSize(width, height);
    return Status::kOk;
}

int KeyModifiers() {
    return ModifierBits(QGuiApplication::keyboardModifiers());
}

Point RelativeMouse(int panel) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return {};
    // Until the first mouse event there is no recorded position, and the cursor is asked instead.
    // Afterwards the position of the last event is used, so the answer matches the event being
    // handled.
    const QPoint global = S().mouse_seen ? S().mouse_global : QCursor::pos();
    // Relative to the panel's client area, so a point to the left of it or above it comes out
    // negative.
    const QPoint p = w->mapFromGlobal(global);
    return {p.x(), p.y()};
}

Status InstallPanelCallback(int panel, PanelCallback callback, void* callback_data) {
    Panel* p = FindPanel(panel);
    if (p == nullptr) return Status::kNoPanel;
    // A null callback removes the present one; closing the window then simply hides the panel, as
    // the event filter lets the close through.
    p->callback = callback;
    p->callback_data = callback_data;
    return Status::kOk;
}

std::string PanelName(int panel) {
    Panel* p = FindPanel(panel);
    return p ? p->name : std::string();
}

std::vector<int> Panels() {
    std::vector<int> handles;
    // In ascending order of handle, which is the order of loading; panels whose widget is gone are
    // left out.
    for (const auto& [h, p] : S().panels) {
        if (!p.widget.isNull()) handles.push_back(h);
    }
    return handles;
}

Status SaveScreenPng(std::string_view path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return Fail(Status::kNotInitialised, "no screen");
    const QRect area = screen->geometry();
    // The picture is put together from the panels themselves rather than taken off the screen, so
    // windows of other programs do not appear in it.
    QPixmap shot(area.size());
    shot.fill(QColor(0x3a, 0x44, 0x50));
    std::vector<const Panel*> shown;
    for (const auto& [h, p] : S().panels)
        if (!p.widget.isNull() && p.widget->isVisible()) shown.push_back(&p);
    // Painted from the earliest shown to the latest, so the panel brought up last covers the
    // others.
    std::sort(shown.begin(), shown.end(),
              [](const Panel* a, const Panel* b) { return a->raised < b->raised; });
    QPainter painter(&shot);
    for (const Panel* p : shown) {
        QWidget* w = p->widget.data();
        w->ensurePolished();
        // The frame belongs to the window system and cannot be grabbed, so a plain rectangle of
        // its size stands behind the panel.
        const QRect frame = w->geometry().marginsAdded(KnownFrameMargins(w));
        painter.fillRect(frame.translated(-area.topLeft()), QColor(0x20, 0x28, 0x30));
        // The area's corner is subtracted because a screen need not start at (0, 0), while the
        // picture does.
        painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    painter.end();
    if (!shot.save(Q(path), "PNG"))
        return Fail(Status::kIoFailed, "cannot write " + std::string(path));
    return Status::kOk;
}

Status SavePanelPng(int panel, std::string_view path) {
    QWidget* w = PanelWidget(panel);
    if (w == nullptr) return Status::kNoPanel;
    w->ensurePolished();
    // grab draws the widget into the picture itself, so it also works while the panel is hidden or
    // covered.
    const QPixmap shot = w->grab();
    if (!shot.save(Q(path), "PNG"))
        return Fail(Status::kIoFailed, "cannot write " + std::string(path));
    return Status::kOk;
}

Status SaveCtrlPng(int panel, int control, std::string_view path) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr || c->widget.isNull()) return Status::kNoControl;
    c->widget->ensurePolished();
    const QPixmap shot = c->widget->grab();
    if (!shot.save(Q(path), "PNG"))
        return Fail(Status::kIoFailed, "cannot write " + std::string(path));
    return Status::kOk;
}

// ---- Controls: lookup, callbacks, duplication ----------------------------------

int FindControl(int panel, std::string_view object_name) {
    // Gives the id for a name from the panel file, so a program can reach a control it did not
    // list in LoadPanel. Failures come back as a status code in the same int.
    Panel* p = FindPanel(panel);
    if (p == nullptr) return static_cast<int>(Status::kNoPanel);
    QWidget* w = p->widget->findChild<QWidget*>(Q(object_name));
    if (w == nullptr) {
        return static_cast<int>(Fail(Status::kNoControl, "panel " + p->name + " has no control " +
                                                             std::string(object_name)));
    }
    // A control that already has an id keeps it, so asking twice for the same name gives the same
    // answer.
    auto it = p->ids.find(w);
    if (it != p->ids.end()) return it->second;
    // An unlisted control is registered at its first lookup; from then on it has an id and its
    // events are delivered.
    const int id = S().next_auto_id++;
    Register(panel, id, w);
    return id;
}

std::string ControlObjectName(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    return c ? U(c->widget->objectName()) : std::string();
}

bool ControlExists(int panel, int control) {
    return internal::FindControl(panel, control) != nullptr;
}

Status InstallCtrlCallback(int panel, int control, CtrlCallback callback, void* callback_data) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    // A null callback removes the present one; the control's events are then dropped in Dispatch.
    c->callback = callback;
    c->callback_data = callback_data;
    return Status::kOk;
}

Status CallCtrlCallback(int panel, int control, int event, int event_data1, int event_data2) {
    Status st;
    // Checked here because Dispatch itself does not report a missing control. A control without a
    // callback still gives kOk. The callback runs before this function returns.
    if (internal::FindControl(panel, control, &st) == nullptr) return st;
    Dispatch(panel, control, event, event_data1, event_data2);
    return Status::kOk;
}

int DuplicateCtrl(int panel, int control, int dest_panel, std::optional<std::string_view> label,
                  Point top_left) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return static_cast<int>(st);
    QWidget* dest = PanelWidget(dest_panel);
    if (dest == nullptr) return static_cast<int>(Status::kNoPanel);
    QWidget* src = c->widget.data();

    Loader loader;
    // Made as a child of the destination panel, which therefore owns it. The name is left empty
    // until the copied properties are in place.
    QWidget* copy = loader.createWidget(ClassOf(src), dest, QString());
    if (copy == nullptr) return static_cast<int>(Status::kWrongKind);
    // Copy what the designer could set: every writable stored property of
    // the class (text, font, alignment, frame, palette, ...) and the dynamic
    // ones; position, name and window state stay the copy's own.
    const QMetaObject* mo = src->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty prop = mo->property(i);
        if (!prop.isWritable() || !prop.isStored() || !prop.isDesignable()) continue;
        const char* name = prop.name();
        // A copied buddy would make the new label belong to the original's control.
        if (qstrcmp(name, "objectName") == 0 || qstrcmp(name, "geometry") == 0 ||
            qstrcmp(name, "windowTitle") == 0 || qstrcmp(name, "buddy") == 0) {
            continue;
        }
        copy->setProperty(name, src->property(name));
    }
    // Setting a label's (null) pixmap clears its text, whatever the order.
    if (mo->indexOfProperty("text") >= 0) copy->setProperty("text", src->property("text"));
    // Must come before ConfigureWidget, which reads settings such as "indicator" and "itemValues"
    // from these properties.
    for (const QByteArray& name : src->dynamicPropertyNames())
        copy->setProperty(name, src->property(name));
    copy->setObjectName(src->objectName() + QStringLiteral("_copy"));
    // The geometry was left out of the copying, so the size is carried over here and the position
    // set below.
    copy->resize(src->size());
    ConfigureWidget(copy);
    copy->move(top_left.x, top_left.y);

    const int id = S().next_auto_id++;
    Register(dest_panel, id, copy);
    // Looked up after Register has made the entry. `c` is still valid even if both panels are the
    // same, because inserting into a std::map does not move its other entries.
    Control& nc = FindPanel(dest_panel)->controls[id];
    nc.callback = c->callback;
    nc.callback_data = c->callback_data;
    // Needs the id, so it follows Register. Without a label the copy keeps the text taken from the
    // original.
    if (label) SetLabel(dest_panel, id, *label);
    // A widget added to a panel already shown stays hidden until told otherwise. isHidden carries
    // over whether the original itself was hidden, even when its whole panel is not on the screen.
    copy->setVisible(!src->isHidden());
    return id;
}

// ---- File selection ---------------------------------------------------------------

void SetFileDialogHook(FileDialogHook hook) {
    // While a hook is set it answers in place of the file dialogs, both for opening and for
    // saving; an empty one brings the dialogs back.
    S().file_hook = std::move(hook);
}

void SetQuestionHook(QuestionHook hook) {
    S().question_hook = std::move(hook);
}

int QuestionPopup(const QuestionRequest& request) {
    // Asked before the application is checked, so a hook can answer even without an application
    // object.
    if (S().question_hook) return S().question_hook(request);
    // With no way to ask, or nothing to choose from, the answer is the one that Escape would give.
    if (S().app == nullptr || request.buttons.empty()) return request.escape_button;
    QMessageBox box;
    box.setWindowTitle(Q(request.title));
    box.setText(Q(request.text));
    box.setIcon(QMessageBox::Question);
    std::vector<QPushButton*> buttons;
    for (const std::string& label : request.buttons)
        buttons.push_back(box.addButton(Q(label), QMessageBox::ActionRole));
    // An index outside the list, such as -1, means no such button, and the message box keeps its
    // own choice.
    const auto in_range = [&](int i) { return i >= 0 && i < static_cast<int>(buttons.size()); };
    if (in_range(request.default_button)) box.setDefaultButton(buttons[request.default_button]);
    if (in_range(request.escape_button)) box.setEscapeButton(buttons[request.escape_button]);
    box.exec();
    // The buttons were added in the order of the request, so the position of the one clicked is
    // the answer.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return request.escape_button;
}

namespace {

// The dialog's filter for a ';'-separated pattern list ("" for none).
QString FileFilter(const std::string& type_list) {
    // Qt separates patterns with spaces, and the same text serves as the visible name:
    // "*.txt;*.csv" becomes "*.txt *.csv (*.txt *.csv)". An empty list gives an empty filter,
    // which shows every file.
    if (type_list.empty()) return QString();
    QString patterns = Q(type_list);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return QStringLiteral("%1 (%2)").arg(patterns, patterns);
}

}  // namespace

int FileSelectPopup(const FileSelectRequest& request, std::string& path) {
    if (S().file_hook) return S().file_hook(request, path);
    if (S().app == nullptr) return kFileSelectCancel;
    const QString filter = FileFilter(request.type_list);
    QString dir = Q(request.default_dir);
    // A default without '*' is a file name and is offered in the dialog: "/data" with "run1.txt"
    // starts at "/data/run1.txt". A pattern is left out here, and the dialog opens in the
    // directory.
    if (!request.default_spec.empty() && request.default_spec.find('*') == std::string::npos) {
        dir = QFileInfo(QDir(dir), Q(request.default_spec)).filePath();
    }
    const QString chosen = QFileDialog::getOpenFileName(nullptr, Q(request.title), dir, filter,
                                                        nullptr, QFileDialog::ReadOnly);
    // An empty name means the user cancelled; `path` then keeps what the caller had in it.
    if (chosen.isEmpty()) return kFileSelectCancel;
    path = U(chosen);
    return kFileSelectExisting;
}

int FileSavePopup(const FileSelectRequest& request, std::string& path) {
    // The request is copied so that `save` can be set: a hook serves both popups and can tell from
    // this flag which one is asking.
    FileSelectRequest r = request;
    r.save = true;
    if (S().file_hook) return S().file_hook(r, path);
    if (S().app == nullptr) return kFileSelectCancel;
    const QString filter = FileFilter(r.type_list);
    // Here the default name is always joined to the directory, so the dialog starts with that name
    // filled in.
    const QString start = QFileInfo(QDir(Q(r.default_dir)), Q(r.default_spec)).filePath();
    // Unless told otherwise, Qt's save dialog asks the user to confirm before an existing file is
    // chosen.
    const QString chosen = QFileDialog::getSaveFileName(nullptr, Q(r.title), start, filter);
    if (chosen.isEmpty()) return kFileSelectCancel;
    path = U(chosen);
    return kFileSelectNew;
}

}  // namespace uirt
