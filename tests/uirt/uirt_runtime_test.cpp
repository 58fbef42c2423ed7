// Pins the panel run time: loading from a resource file (missing file, panel,
// control or callback name fail the load), user actions turned into events
// with the documented codes and data (programmatic changes raise none), the
// keys a panel answers (Enter, Escape), panels kept on the screen, looks, and
// the read-back of tables, trees, graphs, strip charts, rings, text boxes,
// duplicated controls and panels.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/uirt/uirt.h"
#include "platform/uirt/widgets.h"

namespace {

// One call of a callback, kept so that a test can compare whole sequences. Equality takes in all
// five fields, the panel handle too, so an event from another panel does not match. Calls of a
// panel callback have control 0, which is why the control ids below start at 1.
struct Event {
    int panel;
    int control;
    int event;
    int data1;
    int data2;
    bool operator==(const Event&) const = default;
};

// Calls in the order they were delivered, from both recorders. Tests clear it between phases, so
// that sizes, Codes() and front()/back() speak of the latest user action alone; forgetting the
// clear makes the next exact comparison fail.
std::vector<Event> g_events;
// TickTime() as the last timer callback saw it. It has to be taken inside the callback, because
// the run time gives 0 outside a tick; -1 means that no tick has come since SetUp.
double g_tick_time = -1;
// Mouse position in panel coordinates at the latest control callback. A Point is x then y, while
// the events carry y in data1 and x in data2, so comparing the two means swapping. SetUp does not
// reset it: read it only after an event of the same test.
uirt::Point g_mouse;
// The dialog panel's rate as its OK button's callback read it.
double g_rate_at_ok = -1;
// Handle of the panel whose "rate" Record reads when something in it commits; 0 turns the reading
// off. SetUp puts it back to 0, so that a handle from one test does not act in the next.
int g_dialog = 0;

// Control callback of every name in the table. It stores the event first and then samples what can
// be asked for only while the callback runs, such as the tick time. The test looks at these
// globals afterwards, when the run time has moved on.
int Record(int panel, int control, int event, void*, int d1, int d2) {
    g_events.push_back({panel, control, event, d1, d2});
    // Any commit in the dialog counts, the rate's own included, and a later one overwrites an
    // earlier one. When Enter commits the rate and then presses OK, the value left here is
    // therefore the one that OK's callback could read.
    if (panel == g_dialog && g_dialog != 0 && event == uirt::kEventCommit)
        g_rate_at_ok = uirt::GetDouble(panel, uirt::FindControl(panel, "rate"));
    g_mouse = uirt::RelativeMouse(panel);
    if (event == uirt::kEventTimerTick) g_tick_time = uirt::TickTime();
    return 0;
}

// Panel callback, which has no control argument; 0 is stored in its place. Its signature differs
// from Record's, and the callback table keeps the two kinds apart.
int RecordPanel(int panel, int event, void*, int d1, int d2) {
    g_events.push_back({panel, 0, event, d1, d2});
    return 0;
}

// Ids of the test panel's controls.
enum : int {
    // The rest count up from here, so PRESS is 1 and TICKER is 12. The numbers are the test's own
    // choice: kIds ties them to object names when the panel loads.
    PRESS = 1,
    NUMBER,
    TOGGLE,
    CHOICE,
    CAPTION,
    LOG,
    GRID,
    TREE,
    PLOT,
    STRIP,
    COLOUR,
    TICKER
};
// Given to LoadPanel, which refuses the load when a listed control is not in the panel or an id
// comes twice. An entry added here therefore needs its control in the test panel, or each test
// that loads with this list fails.
const uirt::ControlName kIds[] = {
    {PRESS, "pressButton"}, {NUMBER, "number"}, {TOGGLE, "toggle"}, {CHOICE, "choice"},
    {CAPTION, "caption"},   {LOG, "log"},       {GRID, "grid"},     {TREE, "settings"},
    {PLOT, "plot"},         {STRIP, "strip"},   {COLOUR, "colour"}, {TICKER, "ticker"},
};

// Gives each test a started run time without panels, empty records and a table with the callback
// names that the test panel needs. The run time is shared by the tests of the process, so what one
// test leaves in it is cleared by Reset on both sides. Tests act on the Qt widgets through Top and
// Child, as a user would, and check the outcome through uirt calls and g_events.
class Runtime : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp runs once for each test in the same process, so Init must accept repeated calls.
        // The argument storage is static because it has to outlive this function: a Qt application
        // keeps referring to the argc and argv it was made with.
        static int argc = 1;
        static char arg0[] = "uirt_runtime_test";
        static char* argv[] = {arg0, nullptr};
        ASSERT_EQ(uirt::Init(argc, argv), uirt::Status::kOk);
        // Reset comes before the records are cleared, so an event raised while old panels go away
        // cannot be taken for one of the new test.
        uirt::Reset();
        g_events.clear();
        g_tick_time = -1;
        g_rate_at_ok = -1;
        g_dialog = 0;
        // These are control callbacks. A name that the panel uses and this table lacks makes its
        // load fail, so a new callback name in the test panel must be added here and to the same
        // list in UnknownCallbackNamesFailTheLoad.
        for (const char* name : {"OnPress", "OnNumber", "OnToggle", "OnGrid", "OnTree", "OnGraph",
                                 "OnCaption", "OnTick"}) {
            ASSERT_TRUE(callbacks_.Add(name, &Record));
        }
        // Added with the panel signature, which files it as a panel callback. Under the control
        // signature the same name would count as unknown when the test panel loads.
        ASSERT_TRUE(callbacks_.Add("OnClose", &RecordPanel));
    }
    void TearDown() override { uirt::Reset(); }

    // Gives a handle above 0, or a Status as an int when the load fails. With an empty id list no
    // control has to exist and none gets a fixed id; FindControl then supplies ids by object name.
    int Load(const char* panel, std::span<const uirt::ControlName> ids = kIds) {
        return uirt::LoadPanel(UIRT_TEST_UIR, panel, ids, callbacks_);
    }
    // Loads and shows the test panel.
    int Shown() {
        const int p = Load("test_panel");
        // A fatal assertion is not possible here, since gtest's ASSERT macros return void and this
        // function returns an int. After a failed load the test runs on with a bad handle, and the
        // message printed here tells why.
        EXPECT_GT(p, 0) << uirt::LastError();
        uirt::ShowPanel(p);
        // Lets the show and layout events arrive before the caller reads geometry or clicks.
        uirt::ProcessEvents();
        return p;
    }
    // Gets from a handle to the Qt window, by comparing object names with the panel's name. Gives
    // nullptr when there is no such window; of two panels with one name it would find the first.
    static QWidget* Top(int panel) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName().toStdString() == uirt::PanelName(panel)) return w;
        }
        return nullptr;
    }
    // Finds a control's widget by object name at any depth below the window. The result is nullptr
    // when the window or the name is missing, and also when the widget is not a W, so a changed
    // widget class in the resource file shows up as a null pointer.
    template <class W>
    static W* Child(int panel, const char* name) {
        QWidget* top = Top(panel);
        return top ? top->findChild<W*>(name) : nullptr;
    }
    // Just the event codes in order, for tests where the sequence matters and the data does not.
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Event& e : g_events) codes.push_back(e.event);
        return codes;
    }

    // gtest makes a new fixture object for each test, so this table starts empty. SetUp depends on
    // that: a second Add of the same name would return false.
    uirt::CallbackTable callbacks_;
};

// ---- Loading --------------------------------------------------------------------------

TEST_F(Runtime, MissingResourceFileFailsTheLoad) {
    // Calls the run time directly, because Load is tied to the test resource file. The message has
    // to name the path, and no half-loaded panel may stay in the list.
    const int p = uirt::LoadPanel("/nonexistent/Ostrel.uir", "test_panel", kIds, callbacks_);
    EXPECT_EQ(p, static_cast<int>(uirt::Status::kLoadFailed));
    EXPECT_NE(uirt::LastError().find("/nonexistent/Ostrel.uir"), std::string::npos);
    EXPECT_TRUE(uirt::Panels().empty());
}

TEST_F(Runtime, MissingPanelFailsTheLoad) {
    EXPECT_EQ(Load("no_such_panel"), static_cast<int>(uirt::Status::kLoadFailed));
    EXPECT_NE(uirt::LastError().find("no_such_panel"), std::string::npos);
}

TEST_F(Runtime, UnknownCallbackNamesFailTheLoad) {
    struct Case {
        const char* panel;
        const char* name;
    };
    for (const Case c :
         {Case{"bad_panel", "NoSuchCallback"}, Case{"bad_panel_callback", "NoSuchPanelCallback"}}) {
        SCOPED_TRACE(c.panel);
        // The empty id list takes the check of listed controls out of play, so the failure has to
        // come from the callback name, and the message must contain that very name.
        EXPECT_EQ(Load(c.panel, {}), static_cast<int>(uirt::Status::kLoadFailed));
        EXPECT_NE(uirt::LastError().find(c.name), std::string::npos) << uirt::LastError();
    }
    // A name of the wrong kind is unknown too: OnClose is a panel callback.
    uirt::CallbackTable swapped;
    for (const char* name : {"OnPress", "OnNumber", "OnToggle", "OnGrid", "OnTree", "OnGraph",
                             "OnCaption", "OnTick", "OnClose"}) {
        ASSERT_TRUE(swapped.Add(name, &Record));
    }
    EXPECT_EQ(uirt::LoadPanel(UIRT_TEST_UIR, "test_panel", kIds, swapped),
              static_cast<int>(uirt::Status::kLoadFailed));
    EXPECT_NE(uirt::LastError().find("OnClose"), std::string::npos);
    EXPECT_TRUE(uirt::Panels().empty());
    // With every name known the same panel loads.
    EXPECT_GT(Load("test_panel"), 0) << uirt::LastError();
}

TEST_F(Runtime, ListedControlsMustExistWithGoodIds) {
    // The first entry is good, so the failure can only come from the second. The message must name
    // the control that was not found.
    const uirt::ControlName missing[] = {{1, "pressButton"}, {2, "noSuchControl"}};
    EXPECT_EQ(Load("test_panel", missing), static_cast<int>(uirt::Status::kLoadFailed));
    EXPECT_NE(uirt::LastError().find("noSuchControl"), std::string::npos);
    // Both controls exist in the panel; the repeated id 1 alone makes this list wrong.
    const uirt::ControlName repeated[] = {{1, "pressButton"}, {1, "number"}};
    EXPECT_EQ(Load("test_panel", repeated), static_cast<int>(uirt::Status::kLoadFailed));
    EXPECT_TRUE(uirt::Panels().empty());
}

TEST_F(Runtime, CallbackTableKeepsOneCallbackPerName) {
    uirt::CallbackTable t;
    EXPECT_TRUE(t.Add("CallGo", &Record));
    EXPECT_FALSE(t.Add("CallGo", &Record));
    // A name is taken for both kinds at once: the panel callback is refused although the entry is
    // a control callback, and the lookups below show that the first entry was not replaced.
    EXPECT_FALSE(t.Add("CallGo", &RecordPanel));
    // Add is overloaded for the two callback types and a bare nullptr would fit both, hence the
    // cast. A null callback is refused and, as Names() shows, leaves no entry.
    EXPECT_FALSE(t.Add("Null", static_cast<uirt::CtrlCallback>(nullptr)));
    EXPECT_EQ(t.FindControl("CallGo"), &Record);
    EXPECT_EQ(t.FindPanel("CallGo"), nullptr);
    EXPECT_EQ(t.Names(), std::vector<std::string>{"CallGo"});
}

// ---- Events -----------------------------------------------------------------------------

