// Values, labels, state and geometry of controls; rings, lists and text boxes.
// Every change made here blocks the widget's signals, so no callback hears
// of it.
#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <cmath>

#include "platform/uirt/internal.h"

namespace uirt {

using namespace internal;

namespace {

// Must stay Qt::UserRole: QComboBox::insertItem, as used in InsertItem, stores its data argument
// under that role, and the readers below look for it under this name.
constexpr int kValueRole = Qt::UserRole;

// Compares with a tolerance relative to the larger value, but never below 1e-9 absolute. So 0.1 +
// 0.2 finds an item holding 0.3, and near 1e6 a difference up to 0.001 still counts as equal.
bool SameValue(double a, double b) {
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

QString NumberText(double v) {
    // 15 significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3.
    return QString::number(v, 'g', 15);
}

// The first match wins, so with two items of equal value the later one cannot be reached by value.
// Returns -1 when nothing matches.
int FindItemByValue(const std::vector<double>& values, double v) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (SameValue(values[i], v)) return static_cast<int>(i);
    }
    return -1;
}

// The vector keeps item order, so a position found in it is also the index in the combo box. An
// item without a stored number reads as 0.
std::vector<double> RingValues(QComboBox* cb) {
    std::vector<double> v;
    for (int i = 0; i < cb->count(); ++i) v.push_back(cb->itemData(i, kValueRole).toDouble());
    return v;
}

std::vector<double> ListValues(QListWidget* lw) {
    std::vector<double> v;
    for (int i = 0; i < lw->count(); ++i) v.push_back(lw->item(i)->data(kValueRole).toDouble());
    return v;
}

// Reads the control as a number; sets *ok false when it has none.
double NumberOf(const Control& c, bool* ok) {
    *ok = true;
    // The kind decides which static_cast is valid below. kNumeric alone covers several widget
    // classes and is therefore probed with qobject_cast.
    QWidget* w = c.widget.data();
    switch (c.kind) {
        case Kind::kNumeric:
            if (auto* s = qobject_cast<QSpinBox*>(w)) return s->value();
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return d->value();
            if (auto* sl = qobject_cast<QSlider*>(w)) return sl->value();
            if (auto* pb = qobject_cast<QProgressBar*>(w)) return pb->value();
            break;
        case Kind::kSwitch:
            return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
        case Kind::kRing: {
            auto* cb = static_cast<QComboBox*>(w);
            // Without a current item there is no number to give, so the reader leaves through the
            // failure path at the end.
            if (cb->currentIndex() < 0) break;
            return cb->itemData(cb->currentIndex(), kValueRole).toDouble();
        }
        case Kind::kList: {
            auto* lw = static_cast<QListWidget*>(w);
            if (lw->currentRow() < 0) break;
            return lw->item(lw->currentRow())->data(kValueRole).toDouble();
        }
        case Kind::kColour:
            return static_cast<ColorPicker*>(w)->Value();
        case Kind::kLed:
            return static_cast<Led*>(w)->Value() ? 1 : 0;
        case Kind::kText:
        case Kind::kLabel: {
            const QString t = c.kind == Kind::kText ? static_cast<QLineEdit*>(w)->text()
                                                    : static_cast<QLabel*>(w)->text();
            bool parsed = false;
            const double v = t.trimmed().toDouble(&parsed);
            if (parsed) return v;
            break;
        }
        // Kinds not listed, a text box among them, have no number even if their text looks like
        // one.
        default:
            break;
    }
    *ok = false;
    return 0;
}

}  // namespace

// ---- Values -------------------------------------------------------------------------

