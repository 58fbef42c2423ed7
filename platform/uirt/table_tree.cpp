// Tables and trees.
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "platform/uirt/internal.h"

namespace uirt {

using namespace internal;

namespace {

// Data role under which a tree item keeps its mark, apart from Qt::CheckStateRole. The check state
// exists only while a box is shown, so this copy is what lets a mark outlive a change of mark
// type. Qt leaves roles from UserRole up to the application.
constexpr int kMarkRole = Qt::UserRole + 1;

// ---- Tables: columns and rows fitted to the table's size ---------------------

// The widest a fitted column gets, in characters, when the table sets no
// ["maxColumnChars"].
constexpr int kMostColumnChars = 256;

// Declared ahead of its body because TableFitter calls it on a resize, while the body needs
// TableFitter in turn.
void FitTable(QTableWidget* t);

// Fits its table again whenever the table's viewport changes size. Holds
// the rows' designed height, which they keep at the table's designed size.
class TableFitter : public QObject {
  public:
    // The table is the parent, so it deletes the fitter and Of() can find it among the table's
    // children. The row height is read here, so the fitter must exist before FitTable first
    // changes the header's default section size.
    explicit TableFitter(QTableWidget* t)
        : QObject(t),
          table_(t),
          viewport_(t->viewport()),
          row_height_(t->verticalHeader()->defaultSectionSize()) {
        viewport_->installEventFilter(this);
    }
    // The viewport's events come while the table is being destroyed too
    // (it is no table any more then): the viewport is told by its pointer,
    // and only a resize fits the table.
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::Resize && obj == viewport_) FitTable(table_);
        // False lets the event go on to its normal handling; the fitter only listens.
        return false;
    }
    int designed_row_height() const { return row_height_; }
    // Searches the table's direct children, so no separate record of fitted tables is needed. Null
    // means that the table has no fitter yet.
    static TableFitter* Of(const QTableWidget* t) {
        for (QObject* c : t->children())
            if (auto* f = dynamic_cast<TableFitter*>(c)) return f;
        return nullptr;
    }

  private:
    QTableWidget* table_;
    QObject* viewport_;
    // Taken once and never updated. After a fit the vertical header reports the grown height, so
    // the designed one can't be read back from it.
    int row_height_;
};

// Fits columns and rows independently: columns need the columnChars and columnFont properties,
// rows need fillRows and a fitter. Sizes are worked out from the properties and the designed
// height, not from the previous fit, so repeated resizes don't add up.
void FitTable(QTableWidget* t) {
    const QVariant font = t->property("columnFont");
    const int least = t->property("columnChars").toInt();
    if (least > 0 && font.isValid()) {
        const QFontMetrics fm(font.value<QFont>());
        auto width_of = [&](int chars) {
            // A column of n characters is as wide as a string of n zeros in the column font.
            return fm.horizontalAdvance(QString(chars, QLatin1Char('0')));
        };
        const int fit = t->property("fitColumns").toInt();
        const int asked_most = t->property("maxColumnChars").toInt();
        // The upper limit is never below the lower one: with columnChars 10 and maxColumnChars 6,
        // most is 10.
        const int most = std::max(least, asked_most > 0 ? asked_most : kMostColumnChars);
        int chars = least;
        if (fit > 0) {
            // Widens all fitted columns together, one character at a time, while they still fit
            // side by side. With 3 columns, 8 pixels a character and 300 pixels of room, 12
            // characters take 288 and 13 would take 312, so it stops at 12. If even the least
            // width is too wide, the columns keep it and run past the viewport.
            const int room = t->viewport()->width();
            while (chars < most && fit * width_of(chars + 1) <= room) ++chars;
        }
        const int width = width_of(chars);
        // The default size makes columns inserted later start at the fitted width too.
        t->horizontalHeader()->setDefaultSectionSize(width);
        for (int c = 0; c < t->columnCount(); ++c) {
            // A hidden column reports width 0, so it gets here on each fit; Qt keeps the width
            // given and uses it when the column is shown again.
            if (t->columnWidth(c) != width) t->setColumnWidth(c, width);
            // Past the fitted ones, a column would show in the room left over.
            const bool hidden = fit > 0 && c >= fit;
            // With fit 3 and 5 columns, model columns 3 and 4 are hidden. With fit 0 none is,
            // which brings back the columns an earlier fit hid.
            if (t->isColumnHidden(c) != hidden) t->setColumnHidden(c, hidden);
        }
    }
    const TableFitter* fitter = TableFitter::Of(t);
    // Without a fitter there is no designed height to start from, and a table with no rows would
    // mean dividing by zero below.
    if (fitter != nullptr && t->property("fillRows").toBool() && t->rowCount() > 0) {
        // A negative growth counts as none, so rows don't shrink below their designed height.
        const int grown = std::max(0, StretchGrowth(t).height);
        // The growth is shared equally in whole pixels: designed height 20, growth 50 and 4 rows
        // give 20 + 12 = 32, and the 2 pixels left over go to no row.
        const int height = fitter->designed_row_height() + grown / t->rowCount();
        t->verticalHeader()->setDefaultSectionSize(height);
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->rowHeight(r) != height) t->setRowHeight(r, height);
    }
}

