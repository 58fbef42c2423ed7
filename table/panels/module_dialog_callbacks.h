// The callbacks of the module rate and option panels, of the Data Display
// button and of the values panel's close, bound by name from the resource
// file. Each reads its panel's controls and hands the values to the
// dialog logic of module_dialogs.h.
//
// User-interface thread only.
#pragma once

namespace ostrel {

// Registers every callback below under its name. Start-up calls it before
// loading the panels.
void RegisterDialogCallbacks();

// Gives the dialogs the main and values panel handles and wires the hooks
// that display the values panel and label the settings trees' items.
// Start-up calls it after loading the panels.
void InstallDialogPanels(int main_panel, int values_panel);

// Fills the channel-count list of an Alvo or Bemo panel for switch state w
// (its "channelCount" list and "rate" control): extends the list to 32
// items when w is on, cuts it back to 16 when off, sets the count control
// to the module's leading channels (at most 16 when off) and the rate
// maximum to limit / count. Used by the common-ground switches and when
// the panels are opened.
void UpdateChannelCountList(int panel, int module, int w, double limit);

// Confirm (OK) callbacks, commit only.
int CallAlvoFreq(int panel, int control, int event, void* data, int data1, int data2);
int CallBemoFreq(int panel, int control, int event, void* data, int data1, int data2);
int CallDunelFreq(int panel, int control, int event, void* data, int data1, int data2);
int CallEskoFreq(int panel, int control, int event, void* data, int data1, int data2);
int CallIlvaFreq(int panel, int control, int event, void* data, int data1, int data2);
int CallCirraFreq(int panel, int control, int event, void* data, int data1, int data2);
int CallJornecount(int panel, int control, int event, void* data, int data1, int data2);

// Channel-count controls, commit only: the rate maximum := limit / count.
int CallAlvonchan(int panel, int control, int event, void* data, int data1, int data2);
int CallBemonchan(int panel, int control, int event, void* data, int data1, int data2);
int CallDunelnchan(int panel, int control, int event, void* data, int data1, int data2);
int CallEskonchan(int panel, int control, int event, void* data, int data1, int data2);
int CallIlvanchan(int panel, int control, int event, void* data, int data1, int data2);

// Common-ground switches, value-changed event only.
int Alvo_commongnd(int panel, int control, int event, void* data, int data1, int data2);
int Bemo_commongnd(int panel, int control, int event, void* data, int data1, int data2);

// The Data Display button (commit): shows the values panel when hidden,
// hides it when shown.
int set_hp_display(int panel, int control, int event, void* data, int data1, int data2);
// The values panel's close event: hides it.
int hp_display_close(int panel, int event, void* data, int data1, int data2);

}  // namespace ostrel