Status SetValue(int panel, int control, double value) {
    // Sets a control from a number. Text kinds are passed on to the text overload, which in turn
    // passes kNumeric back here; as no kind is forwarded by both, the two cannot call each other
    // endlessly.
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    QWidget* w = c->widget.data();
    // Restores the earlier blocking state when it goes out of scope. The nested blocker made by
    // the text overload therefore leaves signals blocked until this one ends.
    const QSignalBlocker block(w);
    switch (c->kind) {
        case Kind::kNumeric:
            if (auto* s = qobject_cast<QSpinBox*>(w)) {
                // Clamped before rounding, so that the cast to int stays within the widget's
                // range: on a range of 0 to 100, 250 becomes 100 and 3.5 becomes 4. The slider and
                // the progress bar do the same.
                const double clamped = std::clamp(value, static_cast<double>(s->minimum()),
                                                  static_cast<double>(s->maximum()));
                s->setValue(static_cast<int>(std::lround(clamped)));
            } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
                // QDoubleSpinBox limits the value to its range and rounds it to its decimals by
                // itself.
                d->setValue(value);
            } else if (auto* sl = qobject_cast<QSlider*>(w)) {
                sl->setValue(static_cast<int>(
                    std::lround(std::clamp(value, static_cast<double>(sl->minimum()),
                                           static_cast<double>(sl->maximum())))));
            } else if (auto* pb = qobject_cast<QProgressBar*>(w)) {
                pb->setValue(static_cast<int>(
                    std::lround(std::clamp(value, static_cast<double>(pb->minimum()),
                                           static_cast<double>(pb->maximum())))));
            }
            return Status::kOk;
        case Kind::kSwitch:
            static_cast<QAbstractButton*>(w)->setChecked(value != 0);
            return Status::kOk;
        case Kind::kRing: {
            auto* cb = static_cast<QComboBox*>(w);
            // A ring is set by the number its items hold, not by position; SetCurrentIndex does
            // the latter. Without a match the selection stays as it was.
            const int i = FindItemByValue(RingValues(cb), value);
            if (i < 0)
                return Fail(Status::kBadArgument,
                            "no item holds the value " + std::to_string(value));
            cb->setCurrentIndex(i);
            return Status::kOk;
        }
        case Kind::kList: {
            auto* lw = static_cast<QListWidget*>(w);
            const int i = FindItemByValue(ListValues(lw), value);
            if (i < 0)
                return Fail(Status::kBadArgument,
                            "no item holds the value " + std::to_string(value));
            lw->setCurrentRow(i);
            return Status::kOk;
        }
        case Kind::kColour:
            // The fraction is dropped by the cast, and no mask is applied here.
            static_cast<ColorPicker*>(w)->SetValue(static_cast<int>(value));
            return Status::kOk;
        case Kind::kLed:
            static_cast<Led*>(w)->SetValue(value != 0);
            return Status::kOk;
        case Kind::kText:
        case Kind::kLabel:
        case Kind::kTextBox:
            // The temporary text lives until the end of this full expression, so the view into it
            // stays valid during the call.
            return SetValue(panel, control, std::string_view(U(NumberText(value))));
        default:
            return Status::kWrongKind;
    }
}

// Sets a control from text. A ring is searched by label here, whereas the number overload searches
// it by value; lists, switches and LEDs take numbers only.
Status SetValue(int panel, int control, std::string_view text) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    if (c->kind == Kind::kNumeric) {
        bool ok = false;
        // The whole trimmed text must be a number in C notation. "5 V" is refused and the control
        // keeps its value.
        const double v = Q(text).trimmed().toDouble(&ok);
        if (!ok) return Status::kBadArgument;
        return SetValue(panel, control, v);
    }
    QWidget* w = c->widget.data();
    const QSignalBlocker block(w);
    switch (c->kind) {
        case Kind::kText:
            static_cast<QLineEdit*>(w)->setText(Q(text));
            return Status::kOk;
        case Kind::kLabel:
            static_cast<QLabel*>(w)->setText(Q(text));
            return Status::kOk;
        case Kind::kTextBox: {
            // A text box rewritten at every refresh stays where the user
            // scrolled it.
            auto* te = static_cast<QPlainTextEdit*>(w);
            // setPlainText resets the view, so both positions are read before it and put back
            // after it. If the new text is shorter, the scroll bar limits the old position to its
            // new range. The bars are objects of their own and are not blocked, so setting them
            // still moves the view.
            const int v = te->verticalScrollBar()->value();
            const int h = te->horizontalScrollBar()->value();
            te->setPlainText(Q(text));
            te->verticalScrollBar()->setValue(v);
            te->horizontalScrollBar()->setValue(h);
            return Status::kOk;
        }
        case Kind::kRing: {
            auto* cb = static_cast<QComboBox*>(w);
            // findText compares the whole label and minds upper and lower case; the first of
            // several equal labels is taken.
            const int i = cb->findText(Q(text));
            if (i < 0) return Fail(Status::kBadArgument, "no item labelled " + std::string(text));
            cb->setCurrentIndex(i);
            return Status::kOk;
        }
        default:
            return Status::kWrongKind;
    }
}

