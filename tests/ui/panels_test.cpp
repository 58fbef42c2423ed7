// Pins the seventeen panels of Ostrel.uir: they load in order with every
// control the code addresses, the settings trees have their items at the
// fixed indices with the right marks, rings carry the values the code reads,
// the values grid can be built from its prototype at the documented
// positions, and every panel fits a 1280 x 800 screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTreeWidget>

#include <cmath>
#include <set>
#include <string>

#include "acq/conversion.h"
#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "tests/support/panel_fixture.h"
#include "ui/panels.h"

using namespace ostrel::ui;

namespace {

// Loads the panels and compares what the uirt queries report with the indices, values and
// positions the program depends on. SetUp runs before each test, so the tests do not build on one
// another's marks or values. A test takes a panel's handle from handle_, indexed by panel id from
// 1, and passes it to uirt with a control constant. The last test leaves the panels alone and
// works on the callback table, which it clears at both ends.
class Panels : public ostrel::test_support::PanelTest {
  protected:
    void SetUp() override { LoadPanels(); }  // every panel, with the names they carry
    static std::string Uir() { return UirPath(); }
};

TEST_F(Panels, LoadInOrderWithTheirNames) {
    const char* names[] = {"main_panel",   "alvo_panel",   "bemo_panel",  "cirra_panel",
                           "rate16_panel", "esko_panel",   "scope_panel", "values_panel",
                           "fft_panel",    "output_panel", "ilva_panel",  "jorne_panel",
                           "balance_panel", "review_panel", "trigger_panel",
                           "limits_panel", "broker_panel"};
    for (int id = 1; id <= kPanelCount; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(PanelName(id), names[id - 1]);
        EXPECT_EQ(uirt::PanelName(handle_[id]), names[id - 1]);
        EXPECT_FALSE(uirt::IsPanelVisible(handle_[id]));  // shown only by the program
        const uirt::Rect g = uirt::PanelGeometry(handle_[id]);
        EXPECT_LE(g.left + g.width, 1280);
        EXPECT_LE(g.top + g.height + 30, 800);  // with a title bar
    }
    EXPECT_EQ(PanelName(0), "");
    EXPECT_EQ(PanelName(18), "");
    EXPECT_EQ(LoadPanel(Uir(), 18), static_cast<int>(uirt::Status::kLoadFailed));
    EXPECT_EQ(LoadPanel("/nonexistent/Ostrel.uir", MAIN_PANEL),
              static_cast<int>(uirt::Status::kLoadFailed));
}

TEST_F(Panels, MainPanelStartsAsDesigned) {
    const int p = handle_[MAIN_PANEL];
    EXPECT_EQ(uirt::TableRows(p, MAIN_TABLE), 9);
    EXPECT_EQ(uirt::TableColumns(p, MAIN_TABLE), 33);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(uirt::CellText(p, MAIN_TABLE, {c + 2, 1}), std::to_string(c));
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ(uirt::CellText(p, MAIN_TABLE, {1, 9 - m}), std::to_string(m));
    EXPECT_EQ(uirt::CellText(p, MAIN_TABLE, {2, 9}), "");
    // Columns are six characters of the text box font wide, so the live
    // value lines stay under their columns: the 16 channel columns shown,
    // and the other 16 once a 32-channel module shows them.
    const int six = uirt::TextWidth(p, MAIN_LOG, "000000");
    EXPECT_GT(six, 0);
    EXPECT_EQ(uirt::FittedColumns(p, MAIN_TABLE), 16);
    for (int c = 2; c <= 17; ++c) EXPECT_EQ(uirt::ColumnWidth(p, MAIN_TABLE, c), six) << c;
    EXPECT_EQ(uirt::ColumnWidth(p, MAIN_TABLE, 18), 0);  // hidden
    ASSERT_EQ(uirt::SetFittedColumns(p, MAIN_TABLE, 32), uirt::Status::kOk);
    for (int c = 2; c <= 33; ++c) EXPECT_EQ(uirt::ColumnWidth(p, MAIN_TABLE, c), six) << c;

    for (int c : {MAIN_GO, MAIN_UPPER_LIMIT, MAIN_LOWER_LIMIT, MAIN_SCOPE, MAIN_FFT}) {
        EXPECT_TRUE(uirt::IsDimmed(p, c)) << uirt::ControlObjectName(p, c);
    }
    for (int c : {MAIN_DUNEL_16BIT, MAIN_COLOR, MAIN_TREE_ALVO, MAIN_TREE_LUMBO_TC}) {
        EXPECT_FALSE(uirt::IsVisible(p, c)) << uirt::ControlObjectName(p, c);
    }
    EXPECT_TRUE(uirt::IsVisible(p, MAIN_LOG));
    EXPECT_EQ(uirt::GetLabel(p, MAIN_GO), "Go");
    EXPECT_EQ(uirt::GetLabel(p, MAIN_DATA_DISPLAY), "Data Display on");
    EXPECT_EQ(uirt::GetInt(p, MAIN_UPPER_LIMIT), 1);
    EXPECT_EQ(uirt::GetInt(p, MAIN_LOWER_LIMIT), 0);
    EXPECT_EQ(uirt::GetDouble(p, MAIN_STOP_TIME), 4294967295.0);
    // The value that stands for "never" reads as no limit; a number of
    // seconds reads as one, and the text typed back is the same value.
    QDoubleSpinBox* stop = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (stop == nullptr) stop = top->findChild<QDoubleSpinBox*>("stopTime");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text().toStdString(), "no limit");
    ASSERT_EQ(uirt::SetValue(p, MAIN_STOP_TIME, 30.0), uirt::Status::kOk);
    EXPECT_EQ(stop->text().toStdString(), "30 s");
    EXPECT_EQ(stop->valueFromText("no limit"), 4294967295.0);
    ASSERT_EQ(uirt::SetValue(p, MAIN_STOP_TIME, 4294967295.0), uirt::Status::kOk);
    EXPECT_EQ(stop->text().toStdString(), "no limit");
    EXPECT_DOUBLE_EQ(uirt::GetDouble(p, MAIN_STRIP_INTERVAL), 1.0);
    EXPECT_DOUBLE_EQ(uirt::TimerInterval(p, MAIN_DISP_TIMER), 1.0);
    EXPECT_DOUBLE_EQ(uirt::GetDouble(p, MAIN_STRIP_RANGE), 10.0);
    EXPECT_EQ(uirt::AxisRange(p, MAIN_STRIP, uirt::Axis::kY), (uirt::Range{-100, 100}));
    EXPECT_GT(uirt::TimerInterval(p, MAIN_TIMER), 0.0);
    EXPECT_LE(uirt::TimerInterval(p, MAIN_TIMER), 0.1);
    EXPECT_TRUE(uirt::IsTimerEnabled(p, MAIN_TIMER));
    EXPECT_EQ(uirt::GetText(p, MAIN_ELAPSED), "Time: 0");
    EXPECT_EQ(uirt::GetInt(p, MAIN_LOST_SAMPLES), 0);
    // The spare height under the rows that the 16-channel view gives up.
    EXPECT_GE(uirt::CtrlGeometry(p, MAIN_TABLE).height, 12);
}