// ---- Tables: cell addressing ----------------------------------------------------

struct TableRef {
    // Null when the lookup fails; callers test it before they use the rest, and both header counts
    // are then 0.
    QTableWidget* t = nullptr;
    int header_rows = 0;  // 1 when cell row 1 is the column header
    int header_cols = 0;  // 1 when cell column 1 is the row header
};

// Looks the table up and reads its header flags afresh on each call. Functions that change a table
// pass st and return it on failure; those that only read pass null and return a neutral value.
TableRef GetTable(int panel, int control, Status* st) {
    TableRef r;
    r.t = As<QTableWidget>(panel, control, st);
    if (r.t != nullptr) {
        r.header_rows = r.t->property("headerRow").toBool() ? 1 : 0;
        r.header_cols = r.t->property("headerColumn").toBool() ? 1 : 0;
    }
    return r;
}

// The kind of cell a position falls on. The corner is where the header row and header column
// cross, and is neither a data cell nor a header item.
enum class Where { kData, kColumnHeader, kRowHeader, kCorner, kOutside };

struct Place {
    // The defaults describe a position outside the table, which is what Locate returns when its
    // range check fails.
    Where where = Where::kOutside;
    int row = -1;     // model row
    int column = -1;  // model column
};

// Turns a 1-based cell position, headers included, into 0-based model indexes; r.t must not be
// null. With a header row and no header column, row 3, column 2 becomes model row 1, column 1. Row
// 1 becomes model row -1, so the index across a header must not be used.
Place Locate(const TableRef& r, Cell cell) {
    Place p;
    const int rows = r.t->rowCount() + r.header_rows;
    const int cols = r.t->columnCount() + r.header_cols;
    // The header counts are part of the range: 4 model rows and a header row accept cell rows 1 to
    // 5.
    if (cell.row < 1 || cell.row > rows || cell.column < 1 || cell.column > cols) return p;
    const bool header_row = r.header_rows && cell.row == 1;
    const bool header_col = r.header_cols && cell.column == 1;
    p.row = cell.row - 1 - r.header_rows;
    p.column = cell.column - 1 - r.header_cols;
    if (header_row && header_col)
        p.where = Where::kCorner;
    else if (header_row)
        p.where = Where::kColumnHeader;
    else if (header_col)
        p.where = Where::kRowHeader;
    else
        p.where = Where::kData;
    return p;
}

// The item holding the cell's look, created on first use.
QTableWidgetItem* ItemFor(const TableRef& r, const Place& p) {
    // Stays null for the corner and for positions outside, so callers must turn those away before
    // using the result.
    QTableWidgetItem* item = nullptr;
    switch (p.where) {
        case Where::kData:
            item = r.t->item(p.row, p.column);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                // The table takes ownership of the item, here and for the header items below.
                r.t->setItem(p.row, p.column, item);
            }
            break;
        case Where::kColumnHeader:
            item = r.t->horizontalHeaderItem(p.column);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                r.t->setHorizontalHeaderItem(p.column, item);
            }
            break;
        case Where::kRowHeader:
            item = r.t->verticalHeaderItem(p.row);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                r.t->setVerticalHeaderItem(p.row, item);
            }
            break;
        default:
            break;
    }
    return item;
}

// Finds the item without creating one, so reading a cell never changes the table. Null means that
// nothing is stored there, or that the place can hold no item; callers then fall back on empty
// text or the table's own look.
const QTableWidgetItem* PeekItem(const TableRef& r, const Place& p) {
    switch (p.where) {
        case Where::kData:
            return r.t->item(p.row, p.column);
        case Where::kColumnHeader:
            return r.t->horizontalHeaderItem(p.column);
        case Where::kRowHeader:
            return r.t->verticalHeaderItem(p.row);
        default:
            return nullptr;
    }
}