Status SetValue(int panel, int control, const char* text) {
    // A null pointer cannot be given to string_view, so it is turned into an empty text first. On
    // a numeric control that text is no number and gives kBadArgument.
    return SetValue(panel, control, std::string_view(text ? text : ""));
}

// 0 is returned for every failure, so a caller that must tell it from a real 0 has to pass status.
// A control that exists but holds no number reports kWrongKind, which includes a text field whose
// content does not parse and a ring without a selection.
double GetDouble(int panel, int control, Status* status) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) {
        if (status) *status = st;
        return 0;
    }
    bool ok = false;
    const double v = NumberOf(*c, &ok);
    if (status) *status = ok ? Status::kOk : Status::kWrongKind;
    return v;
}

int GetInt(int panel, int control, Status* status) {
    const double v = GetDouble(panel, control, status);
    // NaN and the infinities have no int form and become 0, while the status stays as GetDouble
    // set it.
    if (!std::isfinite(v)) return 0;
    // Cuts toward zero and then limits: -2.7 gives -2 and 3e9 gives 2147483647. The clamp must
    // precede the cast, which is undefined for values outside int.
    return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

std::string GetText(int panel, int control, Status* status) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (status) *status = st;
    if (c == nullptr) return {};
    QWidget* w = c->widget.data();
    switch (c->kind) {
        case Kind::kText:
            return U(static_cast<QLineEdit*>(w)->text());
        case Kind::kLabel:
            return U(static_cast<QLabel*>(w)->text());
        case Kind::kTextBox:
            return U(static_cast<QPlainTextEdit*>(w)->toPlainText());
        case Kind::kRing:
            return U(static_cast<QComboBox*>(w)->currentText());
        case Kind::kList: {
            auto* lw = static_cast<QListWidget*>(w);
            // With no current row the result is empty, but the status does not report an error.
            return lw->currentItem() ? U(lw->currentItem()->text()) : std::string();
        }
        case Kind::kNumeric: {
            // The spin box text is what the user sees, with decimals and suffix, so it may not be
            // accepted by SetValue again. Sliders and progress bars have no such text and go
            // through NumberText.
            if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) return U(sb->text());
            bool ok = false;
            return U(NumberText(NumberOf(*c, &ok)));
        }
        default:
            if (status) *status = Status::kWrongKind;
            return {};
    }
}

// ---- Labels, dimming, visibility, geometry ---------------------------------------

Status SetLabel(int panel, int control, std::string_view label) {
    // Tries the widget's own caption first and a separate buddy label last. For a label control
    // the caption is its value, so this and SetValue change the same text. A control with neither
    // gives kWrongKind.
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    QWidget* w = c->widget.data();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(Q(label));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(Q(label));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(Q(label));
    else if (auto* led = dynamic_cast<Led*>(w))
        led->SetText(Q(label));
    else if (auto* buddy = qobject_cast<QLabel*>(BuddyLabel(w)))
        buddy->setText(Q(label));
    else
        return Status::kWrongKind;
    return Status::kOk;
}

std::string GetLabel(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return {};
    QWidget* w = c->widget.data();
    // The order must match SetLabel, so that a label reads back from the place it was written to.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return U(b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) return U(l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) return U(g->title());
    if (auto* led = dynamic_cast<Led*>(w)) return U(led->Text());
    if (auto* buddy = qobject_cast<QLabel*>(BuddyLabel(w))) return U(buddy->text());
    return {};
}

Status SetDimmed(int panel, int control, bool dimmed) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    c->widget->setEnabled(!dimmed);
    // The buddy label is a widget of its own and would stay bright beside a dimmed control.
    if (QWidget* buddy = BuddyLabel(c->widget.data())) buddy->setEnabled(!dimmed);
    return Status::kOk;
}

bool IsDimmed(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    // isEnabled is also false while a parent widget is disabled, so a control can read as dimmed
    // without SetDimmed having been called on it.
    return c != nullptr && !c->widget->isEnabled();
}

Status SetVisible(int panel, int control, bool visible) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    if (c->kind == Kind::kTimer) return Status::kOk;  // timers are never seen
    QWidget* w = c->widget.data();
    // The buddy label below is shown and hidden along with the control, but it is not raised.
    w->setVisible(visible);
    if (visible) w->raise();  // pop-up controls come out on top
    if (QWidget* buddy = BuddyLabel(w)) buddy->setVisible(visible);
    return Status::kOk;
}