TEST_F(Runtime, ButtonClickSendsLeftClickThenCommit) {
    const int p = Shown();
    auto* b = Child<QPushButton>(p, "pressButton");
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(50, 15));
    // The button is at (10, 10) in the panel: the click is at panel (60, 25).
    ASSERT_EQ(g_events.size(), 2u);
    // Position events carry the row first: data1 is y (15 + 10 = 25) and data2 is x (50 + 10 =
    // 60). The commit that follows carries no position.
    EXPECT_EQ(g_events[0], (Event{p, PRESS, uirt::kEventLeftClick, 25, 60}));
    EXPECT_EQ(g_events[1], (Event{p, PRESS, uirt::kEventCommit, 0, 0}));
    EXPECT_EQ(g_mouse, (uirt::Point{60, 25}));
}

TEST_F(Runtime, UserChangesRaiseEventsProgrammaticOnesDoNot) {
    const int p = Shown();
    // Three kinds of control are set from code without an event. A callback that sets a control
    // therefore does not call itself again. The ring takes the value of an item, 30, and not an
    // index.
    EXPECT_EQ(uirt::SetValue(p, NUMBER, 7), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetValue(p, TOGGLE, 1), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetValue(p, CHOICE, 30), uirt::Status::kOk);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(uirt::GetInt(p, NUMBER), 7);
    EXPECT_EQ(uirt::GetInt(p, TOGGLE), 1);

    auto* spin = Child<QSpinBox>(p, "number");
    // One key step takes the number from 7 to 8 and reports both the change and the commit; no
    // Enter or loss of focus is needed for the commit.
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(uirt::GetInt(p, NUMBER), 8);
    EXPECT_EQ(Codes(), (std::vector<int>{uirt::kEventValueChanged, uirt::kEventCommit}));

    g_events.clear();
    QTest::mouseClick(Child<QCheckBox>(p, "toggle"), Qt::LeftButton, {}, QPoint(8, 12));
    // The toggle was set to 1 from code above, so one click takes it to 0. By the time the commit
    // is delivered the control holds its new value.
    EXPECT_EQ(uirt::GetInt(p, TOGGLE), 0);
    EXPECT_EQ(Codes(), (std::vector<int>{uirt::kEventLeftClick, uirt::kEventValueChanged,
                                         uirt::kEventCommit}));
    for (const Event& e : g_events) EXPECT_EQ(e.control, TOGGLE);

    // Numbers are clamped to the control's range, as the user is.
    g_events.clear();
    EXPECT_EQ(uirt::SetValue(p, NUMBER, 1000), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetInt(p, NUMBER), 100);
    // Narrowing the range pulls a value outside it along at once: 1000 was first held at the upper
    // bound of 100 and now drops to 50. Both changes come from code, so neither raises an event.
    EXPECT_EQ(uirt::SetNumericRange(p, NUMBER, 0, 50), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetInt(p, NUMBER), 50);
    EXPECT_EQ(uirt::NumericRange(p, NUMBER), (uirt::Range{0, 50}));
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Runtime, TimerTicksDeliverEvent15WithTheTickTime) {
    const int p = Shown();
    // The timer comes from the resource file switched off and with 0.01 s. The shorter interval is
    // set before it is started.
    EXPECT_FALSE(uirt::IsTimerEnabled(p, TICKER));
    EXPECT_DOUBLE_EQ(uirt::TimerInterval(p, TICKER), 0.01);
    EXPECT_EQ(uirt::SetTimerInterval(p, TICKER, 0.005), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetTimerEnabled(p, TICKER, true), uirt::Status::kOk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for three ticks by pumping events itself, since no event loop runs in the test. At 5
    // ms a tick this takes some 15 ms; the 5 s limit only keeps a timer that does not fire from
    // hanging the test.
    while (g_events.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        uirt::ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // At least three and not exactly three, because a single ProcessEvents may deliver more than
    // one event.
    ASSERT_GE(g_events.size(), 3u);
    for (const Event& e : g_events) {
        EXPECT_EQ(e.control, TICKER);
        EXPECT_EQ(e.event, uirt::kEventTimerTick);
        EXPECT_GE(e.data2, 0);
    }
    EXPECT_GT(g_tick_time, 0.0);
    // data1 is the tick time cut to whole seconds: a tick at 3.7 s carries 3. The full value comes
    // from TickTime(), and just while the callback runs.
    EXPECT_EQ(g_events.back().data1, static_cast<int>(g_tick_time));
    EXPECT_EQ(uirt::TickTime(), 0.0);  // outside a tick
    EXPECT_LE(g_tick_time, uirt::Timer());

    uirt::SetTimerEnabled(p, TICKER, false);
    // Takes out a tick that was already waiting when the timer was stopped, and the clear drops
    // it. A tick found after the 30 ms, six intervals later, could then only come from a timer
    // that still runs.
    uirt::ProcessEvents();
    g_events.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uirt::ProcessEvents();
    EXPECT_TRUE(g_events.empty());
}

// ---- Tables ------------------------------------------------------------------------------

TEST_F(Runtime, TableClickFindsTheCell) {
    const int p = Shown();
    auto* t = Child<QTableWidget>(p, "grid");
    ASSERT_NE(t, nullptr);
    // Model row 1, column 2 is cell (column 4, row 3): header column and row come first.
    const QRect r = t->visualRect(t->model()->index(1, 2));
    // Qt's item views take their mouse events on the viewport, and visualRect is given in its
    // coordinates. The click must go there and not to the table widget itself.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    // A table click is a lone left click; no commit follows it as it does for a button.
    ASSERT_EQ(g_events.size(), 1u);
    const Event e = g_events[0];
    EXPECT_EQ(e.event, uirt::kEventLeftClick);
    EXPECT_EQ(e.control, GRID);
    // The callback finds the cell from the event alone: data2 is x and data1 is y, so they are
    // swapped to make a Point. Cells are (column, row) from 1 with the headers counted, so model
    // row 1, column 2 becomes column 2 + 2 = 4, row 1 + 2 = 3.
    EXPECT_EQ(uirt::CellFromPoint(p, GRID, {e.data2, e.data1}), (uirt::Cell{4, 3}));
    EXPECT_EQ(g_mouse, (uirt::Point{e.data2, e.data1}));

    // The header row is row 1, the header column column 1.
    g_events.clear();
    QHeaderView* hh = t->horizontalHeader();
    // The header is a widget of its own with its own viewport, yet the click must still be
    // reported for the table. Its section 0 lies over the first data column, which is cell column
    // 2 in row 1.
    QTest::mouseClick(hh->viewport(), Qt::LeftButton, {},
                      QPoint(hh->sectionViewportPosition(0) + 5, 5));
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(uirt::CellFromPoint(p, GRID, {g_events[0].data2, g_events[0].data1}),
              (uirt::Cell{2, 1}));
    QHeaderView* vh = t->verticalHeader();
    // No click this time: the point is mapped to panel coordinates and looked up directly. Section
    // 2 of the row header is row 2 + 2 = 4 in column 1.
    const QPoint in_vh = vh->mapTo(Top(p), QPoint(3, vh->sectionViewportPosition(2) + 5));
    EXPECT_EQ(uirt::CellFromPoint(p, GRID, {in_vh.x(), in_vh.y()}), (uirt::Cell{1, 4}));
    // Outside the table there is no cell.
    EXPECT_EQ(uirt::CellFromPoint(p, GRID, {5, 5}), (uirt::Cell{0, 0}));
}

TEST_F(Runtime, TableReadsBackWhatWasSet) {
    const int p = Shown();
    EXPECT_EQ(uirt::TableRows(p, GRID), 4);
    EXPECT_EQ(uirt::TableColumns(p, GRID), 5);
    EXPECT_EQ(uirt::CellText(p, GRID, {3, 1}), "c1");  // designed header
    EXPECT_EQ(uirt::CellText(p, GRID, {1, 2}), "r0");

    // Column first, then row: column 3, row 2. This cell is followed through the insertions and
    // deletions below, to show that text moves with its row and column.
    const uirt::Cell cell{3, 2};
    EXPECT_EQ(uirt::SetCellText(p, GRID, cell, "  10.00 V"), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetCellBackground(p, GRID, cell, uirt::kRed), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetCellTextColor(p, GRID, cell, uirt::kWhite), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetCellBold(p, GRID, cell, true), uirt::Status::kOk);
    EXPECT_EQ(uirt::CellText(p, GRID, cell), "  10.00 V");
    EXPECT_EQ(uirt::CellBackground(p, GRID, cell), uirt::kRed);
    EXPECT_EQ(uirt::CellTextColor(p, GRID, cell), uirt::kWhite);
    EXPECT_TRUE(uirt::IsCellBold(p, GRID, cell));
    EXPECT_EQ(uirt::SetCellBold(p, GRID, cell, false), uirt::Status::kOk);
    EXPECT_FALSE(uirt::IsCellBold(p, GRID, cell));
    // Untouched cells read as the defaults.
    EXPECT_EQ(uirt::CellBackground(p, GRID, {5, 4}), uirt::kWhite);
    EXPECT_EQ(uirt::CellTextColor(p, GRID, {5, 4}), uirt::kBlack);
    EXPECT_EQ(uirt::CellText(p, GRID, {5, 4}), "");
    // Header cells take text; the corner and cells outside are refused or ignored.
    EXPECT_EQ(uirt::SetCellText(p, GRID, {2, 1}, "ch 0"), uirt::Status::kOk);
    EXPECT_EQ(uirt::CellText(p, GRID, {2, 1}), "ch 0");
    // The table has five columns and counts from 1, so column 6 and column 0 are both outside and
    // are refused. The corner (1, 1) is inside the table and gives kOk.
    EXPECT_EQ(uirt::SetCellText(p, GRID, {6, 2}, "x"), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::SetCellText(p, GRID, {0, 2}, "x"), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::SetCellText(p, GRID, {1, 1}, "x"), uirt::Status::kOk);

    EXPECT_EQ(uirt::ColumnWidth(p, GRID, 2), 60);
    EXPECT_EQ(uirt::SetColumnWidth(p, GRID, 2, 75), uirt::Status::kOk);
    EXPECT_EQ(uirt::ColumnWidth(p, GRID, 2), 75);

    // Twenty rows go in before row 2, so the table grows from 4 to 24 rows and the followed cell
    // moves from row 2 to row 22.
    EXPECT_EQ(uirt::InsertRows(p, GRID, 2, 20), uirt::Status::kOk);
    EXPECT_EQ(uirt::TableRows(p, GRID), 24);
    EXPECT_EQ(uirt::CellText(p, GRID, {3, 22}), "  10.00 V");  // moved down with its row
    EXPECT_EQ(uirt::DeleteRows(p, GRID, 2, 20), uirt::Status::kOk);
    EXPECT_EQ(uirt::CellText(p, GRID, cell), "  10.00 V");
    // Of the five rows asked for from row 4 on, just one exists. The call is refused as a whole
    // and not cut down to what is there.
    EXPECT_EQ(uirt::DeleteRows(p, GRID, 4, 5), uirt::Status::kBadArgument);
    // A column put in before column 2 moves the followed cell from column 3 to column 4; taking it
    // out again restores the five columns.
    EXPECT_EQ(uirt::InsertColumns(p, GRID, 2, 1), uirt::Status::kOk);
    EXPECT_EQ(uirt::CellText(p, GRID, {4, 2}), "  10.00 V");
    EXPECT_EQ(uirt::DeleteColumns(p, GRID, 2, 1), uirt::Status::kOk);
    EXPECT_EQ(uirt::TableColumns(p, GRID), 5);

    // Scrolling: rows below the view can be brought to the top.
    uirt::InsertRows(p, GRID, 5, 30);
    // The view has to lay out the 30 new rows before it can scroll to them. The first visible row
    // is then 2, since row 1 is the header.
    uirt::ProcessEvents();
    EXPECT_EQ(uirt::FirstVisibleRow(p, GRID), 2);
    EXPECT_EQ(uirt::SetFirstVisibleRow(p, GRID, 12), uirt::Status::kOk);
    EXPECT_EQ(uirt::FirstVisibleRow(p, GRID), 12);
    EXPECT_EQ(uirt::SetHorizontalScrollBar(p, GRID, true), uirt::Status::kOk);
    // The wide column gives the view something to scroll. The events are processed before the
    // offset is set, because a scroll range that is not yet updated would cut the 40 short.
    EXPECT_EQ(uirt::SetColumnWidth(p, GRID, 5, 400), uirt::Status::kOk);
    uirt::ProcessEvents();
    EXPECT_EQ(uirt::SetHorizontalScrollOffset(p, GRID, 40), uirt::Status::kOk);
    EXPECT_EQ(uirt::HorizontalScrollOffset(p, GRID), 40);
    EXPECT_EQ(uirt::SetHorizontalScrollBar(p, GRID, false), uirt::Status::kOk);
    // Taking the bar away also returns the view to the left edge, so the first columns cannot stay
    // out of reach without a bar.
    EXPECT_EQ(uirt::HorizontalScrollOffset(p, GRID), 0);
    // Kind checks.
    EXPECT_EQ(uirt::SetCellText(p, TREE, cell, "x"), uirt::Status::kWrongKind);
    // The three refusals are told apart: a control of another kind, an id the panel does not have,
    // and a handle of no loaded panel.
    EXPECT_EQ(uirt::SetCellText(p, 999, cell, "x"), uirt::Status::kNoControl);
    EXPECT_EQ(uirt::SetCellText(p + 50, GRID, cell, "x"), uirt::Status::kNoPanel);
}

// ---- Trees ------------------------------------------------------------------------------

// Items: 0 Title, 1 Group, 2 Alpha, 3 Beta, 4 Gamma, 5 Choices, 6 One, 7 Two,
// 8 Three; 6-8 form a radio group.
TEST_F(Runtime, TreeItemsAndMarksReadBack) {
    const int p = Shown();
    EXPECT_EQ(uirt::TreeItemCount(p, TREE), 9);
    EXPECT_EQ(uirt::TreeItemLabel(p, TREE, 4), "Gamma");
    EXPECT_EQ(uirt::SetTreeItemLabel(p, TREE, 4, "Rate:  20.00 kHz"), uirt::Status::kOk);
    EXPECT_EQ(uirt::TreeItemLabel(p, TREE, 4), "Rate:  20.00 kHz");
    // The nine items count from 0, so 9 is one past the last and is refused; InsertItem is the
    // call that adds items.
    EXPECT_EQ(uirt::SetTreeItemLabel(p, TREE, 9, "x"), uirt::Status::kBadArgument);

    EXPECT_EQ(uirt::GetMarkType(p, TREE, 2), uirt::MarkType::kCheckBox);
    EXPECT_EQ(uirt::GetMarkType(p, TREE, 4), uirt::MarkType::kNone);
    // The mark is state of its own, apart from the check box that shows it. The steps below take
    // the box away, change the mark both ways without it, and bring the box back to see that Qt's
    // check state follows the mark.
    EXPECT_EQ(uirt::SetMarked(p, TREE, 3, true), uirt::Status::kOk);
    EXPECT_TRUE(uirt::IsMarked(p, TREE, 3));
    // Taking the check box away keeps the mark; it shows again with the box.
    EXPECT_EQ(uirt::SetMarkType(p, TREE, 3, uirt::MarkType::kNone), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetMarkType(p, TREE, 3), uirt::MarkType::kNone);
    EXPECT_TRUE(uirt::IsMarked(p, TREE, 3));
    EXPECT_EQ(uirt::SetMarked(p, TREE, 3, false), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetMarkType(p, TREE, 3), uirt::MarkType::kNone);  // no box appears
    EXPECT_EQ(uirt::SetMarked(p, TREE, 3, true), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetMarkType(p, TREE, 3, uirt::MarkType::kCheckBox), uirt::Status::kOk);
    auto* tree = Child<QTreeWidget>(p, "settings");
    QTreeWidgetItemIterator it(tree);
    // The iterator walks the tree depth first, children after their parent, which is the order of
    // the run time's item indices. Index 3 is therefore Beta, however the items are nested.
    it += 3;
    EXPECT_EQ((*it)->checkState(0), Qt::Checked);

    // Radio groups keep one mark.
    EXPECT_EQ(uirt::SetMarked(p, TREE, 6, true), uirt::Status::kOk);
    // Marking Three takes the mark from One, although the call names just one item. No event tells
    // of the cleared one, as the check at the end shows.
    EXPECT_EQ(uirt::SetMarked(p, TREE, 8, true), uirt::Status::kOk);
    EXPECT_FALSE(uirt::IsMarked(p, TREE, 6));
    EXPECT_TRUE(uirt::IsMarked(p, TREE, 8));

    EXPECT_EQ(uirt::SetActiveItem(p, TREE, 0), uirt::Status::kOk);
    EXPECT_EQ(uirt::ActiveItem(p, TREE), 0);
    EXPECT_EQ(uirt::SetItemDimmed(p, TREE, 2, true), uirt::Status::kOk);
    EXPECT_TRUE(uirt::IsItemDimmed(p, TREE, 2));
    EXPECT_FALSE(uirt::IsItemDimmed(p, TREE, 3));
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Runtime, TreeClicksAndMarkChangesReachTheCallback) {
    const int p = Shown();
    auto* tree = Child<QTreeWidget>(p, "settings");
    ASSERT_NE(tree, nullptr);
    auto item_at = [tree](int index) {
        QTreeWidgetItemIterator it(tree);
        it += index;
        return *it;
    };
    // A click names its position; the item under it is found from there.
    const QRect r = tree->visualItemRect(item_at(3));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 5, r.center().y()));
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events[0].event, uirt::kEventLeftClick);
    EXPECT_EQ(uirt::TreeItemFromPoint(p, TREE, {g_events[0].data2, g_events[0].data1}), 3);
    // The tree starts at x = 300 in the panel, so (2, 2) lies outside it and gives no item.
    EXPECT_EQ(uirt::TreeItemFromPoint(p, TREE, {2, 2}), -1);

    // Ticking with the keyboard (as with the mouse) sends the new state and the index.
    g_events.clear();
    // The space key acts on the current item. Making an item current from code raises no event, or
    // the exact comparison two lines down would fail.
    tree->setCurrentItem(item_at(2));
    QTest::keyClick(tree, Qt::Key_Space);
    // data1 is the state after the change, 1 for marked, and data2 is the item's index. The
    // control does not have to be asked again.
    EXPECT_EQ(g_events, (std::vector<Event>{{p, TREE, uirt::kEventMarkStateChange, 1, 2}}));
    EXPECT_TRUE(uirt::IsMarked(p, TREE, 2));
    g_events.clear();
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(g_events, (std::vector<Event>{{p, TREE, uirt::kEventMarkStateChange, 0, 2}}));
    EXPECT_FALSE(uirt::IsMarked(p, TREE, 2));

    // In a radio group the new mark clears the old, and the last one cannot be cleared.
    uirt::SetMarked(p, TREE, 6, true);
    g_events.clear();
    tree->setCurrentItem(item_at(7));
    QTest::keyClick(tree, Qt::Key_Space);
    // One event for two changed items: the item that gains the mark is reported, and the loss of
    // the old mark has to be inferred. A callback that mirrors the group must therefore clear the
    // others itself.
    EXPECT_EQ(g_events, (std::vector<Event>{{p, TREE, uirt::kEventMarkStateChange, 1, 7}}));
    EXPECT_FALSE(uirt::IsMarked(p, TREE, 6));
    EXPECT_EQ(item_at(6)->checkState(0), Qt::Unchecked);
    g_events.clear();
    QTest::keyClick(tree, Qt::Key_Space);
    // Pressing space on the marked item would leave the group without a choice. The mark stays in
    // the run time and in the widget, and the callback is not troubled with it.
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(uirt::IsMarked(p, TREE, 7));
    EXPECT_EQ(item_at(7)->checkState(0), Qt::Checked);
}

