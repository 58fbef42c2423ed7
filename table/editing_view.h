// The controls that editing a channel touches beyond the table itself: the
// settings trees, the colour picker, the module panels, the balance panel,
// and the Scope and FFT buttons. The application implements it on the panel
// run time (PanelEditingView); tests hold it in memory (GridEditingView).
// No Qt here.
//
// Positions are main-panel pixels. Every method is called on the
// user-interface thread only. Methods taking a SettingsTree do nothing for
// kNone and kRelayMarker.
#pragma once

#include <cstdint>
#include <string_view>

#include "table/table_view.h"

namespace ostrel {

// The panels a settings tree opens or hides.
enum class ModulePanel : std::int32_t {
    kAlvo = 0,
    kBemo,
    kCirra,
    kRate16,  // Dunel and Hento
    kEsko,
    kIlva,
    kJorne,
    kBalance,
    kOutput,
};
inline constexpr int kModulePanelCount = 9;

// The controls of the module panels, by role. Not every panel has every
// role: alvo/bemo (count, rate, common ground), cirra (Cirra rate code,
// sensor power 0..3), rate16/esko/ilva (count, rate), jorne (divisor).
enum class PanelControl : std::int32_t {
    kChannelCount = 0,
    kRate,
    kCommonGround,
    kCirraRate,
    kCirraPower0,  // ..kCirraPower0 + 3
    kCirraPower1,
    kCirraPower2,
    kCirraPower3,
    kJorneDivisor,
};
inline constexpr int kPanelControlCount = 9;

class EditingView {
  public:
    virtual ~EditingView() = default;

    // --- settings trees (items counted depth first from 0) ---
    virtual void SetTreeCheckBox(SettingsTree tree, int item, bool check_box) = 0;
    virtual bool TreeHasCheckBox(SettingsTree tree, int item) = 0;
    virtual void SetTreeMarked(SettingsTree tree, int item, bool marked) = 0;
    virtual void SetTreeItemDimmed(SettingsTree tree, int item, bool dimmed) = 0;
    virtual void SetTreeItemLabel(SettingsTree tree, int item, std::string_view label) = 0;
    // Left edge at x, top at y.
    virtual void MoveTree(SettingsTree tree, int x, int y) = 0;
    virtual void ShowTree(SettingsTree tree) = 0;

    // --- colour picker: moved to (x, y) and made visible ---
    virtual void ShowColourPicker(int x, int y) = 0;

    // --- module panels ---
    virtual void SetPanelValue(ModulePanel panel, PanelControl control, double value) = 0;
    virtual void SetPanelMaximum(ModulePanel panel, PanelControl control, double maximum) = 0;
    // Moves the panel's top-left corner to (x, y) of the main panel and
    // shows it (not modal).
    virtual void ShowPanelAt(ModulePanel panel, int x, int y) = 0;
    virtual void HidePanel(ModulePanel panel) = 0;
    // The balance panel during a balance that blocks the event loop: shows
    // `done` of `total` steps (total 0: busy, no measure) and paints the
    // panel at once, since nothing else would until the balance ends.
    virtual void ShowBalanceProgress(int done, int total) = 0;

    // --- main panel buttons ---
    virtual void SetScopeButtonsDimmed(bool dimmed) = 0;
};

}  // namespace ostrel