Status SetLook(int panel, int control, std::string_view look) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    QWidget* w = c->widget.data();
    // Leaves early when nothing changes, which saves the costly restyling when a caller sets the
    // look at every refresh.
    if (w->property("look").toString() == Q(look)) return Status::kOk;
    w->setProperty("look", Q(look));
    // Style sheets select on properties when the widget is polished.
    w->style()->unpolish(w);
    // Both calls are needed: unpolish drops the old styling, and polish evaluates the property
    // selectors again with the new value.
    w->style()->polish(w);
    w->update();
    return Status::kOk;
}

bool IsVisible(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    // isHidden concerns the widget itself, so a shown control on a panel that is not on the screen
    // still counts as visible. isVisible would report false there.
    return c != nullptr && !c->widget->isHidden();
}

// ---- Text colours ----------------------------------------------------------------

namespace {

// Names of dynamic properties in which the widget itself carries its colour state; the getters
// read them back instead of parsing the style sheet.
constexpr const char* kBaseStyle = "uirtBaseStyleSheet";
constexpr const char* kTextColour = "uirtTextColor";
constexpr const char* kBackground = "uirtTextBackground";

QString Hex(int rgb) {
    // The mask keeps the text at six digits and avoids a minus sign for negative input; 0xFF
    // becomes "#0000ff".
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// The resource file's style sheet with the colours appended: a later rule
// of the same selector wins.
void ApplyTextColours(QWidget* w) {
    // Saved on the first call only. Later the widget's sheet already contains the appended rule,
    // and taking that as the base would add one more rule at each colour change.
    if (!w->property(kBaseStyle).isValid()) w->setProperty(kBaseStyle, w->styleSheet());
    QString rule;
    const QVariant text = w->property(kTextColour);
    const QVariant back = w->property(kBackground);
    if (text.isValid()) rule += QStringLiteral("color: %1; ").arg(Hex(text.toInt()));
    // Transparent adds no background rule, so whatever the base sheet says about the background
    // applies again.
    if (back.isValid() && back.toInt() != kTransparent)
        rule += QStringLiteral("background-color: %1; ").arg(Hex(back.toInt()));
    // Always rebuilt from the base: with only the text colour 0xFF0000 set on a QLabel, the line
    // "QLabel { color: #ff0000; }" is added. With no colour set the base sheet comes back
    // unchanged.
    QString sheet = w->property(kBaseStyle).toString();
    if (!rule.isEmpty())
        sheet += QStringLiteral("\n%1 { %2}").arg(QLatin1String(w->metaObject()->className()), rule);
    w->setStyleSheet(sheet);
}

// Shared gate for the four colour functions: only labels and single-line text fields pass. status
// may be null, as the getters use it.
QWidget* TextWidget(int panel, int control, Status* status) {
    Control* c = internal::FindControl(panel, control, status);
    if (c == nullptr) return nullptr;
    if (c->kind != Kind::kLabel && c->kind != Kind::kText) {
        if (status) *status = Status::kWrongKind;
        return nullptr;
    }
    return c->widget.data();
}

}  // namespace

Status SetTextColor(int panel, int control, int colour) {
    Status st = Status::kOk;
    QWidget* w = TextWidget(panel, control, &st);
    if (w == nullptr) return st;
    // Stored masked, so TextColor returns the colour without its upper byte. The property must be
    // set before ApplyTextColours, which reads it.
    w->setProperty(kTextColour, colour & 0xFFFFFF);
    ApplyTextColours(w);
    return Status::kOk;
}

int TextColor(int panel, int control) {
    QWidget* w = TextWidget(panel, control, nullptr);
    if (w == nullptr) return -1;
    const QVariant v = w->property(kTextColour);
    // Without a colour set here, the palette answers.
    return v.isValid() ? v.toInt() : FromQColor(w->palette().color(QPalette::WindowText));
}

Status SetTextBackground(int panel, int control, int colour) {
    Status st = Status::kOk;
    QWidget* w = TextWidget(panel, control, &st);
    if (w == nullptr) return st;
    // kTransparent is a marker and not a colour, so it is stored as it is; the mask could change
    // it and the comparison in ApplyTextColours would miss it.
    w->setProperty(kBackground, colour == kTransparent ? kTransparent : (colour & 0xFFFFFF));
    ApplyTextColours(w);
    return Status::kOk;
}

int TextBackground(int panel, int control) {
    QWidget* w = TextWidget(panel, control, nullptr);
    if (w == nullptr) return -1;
    const QVariant v = w->property(kBackground);
    return v.isValid() ? v.toInt() : kTransparent;
}

Rect CtrlGeometry(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    QWidget* top = PanelWidget(panel);
    if (c == nullptr || top == nullptr) return {};
    QWidget* w = c->widget.data();
    // pos() is relative to the parent, which may be a group box and not the panel. A control at
    // (10, 20) in a box at (100, 50) is reported at (110, 70).
    const QPoint p = w->parentWidget() ? w->parentWidget()->mapTo(top, w->pos()) : w->pos();
    return {p.x(), p.y(), w->width(), w->height()};
}

Status MoveCtrl(int panel, int control, Point top_left) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    QWidget* top = PanelWidget(panel);
    QWidget* w = c->widget.data();
    QPoint p(top_left.x, top_left.y);
    // The reverse of CtrlGeometry: the panel position (110, 70) becomes (10, 20) inside a box at
    // (100, 50). A direct child of the panel needs no mapping.
    if (w->parentWidget() && w->parentWidget() != top) p = w->parentWidget()->mapFrom(top, p);
    w->move(p);
    return Status::kOk;
}