// The fixed item indices of every settings tree.
struct TreeCase {
    int tree;
    int items;        // item count
    // Both ends of the group are inclusive, so 19 and 22 stand for four items.
    int range_first;  // first item of a radio group, or -1
    int range_last;
    int extra_check;  // another check item (Hento's module bit), or -1
};

TEST_F(Panels, SettingsTreesHaveTheirItemsAtTheFixedIndices) {
    const int p = handle_[MAIN_PANEL];
    const TreeCase cases[] = {
        {MAIN_TREE_ALVO, 25, 19, 22, -1},  {MAIN_TREE_BEMO, 24, 19, 21, -1},
        {MAIN_TREE_CIRRA, 20, -1, -1, -1}, {MAIN_TREE_DUNEL, 23, 19, 20, -1},
        {MAIN_TREE_ESKO, 23, 19, 20, -1},  {MAIN_TREE_HENTO, 25, 20, 22, 18},
        {MAIN_TREE_ILVA, 28, 19, 23, -1},  {MAIN_TREE_JORNE, 21, -1, -1, -1},
        {MAIN_TREE_LUMBO, 18, -1, -1, -1}, {MAIN_TREE_LUMBO_TC, 34, 19, 32, -1},
    };
    const std::set<int> common_checks = {
        TREE_ITEM_STRIP,      TREE_ITEM_MARK_A,    TREE_ITEM_SCOPE,      TREE_ITEM_MARK_B,
        TREE_ITEM_RECORD,     TREE_ITEM_PHYSICAL,  TREE_ITEM_CALIBRATED, TREE_ITEM_RMS,
        TREE_ITEM_PER_SECOND, TREE_ITEM_EXT_START, TREE_ITEM_REMOVE_MEAN};
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(uirt::ControlObjectName(p, c.tree));
        ASSERT_EQ(uirt::TreeItemCount(p, c.tree), c.items);
        for (int i = 0; i < c.items; ++i) {
            const bool check = common_checks.count(i) != 0 ||
                               (i >= c.range_first && i <= c.range_last && c.range_first > 0) ||
                               i == c.extra_check;
            EXPECT_EQ(uirt::GetMarkType(p, c.tree, i),
                      check ? uirt::MarkType::kCheckBox : uirt::MarkType::kNone)
                << "item " << i << " " << uirt::TreeItemLabel(p, c.tree, i);
            EXPECT_FALSE(uirt::IsMarked(p, c.tree, i));
        }
        EXPECT_EQ(uirt::TreeItemLabel(p, c.tree, TREE_ITEM_CLOSE), "Close");
        // Every tree ends in the channel's limits (the core finds it there).
        EXPECT_EQ(uirt::TreeItemLabel(p, c.tree, c.items - 1), "Limits\u2026");
        EXPECT_EQ(uirt::TreeItemLabel(p, c.tree, TREE_ITEM_RATE).rfind("Rate:", 0), 0u);
        if (c.range_first > 0) {
            // Choosing a range clears the previous choice.
            uirt::SetMarked(p, c.tree, c.range_first, true);
            uirt::SetMarked(p, c.tree, c.range_last, true);
            EXPECT_FALSE(uirt::IsMarked(p, c.tree, c.range_first));
            EXPECT_TRUE(uirt::IsMarked(p, c.tree, c.range_last));
        }
    }
    EXPECT_EQ(uirt::TreeItemLabel(p, MAIN_TREE_JORNE, TREE_ITEM_JORNE_COUNT), "1000");
    EXPECT_EQ(uirt::TreeItemLabel(p, MAIN_TREE_LUMBO_TC, TREE_ITEM_SENSOR_FIRST + 13),
              "None (linear)");
    EXPECT_EQ(uirt::TreeItemLabel(p, MAIN_TREE_ALVO, TREE_ITEM_ALVO_PANEL), "Rate and channels…");
    EXPECT_EQ(uirt::TreeItemLabel(p, MAIN_TREE_ILVA, TREE_ITEM_ILVA_BALANCE),
              "Autobalance bridges");
}

