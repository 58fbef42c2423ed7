/*
 * Connects the controls of the rate and option panels to the dialog logic. A confirm callback
 * reads its controls, hides the panel and passes the values on, while the count and common-ground
 * callbacks only adjust the open panel and leave the module as it is until the confirm. The values
 * panel is shown and hidden through a hook installed here, so the button and the panel's close
 * event both go through ShowValuesPanel. Each callback acts on one event type and returns 0 for
 * the others too.
 */
#include "table/panels/module_dialog_callbacks.h"

#include <string>

#include "config/channel_table.h"
#include "platform/uirt/uirt.h"
#include "table/module_dialogs.h"
#include "modules/kinds.h"
#include "table/panels/panel_table_view.h"
#include "table/table_state.h"
#include "ui/panels.h"

namespace ostrel {

namespace {

// Kept outside the session's DialogState, so ResetDialogState clears the hook but not these
// handles.
struct DialogPanels {
    int main_panel = 0;
    int values_panel = 0;
    bool values_placed = false;  // the values window was opened once
};
DialogPanels g_dialog_panels;

// Confirm of an Alvo or Bemo panel.
void ClockRateConfirm(RateDialog dialog, int panel, int nchan, int rate, int commongnd) {
    const int n = uirt::GetInt(panel, nchan);
    const bool w = uirt::GetInt(panel, commongnd) != 0;
    // The rate is quantised with the count from the same panel, because the divider depends on
    // both. The control then shows the quantised value even when the confirm finds nothing to
    // change.
    const double r = QuantiseClockRate(uirt::GetDouble(panel, rate), n);
    uirt::SetValue(panel, rate, r);
    uirt::HidePanel(panel);
    ConfirmClockRateDialog(dialog, n, r, w);
}

// Confirm of a rate16, Esko or Ilva panel.
void RateConfirm(RateDialog dialog, int panel, int nchan, int rate) {
    const int n = uirt::GetInt(panel, nchan);
    const double r = uirt::GetDouble(panel, rate);
    uirt::HidePanel(panel);
    // Only after a change is the control given the rate now stored in channel 0, which the table
    // routine may have adjusted. A refused or unchanged confirm leaves the entered value in it.
    if (ConfirmRateDialog(dialog, n, r))
        uirt::SetValue(panel, rate, Channel(TheTable().current_module, 0).rate);
}

// The rate control's maximum for the count now in `control`; the minimum
// stays as designed.
void ChannelCountChanged(RateDialog dialog, int panel, int control, int rate) {
    // For the Alvo panel with its limit of 400000, choosing 16 channels allows at most 25000 per
    // channel.
    const double maximum = RateMaximum(dialog, uirt::GetInt(panel, control));
    uirt::SetNumericRange(panel, rate, uirt::NumericRange(panel, rate).min, maximum);
}

}  // namespace

void RegisterDialogCallbacks() {
    ui::RegisterCallback("CallAlvoFreq", &CallAlvoFreq);
    ui::RegisterCallback("CallBemoFreq", &CallBemoFreq);
    ui::RegisterCallback("CallDunelFreq", &CallDunelFreq);
    ui::RegisterCallback("CallEskoFreq", &CallEskoFreq);
    ui::RegisterCallback("CallIlvaFreq", &CallIlvaFreq);
    ui::RegisterCallback("CallCirraFreq", &CallCirraFreq);
    ui::RegisterCallback("CallJornecount", &CallJornecount);
    ui::RegisterCallback("CallAlvonchan", &CallAlvonchan);
    ui::RegisterCallback("CallBemonchan", &CallBemonchan);
    ui::RegisterCallback("CallDunelnchan", &CallDunelnchan);
    ui::RegisterCallback("CallEskonchan", &CallEskonchan);
    ui::RegisterCallback("CallIlvanchan", &CallIlvanchan);
    ui::RegisterCallback("Alvo_commongnd", &Alvo_commongnd);
    ui::RegisterCallback("Bemo_commongnd", &Bemo_commongnd);
    ui::RegisterCallback("set_hp_display", &set_hp_display);
    ui::RegisterCallback("hp_display_close", &hp_display_close);
}

void InstallDialogPanels(int main_panel, int values_panel) {
    // Leaving out values_placed sets it back to false, so the panel is placed again the first time
    // it is shown after this call.
    g_dialog_panels = {main_panel, values_panel};
    // The hook belongs to the session bound at this moment. It must be installed after any
    // ResetDialogState, which would drop it.
    TheDialogs().hooks.show_values_panel = [](bool on, std::string_view button_label) {
        if (on) {
            // As tall as the rows the crate has: 32 when a module runs 32
            // channels, else 16 (the grid's rows are 18 pixels apart).
            int rows = 16;
            // Channel 0 carries the 32-channel flag for its whole module, so one record per module
            // is enough, and a single wide module makes the panel tall.
            for (int m = 0; m < kModules; ++m)
                if (Channel(m, 0).flags & kFlagMode32) rows = kChannels;
            const uirt::Rect g = uirt::PanelGeometry(g_dialog_panels.values_panel);
            // The height comes to 311 pixels for 16 rows and 599 for 32; the width is kept. It is
            // worked out at each showing, so a mode change made while the panel is open takes
            // effect the next time it is shown.
            uirt::ResizePanel(g_dialog_panels.values_panel, g.width, 19 + 18 * rows + 4);
            // Opened first over the log box, under the channel table.
            if (!g_dialog_panels.values_placed)
                ui::PlaceOverControl(g_dialog_panels.values_panel, g_dialog_panels.main_panel,
                                     ui::MAIN_LOG);
            // Later showings skip the placement, so the panel stays where the user has moved it.
            g_dialog_panels.values_placed = true;
            uirt::ShowPanel(g_dialog_panels.values_panel);
        } else {
            uirt::HidePanel(g_dialog_panels.values_panel);
        }
        // The label changes in both branches, which keeps it in step with the panel however the
        // panel was opened or closed.
        uirt::SetLabel(g_dialog_panels.main_panel, ui::MAIN_DATA_DISPLAY, button_label);
    };
}

void UpdateChannelCountList(int panel, int module, int w, double limit) {
    const int list = uirt::FindControl(panel, "channelCount");
    const int rate = uirt::FindControl(panel, "rate");
    // The plan is made from the item count before any change; inserting or deleting first would
    // make it add or remove the wrong items.
    const ChannelCountListPlan plan =
        PlanChannelCountList(module, w != 0, uirt::ItemCount(panel, list), limit);
    // Each item goes in at index 0, so the counts 17 to 32 end up with 32 at the top, above the
    // existing items.
    for (const int count : plan.insert_at_top)
        uirt::InsertItem(panel, list, 0, "0-" + std::to_string(count - 1), count);
    // The 16 items at the top are the ones the insertion above put there, so this undoes it
    // exactly.
    if (plan.delete_top16) uirt::DeleteItems(panel, list, 0, 16);
    // The count is set after the list has its final items, so that a count such as 20 has an entry
    // to select. It comes from the module's records and replaces whatever count was picked in the
    // panel.
    uirt::SetValue(panel, list, plan.count);
    uirt::SetNumericRange(panel, rate, uirt::NumericRange(panel, rate).min, plan.rate_maximum);
}

int CallAlvoFreq(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ClockRateConfirm(RateDialog::kAlvo, panel, ui::ALVO_NCHAN, ui::ALVO_RATE,
                         ui::ALVO_COMMONGND);
    return 0;
}

int CallBemoFreq(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ClockRateConfirm(RateDialog::kBemo, panel, ui::BEMO_NCHAN, ui::BEMO_RATE,
                         ui::BEMO_COMMONGND);
    return 0;
}

// The RATE16 panel serves more than one kind; which table routine runs is settled later by
// KindOfDialog from the current module.
int CallDunelFreq(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        RateConfirm(RateDialog::kDunel, panel, ui::RATE16_NCHAN, ui::RATE16_RATE);
    return 0;
}

int CallEskoFreq(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        RateConfirm(RateDialog::kEsko, panel, ui::ESKO_NCHAN, ui::ESKO_RATE);
    return 0;
}

int CallIlvaFreq(int panel, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        RateConfirm(RateDialog::kIlva, panel, ui::ILVA_NCHAN, ui::ILVA_RATE);
    return 0;
}

int CallCirraFreq(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int code = uirt::GetInt(panel, ui::CIRRA_RATE);
    bool power[4];
    // The four switches are collected before the panel is hidden and handed over together with the
    // rate code, so the confirm gets one consistent set.
    for (int s = 0; s < 4; ++s) power[s] = uirt::GetInt(panel, ui::CIRRA_POWER[s]) != 0;
    uirt::HidePanel(panel);
    ConfirmCirra(code, power);
    return 0;
}

// The count is passed on as read; any range check is left to ConfirmJorneCount.
int CallJornecount(int panel, int, int event, void*, int, int) {
    if (event != uirt::kEventCommit) return 0;
    const int n = uirt::GetInt(panel, ui::JORNE_COUNT);
    uirt::HidePanel(panel);
    ConfirmJorneCount(n);
    return 0;
}

int CallAlvonchan(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ChannelCountChanged(RateDialog::kAlvo, panel, control, ui::ALVO_RATE);
    return 0;
}

// With the Bemo limit of 500000, a count of 20 lowers the maximum to 25000.
int CallBemonchan(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ChannelCountChanged(RateDialog::kBemo, panel, control, ui::BEMO_RATE);
    return 0;
}

int CallDunelnchan(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ChannelCountChanged(RateDialog::kDunel, panel, control, ui::RATE16_RATE);
    return 0;
}

// With the Esko limit of 3000000, all 8 channels leave at most 375000 each.
int CallEskonchan(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ChannelCountChanged(RateDialog::kEsko, panel, control, ui::ESKO_RATE);
    return 0;
}

int CallIlvanchan(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventCommit)
        ChannelCountChanged(RateDialog::kIlva, panel, control, ui::ILVA_RATE);
    return 0;
}