Status ResizeCtrl(int panel, int control, int width, int height) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    if (width < 0 || height < 0) return Status::kBadArgument;
    // Qt keeps the result within the widget's minimum and maximum size, so CtrlGeometry may report
    // another size than was asked for.
    c->widget->resize(width, height);
    return Status::kOk;
}

// ---- Numeric controls ---------------------------------------------------------------

Status SetNumericRange(int panel, int control, double min, double max) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    // Equal limits are allowed here, unlike in SetAxisRange; NaN is refused by the negated
    // comparison.
    if (!(min <= max)) return Status::kBadArgument;
    QWidget* w = c->widget.data();
    // Narrowing a range can move the current value, which would otherwise be signalled as a
    // change.
    const QSignalBlocker block(w);
    if (auto* s = qobject_cast<QSpinBox*>(w)) {
        // Integer widgets round inward, so no value outside the wanted range can be chosen: 0.5 to
        // 3.7 becomes 1 to 3. The spin box limits are also held to those of int before the cast,
        // which makes an infinite bound usable.
        s->setRange(static_cast<int>(std::ceil(std::max(min, -2147483648.0))),
                    static_cast<int>(std::floor(std::min(max, 2147483647.0))));
    } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
        d->setRange(min, max);
    } else if (auto* sl = qobject_cast<QSlider*>(w)) {
        sl->setRange(static_cast<int>(std::ceil(min)), static_cast<int>(std::floor(max)));
    } else if (auto* pb = qobject_cast<QProgressBar*>(w)) {
        pb->setRange(static_cast<int>(std::ceil(min)), static_cast<int>(std::floor(max)));
    } else {
        return Status::kWrongKind;
    }
    return Status::kOk;
}

Range NumericRange(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return {};
    QWidget* w = c->widget.data();
    if (auto* s = qobject_cast<QSpinBox*>(w)) return {double(s->minimum()), double(s->maximum())};
    if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) return {d->minimum(), d->maximum()};
    if (auto* sl = qobject_cast<QSlider*>(w)) return {double(sl->minimum()), double(sl->maximum())};
    if (auto* pb = qobject_cast<QProgressBar*>(w))
        return {double(pb->minimum()), double(pb->maximum())};
    // An unknown control and one that is not numeric both give the default range.
    return {};
}

Status SetIncrement(int panel, int control, double step) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    // Refuses zero, negative steps and NaN in one test.
    if (!(step > 0)) return Status::kBadArgument;
    QWidget* w = c->widget.data();
    // Integer widgets need a whole step of at least 1, as a step of 0 would make the arrows do
    // nothing: 0.3 rounds to 0 and is raised to 1, while 2.5 becomes 3.
    if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setSingleStep(std::max(1, static_cast<int>(std::lround(step))));
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
        d->setSingleStep(step);
    else if (auto* sl = qobject_cast<QSlider*>(w))
        sl->setSingleStep(std::max(1, static_cast<int>(std::lround(step))));
    else
        return Status::kWrongKind;
    return Status::kOk;
}