// ---- Graphs and strip charts ---------------------------------------------------------------

TEST_F(Runtime, GraphPlotsCursorsAndAxes) {
    const int p = Shown();
    const double x[] = {-10, 0, 10};
    const double y[] = {-5, 1, 5};
    const int a = uirt::PlotXY(p, PLOT, x, y, 0x00C000);
    // Without x values the index serves as x, so -5, 1, 5 come back as the points (0, -5), (1, 1),
    // (2, 5).
    const int b = uirt::PlotY(p, PLOT, y, 0x00C0C0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(uirt::PlotCount(p, PLOT), 2);
    EXPECT_EQ(uirt::PlotPoints(p, PLOT, a),
              (std::vector<uirt::PointF>{{-10, -5}, {0, 1}, {10, 5}}));
    EXPECT_EQ(uirt::PlotPoints(p, PLOT, b), (std::vector<uirt::PointF>{{0, -5}, {1, 1}, {2, 5}}));
    EXPECT_EQ(uirt::PlotColor(p, PLOT, a), 0x00C000);
    const double short_y[] = {1, 2};
    // Three x values and two y values do not match, so no plot is made. The result is then a
    // Status as an int in place of a plot handle, which is why callers test for a result above 0.
    EXPECT_EQ(uirt::PlotXY(p, PLOT, x, short_y, 0), static_cast<int>(uirt::Status::kBadArgument));
    EXPECT_EQ(uirt::DeletePlot(p, PLOT, a), uirt::Status::kOk);
    // A handle ends with its plot; using it again is an error and does not touch the plot that is
    // left.
    EXPECT_EQ(uirt::DeletePlot(p, PLOT, a), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::PlotCount(p, PLOT), 1);
    EXPECT_EQ(uirt::DeleteAllPlots(p, PLOT), uirt::Status::kOk);
    EXPECT_EQ(uirt::PlotCount(p, PLOT), 0);

    EXPECT_EQ(uirt::SetCursorColor(p, PLOT, 2, 0x7F7F00), uirt::Status::kOk);
    EXPECT_EQ(uirt::CursorColor(p, PLOT, 2), 0x7F7F00);
    EXPECT_EQ(uirt::SetCursorPosition(p, PLOT, 1, {10, -2.5}), uirt::Status::kOk);
    EXPECT_EQ(uirt::CursorPosition(p, PLOT, 1), (uirt::PointF{10, -2.5}));
    // The graph has cursors 1 and 2, counted from 1; a third one is refused.
    EXPECT_EQ(uirt::SetCursorColor(p, PLOT, 3, 0), uirt::Status::kBadArgument);

    EXPECT_EQ(uirt::Divisions(p, PLOT, uirt::Axis::kX), 20);
    EXPECT_EQ(uirt::Divisions(p, PLOT, uirt::Axis::kY), 10);
    EXPECT_EQ(uirt::AxisRange(p, PLOT, uirt::Axis::kY), (uirt::Range{-5, 5}));
    EXPECT_EQ(uirt::SetAxisRange(p, PLOT, uirt::Axis::kX, 0, 5000), uirt::Status::kOk);
    EXPECT_EQ(uirt::AxisRange(p, PLOT, uirt::Axis::kX), (uirt::Range{0, 5000}));
    // A range of no width is refused, because the scale of the axis would have to divide by it.
    EXPECT_EQ(uirt::SetAxisRange(p, PLOT, uirt::Axis::kX, 1, 1), uirt::Status::kBadArgument);

    // The plot area lies inside the graph, in panel coordinates.
    const uirt::Rect g = uirt::CtrlGeometry(p, PLOT);
    const uirt::Rect area = uirt::PlotArea(p, PLOT);
    EXPECT_EQ(g, (uirt::Rect{510, 10, 300, 200}));
    // The area must start strictly inside the control at the top and left and may touch it at the
    // right and bottom. Code that turns a mouse position into a value has to use this rectangle
    // and not the control's.
    EXPECT_GT(area.top, g.top);
    EXPECT_GT(area.left, g.left);
    EXPECT_LE(area.top + area.height, g.top + g.height);
    EXPECT_LE(area.left + area.width, g.left + g.width);
    EXPECT_GT(area.height, 100);
}

TEST_F(Runtime, GraphDoubleClickGivesPlotAreaHeight) {
    const int p = Shown();
    const uirt::Rect area = uirt::PlotArea(p, PLOT);
    QWidget* graph = Child<QWidget>(p, "plot");
    // PlotArea is in panel coordinates while QTest wants the widget's own, hence the mapping. The
    // y chosen is a quarter of the way down the plot area.
    const QPoint at = graph->mapFrom(Top(p), QPoint(area.left + 10, area.top + area.height / 4));
    QTest::mouseDClick(graph, Qt::LeftButton, {}, at);
    ASSERT_FALSE(g_events.empty());
    // The last event is taken, because a double click may be preceded by single clicks.
    const Event& e = g_events.back();
    EXPECT_EQ(e.event, uirt::kEventLeftDoubleClick);
    // The y in data1 less the area's top gives the depth inside the plot: in an area 160 pixels
    // high the click lies 40 down. That difference is what a callback needs to find the value
    // under the mouse.
    EXPECT_EQ(e.data1 - area.top, area.height / 4);
}

// A graph with mouseView reports the wheel, drags, the left button's
// release and the right button, with panel pixels; a panel with keyEvents
// gets the keys its controls leave, with the modifiers.
TEST_F(Runtime, MouseViewGraphReportsWheelDragsAndClicks) {
    // PLOT and TREE are used again for other names on another panel; an id means something just
    // together with its panel.
    const uirt::ControlName ids[] = {{PLOT, "view"}, {TREE, "lanes"}};
    const int p = Load("view_panel", ids);
    ASSERT_GT(p, 0) << uirt::LastError();
    uirt::ShowPanel(p);
    uirt::ProcessEvents();
    QWidget* graph = Child<QWidget>(p, "view");
    ASSERT_NE(graph, nullptr);
    const uirt::Rect area = uirt::PlotArea(p, PLOT);
    // Both points are kept in the graph's own coordinates for QTest. The two lambdas below turn
    // them into the panel coordinates that the events carry.
    const QPoint a = graph->mapFrom(Top(p), QPoint(area.left + 40, area.top + 30));
    const QPoint b = a + QPoint(60, 5);
    auto panel_x = [&](QPoint w) { return graph->mapTo(Top(p), w).x(); };
    auto panel_y = [&](QPoint w) { return graph->mapTo(Top(p), w).y(); };

    // A click without moving: the click, then the release; no drag.
    g_events.clear();
    QTest::mouseClick(graph, Qt::LeftButton, {}, a);
    EXPECT_EQ(Codes(), (std::vector<int>{uirt::kEventLeftClick, uirt::kEventMouseUp}));
    EXPECT_EQ(g_events.back().data1, panel_y(a));
    EXPECT_EQ(g_events.back().data2, panel_x(a));

    // A drag: it starts where the button went down, once the mouse has moved.
    g_events.clear();
    QTest::mousePress(graph, Qt::LeftButton, {}, a);
    QTest::mouseMove(graph, a + QPoint(2, 0));  // under 4 pixels: still a click
    // This one move goes past the threshold and yields two events: the start, with the point where
    // the button went down, and the move, with the present point. A callback can thus begin its
    // drag without having remembered the click.
    QTest::mouseMove(graph, b);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, b);
    EXPECT_EQ(Codes(), (std::vector<int>{uirt::kEventLeftClick, uirt::kEventDragStart,
                                         uirt::kEventDragMove, uirt::kEventMouseUp}));
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[1].data2, panel_x(a));
    EXPECT_EQ(g_events[2].data1, panel_y(b));
    EXPECT_EQ(g_events[2].data2, panel_x(b));

    // The right button and the wheel (one notch away from the user is +120).
    g_events.clear();
    QTest::mouseClick(graph, Qt::RightButton, {}, b);
    // QTest has no part in this: the wheel event is built by hand and sent to the graph. -240 is
    // two notches towards the user and arrives as one event with the sum.
    QWheelEvent wheel(QPointF(a), QPointF(graph->mapToGlobal(a)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(graph, &wheel);
    ASSERT_EQ(g_events.size(), 2u);
    // The right button gives a single event, without the release that follows a left click.
    EXPECT_EQ(g_events[0], (Event{p, PLOT, uirt::kEventRightClick, panel_y(b), panel_x(b)}));
    // data1 holds the wheel's angle, so there is room for just one coordinate, the x in data2.
    // That is enough to zoom about the place under the mouse along the x axis.
    EXPECT_EQ(g_events[1], (Event{p, PLOT, uirt::kEventMouseWheel, -240, panel_x(a)}));

    // Keys the graph leaves reach the panel's callback.
    g_events.clear();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int code, bits;
    } keys[] = {
        {Qt::Key_Plus, Qt::NoModifier, '+', 0},
        {Qt::Key_Minus, Qt::NoModifier, '-', 0},
        {Qt::Key_Left, Qt::NoModifier, uirt::kKeyLeft, 0},
        {Qt::Key_End, Qt::NoModifier, uirt::kKeyEnd, 0},
        {Qt::Key_Right, Qt::ShiftModifier, uirt::kKeyRight, uirt::kShiftModifier},
        {Qt::Key_Home, Qt::ControlModifier, uirt::kKeyHome, uirt::kControlModifier},
    };
    // The keys are sent to the graph, which does not use them, and they travel up to the panel.
    // They arrive with control 0, the key code in data1 and the modifier bits in data2.
    for (const auto& k : keys) QTest::keyClick(graph, k.key, k.mods);
    ASSERT_EQ(g_events.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_events[i], (Event{p, 0, uirt::kEventKeyPress, keys[i].code, keys[i].bits}));
    }
    // A panel that does not ask for keys gets none.
    g_events.clear();
    const int plain = Shown();
    QTest::keyClick(Top(plain), Qt::Key_Plus);
    EXPECT_TRUE(g_events.empty());

    // Grid divisions are set at run time; a flat tree takes items to tick.
    EXPECT_EQ(uirt::SetDivisions(p, PLOT, uirt::Axis::kY, 5), uirt::Status::kOk);
    EXPECT_EQ(uirt::Divisions(p, PLOT, uirt::Axis::kY), 5);
    // At least one division is needed; 0 is refused and the five set before are meant to stay.
    EXPECT_EQ(uirt::SetDivisions(p, PLOT, uirt::Axis::kY, 0), uirt::Status::kBadArgument);
    // Index -1 appends, as it does for rings. The items get a check box only when SetMarkType asks
    // for it, so that has to come before a user can tick them.
    ASSERT_EQ(uirt::InsertItem(p, TREE, -1, "m0c0", 0), uirt::Status::kOk);
    ASSERT_EQ(uirt::InsertItem(p, TREE, -1, "m0c1", 1), uirt::Status::kOk);
    EXPECT_EQ(uirt::TreeItemCount(p, TREE), 2);
    EXPECT_EQ(uirt::TreeItemLabel(p, TREE, 1), "m0c1");
    EXPECT_EQ(uirt::SetMarkType(p, TREE, 1, uirt::MarkType::kCheckBox), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetMarked(p, TREE, 1, true), uirt::Status::kOk);
    EXPECT_TRUE(uirt::IsMarked(p, TREE, 1));
}

