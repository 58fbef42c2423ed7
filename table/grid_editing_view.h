// An EditingView held in memory: the trees' marks, check boxes, dimming and
// labels, the panels' values and positions. Used headless (tests, tools).
#pragma once

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "table/editing_view.h"

namespace ostrel {

// State of one tree item. check_box starts true, so TreeHasCheckBox reports a box for an item of a
// usable tree until SetTreeCheckBox turns it off.
struct TreeItemView {
    bool check_box = true;
    bool marked = false;
    bool dimmed = false;
    std::string label;
};

struct TreeView {
    // Item numbers run from 0 to 39; GridEditingView::Item goes through at(), so a number outside
    // that range throws std::out_of_range.
    std::array<TreeItemView, 40> items{};
    bool visible = false;
    int x = 0;
    int y = 0;
};

struct PanelView {
    // Both maps hold just the controls that were set, so a control never set can be told from one
    // set to 0. A maximum is recorded without clamping the value.
    std::map<PanelControl, double> value;
    std::map<PanelControl, double> maximum;
    bool visible = false;
    int x = 0;
    int y = 0;
    int times_shown = 0;
};

class GridEditingView : public EditingView {
  public:
    // Relies on kRelayMarker being numbered after the real trees, since its value is the size of
    // trees_. Entry 0 stays unused because Tree asks for an index of at least 1.
    static constexpr int kTrees = static_cast<int>(SettingsTree::kRelayMarker);

    // The tree's state; kNone and kRelayMarker share a scratch entry.
    TreeView& Tree(SettingsTree tree) {
        const int i = static_cast<int>(tree);
        return i >= 1 && i < kTrees ? trees_[i] : scratch_;
    }
    TreeItemView& Item(SettingsTree tree, int item) { return Tree(tree).items.at(item); }
    // Plain indexing without a range check, so ModulePanel must stay numbered from 0 without gaps
    // and kModulePanelCount must match it.
    PanelView& Panel(ModulePanel panel) { return panels_[static_cast<int>(panel)]; }

    void SetTreeCheckBox(SettingsTree tree, int item, bool check_box) override {
        Item(tree, item).check_box = check_box;
    }
    bool TreeHasCheckBox(SettingsTree tree, int item) override {
        // The scratch entry can hold check_box true (its default), so kNone and the relay marker
        // have to be ruled out before the item is read.
        return Usable(tree) && Item(tree, item).check_box;
    }
    void SetTreeMarked(SettingsTree tree, int item, bool marked) override {
        Item(tree, item).marked = marked;
    }
    void SetTreeItemDimmed(SettingsTree tree, int item, bool dimmed) override {
        Item(tree, item).dimmed = dimmed;
    }
    void SetTreeItemLabel(SettingsTree tree, int item, std::string_view label) override {
        Item(tree, item).label = std::string(label);
    }
    void MoveTree(SettingsTree tree, int x, int y) override {
        Tree(tree).x = x;
        Tree(tree).y = y;
    }
    void ShowTree(SettingsTree tree) override {
        if (Usable(tree)) Tree(tree).visible = true;
    }
    void ShowColourPicker(int x, int y) override {
        // Nothing in this class sets the flag back: HideColourPicker belongs to the table view,
        // and GridTableView keeps its own colour_picker_visible.
        colour_picker_shown = true;
        colour_picker_x = x;
        colour_picker_y = y;
    }
    void SetPanelValue(ModulePanel panel, PanelControl control, double value) override {
        Panel(panel).value[control] = value;
    }
    void SetPanelMaximum(ModulePanel panel, PanelControl control, double maximum) override {
        Panel(panel).maximum[control] = maximum;
    }
    void ShowPanelAt(ModulePanel panel, int x, int y) override {
        PanelView& p = Panel(panel);
        p.visible = true;
        p.x = x;
        p.y = y;
        // Counts calls, including those for a panel that is already visible. HidePanel leaves this
        // count, the position and the values in place.
        ++p.times_shown;
    }
    void HidePanel(ModulePanel panel) override { Panel(panel).visible = false; }
    void ShowBalanceProgress(int done, int total) override {
        // Visibility is captured at the moment of the call, so the record shows whether the
        // balance panel was opened before progress was reported. The braces fill BalanceProgress
        // by position, so its field order matters.
        balance_progress.push_back({done, total, Panel(ModulePanel::kBalance).visible});
    }
    void SetScopeButtonsDimmed(bool dimmed) override { scope_buttons_dimmed = dimmed; }

    struct BalanceProgress {
        int done, total;
        bool panel_visible;  // the balance panel was shown at the call
    };
    std::vector<BalanceProgress> balance_progress;  // every call, in order
    bool colour_picker_shown = false;
    int colour_picker_x = 0;
    int colour_picker_y = 0;
    bool scope_buttons_dimmed = true;

  private:
    static bool Usable(SettingsTree tree) {
        return tree != SettingsTree::kNone && tree != SettingsTree::kRelayMarker;
    }
    std::array<TreeView, kTrees> trees_{};
    TreeView scratch_{};
    std::array<PanelView, kModulePanelCount> panels_{};
};

}  // namespace ostrel