// ---- Trees: items by index --------------------------------------------------------

QTreeWidgetItem* TreeItem(QTreeWidget* t, int index) {
    // Indexes are 0-based and run depth first, parents before children, with collapsed items
    // counted too. For A with children A1 and A2, followed by B, the indexes are 0, 1, 2 and 3.
    // Adding or removing an item therefore shifts the index of those after it.
    if (index < 0) return nullptr;
    int i = 0;
    for (QTreeWidgetItemIterator it(t); *it; ++it, ++i) {
        if (i == index) return *it;
    }
    return nullptr;
}

// The reverse of TreeItem, using the same walk so that the two agree. Gives -1 for a null item or
// one not in the tree.
int TreeIndex(QTreeWidget* t, const QTreeWidgetItem* item) {
    if (item == nullptr) return -1;
    int i = 0;
    for (QTreeWidgetItemIterator it(t); *it; ++it, ++i) {
        if (*it == item) return i;
    }
    return -1;
}

// Shared lookup for the tree functions; st and tree may both be null. The tree is handed out
// before the index is checked, so it can be set even when the result is null.
QTreeWidgetItem* GetTreeItem(int panel, int control, int index, Status* st, QTreeWidget** tree) {
    QTreeWidget* t = As<QTreeWidget>(panel, control, st);
    if (t == nullptr) return nullptr;
    if (tree) *tree = t;
    QTreeWidgetItem* item = TreeItem(t, index);
    if (item == nullptr && st) *st = Status::kBadArgument;
    return item;
}

}  // namespace

// ---- Tables -------------------------------------------------------------------------------

int TableRows(int panel, int control) {
    // Counts the header row, so the result is also the highest row number Locate accepts.
    TableRef r = GetTable(panel, control, nullptr);
    return r.t ? r.t->rowCount() + r.header_rows : 0;
}

int TableColumns(int panel, int control) {
    TableRef r = GetTable(panel, control, nullptr);
    return r.t ? r.t->columnCount() + r.header_cols : 0;
}

Status SetCellText(int panel, int control, Cell cell, std::string_view text) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const Place p = Locate(r, cell);
    if (p.where == Where::kOutside) return Status::kBadArgument;
    if (p.where == Where::kCorner) return Status::kOk;  // the corner shows nothing
    ItemFor(r, p)->setText(Q(text));
    return Status::kOk;
}

std::string CellText(int panel, int control, Cell cell) {
    TableRef r = GetTable(panel, control, nullptr);
    if (r.t == nullptr) return {};
    // A position outside the table needs no check of its own: Locate reports it as outside and
    // PeekItem gives null for that.
    const QTableWidgetItem* item = PeekItem(r, Locate(r, cell));
    return item ? U(item->text()) : std::string();
}

Status SetCellBackground(int panel, int control, Cell cell, int colour) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const Place p = Locate(r, cell);
    if (p.where == Where::kOutside) return Status::kBadArgument;
    if (p.where != Where::kData) return Status::kOk;  // headers keep their look
    ItemFor(r, p)->setBackground(ToQColor(colour));
    return Status::kOk;
}

int CellBackground(int panel, int control, Cell cell) {
    TableRef r = GetTable(panel, control, nullptr);
    if (r.t == nullptr) return 0;
    const Place p = Locate(r, cell);
    const QTableWidgetItem* item = PeekItem(r, p);
    // NoBrush means that no background was set on the item, for example when it was created only
    // to hold text. The table's palette then supplies the colour.
    if (item && item->background().style() != Qt::NoBrush)
        return FromQColor(item->background().color());
    return FromQColor(r.t->palette().color(QPalette::Base));
}

Status SetCellTextColor(int panel, int control, Cell cell, int colour) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const Place p = Locate(r, cell);
    if (p.where == Where::kOutside) return Status::kBadArgument;
    // A header or corner position is valid, so it reports success, but the colour isn't applied.
    if (p.where != Where::kData) return Status::kOk;
    ItemFor(r, p)->setForeground(ToQColor(colour));
    return Status::kOk;
}

