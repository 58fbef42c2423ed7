/*
 * Maps panel resource ids to their names and control lists, loads panels through uirt and works
 * out where secondary windows go. Loading looks up the id in one constant table, then hands the
 * name, the controls and the shared callback table to uirt::LoadPanel. Both RegisterCallback
 * overloads fill that same callback table, so control and panel callbacks share one set of names.
 * The placement functions keep no state and compute from the geometry at the time of the call.
 */
#include "ui/panels.h"

#include <span>

namespace ostrel::ui {

namespace {

// Each list macro applies this to its (id, name) pairs, which turns the list into array
// initialisers.
#define OSTREL_UI_NAME(id, name) {id, name},
const uirt::ControlName kMain[] = {OSTREL_MAIN_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kAlvo[] = {OSTREL_ALVO_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kBemo[] = {OSTREL_BEMO_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kCirra[] = {OSTREL_CIRRA_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kRate16[] = {OSTREL_RATE16_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kEsko[] = {OSTREL_ESKO_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kScope[] = {OSTREL_SCOPE_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kValues[] = {OSTREL_VALUES_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kFft[] = {OSTREL_FFT_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kOutput[] = {OSTREL_OUTPUT_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kIlva[] = {OSTREL_ILVA_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kJorne[] = {OSTREL_JORNE_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kBalance[] = {OSTREL_BALANCE_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kReview[] = {OSTREL_REVIEW_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kTrigger[] = {OSTREL_TRIGGER_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kLimits[] = {OSTREL_LIMITS_PANEL_CONTROLS(OSTREL_UI_NAME)};
const uirt::ControlName kBroker[] = {OSTREL_BROKER_PANEL_CONTROLS(OSTREL_UI_NAME)};
#undef OSTREL_UI_NAME

struct PanelEntry {
    int resource_id;
    const char* name;
    // A view only; the arrays above have static storage, so it stays valid for the whole run.
    std::span<const uirt::ControlName> controls;
};

const PanelEntry kPanels[] = {
    {MAIN_PANEL, "main_panel", kMain},
    {ALVO_PANEL, "alvo_panel", kAlvo},
    {BEMO_PANEL, "bemo_panel", kBemo},
    {CIRRA_PANEL, "cirra_panel", kCirra},
    {RATE16_PANEL, "rate16_panel", kRate16},
    {ESKO_PANEL, "esko_panel", kEsko},
    {SCOPE_PANEL, "scope_panel", kScope},
    {VALUES_PANEL, "values_panel", kValues},
    {FFT_PANEL, "fft_panel", kFft},
    {OUTPUT_PANEL, "output_panel", kOutput},
    {ILVA_PANEL, "ilva_panel", kIlva},
    {JORNE_PANEL, "jorne_panel", kJorne},
    {BALANCE_PANEL, "balance_panel", kBalance},
    {REVIEW_PANEL, "review_panel", kReview},
    {TRIGGER_PANEL, "trigger_panel", kTrigger},
    {LIMITS_PANEL, "limits_panel", kLimits},
    {BROKER_PANEL, "broker_panel", kBroker},
};
// Stops the build when a panel is counted but has no row, or the reverse. Row order is free, since
// lookup compares ids.
static_assert(sizeof(kPanels) / sizeof(kPanels[0]) == kPanelCount);

const PanelEntry* Entry(int resource_id) {
    for (const PanelEntry& e : kPanels) {
        if (e.resource_id == resource_id) return &e;
    }
    return nullptr;
}

// Built on first use, so a registration made during static initialisation still finds a
// constructed table.
uirt::CallbackTable& Table() {
    static uirt::CallbackTable table;
    return table;
}

}  // namespace

std::string_view PanelName(int resource_id) {
    const PanelEntry* e = Entry(resource_id);
    return e ? e->name : std::string_view();
}

bool RegisterCallback(std::string name, uirt::CtrlCallback callback) {
    return Table().Add(std::move(name), callback);
}

bool RegisterCallback(std::string name, uirt::PanelCallback callback) {
    return Table().Add(std::move(name), callback);
}

const uirt::CallbackTable& Callbacks() {
    return Table();
}

void ClearCallbacks() {
    // Empties the table in place, so references obtained from Callbacks() stay valid.
    Table().Clear();
}

int LoadPanel(std::string_view resource_file, int resource_id) {
    const PanelEntry* e = Entry(resource_id);
    // An unknown id ends here, before uirt is asked to load anything.
    if (e == nullptr) return static_cast<int>(uirt::Status::kLoadFailed);
    return uirt::LoadPanel(resource_file, e->name, e->controls, Table());
}

void PlaceAtScreenBottom(int panel, int main_panel) {
    const uirt::Rect area = uirt::ScreenArea(main_panel);
    const uirt::Rect main = uirt::PanelFrameGeometry(main_panel);
    const uirt::Rect client = uirt::PanelGeometry(panel);
    // The frame the window will have (as the shown windows have it).
    const uirt::Rect frame = uirt::PanelFrameGeometry(panel);
    // MovePanel takes the client origin, so the border width is added to align the outer frames.
    // With main.left 100, client.left 58 and frame.left 50, left is 108 and the frame starts at
    // 100.
    const int left = main.left + (client.left - frame.left);
    // Likewise for the title bar: area 0 to 1080, frame height 630 and a 30 offset give 480, so
    // the frame spans 450 to 1080.
    const int top = area.top + area.height - frame.height + (client.top - frame.top);
    uirt::MovePanel(panel, {left, top});
}

void PlaceOverControl(int panel, int main_panel, int control) {
    // Client geometry, not the frame, because the control's position is added to it as an offset:
    // client left 200 plus control left 20 gives 220.
    const uirt::Rect main = uirt::PanelGeometry(main_panel);
    const uirt::Rect c = uirt::CtrlGeometry(main_panel, control);
    uirt::MovePanel(panel, {main.left + c.left, main.top + c.top});
}

}  // namespace ostrel::ui