// The width that the widest item of a tree's column needs (indentation,
// check box and text), as the view itself measures it.
struct TreeProbe : QTreeWidget {
    static int Needed(const QTreeWidget* t) { return (t->*(&TreeProbe::sizeHintForColumn))(0); }
};
int ColumnWidthNeeded(const QTreeWidget* tree) { return TreeProbe::Needed(tree); }

// The thermocouple sensor list names every type the linearisation knows;
// the crate maker's own fits say so and give the range the conversion
// takes for them. Every label fits the tree's width.
TEST_F(Panels, TheThermocoupleSensorListNamesEachTypeAndItsRange) {
    const int p = handle_[MAIN_PANEL];
    struct Sensor {
        int item;
        std::int32_t type;
        const char* label;
        double low, high;  // the maker's fits only
    };
    const Sensor sensors[] = {
        {19, 1, "Type E", 0, 0},    {20, 2, "Type J", 0, 0},   {21, 3, "Type K", 0, 0},
        {22, 4, "Type R", 0, 0},    {23, 5, "Type S", 0, 0},   {24, 6, "Type T", 0, 0},
        {25, 101, "Type B", 0, 0},  {26, 102, "Type N", 0, 0},
        {27, 201, "201 (maker's fit, -200...800 °C)", -200, 800},
        {28, 202, "202 (maker's fit, -200...100 °C)", -200, 100},
        {29, 203, "203 (maker's fit, 0...2500 °C)", 0, 2500},
        {30, 204, "204 (maker's fit, 0...1800 °C)", 0, 1800},
        {31, 205, "205 (maker's fit, 0...1800 °C)", 0, 1800},
        {32, 0, "None (linear)", 0, 0},
    };
    for (const Sensor& s : sensors) {
        SCOPED_TRACE(s.label);
        EXPECT_EQ(uirt::TreeItemLabel(p, MAIN_TREE_LUMBO_TC, s.item), s.label);
        if (s.type < 201) continue;
        double low = -10, high = 75;
        ostrel::TC_range(s.type, &low, &high);
        EXPECT_EQ(low, s.low);
        EXPECT_EQ(high, s.high);
    }
    ASSERT_EQ(uirt::SetVisible(p, MAIN_TREE_LUMBO_TC, true), uirt::Status::kOk);
    uirt::ProcessEvents();
    QTreeWidget* tree = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (tree == nullptr) tree = top->findChild<QTreeWidget*>("lumboTcTree");
    ASSERT_NE(tree, nullptr);
    tree->expandAll();
    EXPECT_LE(ColumnWidthNeeded(tree), tree->viewport()->width());
}