int CellTextColor(int panel, int control, Cell cell) {
    TableRef r = GetTable(panel, control, nullptr);
    if (r.t == nullptr) return 0;
    const QTableWidgetItem* item = PeekItem(r, Locate(r, cell));
    if (item && item->foreground().style() != Qt::NoBrush)
        return FromQColor(item->foreground().color());
    return FromQColor(r.t->palette().color(QPalette::Text));
}

Status SetCellBold(int panel, int control, Cell cell, bool bold) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const Place p = Locate(r, cell);
    if (p.where == Where::kOutside) return Status::kBadArgument;
    if (p.where != Where::kData) return Status::kOk;
    QTableWidgetItem* item = ItemFor(r, p);
    // An item without a font of its own would give a default font, not the table's. Starting from
    // the table's font keeps family and size, so only the weight changes.
    QFont f = item->data(Qt::FontRole).isValid() ? item->font() : r.t->font();
    f.setBold(bold);
    item->setFont(f);
    return Status::kOk;
}

bool IsCellBold(int panel, int control, Cell cell) {
    TableRef r = GetTable(panel, control, nullptr);
    if (r.t == nullptr) return false;
    const QTableWidgetItem* item = PeekItem(r, Locate(r, cell));
    if (item && item->data(Qt::FontRole).isValid()) return item->font().bold();
    return r.t->font().bold();
}

Status SetColumnWidth(int panel, int control, int column, int width) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    if (width < 0 || column < 1 || column > r.t->columnCount() + r.header_cols)
        return Status::kBadArgument;
    // The header column is the vertical header, not a model column, so its width is set on that
    // widget.
    if (r.header_cols && column == 1) {
        r.t->verticalHeader()->setFixedWidth(width);
        return Status::kOk;
    }
    // With a header column, cell column 3 is model column 1. Where columnChars and columnFont are
    // set, the next fit replaces this width.
    r.t->setColumnWidth(column - 1 - r.header_cols, width);
    return Status::kOk;
}

Status SetFittedColumns(int panel, int control, int columns) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    if (columns < 0) return Status::kBadArgument;
    // Stored before the fit, which reads the property back. A count of 0 ends the limit on visible
    // columns.
    r.t->setProperty("fitColumns", columns);
    FitTableToSize(r.t);
    return Status::kOk;
}

int FittedColumns(int panel, int control) {
    TableRef r = GetTable(panel, control, nullptr);
    return r.t == nullptr ? 0 : r.t->property("fitColumns").toInt();
}

int ColumnWidth(int panel, int control, int column) {
    TableRef r = GetTable(panel, control, nullptr);
    if (r.t == nullptr || column < 1 || column > r.t->columnCount() + r.header_cols) return 0;
    if (r.header_cols && column == 1) return r.t->verticalHeader()->width();
    return r.t->columnWidth(column - 1 - r.header_cols);
}

Status InsertRows(int panel, int control, int row, int count) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    // With a header row and 4 model rows, row 6 gives 4 and appends, while row 1 gives -1 and is
    // refused, as nothing can go above the header.
    const int at = row - 1 - r.header_rows;
    if (count < 0 || at < 0 || at > r.t->rowCount()) return Status::kBadArgument;
    // Each new row goes in at the same index and pushes the earlier ones down, so the block ends
    // up in front of the old row.
    for (int i = 0; i < count; ++i) r.t->insertRow(at);
    return Status::kOk;
}

Status DeleteRows(int panel, int control, int row, int count) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const int at = row - 1 - r.header_rows;
    // The whole range must exist, or nothing is removed. With a header row and 5 model rows, row 4
    // gives index 2: a count of 3 is accepted, 4 is refused.
    if (count < 0 || at < 0 || at + count > r.t->rowCount()) return Status::kBadArgument;
    // The index stays put because the following rows move up after each removal.
    for (int i = 0; i < count; ++i) r.t->removeRow(at);
    return Status::kOk;
}

Status InsertColumns(int panel, int control, int column, int count) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const int at = column - 1 - r.header_cols;
    // An index equal to the column count is allowed and appends after the last column.
    if (count < 0 || at < 0 || at > r.t->columnCount()) return Status::kBadArgument;
    for (int i = 0; i < count; ++i) r.t->insertColumn(at);
    return Status::kOk;
}

Status DeleteColumns(int panel, int control, int column, int count) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const int at = column - 1 - r.header_cols;
    if (count < 0 || at < 0 || at + count > r.t->columnCount()) return Status::kBadArgument;
    for (int i = 0; i < count; ++i) r.t->removeColumn(at);
    return Status::kOk;
}