Status SetPrecision(int panel, int control, int digits) {
    Status st;
    auto* d = As<QDoubleSpinBox>(panel, control, &st);
    if (d == nullptr) return st;
    if (digits < 0 || digits > 15) return Status::kBadArgument;
    const QSignalBlocker block(d);
    // setDecimals rounds the range; keep the value as it was.
    const double value = d->value();
    d->setDecimals(digits);
    // Set after the decimals, so it is rounded to the new precision: 1.26 with one digit becomes
    // 1.3.
    d->setValue(value);
    return Status::kOk;
}

Status SetSuffix(int panel, int control, std::string_view suffix) {
    Status st;
    auto* d = As<QDoubleSpinBox>(panel, control, &st);
    if (d == nullptr) return st;
    const QSignalBlocker block(d);
    // The size is passed along because a string_view need not end in a zero byte.
    d->setSuffix(QString::fromUtf8(suffix.data(), static_cast<qsizetype>(suffix.size())));
    return Status::kOk;
}

std::string Suffix(int panel, int control) {
    Status st;
    auto* d = As<QDoubleSpinBox>(panel, control, &st);
    return d == nullptr ? std::string() : d->suffix().toStdString();
}

// ---- Rings and lists ------------------------------------------------------------------

int ItemCount(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return 0;
    // Only combo boxes and list widgets are counted. Anything else gives 0, which makes the index
    // tests in ItemLabel, ItemValue and SetCurrentIndex refuse every index.
    if (auto* cb = qobject_cast<QComboBox*>(c->widget.data())) return cb->count();
    if (auto* lw = qobject_cast<QListWidget*>(c->widget.data())) return lw->count();
    return 0;
}

Status InsertItem(int panel, int control, int index, std::string_view label, double value) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    QWidget* w = c->widget.data();
    const QSignalBlocker block(w);
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // An index outside 0 to count means "at the end", so -1 appends. The list and tree
        // branches follow the same rule.
        if (index < 0 || index > cb->count()) index = cb->count();
        cb->insertItem(index, Q(label), value);
        return Status::kOk;
    }
    if (auto* lw = qobject_cast<QListWidget*>(w)) {
        if (index < 0 || index > lw->count()) index = lw->count();
        auto* item = new QListWidgetItem(Q(label));
        item->setData(kValueRole, value);
        // The list takes ownership of the item. Its value is stored before that, so the item is
        // complete when it appears.
        lw->insertItem(index, item);
        return Status::kOk;
    }
    if (auto* tw = qobject_cast<QTreeWidget*>(w)) {
        // A top-level item of a flat tree (its index is then its item index).
        if (index < 0 || index > tw->topLevelItemCount()) index = tw->topLevelItemCount();
        auto* item = new QTreeWidgetItem(QStringList{Q(label)});
        // Tree items hold data by column; the label and its value are both in column 0.
        item->setData(0, kValueRole, value);
        tw->insertTopLevelItem(index, item);
        return Status::kOk;
    }
    return Status::kWrongKind;
}

Status DeleteItems(int panel, int control, int index, int count) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    const int n = ItemCount(panel, control);
    // index may equal the item count, which then deletes nothing and still succeeds.
    if (index < 0 || index > n) return Status::kBadArgument;
    // A negative count means all items to the end, and a larger one is cut: with 5 items, index 3
    // and count 10 delete 2.
    if (count < 0 || index + count > n) count = n - index;
    QWidget* w = c->widget.data();
    const QSignalBlocker block(w);
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // The index stays fixed because the following items move up after each removal.
        for (int i = 0; i < count; ++i) cb->removeItem(index);
        return Status::kOk;
    }
    if (auto* lw = qobject_cast<QListWidget*>(w)) {
        // takeItem only detaches the item and leaves it to the caller, so it must be deleted here.
        for (int i = 0; i < count; ++i) delete lw->takeItem(index);
        return Status::kOk;
    }
    return Status::kWrongKind;
}

std::string ItemLabel(int panel, int control, int index) {
    Control* c = internal::FindControl(panel, control);
    // The upper limit excludes the count itself, and the test protects the list branch, where
    // item() would return null.
    if (c == nullptr || index < 0 || index >= ItemCount(panel, control)) return {};
    if (auto* cb = qobject_cast<QComboBox*>(c->widget.data())) return U(cb->itemText(index));
    if (auto* lw = qobject_cast<QListWidget*>(c->widget.data())) return U(lw->item(index)->text());
    return {};
}