TEST_F(Panels, RingsCarryTheValuesTheCodeReads) {
    for (int panel : {ALVO_PANEL, BEMO_PANEL}) {
        const int p = handle_[panel];
        // Converting both constants to int gives the conditional expression one common type.
        const int nchan = panel == ALVO_PANEL ? int{ALVO_NCHAN} : int{BEMO_NCHAN};
        ASSERT_EQ(uirt::ItemCount(p, nchan), 16);
        for (int i = 0; i < 16; ++i) {
            // The ring runs from the largest choice down. The value is a channel count and the
            // label a channel range from 0, so entry 0 is 16 with "0-15" and entry 15 is 1 with
            // "0-0".
            EXPECT_EQ(uirt::ItemValue(p, nchan, i), 16 - i);
            EXPECT_EQ(uirt::ItemLabel(p, nchan, i), "0-" + std::to_string(15 - i));
        }
    }
    const int cirra = handle_[CIRRA_PANEL];
    for (int code = 0; code < 4; ++code)
        EXPECT_EQ(uirt::SetValue(cirra, CIRRA_RATE, code), uirt::Status::kOk);
    const int scope = handle_[SCOPE_PANEL];
    // The trigger channel also has to accept -1, besides 0 to 3.
    for (int v : {-1, 0, 1, 2, 3})
        EXPECT_EQ(uirt::SetValue(scope, SCOPE_TRIG_CHAN, v), uirt::Status::kOk);
    EXPECT_EQ(uirt::SetValue(scope, SCOPE_TRIG_EDGE, 0), uirt::Status::kOk);
    // The text read back belongs to the value just set, which ties code 0 to its label.
    EXPECT_EQ(uirt::GetText(scope, SCOPE_TRIG_EDGE), "Falling edge");
    EXPECT_DOUBLE_EQ(uirt::GetDouble(scope, SCOPE_TIMEBASE), 2e-5);  // the 0.0008 s span
    const int fft = handle_[FFT_PANEL];
    ASSERT_EQ(uirt::ItemCount(fft, FFT_POINTS), 11);
    // Entry i is 2 to the power 6 + i, so the eleven entries run from 64 to 65536. The default of
    // 1024 is entry 4.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(uirt::ItemValue(fft, FFT_POINTS, i), std::ldexp(1.0, 6 + i));
    EXPECT_EQ(uirt::GetInt(fft, FFT_POINTS), 1024);
    const int out = handle_[OUTPUT_PANEL];
    EXPECT_EQ(uirt::SetValue(out, OUTPUT_WAVEFORM, 1), uirt::Status::kOk);
    EXPECT_EQ(uirt::GetText(out, OUTPUT_WAVEFORM), "Square");
    EXPECT_FALSE(uirt::IsVisible(out, OUTPUT_EXT_START));
    EXPECT_EQ(uirt::GetLabel(out, OUTPUT_FILE), "Play file");
    // A minimum of at least 1 keeps a count of zero from being a valid entry in these two
    // controls.
    EXPECT_GE(uirt::NumericRange(handle_[JORNE_PANEL], JORNE_COUNT).min, 1.0);
    EXPECT_GE(uirt::NumericRange(handle_[RATE16_PANEL], RATE16_NCHAN).min, 1.0);
    EXPECT_GE(uirt::NumericRange(scope, SCOPE_SCALE_0).min, 0.0);
}

TEST_F(Panels, ScopeAndSpectrumGraphs) {
    const int scope = handle_[SCOPE_PANEL];
    EXPECT_EQ(uirt::AxisRange(scope, SCOPE_GRAPH, uirt::Axis::kX), (uirt::Range{-10, 10}));
    EXPECT_EQ(uirt::AxisRange(scope, SCOPE_GRAPH, uirt::Axis::kY), (uirt::Range{-5, 5}));
    // Ten divisions over the range -5 to 5 make one division equal to one unit.
    EXPECT_EQ(uirt::Divisions(scope, SCOPE_GRAPH, uirt::Axis::kY), 10);
    const uirt::Rect area = uirt::PlotArea(scope, SCOPE_GRAPH);
    EXPECT_GT(area.height, 300);
    EXPECT_EQ(uirt::CursorColor(scope, SCOPE_GRAPH, 1), uirt::kTransparent);
    EXPECT_GT(uirt::TimerInterval(scope, SCOPE_TIMER), 0.0);
    const int fft = handle_[FFT_PANEL];
    EXPECT_EQ(uirt::AxisRange(fft, FFT_GRAPH, uirt::Axis::kY), (uirt::Range{-140, 0}));
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(uirt::IsDimmed(fft, FFT_HIDE[s]));
}