Status SetFirstVisibleRow(int panel, int control, int row) {
    Status st;
    TableRef r = GetTable(panel, control, &st);
    if (r.t == nullptr) return st;
    const int at = row - 1 - r.header_rows;
    if (at < 0 || at >= r.t->rowCount()) return Status::kBadArgument;
    // The row's position is relative to the viewport, so adding the current scroll value gives its
    // offset from the top of the content: scrolled by 100 with the row at 60 gives 160. This
    // relies on the scroll bar counting in pixels. The bar limits the value to its range, so a row
    // near the end may not reach the top.
    r.t->verticalScrollBar()->setValue(r.t->rowViewportPosition(at) +
                                       r.t->verticalScrollBar()->value());
    return Status::kOk;
}

int FirstVisibleRow(int panel, int control) {
    TableRef r = GetTable(panel, control, nullptr);
    if (r.t == nullptr || r.t->rowCount() == 0) return 0;
    const int at = r.t->rowAt(0);
    // When no row lies at the viewport's top edge, the first row is reported.
    return (at < 0 ? 0 : at) + 1 + r.header_rows;
}

// Takes a point in the panel's coordinates and maps it into the viewport, the two headers and the
// corner in turn. A point on none of them gives a default Cell.
Cell CellFromPoint(int panel, int control, Point point) {
    TableRef r = GetTable(panel, control, nullptr);
    QWidget* top = PanelWidget(panel);
    if (r.t == nullptr || top == nullptr) return {};
    const QPoint at(point.x, point.y);
    QWidget* vp = r.t->viewport();
    const QPoint in_vp = vp->mapFrom(top, at);
    if (vp->rect().contains(in_vp)) {
        const int row = r.t->rowAt(in_vp.y());
        const int col = r.t->columnAt(in_vp.x());
        // Inside the viewport but past the last row or column; the headers needn't be tried, as
        // they lie outside it.
        if (row < 0 || col < 0) return {};
        // Cell's braces take the column first, then the row.
        return {col + 1 + r.header_cols, row + 1 + r.header_rows};
    }
    QHeaderView* hh = r.t->horizontalHeader();
    if (r.header_rows && hh->isVisible()) {
        const QPoint in_h = hh->mapFrom(top, at);
        if (hh->rect().contains(in_h)) {
            // The header allows for its own scrolling, so this is the model column even when the
            // table is scrolled sideways.
            const int col = hh->logicalIndexAt(in_h.x());
            return col < 0 ? Cell{} : Cell{col + 1 + r.header_cols, 1};
        }
    }
    QHeaderView* vh = r.t->verticalHeader();
    if (r.header_cols && vh->isVisible()) {
        const QPoint in_v = vh->mapFrom(top, at);
        if (vh->rect().contains(in_v)) {
            const int row = vh->logicalIndexAt(in_v.y());
            return row < 0 ? Cell{} : Cell{1, row + 1 + r.header_rows};
        }
    }
    if (r.header_rows && r.header_cols) {
        const QPoint in_t = r.t->mapFrom(top, at);
        // The corner is worked out from its neighbours: it starts inside the frame, as wide as the
        // vertical header and as tall as the horizontal one.
        const QRect corner(r.t->frameWidth(), r.t->frameWidth(), vh->width(), hh->height());
        if (corner.contains(in_t)) return {1, 1};
    }
    return {};
}

// ---- Trees ----------------------------------------------------------------------------------

int TreeItemCount(int panel, int control) {
    QTreeWidget* t = As<QTreeWidget>(panel, control, nullptr);
    if (t == nullptr) return 0;
    int n = 0;
    // The same walk as TreeItem, so valid indexes run from 0 to one less than this count.
    for (QTreeWidgetItemIterator it(t); *it; ++it) ++n;
    return n;
}

Status SetTreeItemLabel(int panel, int control, int index, std::string_view label) {
    Status st;
    QTreeWidget* t = nullptr;
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, &st, &t);
    if (item == nullptr) return st;
    // Keeps the tree from emitting itemChanged for a change made by the program. The blocker lasts
    // until the function returns; the tree's model is a separate object, so the view still
    // updates.
    const QSignalBlocker block(t);
    item->setText(0, Q(label));
    return Status::kOk;
}

std::string TreeItemLabel(int panel, int control, int index) {
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, nullptr, nullptr);
    return item ? U(item->text(0)) : std::string();
}