// This only reshapes the list and the rate range. The module's 32-channel flag changes in
// ConfirmClockRateDialog, so closing the panel without a confirm leaves the module as it was.
int Alvo_commongnd(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventValueChanged)
        UpdateChannelCountList(panel, TheTable().current_module, uirt::GetInt(panel, control),
                               DialogLimits(RateDialog::kAlvo).limit);
    return 0;
}

int Bemo_commongnd(int panel, int control, int event, void*, int, int) {
    if (event == uirt::kEventValueChanged)
        UpdateChannelCountList(panel, TheTable().current_module, uirt::GetInt(panel, control),
                               DialogLimits(RateDialog::kBemo).limit);
    return 0;
}

// The toggle relies on values_shown rather than on the panel itself, so the panel must be shown
// and hidden only through ShowValuesPanel.
int set_hp_display(int, int, int event, void*, int, int) {
    if (event == uirt::kEventCommit) ShowValuesPanel(TheDialogs().values_shown == 0);
    return 0;
}

// A panel callback has no control argument, so the event is the second parameter here and not the
// third. Going through ShowValuesPanel also resets the flag and the button label, so the next
// press of the button shows the panel again.
int hp_display_close(int, int event, void*, int, int) {
    if (event == uirt::kEventClose) ShowValuesPanel(false);
    return 0;
}

}  // namespace ostrel