TEST_F(Panels, ValuesGridBuildsFromThePrototype) {
    // The grid as start-up builds it: headers, 8 x 32 value labels, channel numbers.
    const int p = handle_[VALUES_PANEL];
    // The prototype gets its size before it is copied, because the copies are expected to come out
    // 96 x 17 without being resized themselves.
    ASSERT_EQ(uirt::ResizeCtrl(p, VALUES_PROTO, 96, 17), uirt::Status::kOk);
    ASSERT_EQ(uirt::MoveCtrl(p, VALUES_PROTO, {1, 1}), uirt::Status::kOk);
    int header = 0;
    for (int m = 0; m < 8; ++m) {
        // Modules run across with a pitch of 97, the 96 pixel label and a gap of one. After the
        // loop, header holds the last copy, which serves as the source for the value labels.
        header = uirt::DuplicateCtrl(p, VALUES_PROTO, p, "Module " + std::to_string(m),
                                     {24 + 97 * m, 1});
        ASSERT_GT(header, 0);
    }
    std::set<int> ids;
    for (int m = 0; m < 8; ++m) {
        for (int c = 0; c < 32; ++c) {
            const int id =
                uirt::DuplicateCtrl(p, header, p, std::nullopt, {24 + 97 * m, 19 + 18 * c});
            ASSERT_GT(id, 0);
            ids.insert(id);
            EXPECT_EQ(uirt::CtrlGeometry(p, id), (uirt::Rect{24 + 97 * m, 19 + 18 * c, 96, 17}));
        }
    }
    // A set drops repeated ids, so 256 entries, 8 x 32, show that each copy got an id of its own.
    EXPECT_EQ(ids.size(), 256u);
    // Only now is the prototype narrowed for the channel numbers. From left 1, a width of 22 ends
    // just short of the values at 24. Doing this before the header copies would make those narrow
    // too.
    ASSERT_EQ(uirt::ResizeCtrl(p, VALUES_PROTO, 22, 17), uirt::Status::kOk);
    for (int c = 0; c < 32; ++c) {
        const int id = uirt::DuplicateCtrl(p, VALUES_PROTO, p, std::to_string(c), {1, 19 + 18 * c});
        EXPECT_EQ(uirt::GetText(p, id), std::to_string(c));
    }
    // The prototype itself stays in the grid as the corner label above the channel numbers.
    EXPECT_EQ(uirt::SetValue(p, VALUES_PROTO, "Ch."), uirt::Status::kOk);
    // "%13.6f" fits the label and the whole grid fits the panel.
    const int any = *ids.begin();
    EXPECT_EQ(uirt::SetValue(p, any, "  1234.567890"), uirt::Status::kOk);
    const uirt::Rect g = uirt::PanelGeometry(p);
    // The grid needs 24 + 97 * 8 = 800 pixels across and 19 + 18 * 32 = 595 down.
    EXPECT_GE(g.width, 24 + 97 * 8);
    EXPECT_GE(g.height, 19 + 18 * 32);
}

TEST_F(Panels, CallbacksRegisterOncePerName) {
    // The unary plus used below turns a captureless lambda into a plain function pointer. The
    // six-parameter form is for controls and the five-parameter form for panels, which lets
    // RegisterCallback tell them apart.
    auto cb = [](int, int, int, void*, int, int) { return 0; };
    auto pcb = [](int, int, void*, int, int) { return 0; };
    ClearCallbacks();
    EXPECT_TRUE(RegisterCallback("CallGo", +cb));
    // A taken name is refused even when the function is the same.
    EXPECT_FALSE(RegisterCallback("CallGo", +cb));
    EXPECT_TRUE(RegisterCallback("CallQuit", +pcb));
    EXPECT_TRUE(Callbacks().Contains("CallGo"));
    EXPECT_EQ(Callbacks().FindPanel("CallQuit"), +pcb);
    // Clearing again keeps these test callbacks from staying registered for whatever runs next.
    ClearCallbacks();
    EXPECT_FALSE(Callbacks().Contains("CallGo"));
}

}  // namespace