Status SetMarkType(int panel, int control, int index, MarkType type) {
    Status st;
    QTreeWidget* t = nullptr;
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, &st, &t);
    if (item == nullptr) return st;
    const QSignalBlocker block(t);
    if (type == MarkType::kCheckBox) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The new box starts from the stored mark, so one set while no box was shown now appears.
        item->setCheckState(0, item->data(0, kMarkRole).toBool() ? Qt::Checked : Qt::Unchecked);
    } else {
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        // An empty check state is what removes the box; clearing the flag alone would leave it
        // drawn. The mark under kMarkRole is untouched.
        item->setData(0, Qt::CheckStateRole, QVariant());
    }
    return Status::kOk;
}

MarkType GetMarkType(int panel, int control, int index) {
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, nullptr, nullptr);
    // A box is shown exactly when a check state is stored, so that is the test, not the item's
    // flags.
    return item && item->data(0, Qt::CheckStateRole).isValid() ? MarkType::kCheckBox
                                                               : MarkType::kNone;
}

Status SetMarked(int panel, int control, int index, bool marked) {
    Status st;
    QTreeWidget* t = nullptr;
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, &st, &t);
    if (item == nullptr) return st;
    const QSignalBlocker block(t);
    // The mark is kept even while the item shows no check box, and appears
    // with the box.
    item->setData(0, kMarkRole, marked);
    // Setting a check state on an item without one would make a box appear.
    if (item->data(0, Qt::CheckStateRole).isValid())
        item->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
    // Only marking affects the rest of a radio group; unmarking leaves the other items alone. The
    // signals are still blocked while the group is cleared.
    if (marked) {
        const std::vector<int> group = RadioGroupOf(t, index);
        if (!group.empty()) ClearRadioGroup(t, group, index);
    }
    return Status::kOk;
}

bool IsMarked(int panel, int control, int index) {
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, nullptr, nullptr);
    // Reads the stored mark rather than the box, so an item without a box can be marked.
    return item && item->data(0, kMarkRole).toBool();
}

Status SetActiveItem(int panel, int control, int index) {
    Status st;
    QTreeWidget* t = nullptr;
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, &st, &t);
    if (item == nullptr) return st;
    // Making an item active from code emits no currentItemChanged from the tree.
    const QSignalBlocker block(t);
    t->setCurrentItem(item);
    t->scrollToItem(item);
    return Status::kOk;
}

int ActiveItem(int panel, int control) {
    QTreeWidget* t = As<QTreeWidget>(panel, control, nullptr);
    // With no current item, TreeIndex gets null and gives -1, the same as for a missing tree.
    return t ? TreeIndex(t, t->currentItem()) : -1;
}

Status SetItemDimmed(int panel, int control, int index, bool dimmed) {
    Status st;
    QTreeWidget* t = nullptr;
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, &st, &t);
    if (item == nullptr) return st;
    const QSignalBlocker block(t);
    // Qt passes the disabled state down to child items, so dimming a parent makes IsItemDimmed
    // true for its children as well.
    item->setDisabled(dimmed);
    return Status::kOk;
}

bool IsItemDimmed(int panel, int control, int index) {
    QTreeWidgetItem* item = GetTreeItem(panel, control, index, nullptr, nullptr);
    return item && item->isDisabled();
}

int TreeItemFromPoint(int panel, int control, Point point) {
    QTreeWidget* t = As<QTreeWidget>(panel, control, nullptr);
    QWidget* top = PanelWidget(panel);
    if (t == nullptr || top == nullptr) return -1;
    const QPoint in_vp = t->viewport()->mapFrom(top, QPoint(point.x, point.y));
    if (!t->viewport()->rect().contains(in_vp)) return -1;
    // Empty space below the items has no item, which TreeIndex turns into -1.
    return TreeIndex(t, t->itemAt(in_vp));
}

// Entry point for fitting; fitColumns and fillRows must be set beforehand. The fitter is created
// before the first fit so that it records the designed row height, and at most once per table. It
// stays after fitting is turned off, when later resizes simply follow the properties as they then
// stand.
void internal::FitTableToSize(QTableWidget* t) {
    const bool fitted = t->property("fitColumns").toInt() > 0 || t->property("fillRows").toBool();
    if (fitted && TableFitter::Of(t) == nullptr) new TableFitter(t);
    FitTable(t);
}

}  // namespace uirt