double ItemValue(int panel, int control, int index) {
    Control* c = internal::FindControl(panel, control);
    // 0 also stands for a bad index, so compare with ItemCount first where an item may hold 0.
    if (c == nullptr || index < 0 || index >= ItemCount(panel, control)) return 0;
    if (auto* cb = qobject_cast<QComboBox*>(c->widget.data()))
        return cb->itemData(index, kValueRole).toDouble();
    if (auto* lw = qobject_cast<QListWidget*>(c->widget.data()))
        return lw->item(index)->data(kValueRole).toDouble();
    return 0;
}

int CurrentIndex(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return -1;
    // Both widgets report -1 when nothing is selected, the same as for a missing control or
    // another kind.
    if (auto* cb = qobject_cast<QComboBox*>(c->widget.data())) return cb->currentIndex();
    if (auto* lw = qobject_cast<QListWidget*>(c->widget.data())) return lw->currentRow();
    return -1;
}

Status SetCurrentIndex(int panel, int control, int index) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    // -1 is refused, so a selection can be moved with this call but not cleared.
    if (index < 0 || index >= ItemCount(panel, control)) return Status::kBadArgument;
    QWidget* w = c->widget.data();
    const QSignalBlocker block(w);
    if (auto* cb = qobject_cast<QComboBox*>(w))
        cb->setCurrentIndex(index);
    else if (auto* lw = qobject_cast<QListWidget*>(w))
        lw->setCurrentRow(index);
    else
        return Status::kWrongKind;
    return Status::kOk;
}

// ---- Text boxes -----------------------------------------------------------------------

Status AppendLine(int panel, int control, std::string_view line) {
    Status st;
    auto* te = As<QPlainTextEdit>(panel, control, &st);
    if (te == nullptr) return st;
    const QSignalBlocker block(te);
    // appendPlainText would scroll to the new line only when the view was at
    // the end already; a log should always show its newest line.
    te->appendPlainText(Q(line));
    // Done after the append, because the maximum grows with the new line.
    te->verticalScrollBar()->setValue(te->verticalScrollBar()->maximum());
    return Status::kOk;
}

Status ClearTextBox(int panel, int control) {
    Status st;
    auto* te = As<QPlainTextEdit>(panel, control, &st);
    if (te == nullptr) return st;
    const QSignalBlocker block(te);
    te->clear();
    return Status::kOk;
}

int LineCount(int panel, int control) {
    auto* te = As<QPlainTextEdit>(panel, control, nullptr);
    // An empty document still has one block, which would count as a line without this test.
    if (te == nullptr || te->document()->isEmpty()) return 0;
    return te->document()->blockCount();
}

std::string LineText(int panel, int control, int index) {
    auto* te = As<QPlainTextEdit>(panel, control, nullptr);
    // LineCount gives the limit, so index 0 of an empty text box is refused as well.
    if (te == nullptr || index < 0 || index >= LineCount(panel, control)) return {};
    return U(te->document()->findBlockByNumber(index).text());
}

int TextWidth(int panel, int control, std::string_view text) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr || c->widget.isNull()) return 0;
    // Width in pixels in the control's current font, for the text alone, without frame or margins.
    // The control's own content is not looked at.
    return QFontMetrics(c->widget->font()).horizontalAdvance(Q(text));
}

int HorizontalScrollOffset(int panel, int control) {
    Control* c = internal::FindControl(panel, control);
    if (c == nullptr) return 0;
    // Matches every scrolling widget, among them text boxes, lists, trees and tables.
    if (auto* a = qobject_cast<QAbstractScrollArea*>(c->widget.data()))
        return a->horizontalScrollBar()->value();
    return 0;
}

Status SetHorizontalScrollOffset(int panel, int control, int pixels) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    auto* a = qobject_cast<QAbstractScrollArea*>(c->widget.data());
    if (a == nullptr) return Status::kWrongKind;
    // The scroll bar limits the value to its range, so the offset read back can be smaller than
    // the one given.
    a->horizontalScrollBar()->setValue(pixels);
    return Status::kOk;
}

Status SetHorizontalScrollBar(int panel, int control, bool shown) {
    Status st;
    Control* c = internal::FindControl(panel, control, &st);
    if (c == nullptr) return st;
    auto* a = qobject_cast<QAbstractScrollArea*>(c->widget.data());
    if (a == nullptr) return Status::kWrongKind;
    a->setHorizontalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // With the bar gone the user could not drag the view back, so it returns to the left edge.
    if (!shown) a->horizontalScrollBar()->setValue(0);
    return Status::kOk;
}

}  // namespace uirt
