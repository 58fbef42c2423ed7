// The module rate and option dialogs without the panels: what confirming
// a module panel does to the channel table, the crate and the table view's
// counts, given the values the user entered. The callbacks in
// module_dialog_callbacks.cpp read the controls and call these.
//
// The module is always the table view's current module (TheTable()), the
// channel of the Jorne dialog its current channel.
//
// User-interface thread only, and only between runs: the panels open only
// while no run is active.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "table/table_view.h"

namespace ostrel {

// The panels' module clock for the Alvo and Bemo rate quantisation (Hz).
inline constexpr std::int64_t kModuleClockHz = 36000000;

enum class RateDialog { kAlvo, kBemo, kDunel, kEsko, kIlva };

struct RateDialogLimits {
    int channels;  // K: channels the dialog manages, from channel 0 up
    double limit;  // module total in Hz; the rate control's maximum is limit / n
};
// From the first registered kind with that dialog (KindOps::dialog_limits):
// Alvo 32 / 400000, Bemo 32 / 500000, Dunel and Hento 16 / 1000000,
// Esko 8 / 3000000, Ilva 16 / 250000; 16 / 1000000 when no kind has it.
RateDialogLimits DialogLimits(RateDialog dialog);

// Where the dialogs reach the panels beyond the table and editing views
// (tree labels go through EditingView). Empty: does nothing.
struct DialogHooks {
    // Displays (on) or hides the values panel and labels the Data Display
    // button with `button_label`.
    std::function<void(bool on, std::string_view button_label)> show_values_panel;
};

struct DialogState {
    // Whether the values panel is displayed. The live display reads the
    // panel's visibility, which only ShowValuesPanel changes.
    std::int32_t values_shown = 0;
    DialogHooks hooks;
};
// The module dialogs' state of the bound session (table/table_session.h).
namespace bound {
extern DialogState* dialogs;
}
inline DialogState& TheDialogs() {
    return *bound::dialogs;
}

// values_shown 0 and no hooks.
void ResetDialogState();

// 0 when channel 0 of `module` has neither `on` nor `out_on`; otherwise the
// number of channels from 0 up, at most `k`, that carry the flag channel 0
// carries (`out_on` when channel 0 has it, else `on`), stopping at the
// first channel without it.
int CountLeadingChannels(int module, int k);

// The Alvo and Bemo per-channel rate on the 36 MHz clock:
// D = trunc(36000000 / r / n), result = (36000000 / D) / n in integer
// division. D is clamped to 1 .. 36000000 (a total above the clock, or a
// rate of 0, would otherwise divide by zero); n below 1 counts as 1.
double QuantiseClockRate(double r, int n);

// Confirm of the rate16 (Dunel or Hento, by the slot's kind), Esko and Ilva
// dialogs with the channel count n and rate r (Hz). When the module already
// runs n leading channels at r, nothing changes and false is returned.
// Otherwise every channel below K gets rate r; channels below n are
// switched on (re-attached to the scope first when they are on it), the
// others are detached from the scope and switched off; the module's table
// routine runs, the K cells are redrawn, the rate label shows channel 0's
// achieved rate and the scope count is shown. Returns true.
// n above K counts as K; a count below 1 or a rate that is not a positive
// finite number refuses the confirm (returns false, nothing changes).
bool ConfirmRateDialog(RateDialog dialog, int n, double r);

// Confirm of the Alvo or Bemo dialog with count n, rate r (already
// quantised by the caller with QuantiseClockRate) and common-ground switch
// w. No change when n, r and w match the module. Otherwise: a change of
// mode32 (Bemo: with CoeffExchange) moves the wide module count and, when
// it moves between 0 and 1, the channel columns; the 32 channels are
// updated and redrawn one by one; the rate label shows r, the scope count
// is shown, and the table routine runs last. n above 32 (above 16 when w is
// off) counts as that maximum; refused as ConfirmRateDialog.
bool ConfirmClockRateDialog(RateDialog dialog, int n, double r, bool w);

// The Cirra and Jorne confirms are their kinds' (ConfirmCirra,
// ConfirmJorneCount in modules/kinds.h).

// The rate control's maximum for a channel count: limit / n, n below 1
// counting as 1.
double RateMaximum(RateDialog dialog, int n);

// What UpdateChannelCountList does to the Alvo or Bemo channel-count list
// of `list_items` items for switch state w, with the module total `limit`
// (Hz; Alvo 400000, Bemo 500000).
struct ChannelCountListPlan {
    // Channel counts to insert at the top of the list, in this order
    // (label "0-%d" of count - 1, value count): 17 .. 32 when w is on.
    std::vector<int> insert_at_top;
    bool delete_top16 = false;  // w off and the list holds 32 items
    int count = 0;              // the channel-count control's new value
    double rate_maximum = 0;    // limit / count, a count below 1 counting as 1
};
ChannelCountListPlan PlanChannelCountList(int module, bool w, int list_items, double limit);

// values_shown := on; the hook displays or hides the values panel and
// labels the Data Display button with the action of its next press
// ("Data Display off" while shown, "Data Display on" while hidden).
void ShowValuesPanel(bool on);

}  // namespace ostrel