// Round grid lines: 1, 2 or 5 times a power of ten, about one per so many
// pixels, labelled with the decimals the step needs.
TEST(RoundTicks, StepsAreOneTwoOrFiveTimesAPowerOfTen) {
    // The third case in numbers: 932 pixels at 100 a line is room for about 9.3 lines, and 4.096 /
    // 9.32 is 0.44, which rounds up to a step of 0.5. The first multiple in the range is 2.5 and
    // the last 6.0, so there are 8 lines. Rounding up means that lines come no closer than the
    // pixels asked for.
    const struct {
        double min, max;
        int width, pixels;
        double first, step;
        int count;
        const char* first_label;
    } cases[] = {
        {0, 10, 1000, 100, 0, 1, 11, "0"},
        {0, 10, 1000, 150, 0, 2, 6, "0"},
        {2.2551759, 6.3511758, 932, 100, 2.5, 0.5, 8, "2.5"},
        {3.4096006, 4.4833424, 932, 100, 3.6, 0.2, 5, "3.6"},
        {0.0012, 0.0037, 600, 100, 0.0015, 0.0005, 5, "0.0015"},
        {-3, 3, 600, 100, -3, 1, 7, "-3"},
        {0, 120, 960, 100, 0, 20, 7, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
        const auto ticks = uirt::internal::RoundTicks(c.min, c.max, c.width, c.pixels);
        ASSERT_EQ(static_cast<int>(ticks.size()), c.count);
        EXPECT_NEAR(ticks.front().x, c.first, 1e-12);
        EXPECT_EQ(ticks.front().label.toStdString(), c.first_label);
        for (std::size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i].x - ticks[i - 1].x, c.step, 1e-9);
    }
    // A range without width and a plot without pixels have no usable step; both give an empty
    // list, so a caller must not take front() unasked.
    EXPECT_TRUE(uirt::internal::RoundTicks(1, 1, 100, 10).empty());
    EXPECT_TRUE(uirt::internal::RoundTicks(0, 1, 0, 10).empty());
}

