// The one narrow interface through which the channel table view's
// computing core touches controls of the main window. The application
// implements it on the panel run time; tests implement it in memory
// (GridTableView). No Qt here.
//
// Grid geometry: cells are (column, row), both counted from 1. Module m
// (0..7) is on row 9 - m, channel c (0..31) in column c + 2. Colours are
// 0xRRGGBB. Every method is called on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

inline constexpr int kFirstModuleRow = 2;  // module 7
inline constexpr int kLastModuleRow = 9;   // module 0
inline constexpr int kLastColumn = 33;     // channel 31

constexpr int ModuleRow(int module) {
    return 9 - module;
}
constexpr int ChannelColumn(int channel) {
    return channel + 2;
}

// Event codes of control callbacks.
inline constexpr int kEventCommit = 1;

// The per-kind settings trees of the main window, plus the relay marker:
// a value that is no tree and makes the tree callback ignore all events.
enum class SettingsTree : std::int32_t {
    kNone = 0,
    kAlvo,
    kBemo,
    kCirra,
    kDunel,
    kEsko,
    kHento,
    kIlva,
    kJorne,
    kLumbo,
    kLumboThermocouple,
    kRelayMarker,
};

class TableView {
  public:
    virtual ~TableView() = default;

    // --- the channel table control ---
    // Text is UTF-8.
    virtual void SetCellText(int column, int row, std::string_view text) = 0;
    virtual void SetCellColours(int column, int row, std::int32_t background,
                                std::int32_t text_colour) = 0;
    virtual void SetCellBold(int column, int row, bool bold) = 0;
    // The label of module `module`'s row (the row header), UTF-8.
    virtual void SetModuleLabel(int module, std::string_view label) = 0;
    // Height of the table control in pixels, as designed (read once at
    // start-up) and as set for 16 or 32 channel columns.
    virtual int TableHeight() = 0;
    virtual void SetTableHeight(int pixels) = 0;
    virtual void SetTableScrollBar(bool horizontal) = 0;

    // --- the strip chart ---
    virtual void SetStripTraceCount(int traces) = 0;
    // trace 1..8
    virtual void SetStripTraceColour(int trace, std::int32_t colour) = 0;

    // --- indicators and switches of the main window ---
    virtual void ShowStripChannelCount(int count) = 0;
    virtual void ShowScopeChannelCount(int count) = 0;
    virtual void ShowDunelSwitch() = 0;  // makes the Dunel sample-width switch visible
    virtual void SetLimitSwitches(bool upper_on, bool lower_on) = 0;
    // Whether `control` is the upper-limit switch (the other one of the
    // pair is the lower-limit switch).
    virtual bool IsUpperLimitSwitch(int control) = 0;

    // --- colour picker and settings trees ---
    virtual std::int32_t ColourPickerValue() = 0;
    virtual void HideColourPicker() = 0;
    // Never called with kNone or kRelayMarker.
    virtual void HideTree(SettingsTree tree) = 0;
    virtual void SetTreeActiveItem(SettingsTree tree, int item) = 0;
    // The items of the tree (its last is "Limits…"); 0 for a view without
    // trees.
    virtual int TreeItemCount(SettingsTree) { return 0; }

    // --- the values panel ---
    // Blanks the value label of (module, channel).
    virtual void ClearValueLabel(int module, int channel) = 0;
};

}  // namespace ostrel