TEST_F(Runtime, StripChartTracesAndPoints) {
    const int p = Shown();
    EXPECT_EQ(uirt::TraceCount(p, STRIP), 2);
    EXPECT_EQ(uirt::PointsPerScreen(p, STRIP), 10);
    EXPECT_EQ(uirt::SetTraceColor(p, STRIP, 2, 0x123456), uirt::Status::kOk);
    EXPECT_EQ(uirt::TraceColor(p, STRIP, 2), 0x123456);
    // The chart has two traces, counted from 1, so 3 is refused. Further down a gain of 0 and a
    // trace count of 0 are refused as well.
    EXPECT_EQ(uirt::SetTraceColor(p, STRIP, 3, 0), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::SetXGain(p, STRIP, 0.5), uirt::Status::kOk);
    EXPECT_DOUBLE_EQ(uirt::XGain(p, STRIP), 0.5);
    EXPECT_EQ(uirt::SetXGain(p, STRIP, 0), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::SetYOffset(p, STRIP, 3), uirt::Status::kOk);
    EXPECT_DOUBLE_EQ(uirt::YOffset(p, STRIP), 3);
    EXPECT_EQ(uirt::SetAxisRange(p, STRIP, uirt::Axis::kY, -100, 100), uirt::Status::kOk);
    EXPECT_EQ(uirt::AxisRange(p, STRIP, uirt::Axis::kY), (uirt::Range{-100, 100}));

    // One value per trace and round; two rounds at once are fine, odd sizes not.
    const double one[] = {1, 10};
    // Values are interleaved by round: 2 and 20 are one round and 3 and 30 the next. Trace 1
    // therefore gets 2, 3 and trace 2 gets 20, 30.
    const double two[] = {2, 20, 3, 30};
    const double odd[] = {4, 40, 5};
    EXPECT_EQ(uirt::PlotStripChart(p, STRIP, one), uirt::Status::kOk);
    EXPECT_EQ(uirt::PlotStripChart(p, STRIP, two), uirt::Status::kOk);
    // Three values for two traces would leave a round half filled. The call is refused whole: the
    // 4 and the 40 do not show up in the traces checked next.
    EXPECT_EQ(uirt::PlotStripChart(p, STRIP, odd), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::TracePoints(p, STRIP, 1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(uirt::TracePoints(p, STRIP, 2), (std::vector<double>{10, 20, 30}));
    // The screen keeps the last pointsPerScreen points.
    for (int i = 0; i < 12; ++i) {
        // Trace 1 gets 0 to 11 after the three values it had, 15 in all. Ten stay on the screen,
        // so the oldest kept is 2 and the newest 11.
        const double v[] = {double(i), double(-i)};
        uirt::PlotStripChart(p, STRIP, v);
    }
    const std::vector<double> kept = uirt::TracePoints(p, STRIP, 1);
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), 2);
    EXPECT_EQ(kept.back(), 11);
    EXPECT_EQ(uirt::ClearStripChart(p, STRIP), uirt::Status::kOk);
    EXPECT_TRUE(uirt::TracePoints(p, STRIP, 1).empty());
    // Fewer traces: each round takes fewer values.
    EXPECT_EQ(uirt::SetTraceCount(p, STRIP, 1), uirt::Status::kOk);
    // The same three values that did not fit two traces are three whole rounds for one.
    EXPECT_EQ(uirt::PlotStripChart(p, STRIP, odd), uirt::Status::kOk);
    EXPECT_EQ(uirt::TracePoints(p, STRIP, 1), (std::vector<double>{4, 40, 5}));
    EXPECT_EQ(uirt::SetTraceCount(p, STRIP, 0), uirt::Status::kBadArgument);
    uirt::ProcessEvents();  // paints with the new offset and range
}

// Relative luminance and contrast ratio of sRGB colours (the WCAG formulas),
// written here again so the rule is checked against its definition.
double Luminance(int rgb) {
    // Takes one channel of a 0xRRGGBB colour, 0 to 255, to linear light, since the weights below
    // hold for linear values and not for the stored ones. The weights add up to 1, so white gives
    // 1 and black 0.
    auto linear = [](int c8) {
        const double v = c8 / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}
// The order of the two colours does not matter, as the lighter one goes on top. The result runs
// from 1 for equal luminance to 1.05 / 0.05 = 21 for black and white; the 0.05 also keeps black
// from dividing by zero.
double Contrast(int a, int b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A trace keeps its colour where it stands out from the plot area and is
// otherwise drawn in the nearest shade of its hue that does: darker on a
// light area, lighter on a dark one.
TEST(VisibleTraceColor, KeepsColoursThatStandOutAndShadesTheRest) {
    struct Case {
        int colour, area, drawn;  // drawn -1: a shade, checked below
    };
    // The first four pairs stand out already and must come back untouched. The rest do not, down
    // to a colour on an area of exactly the same colour, where there is no contrast to start from
    // and a shade still has to be found.
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0x000000}, {0xFF0000, 0xFFFFFF, 0xFF0000},
        {0xFFFF00, 0x101418, 0xFFFF00}, {0xFFFFFF, 0x101418, 0xFFFFFF},
        {0xFFFFFF, 0xFFFFFF, -1},       {0xFFFF00, 0xFFFFFF, -1},
        {0x000000, 0x101418, -1},       {0x0000FF, 0x101418, -1},
        {0x7F7F7F, 0x777777, -1},       {0x123456, 0x123456, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.colour << " on " << k.area);
        const int drawn = uirt::VisibleTraceColor(k.colour, k.area);
        if (k.drawn >= 0) {
            EXPECT_EQ(drawn, k.drawn);
        }
        // Checked for the listed colours as well as for the shades, so a wrong entry in the table
        // is noticed too.
        EXPECT_GE(Contrast(drawn, k.area), uirt::kMinTraceContrast);
    }
    // Darkening scales the channels, so the blue of a yellow stays 0, and red and green stay
    // equal. Anything else would shift the hue.
    EXPECT_EQ(uirt::VisibleTraceColor(0xFFFF00, 0xFFFFFF) & 0xFF, 0);  // still a yellow
    const int yellow = uirt::VisibleTraceColor(0xFFFF00, 0xFFFFFF);
    EXPECT_EQ(yellow >> 16, (yellow >> 8) & 0xFF);
    const int blue = uirt::VisibleTraceColor(0x0000FF, 0x101418);  // a lighter blue
    // Lightening moves each channel towards 255. The blue is there already and stays, while the
    // red rises from 0.
    EXPECT_EQ(blue & 0xFF, 0xFF);
    EXPECT_GT(blue >> 16, 0);

    // Every colour of a grid on light, dark, middle and coloured areas.
    const int areas[] = {0xFFFFFF, 0x101418, 0x777777, 0x2E5E8E, 0xF0E68C, 0x000000};
    for (int area : areas) {
        // Steps of 51 give the six levels 0, 51 up to 255 in each channel, so 216 colours on each
        // area. The corners of the colour cube are among them.
        for (int r = 0; r <= 255; r += 51)
            for (int g = 0; g <= 255; g += 51)
                for (int b = 0; b <= 255; b += 51) {
                    const int colour = (r << 16) | (g << 8) | b;
                    SCOPED_TRACE(testing::Message() << std::hex << colour << " on " << area);
                    const int drawn = uirt::VisibleTraceColor(colour, area);
                    const double before = Contrast(colour, area);
                    const double after = Contrast(drawn, area);
                    ASSERT_GE(after, uirt::kMinTraceContrast);
                    if (before >= uirt::kMinTraceContrast) {
                        // A colour with enough contrast must come back bit for bit. What follows
                        // this branch is then about changed colours alone.
                        ASSERT_EQ(drawn, colour);
                        continue;
                    }
                    ASSERT_LT(after, 3.5);  // the nearest shade, not black or white outright
                    // On the line from the colour to black or to white.
                    const int c[3] = {r, g, b};
                    const int d[3] = {drawn >> 16, (drawn >> 8) & 0xFF, drawn & 0xFF};
                    // All three channels must move the same way; one rising while another falls
                    // would be a change of hue.
                    const bool darker = d[0] <= r && d[1] <= g && d[2] <= b;
                    const bool lighter = d[0] >= r && d[1] >= g && d[2] >= b;
                    ASSERT_TRUE(darker || lighter);
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) {
                            // Proportions kept: toward black c scales, toward
                            // white 255 - c does (within rounding).
                            const double ci = darker ? c[i] : 255 - c[i];
                            const double cj = darker ? c[j] : 255 - c[j];
                            const double di = darker ? d[i] : 255 - d[i];
                            const double dj = darker ? d[j] : 255 - d[j];
                            // Cross multiplied, so that a channel of 0 needs no special case: di /
                            // ci = dj / cj becomes ci * dj = cj * di. Rounding moves each drawn
                            // channel by up to 0.5, and with factors up to 255 the two sides may
                            // differ by 127.5 + 127.5 = 255.
                            ASSERT_NEAR(ci * dj, cj * di, 255.0 * 1.0);
                        }
                }
    }
}

// ---- Rings, text boxes, labels ----------------------------------------------------------

TEST_F(Runtime, RingItemsCarryValues) {
    const int p = Shown();
    EXPECT_EQ(uirt::ItemCount(p, CHOICE), 3);
    EXPECT_DOUBLE_EQ(uirt::GetDouble(p, CHOICE), 10);
    // A ring is set by the value its item carries, which need not be whole. 20.5 finds the second
    // item, index 1; a value that no item carries, like the 99 below, is refused.
    EXPECT_EQ(uirt::SetValue(p, CHOICE, 20.5), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetText(p, CHOICE), "mid");
    EXPECT_EQ(uirt::CurrentIndex(p, CHOICE), 1);
    EXPECT_EQ(uirt::SetValue(p, CHOICE, 99), uirt::Status::kBadArgument);
    // Items go in at the top (index 0) or the end (-1), with their values.
    EXPECT_EQ(uirt::InsertItem(p, CHOICE, 0, "0-16", 17), uirt::Status::kOk);
    EXPECT_EQ(uirt::InsertItem(p, CHOICE, -1, "last", 1), uirt::Status::kOk);
    EXPECT_EQ(uirt::ItemCount(p, CHOICE), 5);
    EXPECT_EQ(uirt::ItemLabel(p, CHOICE, 0), "0-16");
    EXPECT_DOUBLE_EQ(uirt::ItemValue(p, CHOICE, 0), 17);
    EXPECT_DOUBLE_EQ(uirt::ItemValue(p, CHOICE, 4), 1);
    EXPECT_EQ(uirt::GetText(p, CHOICE), "mid");  // selection stays on its item
    // Removes two items from index 0 on, the new "0-16" and the original first one, which leaves
    // "mid" at the top.
    EXPECT_EQ(uirt::DeleteItems(p, CHOICE, 0, 2), uirt::Status::kOk);
    EXPECT_EQ(uirt::ItemLabel(p, CHOICE, 0), "mid");
    // A count of -1 deletes from the index to the end, so just the item at index 0 remains.
    // Neither the insertions nor the deletions count as a user's change.
    EXPECT_EQ(uirt::DeleteItems(p, CHOICE, 1, -1), uirt::Status::kOk);
    EXPECT_EQ(uirt::ItemCount(p, CHOICE), 1);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Runtime, TextBoxLines) {
    const int p = Shown();
    // An empty box has 0 lines for the run time, although a Qt text document has one empty block
    // even then.
    EXPECT_EQ(uirt::LineCount(p, LOG), 0);
    EXPECT_EQ(uirt::AppendLine(p, LOG, "first"), uirt::Status::kOk);
    EXPECT_EQ(uirt::AppendLine(p, LOG, "second µ°"), uirt::Status::kOk);
    EXPECT_EQ(uirt::LineCount(p, LOG), 2);
    // Lines count from 0, unlike table cells. The text comes back with its characters outside
    // ASCII unchanged.
    EXPECT_EQ(uirt::LineText(p, LOG, 1), "second µ°");
    // Setting the value replaces all lines at once. The spaces at both ends must survive, since
    // text laid out in columns depends on them.
    EXPECT_EQ(uirt::SetValue(p, LOG, "    0     1 "), uirt::Status::kOk);
    EXPECT_EQ(uirt::LineCount(p, LOG), 1);
    EXPECT_EQ(uirt::GetText(p, LOG), "    0     1 ");
    EXPECT_EQ(uirt::ClearTextBox(p, LOG), uirt::Status::kOk);
    EXPECT_EQ(uirt::LineCount(p, LOG), 0);
    EXPECT_EQ(uirt::AppendLine(p, GRID, "x"), uirt::Status::kWrongKind);
}

TEST_F(Runtime, LabelsDimmingVisibilityAndGeometry) {
    const int p = Shown();
    EXPECT_EQ(uirt::GetLabel(p, PRESS), "Press");
    EXPECT_EQ(uirt::SetLabel(p, PRESS, "Stop"), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetLabel(p, PRESS), "Stop");
    // A numeric control's label is its buddy label.
    EXPECT_EQ(uirt::GetLabel(p, NUMBER), "Number");
    EXPECT_EQ(uirt::SetLabel(p, NUMBER, "Count"), uirt::Status::kOk);
    EXPECT_EQ(Child<QLabel>(p, "numberLabel")->text(), "Count");

    EXPECT_EQ(uirt::SetDimmed(p, NUMBER, true), uirt::Status::kOk);
    EXPECT_TRUE(uirt::IsDimmed(p, NUMBER));
    // The label goes along with its control when that is dimmed or hidden, so a caller does not
    // handle it separately.
    EXPECT_FALSE(Child<QLabel>(p, "numberLabel")->isEnabled());
    EXPECT_EQ(uirt::SetVisible(p, NUMBER, false), uirt::Status::kOk);
    EXPECT_FALSE(uirt::IsVisible(p, NUMBER));
    // isHidden tells that the label itself was hidden; isVisible would also be false just because
    // its window is not shown.
    EXPECT_TRUE(Child<QLabel>(p, "numberLabel")->isHidden());
    EXPECT_EQ(uirt::SetVisible(p, NUMBER, true), uirt::Status::kOk);
    EXPECT_TRUE(uirt::IsVisible(p, NUMBER));

    EXPECT_EQ(uirt::CtrlGeometry(p, TREE), (uirt::Rect{300, 10, 200, 260}));
    EXPECT_EQ(uirt::MoveCtrl(p, TREE, {120, 40}), uirt::Status::kOk);
    EXPECT_EQ(uirt::ResizeCtrl(p, TREE, 180, 200), uirt::Status::kOk);
    EXPECT_EQ(uirt::CtrlGeometry(p, TREE), (uirt::Rect{120, 40, 180, 200}));

    EXPECT_EQ(uirt::SetPanelTitle(p, "Ostrel v3.17"), uirt::Status::kOk);
    EXPECT_EQ(uirt::PanelTitle(p), "Ostrel v3.17");
    const uirt::Rect g = uirt::PanelGeometry(p);
    EXPECT_EQ(g.width, 820);
    EXPECT_EQ(g.height, 520);
    EXPECT_EQ(uirt::MovePanel(p, {g.left + 40, g.top + 40}), uirt::Status::kOk);
    // Moving keeps the size at the designed 820 x 520. The move is small, so that the rule that
    // keeps shown panels on the screen has little cause to step in.
    EXPECT_EQ(uirt::PanelGeometry(p), (uirt::Rect{g.left + 40, g.top + 40, 820, 520}));
    EXPECT_TRUE(uirt::IsPanelVisible(p));
    EXPECT_EQ(uirt::HidePanel(p), uirt::Status::kOk);
    EXPECT_FALSE(uirt::IsPanelVisible(p));
    // None of the calls above reports to a callback, hiding the panel included: it is no close
    // request.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Runtime, LabelTextColourAndBackgroundComeOnTopOfTheDesignedLook) {
    const int p = Shown();
    QLabel* caption = Child<QLabel>(p, "caption");
    ASSERT_NE(caption, nullptr);
    // The designed white background, then the colours set at run time.
    auto pixel = [&](QPoint at) { return caption->grab().toImage().pixelColor(at).rgb() & 0xFFFFFF; };
    EXPECT_EQ(pixel({2, 2}), 0xFFFFFFu);
    // The getter tells the colour set at run time and not the designed one. The label is white by
    // its design, and yet no background counts as set.
    EXPECT_EQ(uirt::TextBackground(p, CAPTION), uirt::kTransparent);
    ASSERT_EQ(uirt::SetTextColor(p, CAPTION, 0x00C000), uirt::Status::kOk);
    ASSERT_EQ(uirt::SetTextBackground(p, CAPTION, 0x101418), uirt::Status::kOk);
    EXPECT_EQ(uirt::TextColor(p, CAPTION), 0x00C000);
    EXPECT_EQ(uirt::TextBackground(p, CAPTION), 0x101418);
    EXPECT_EQ(pixel({2, 2}), 0x101418u);
    bool green = false;
    const QImage img = caption->grab().toImage();
    // Looks for one pixel of exactly the set colour. Smoothed glyph edges are blends of text and
    // background, so the count of matching pixels would depend on the font.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) green |= (img.pixel(x, y) & 0xFFFFFF) == 0x00C000u;
    EXPECT_TRUE(green) << "no text drawn in the colour";
    EXPECT_EQ(caption->font().family(), "Monospace");  // the rest of the look stays
    // Transparent gives back the designed background.
    ASSERT_EQ(uirt::SetTextBackground(p, CAPTION, uirt::kTransparent), uirt::Status::kOk);
    EXPECT_EQ(pixel({2, 2}), 0xFFFFFFu);
    // Giving up the background leaves the text colour in force; the two are set and cleared
    // independently.
    EXPECT_EQ(uirt::TextColor(p, CAPTION), 0x00C000);
    // Only labels and text controls.
    EXPECT_EQ(uirt::SetTextColor(p, PRESS, 0), uirt::Status::kWrongKind);
    // A control that takes no text colour reads as -1, which is no 0xRRGGBB value.
    EXPECT_EQ(uirt::TextColor(p, PRESS), -1);
    EXPECT_EQ(uirt::SetTextColor(p, 999, 0), uirt::Status::kNoControl);
}

TEST_F(Runtime, DuplicatedLabelsCopyLookPositionAndCallback) {
    const int p = Shown();
    const int copy = uirt::DuplicateCtrl(p, CAPTION, p, "Module 3", {200, 300});
    ASSERT_GT(copy, 0);
    EXPECT_NE(copy, CAPTION);
    EXPECT_EQ(uirt::CtrlGeometry(p, copy), (uirt::Rect{200, 300, 120, 20}));
    EXPECT_EQ(uirt::GetText(p, copy), "Module 3");
    EXPECT_EQ(uirt::GetText(p, CAPTION), "Caption");
    // No text given means that the source's text is kept, and the source may itself be a copy. The
    // values grid of the program is built in this way from one header.
    const int same = uirt::DuplicateCtrl(p, copy, p, std::nullopt, {200, 320});
    EXPECT_EQ(uirt::GetText(p, same), "Module 3");
    EXPECT_TRUE(uirt::IsVisible(p, same));
    QLabel* original = Child<QLabel>(p, "caption");
    QLabel* dup = nullptr;
    // The copy is found by its place and size, so the test does not depend on what object name a
    // copy gets.
    for (QLabel* l : Top(p)->findChildren<QLabel*>()) {
        if (l != original && l->geometry() == QRect(200, 300, 120, 20)) dup = l;
    }
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->font(), original->font());
    EXPECT_EQ(dup->alignment(), original->alignment());
    EXPECT_EQ(dup->styleSheet(), original->styleSheet());
    // The copy answers with its own id, to the original's callback.
    QTest::mouseClick(dup, Qt::LeftButton, {}, QPoint(5, 5));
    // One event and no commit: for a label a click is a left click alone.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].control, copy);
    EXPECT_EQ(g_events[0].event, uirt::kEventLeftClick);
    // Onto another panel.
    const int other = Load("plain_panel", {});
    ASSERT_GT(other, 0);
    const int across = uirt::DuplicateCtrl(p, CAPTION, other, "Ch.", {1, 1});
    ASSERT_GT(across, 0);
    EXPECT_EQ(uirt::GetText(other, across), "Ch.");
    // The id returned belongs to the panel the copy was put on and is unknown to the panel of the
    // original.
    EXPECT_FALSE(uirt::ControlExists(p, across));
}

TEST_F(Runtime, ColourPickerClickCommitsTheColour) {
    const int p = Shown();
    EXPECT_EQ(uirt::GetInt(p, COLOUR), 0x00FF00);
    // Record is installed here by hand, with a null data pointer, so that the clicks on this
    // control are recorded.
    ASSERT_EQ(uirt::InstallCtrlCallback(p, COLOUR, &Record, nullptr), uirt::Status::kOk);
    QWidget* picker = Child<QWidget>(p, "colour");
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(12, 12));  // first swatch
    EXPECT_EQ(uirt::GetInt(p, COLOUR), 0xFF0000);
    // The same order as for the toggle: click, change, commit. Code that waits for the commit can
    // treat both kinds of control alike.
    EXPECT_EQ(Codes(), (std::vector<int>{uirt::kEventLeftClick, uirt::kEventValueChanged,
                                         uirt::kEventCommit}));
    EXPECT_EQ(uirt::SetValue(p, COLOUR, 0x0000FF), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetInt(p, COLOUR), 0x0000FF);
}

// ---- Panels --------------------------------------------------------------------------------

TEST_F(Runtime, CloseGoesToThePanelCallbackOrHides) {
    const int p = Shown();
    Top(p)->close();
    // Close goes to the panel's callback with control 0, and the window stays open until the
    // program hides it.
    EXPECT_EQ(g_events, (std::vector<Event>{{p, 0, uirt::kEventClose, 0, 0}}));
    EXPECT_TRUE(uirt::IsPanelVisible(p));  // the callback decides

    const int plain = Load("plain_panel", {});
    uirt::ShowPanel(plain);
    Top(plain)->close();
    EXPECT_FALSE(uirt::IsPanelVisible(plain));
    // The second panel has no callback: it hides itself, and the count still stands at the one
    // event of the first panel.
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(Runtime, EnterPressesTheDefaultButtonAndEscapeClosesAsTheCloseBox) {
    const int d = Load("dialog_panel", {});
    ASSERT_GT(d, 0) << uirt::LastError();
    // Must be set before the first commit, or Record leaves the rate unread and g_rate_at_ok stays
    // at -1.
    g_dialog = d;
    const int rate = uirt::FindControl(d, "rate");
    const int ok = uirt::FindControl(d, "okButton");
    uirt::ShowPanel(d);
    uirt::ProcessEvents();

    // A number typed into the rate and Enter: the rate commits first, then
    // the OK button is pressed and reads the new value.
    auto* spin = Child<QDoubleSpinBox>(d, "rate");
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    // Selects the old number so that the typed digits replace it and are not added to it.
    spin->selectAll();
    QTest::keyClicks(spin, "250");
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_FALSE(g_events.empty());
    // OK must come last and the rate first. The other way round OK's callback would work with the
    // old number.
    EXPECT_EQ(g_events.back(), (Event{d, ok, uirt::kEventCommit, 0, 0}));
    EXPECT_EQ(g_events.front().control, rate);
    EXPECT_EQ(g_rate_at_ok, 250.0);
    // Enter from a switch and the keypad's Enter press it too.
    g_events.clear();
    QTest::keyClick(Child<QCheckBox>(d, "mode"), Qt::Key_Enter, Qt::KeypadModifier);
    // A single event: Enter on the switch presses OK and does not flip the switch, and the rate,
    // which has not changed, does not commit again.
    EXPECT_EQ(g_events, (std::vector<Event>{{d, ok, uirt::kEventCommit, 0, 0}}));
    // Not while the button is dimmed.
    g_events.clear();
    uirt::SetDimmed(d, ok, true);
    QTest::keyClick(spin, Qt::Key_Return);
    // A dimmed default button is not pressed, and Enter does not fall through to something else
    // either.
    EXPECT_TRUE(g_events.empty());
    uirt::SetDimmed(d, ok, false);

    // Escape closes the dialog as its close box does: without a panel
    // callback it hides, and no control hears of it.
    QTest::keyClick(spin, Qt::Key_Escape);
    EXPECT_FALSE(uirt::IsPanelVisible(d));
    EXPECT_TRUE(g_events.empty());

    // With a panel callback the close event goes to it, which decides.
    const int p = Shown();
    // Set on the window after loading, so the key handling has to ask for the property when Escape
    // comes and not just at load time.
    Top(p)->setProperty("escapeCloses", true);
    QTest::keyClick(Child<QSpinBox>(p, "number"), Qt::Key_Escape);
    EXPECT_EQ(g_events, (std::vector<Event>{{p, 0, uirt::kEventClose, 0, 0}}));
    EXPECT_TRUE(uirt::IsPanelVisible(p));
    // A panel without a default button ignores Enter.
    g_events.clear();
    QTest::keyClick(Child<QCheckBox>(p, "toggle"), Qt::Key_Return);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Runtime, EscapeHidesPopUpControlsNotThePanel) {
    const int p = Shown();
    EXPECT_TRUE(uirt::IsVisible(p, TREE));
    QTest::keyClick(Child<QTreeWidget>(p, "settings"), Qt::Key_Escape);
    // Escape is used up by the tree, which hides. The grid, the panel and the callbacks, the one
    // for closing included, notice nothing.
    EXPECT_FALSE(uirt::IsVisible(p, TREE));
    EXPECT_TRUE(uirt::IsVisible(p, GRID));
    EXPECT_TRUE(uirt::IsPanelVisible(p));
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Runtime, PlaceInsideMovesAsLittleAsPossible) {
    const uirt::Rect area{0, 0, 1280, 800};
    struct Case {
        const char* what;
        uirt::Rect r;
        uirt::Point expected;
    };
    // Expected places follow from the far edges: 1280 - 300 = 980 and 800 - 200 = 600. A rectangle
    // larger than the area cannot satisfy both edges; the left or top one wins, so 1400 wide goes
    // to x = 0 and overhangs at the right.
    const Case cases[] = {
        {"inside stays", {100, 50, 300, 200}, {100, 50}},
        {"past the right and bottom", {1100, 700, 300, 200}, {980, 600}},
        {"before the left and top", {-40, -5, 300, 200}, {0, 0}},
        {"exactly fitting", {980, 600, 300, 200}, {980, 600}},
        {"wider than the area", {200, 100, 1400, 200}, {0, 100}},
        {"taller than the area, below it", {10, 900, 300, 900}, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uirt::Rect got = uirt::PlaceInside(c.r, area);
        EXPECT_EQ((uirt::Point{got.left, got.top}), c.expected);
        // Placing moves and does not shrink, even where the rectangle cannot fit.
        EXPECT_EQ(got.width, c.r.width);
        EXPECT_EQ(got.height, c.r.height);
    }
    // An area that does not start at 0 (a second screen, a top bar).
    EXPECT_EQ(uirt::PlaceInside({0, 0, 100, 100}, {1280, 24, 1024, 744}),
              (uirt::Rect{1280, 24, 100, 100}));
}

TEST_F(Runtime, ShownPanelsStayInsideTheScreen) {
    const int p = Load("plain_panel", {});
    ASSERT_GT(p, 0);
    const uirt::Rect area = uirt::ScreenArea(p);
    ASSERT_GT(area.width, 400);
    // Used on the frame rectangle, title bar and borders included; a panel whose client area alone
    // is on the screen would not pass.
    auto inside = [&](uirt::Rect f) {
        return f.left >= area.left && f.top >= area.top &&
               f.left + f.width <= area.left + area.width &&
               f.top + f.height <= area.top + area.height;
    };
    // Moved past the bottom right corner while hidden, then shown.
    const uirt::Point far{area.left + area.width - 50, area.top + area.height - 20};
    ASSERT_EQ(uirt::MovePanel(p, far), uirt::Status::kOk);
    EXPECT_EQ(uirt::PanelGeometry(p).left, far.x);  // hidden: moved as asked
    uirt::ShowPanel(p);
    uirt::ProcessEvents();
    EXPECT_TRUE(inside(uirt::PanelFrameGeometry(p)));
    const uirt::Rect shown = uirt::PanelFrameGeometry(p);
    // Flush with the edge and not just inside it: the panel moves by the smallest distance that
    // brings it back.
    EXPECT_EQ(shown.left + shown.width, area.left + area.width);  // moved no further
    EXPECT_EQ(shown.top + shown.height, area.top + area.height);
    // A shown panel moved off the top left comes back.
    uirt::MovePanel(p, {area.left - 300, area.top - 300});
    EXPECT_TRUE(inside(uirt::PanelFrameGeometry(p)));
    EXPECT_EQ(uirt::PanelFrameGeometry(p).left, area.left);
    // One inside stays where it was put.
    uirt::MovePanel(p, {area.left + 60, area.top + 70});
    EXPECT_EQ(uirt::PanelGeometry(p).left, area.left + 60);
    EXPECT_EQ(uirt::PanelGeometry(p).top, area.top + 70);
}

TEST_F(Runtime, AScreenInsetKeepsTheTopLeftCornerClearAndALargePanelItsCorner) {
    const int p = Load("plain_panel", {});
    ASSERT_GT(p, 0);
    uirt::ShowPanel(p);
    uirt::ProcessEvents();
    const uirt::Rect area = uirt::ScreenArea(p);
    const uirt::Rect designed = uirt::PanelGeometry(p);
    const uirt::Rect framed = uirt::PanelFrameGeometry(p);
    // The sizes of the frame differ from one window system to another, so they are measured on the
    // shown panel. Moves are given for the client area, while the placing is done on the frame.
    const int frame_w = framed.width - designed.width, frame_h = framed.height - designed.height;
    const int left = designed.left - framed.left, top = designed.top - framed.top;
    ASSERT_EQ(uirt::SetScreenInset({120, 80}), uirt::Status::kOk);
    struct Case {
        const char* what;
        uirt::Point client_at;  // where it is moved to
        int width, height;      // client size
        uirt::Point frame_at;   // where its frame ends up
    };
    const int w = designed.width, h = designed.height;
    const int right = area.left + area.width, bottom = area.top + area.height;
    // The reserved corner measures 120 x 80. A panel as large as the screen cannot both clear it
    // and end at the far edges; clearing the corner wins, and the panel overhangs by 120 at the
    // right and 80 at the bottom.
    const Case cases[] = {
        {"inside the rest stays", {area.left + 300, area.top + 200}, w, h,
         {area.left + 300 - left, area.top + 200 - top}},
        {"in the corner is moved out of it", {area.left, area.top}, w, h,
         {area.left + 120, area.top + 80}},
        {"past the bottom right is moved back inside", {right, bottom}, w, h,
         {right - w - frame_w, bottom - h - frame_h}},
        {"as large as the screen keeps the corner and overhangs", {area.left, area.top},
         area.width - frame_w, area.height - frame_h, {area.left + 120, area.top + 80}},
        {"as large, past the bottom right, comes back to the corner", {right, bottom},
         area.width - frame_w, area.height - frame_h, {area.left + 120, area.top + 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Size first, then place: the move has to work with the size of this case, and the size
        // left by the case before would give another result.
        ASSERT_EQ(uirt::ResizePanel(p, c.width, c.height), uirt::Status::kOk);
        ASSERT_EQ(uirt::MovePanel(p, c.client_at), uirt::Status::kOk);
        const uirt::Rect f = uirt::PanelFrameGeometry(p);
        EXPECT_EQ((uirt::Point{f.left, f.top}), c.frame_at);
        EXPECT_EQ(uirt::PanelGeometry(p).width, c.width);  // nothing shrinks
        EXPECT_EQ(uirt::PanelGeometry(p).height, c.height);
    }
    // A hidden panel is moved as asked and kept clear of the corner when shown.
    ASSERT_EQ(uirt::ResizePanel(p, w, h), uirt::Status::kOk);
    uirt::HidePanel(p);
    uirt::MovePanel(p, {area.left, area.top});
    // As long as it is hidden the panel stands where it was put, inside the reserved corner;
    // showing it is what moves it out.
    EXPECT_EQ(uirt::PanelGeometry(p).left, area.left);
    uirt::ShowPanel(p);
    EXPECT_EQ(uirt::PanelFrameGeometry(p).left, area.left + 120);
    EXPECT_EQ(uirt::PanelFrameGeometry(p).top, area.top + 80);
    EXPECT_EQ(uirt::SetScreenInset({-1, 0}), uirt::Status::kBadArgument);
    // Reset clears the inset.
    uirt::Reset();
    // Reset has also discarded the old panel, so a new one is loaded. It may stand in the very
    // corner again, which shows that the inset is gone.
    const int q = Load("plain_panel", {});
    uirt::MovePanel(q, {area.left, area.top});
    uirt::ShowPanel(q);
    EXPECT_EQ(uirt::PanelFrameGeometry(q).left, area.left);
    EXPECT_EQ(uirt::PanelFrameGeometry(q).top, area.top);
}

// A resizable panel lays its stretching controls out for its size (each
// edge its share of the growth, CtrlGrowth saying how far), and a table
// that sizes its columns in characters fits them to its width: as many
// whole characters of its column font as let the first fitColumns columns
// fill it, between columnChars and maxColumnChars, the others hidden; its
// rows share the height the layout adds. At the designed size everything is
// as designed.
TEST_F(Runtime, AResizablePanelLaysOutItsControlsAndFitsItsTable) {
    enum : int { FITTED = 1, CORNER, STILL, MONO };
    const uirt::ControlName ids[] = {
        {FITTED, "fitted"}, {CORNER, "corner"}, {STILL, "still"}, {MONO, "mono"}};
    const int p = Load("resizable_panel", ids);
    ASSERT_GT(p, 0) << uirt::LastError();
    uirt::ShowPanel(p);
    uirt::ProcessEvents();
    auto* table = Child<QTableWidget>(p, "fitted");
    ASSERT_NE(table, nullptr);
    // Characters of the column font, measured in the text box of that font.
    auto chars_wide = [&](int n) { return uirt::TextWidth(p, MONO, std::string(n, '0')); };
    // Guards the loops below: if the text had no width, the comparisons of widths would mean
    // nothing.
    ASSERT_GT(chars_wide(4), 0);
    struct Case {
        int width, height;
        int chars;  // -1: what fits (more than 4, fewer than 12)
    };
    // The designed size comes first and again last. The growth must be reckoned from the designed
    // size each time; added up from step to step it would leave rounding errors behind on the way
    // back.
    const Case cases[] = {
        {400, 300, 4},   // designed: too narrow for three of 4, yet 4
        {600, 420, -1},  // three fill the width
        {1000, 700, 12},  // no wider than maxColumnChars
        {400, 300, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_EQ(uirt::ResizePanel(p, c.width, c.height), uirt::Status::kOk);
        uirt::ProcessEvents();
        // Growth over the designed 400 x 300. At 600 x 420 it is 200 and 120, of which the table
        // takes half the height, 60, and so measures 320 x 190.
        const int dw = c.width - 400, dh = c.height - 300;
        const int half_dh = static_cast<int>(0.5 * dh + 0.5);
        EXPECT_EQ(uirt::CtrlGrowth(p, FITTED), (uirt::Rect{0, 0, dw, half_dh}));
        EXPECT_EQ(uirt::CtrlGrowth(p, CORNER), (uirt::Rect{dw, 0, 0, 0}));
        // The text box below moves down by what the table took and grows by the remainder, dh -
        // half_dh and not half_dh again. With an odd growth the two still add up exactly.
        EXPECT_EQ(uirt::CtrlGrowth(p, MONO), (uirt::Rect{0, half_dh, dw, dh - half_dh}));
        EXPECT_EQ(uirt::CtrlGrowth(p, STILL), (uirt::Rect{}));
        EXPECT_EQ(uirt::CtrlGeometry(p, FITTED), (uirt::Rect{10, 10, 120 + dw, 130 + half_dh}));
        EXPECT_EQ(uirt::CtrlGeometry(p, CORNER), (uirt::Rect{320 + dw, 10, 70, 30}));
        EXPECT_EQ(uirt::CtrlGeometry(p, STILL), (uirt::Rect{320, 60, 70, 20}));

        const int width = uirt::ColumnWidth(p, FITTED, 2);
        // Works the number of characters out from the width, by trying 4, 5 and so on up to 12. If
        // none matches, the assertion after the loop reports a width that is no whole number of
        // characters.
        int chars = 4;
        while (chars < 12 && chars_wide(chars) != width) ++chars;
        ASSERT_EQ(chars_wide(chars), width) << "not whole characters: " << width;
        const int room = table->viewport()->width();
        if (c.chars < 0) {
            EXPECT_GT(chars, 4);
            EXPECT_LT(chars, 12);
            // Three columns of this width fit and three of one character more do not, so the width
            // is the largest possible.
            EXPECT_LE(3 * width, room);
            EXPECT_GT(3 * chars_wide(chars + 1), room);
        } else {
            EXPECT_EQ(chars, c.chars);
        }
        for (int column = 3; column <= 4; ++column)
            EXPECT_EQ(uirt::ColumnWidth(p, FITTED, column), width) << column;
        for (int column = 5; column <= 6; ++column)  // past the third: hidden
            EXPECT_EQ(uirt::ColumnWidth(p, FITTED, column), 0) << column;
        // Four rows share the table's added height: at 600 x 420 it is 60, so each grows by 15 to
        // 35. The division is a whole one, so a remainder is not handed out.
        for (int row = 0; row < 4; ++row) EXPECT_EQ(table->rowHeight(row), 20 + half_dh / 4);
    }
    // Fitting five shows them all; none (0) keeps them at four characters.
    ASSERT_EQ(uirt::ResizePanel(p, 600, 300), uirt::Status::kOk);
    uirt::ProcessEvents();
    // Three comes from the resource file. The fitting is repeated at once when the number changes,
    // without a resize or a pass of the event loop.
    EXPECT_EQ(uirt::FittedColumns(p, FITTED), 3);
    ASSERT_EQ(uirt::SetFittedColumns(p, FITTED, 5), uirt::Status::kOk);
    const int five = uirt::ColumnWidth(p, FITTED, 2);
    EXPECT_GT(five, chars_wide(4));
    EXPECT_LE(5 * five, table->viewport()->width());
    for (int column = 2; column <= 6; ++column) EXPECT_EQ(uirt::ColumnWidth(p, FITTED, column), five);
    ASSERT_EQ(uirt::SetFittedColumns(p, FITTED, 0), uirt::Status::kOk);
    for (int column = 2; column <= 6; ++column)
        EXPECT_EQ(uirt::ColumnWidth(p, FITTED, column), chars_wide(4));
    EXPECT_EQ(uirt::SetFittedColumns(p, FITTED, -1), uirt::Status::kBadArgument);
    EXPECT_EQ(uirt::SetFittedColumns(p, CORNER, 3), uirt::Status::kWrongKind);
    // A height the program gives the table is kept through later growth.
    ASSERT_EQ(uirt::ResizeCtrl(p, FITTED, 320, 100), uirt::Status::kOk);
    ASSERT_EQ(uirt::ResizePanel(p, 600, 340), uirt::Status::kOk);
    uirt::ProcessEvents();
    // The height of 100 set by the program has become the new base. The panel is 40 higher than
    // designed and half of that goes to the table, so it is 120 high and not 130 + 20.
    EXPECT_EQ(uirt::CtrlGeometry(p, FITTED), (uirt::Rect{10, 10, 320, 120}));
    EXPECT_EQ(uirt::CtrlGrowth(p, FITTED), (uirt::Rect{0, 0, 200, 20}));
}

TEST_F(Runtime, LooksComeFromThePanelsStyle) {
    const int p = Shown();
    QPushButton* button = Child<QPushButton>(p, "pressButton");
    // Reads the fill of the button near its left edge, at half its height. The alpha bits are
    // masked off so that the pixel compares with a plain 0xRRGGBB number.
    auto middle_left = [&] {
        return button->grab().toImage().pixelColor(4, button->height() / 2).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(middle_left(), 0xFFFFFFu);
    EXPECT_EQ(uirt::SetLook(p, PRESS, "active"), uirt::Status::kOk);
    // The colour is checked on the painted button, so this fails when the look is stored but the
    // style is not applied again.
    EXPECT_EQ(middle_left(), 0xC00000u);
    EXPECT_EQ(uirt::SetLook(p, PRESS, ""), uirt::Status::kOk);
    EXPECT_EQ(middle_left(), 0xFFFFFFu);
    EXPECT_EQ(uirt::SetLook(p, 999, "active"), uirt::Status::kNoControl);
}

TEST_F(Runtime, RewrittenTextBoxKeepsItsScrollPosition) {
    const int p = Shown();
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(uirt::SetValue(p, LOG, text), uirt::Status::kOk);
    auto* box = Child<QPlainTextEdit>(p, "log");
    ASSERT_NE(box, nullptr);
    // Sixty lines are more than the box shows, so the bar can stand at 20. Replacing the whole
    // text would by itself put the view back at the top, which would make a text that is refreshed
    // often impossible to read.
    box->verticalScrollBar()->setValue(20);
    ASSERT_EQ(uirt::SetValue(p, LOG, text), uirt::Status::kOk);
    EXPECT_EQ(box->verticalScrollBar()->value(), 20);
    // A shorter text scrolls as far as it can.
    ASSERT_EQ(uirt::SetValue(p, LOG, "one\ntwo"), uirt::Status::kOk);
    // Here the old position no longer exists; the bar ends at its maximum and not at a stale
    // value.
    EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
}

TEST_F(Runtime, ScreenShotShowsTheShownPanelsInTheirPlaces) {
    const int p = Shown();
    const int plain = Load("plain_panel", {});
    // Placed so that the two panels overlap. The check of the pixel depends on this, since it
    // shows which one was drawn on top.
    uirt::MovePanel(plain, {uirt::PanelGeometry(p).left + 50, uirt::PanelGeometry(p).top + 50});
    uirt::ShowPanel(plain);
    uirt::ProcessEvents();
    const std::string path =
        (std::filesystem::temp_directory_path() / "uirt_runtime_screen.png").string();
    ASSERT_EQ(uirt::SaveScreenPng(path), uirt::Status::kOk);
    const QImage shot(QString::fromStdString(path));
    // The picture is in memory by now. Removing the file before the assertions means that a failed
    // one leaves nothing behind.
    std::filesystem::remove(path);
    const uirt::Rect screen = uirt::ScreenArea(0);
    ASSERT_FALSE(shot.isNull());
    // At least as large, because the area for panels may be smaller than the whole screen.
    EXPECT_GE(shot.width(), screen.width);
    EXPECT_GE(shot.height(), screen.height);
    // The plain panel, shown last, lies over the test panel: its OK button
    // is where the plain panel put it.
    const QImage ok = Child<QPushButton>(plain, "okButton")->grab().toImage();
    const uirt::Rect g = uirt::PanelGeometry(plain);
    // The middle of the OK button, which sits at (10, 10) in its panel. The same point is read
    // from a picture of the button alone, so no colour has to be written down here.
    const QPoint at(g.left + 10 + ok.width() / 2, g.top + 10 + ok.height() / 2);
    EXPECT_EQ(shot.pixelColor(at), ok.pixelColor(ok.width() / 2, ok.height() / 2));
}

TEST_F(Runtime, FindControlAndCallCtrlCallback) {
    const int p = Load("test_panel", {});
    ASSERT_GT(p, 0);
    // With the empty id list the id is one chosen by the run time. Asking again must give the same
    // one, as code may look it up anew each time.
    const int id = uirt::FindControl(p, "pressButton");
    ASSERT_GT(id, 0);
    EXPECT_EQ(uirt::FindControl(p, "pressButton"), id);
    EXPECT_EQ(uirt::ControlObjectName(p, id), "pressButton");
    EXPECT_EQ(uirt::FindControl(p, "noSuch"), static_cast<int>(uirt::Status::kNoControl));
    // Calls the callback directly, without a user action; 4 and 5 are just numbers that can be
    // recognised when they arrive as data1 and data2.
    EXPECT_EQ(uirt::CallCtrlCallback(p, id, uirt::kEventCommit, 4, 5), uirt::Status::kOk);
    EXPECT_EQ(g_events, (std::vector<Event>{{p, id, uirt::kEventCommit, 4, 5}}));
    // Callbacks can be installed at run time too.
    const int label = uirt::FindControl(p, "numberLabel");
    EXPECT_EQ(uirt::InstallCtrlCallback(p, label, &Record, nullptr), uirt::Status::kOk);
    EXPECT_EQ(uirt::CallCtrlCallback(p, label, uirt::kEventCommit), uirt::Status::kOk);
    EXPECT_EQ(g_events.back().control, label);
}

TEST_F(Runtime, DiscardedPanelIsGone) {
    const int p = Load("test_panel");
    ASSERT_GT(p, 0);
    EXPECT_EQ(uirt::Panels(), std::vector<int>{p});
    EXPECT_EQ(uirt::DiscardPanel(p), uirt::Status::kOk);
    uirt::ProcessEvents();
    EXPECT_TRUE(uirt::Panels().empty());
    // An old handle must be answered with kNoPanel from now on, by a second discard too, since
    // callbacks may still hold it.
    EXPECT_EQ(uirt::SetValue(p, NUMBER, 1), uirt::Status::kNoPanel);
    EXPECT_EQ(uirt::DiscardPanel(p), uirt::Status::kNoPanel);
}

TEST_F(Runtime, SavePanelPngWritesAPicture) {
    const int p = Load("test_panel");
    const std::string path =
        (std::filesystem::temp_directory_path() / "uirt_runtime_test.png").string();
    // A picture left over from an earlier run would let the checks below pass without anything
    // having been written.
    std::filesystem::remove(path);
    // The panel is loaded but not shown, so saving has to work for a hidden panel.
    ASSERT_EQ(uirt::SavePanelPng(p, path), uirt::Status::kOk);
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    // A PNG file has these three letters right after its first byte.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::filesystem::remove(path);
    EXPECT_EQ(uirt::SavePanelPng(p, "/nonexistent/dir/x.png"), uirt::Status::kIoFailed);

    // One control: a picture of its own size.
    ASSERT_EQ(uirt::SaveCtrlPng(p, PLOT, path), uirt::Status::kOk);
    const QImage shot(QString::fromStdString(path));
    const uirt::Rect g = uirt::CtrlGeometry(p, PLOT);
    EXPECT_EQ(shot.width(), g.width);
    EXPECT_EQ(shot.height(), g.height);
    std::filesystem::remove(path);
    EXPECT_EQ(uirt::SaveCtrlPng(p, 9999, path), uirt::Status::kNoControl);
    EXPECT_EQ(uirt::SaveCtrlPng(p, PLOT, "/nonexistent/dir/x.png"), uirt::Status::kIoFailed);
    // The failed saves above must not leave a file, not even the one that names a good path and an
    // unknown control.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Runtime, FileDialogHookAnswersForTheDialog) {
    uirt::FileSelectRequest seen;
    // Answers in place of the real dialog, which would wait for a user and block the test. The
    // request is copied out so that the fields can be checked after the call.
    uirt::SetFileDialogHook([&seen](const uirt::FileSelectRequest& r, std::string& path) {
        seen = r;
        path = "/data/tone.wav";
        return uirt::kFileSelectExisting;
    });
    std::string path;
    EXPECT_EQ(uirt::FileSelectPopup({"", "*.wav", "*.wav", "File to play"}, path),
              uirt::kFileSelectExisting);
    EXPECT_EQ(path, "/data/tone.wav");
    EXPECT_EQ(seen.title, "File to play");
    // Replaces the hook that refers to the local variable above. This one captures nothing, so it
    // does not matter to it when that variable goes out of scope.
    uirt::SetFileDialogHook(
        [](const uirt::FileSelectRequest&, std::string&) { return uirt::kFileSelectCancel; });
    EXPECT_EQ(uirt::FileSelectPopup({}, path), uirt::kFileSelectCancel);
}

}  // namespace
