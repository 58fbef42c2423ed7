// panel_shots DIR: loads every panel from Ostrel.uir (beside this program),
// fills it with sample content so that its look can be judged, and writes
// DIR/<panel>.png, plus one picture of the main panel per settings tree.
// Renders offscreen; needs no display.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/shell.h"
#include "config/cell_format.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "ui/panels.h"

using namespace ostrel::ui;

namespace {

// Indexed by panel id, which starts at 1, so slot 0 stays unused. main fills it before the Fill
// functions and Save read from it.
int handles[kPanelCount + 1];

// Ends the whole program with status 1 at the first picture that cannot be written, so callers
// need no check of their own. Each path written goes to standard output.
void Save(int panel, const std::filesystem::path& file) {
    if (uirt::SavePanelPng(panel, file.string()) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
    std::printf("%s\n", file.c_str());
}

// Fills the channel table, the log, the run controls and the strip chart in turn. The module
// number picks both the table row and the entry in kinds, so the two must keep the same order.
void FillMain(int p) {
    const char* kinds[8] = {"alvo", "bemo", "dunel", "lumbo", "cirra", "folt", "garro", "jorne"};
    for (int m = 0; m < 8; ++m) {
        for (int c = 0; c < 16; ++c) {
            // A cell is column first, then row. Channels run right from column 2 and modules run
            // upward from row 9: module 0 channel 3 is {5, 9}, module 7 channel 0 is {2, 2}.
            const uirt::Cell cell{c + 2, 9 - m};
            std::string text;
            // Kinds with fewer than 16 channels leave the rest of their row blank: eight are
            // filled for folt and garro, four for cirra, two for jorne.
            if (std::string(kinds[m]) == "folt")
                text = c < 8 ? "DAC" : "";
            else if (std::string(kinds[m]) == "garro")
                text = c < 8 ? "DO: Off" : "";
            else if (std::string(kinds[m]) == "cirra")
                text = c < 4 ? "  2.50 V" : "";
            else if (std::string(kinds[m]) == "jorne")
                text = c < 2 ? "  1500 Hz" : "";
            else if (std::string(kinds[m]) == "lumbo")
                text = "  75.00 °C";
            else
                text = c % 5 == 3 ? " 156.2 mV" : "  10.00 V";
            uirt::SetCellText(p, MAIN_TABLE, cell, text);
            // Channel 2 stands for an output that is on, the other seven for outputs that are off.
            // Its text replaces the "DO: Off" set just above, so this step has to come after it.
            if (std::string(kinds[m]) == "garro" && c < 8) {
                uirt::SetCellBackground(p, MAIN_TABLE, cell, c == 2 ? uirt::kRed : uirt::kBlue);
                uirt::SetCellTextColor(p, MAIN_TABLE, cell, c == 2 ? uirt::kBlack : uirt::kWhite);
                if (c == 2) uirt::SetCellText(p, MAIN_TABLE, cell, "DO: On");
            }
        }
    }
    // Module 0 channel 3, one of the cells that read 156.2 mV.
    uirt::SetCellBackground(p, MAIN_TABLE, {5, 9}, uirt::kRed);
    uirt::SetCellTextColor(p, MAIN_TABLE, {5, 9}, uirt::kWhite);
    uirt::SetCellBackground(p, MAIN_TABLE, {3, 9}, 0x00C0FF);
    // The text takes the complement of the background, here 0xFF3F00. The mask drops the top byte,
    // which ~ fills with ones.
    uirt::SetCellTextColor(p, MAIN_TABLE, {3, 9}, ~0x00C0FF & 0xFFFFFF);
    uirt::SetCellBold(p, MAIN_TABLE, {3, 9}, true);

    std::string header;
    char buf[64];
    for (int j = 0; j < 16; ++j) {
        // Each heading is six characters wide, as is each value in the rows below. The row's
        // leading module digit shifts the values by one, which puts the heading's last digit above
        // the decimal point.
        std::snprintf(buf, sizeof buf, "%5d ", j);
        header += buf;
    }
    uirt::SetValue(p, MAIN_LOG, header);
    // Counts down so that module 7 comes first, in the same order as the table's rows.
    for (int m = 7; m >= 0; --m) {
        std::snprintf(buf, sizeof buf, "%d", m);
        std::string line = buf;
        for (int j = 0; j < 16; ++j) {
            // Module 5 is the folt row, and module 4 is cirra, whose table cells stop at channel
            // 3. The placeholders are six characters long to keep the columns aligned.
            if (m == 5 || (m == 4 && j >= 4))
                line += " _____";
            else if (m == 3 && j == 7)
                line += " xxxx-";
            else {
                // The sine stays within ±9.87, so even "-9.87" fits the five-character field.
                std::snprintf(buf, sizeof buf, " %5.2f", 9.87 * std::sin(0.3 * j + m));
                line += buf;
            }
        }
        uirt::AppendLine(p, MAIN_LOG, line);
    }
    uirt::SetValue(p, MAIN_GO, 0);
    uirt::SetDimmed(p, MAIN_GO, false);
    uirt::SetDimmed(p, MAIN_UPPER_LIMIT, false);
    uirt::SetDimmed(p, MAIN_LOWER_LIMIT, false);
    uirt::SetDimmed(p, MAIN_SCOPE, false);
    uirt::SetDimmed(p, MAIN_FFT, false);
    uirt::SetLabel(p, MAIN_GO, "Stop");
    uirt::SetValue(p, MAIN_ELAPSED, "Time: 127");
    uirt::SetVisible(p, MAIN_DUNEL_16BIT, true);
    uirt::SetValue(p, MAIN_STRIP_COUNT, "4");
    uirt::SetValue(p, MAIN_SCOPE_COUNT, "2");

    // Trace 4 is a channel nobody gave a colour (white, charted in black);
    // trace 3 a pale colour the chart shades to stand out.
    uirt::SetTraceCount(p, MAIN_STRIP, 4);
    uirt::SetTraceColor(p, MAIN_STRIP, 1, 0x00C0FF);
    uirt::SetTraceColor(p, MAIN_STRIP, 2, 0xFF4040);
    uirt::SetTraceColor(p, MAIN_STRIP, 3, 0xFFFF80);
    uirt::SetTraceColor(p, MAIN_STRIP, 4, ostrel::StripTraceColour(0xFFFFFF));
    for (int i = 0; i < 130; ++i) {
        // One value per trace, in trace order; the array length must match the trace count set
        // above. The curves stay between -60 and 65.
        const double v[4] = {60 * std::sin(i * 0.08), 25 * std::cos(i * 0.05) - 30, 0.4 * i - 20,
                             45 + 20 * std::sin(i * 0.15)};
        uirt::PlotStripChart(p, MAIN_STRIP, v);
    }
}

void FillScope(int p) {
    std::vector<double> x(500), y1(500), y2(500);
    for (int i = 0; i < 500; ++i) {
        // Dividing by 499 rather than 500 puts the last of the 500 points exactly at 10.
        x[i] = -10 + 20.0 * i / 499;
        y1[i] = 3 * std::sin(x[i] * 1.2);
        // A square wave of period 5 that switches between 0.5 and -2.5. Adding 10 keeps the
        // argument of fmod from going negative, since fmod keeps the sign of its first argument.
        y2[i] = (std::fmod(x[i] + 10, 5) < 2.5 ? 1.5 : -1.5) - 1;
    }
    uirt::PlotXY(p, SCOPE_GRAPH, x, y1, 0x00C000);
    uirt::PlotXY(p, SCOPE_GRAPH, x, y2, 0x00C0C0);
    uirt::SetCursorColor(p, SCOPE_GRAPH, 1, 0x006000);
    uirt::SetCursorPosition(p, SCOPE_GRAPH, 1, {10, 0.5});
    uirt::SetValue(p, SCOPE_LABEL_0, "mod 0 ch 0:  1.0 V");
    uirt::SetValue(p, SCOPE_LABEL_1, "mod 0 ch 3: 50.0 mV");
    // As the scope shows slots in use: the slot colour on the graph's ground.
    uirt::SetTextColor(p, SCOPE_LABEL_0, 0x00C000);
    uirt::SetTextColor(p, SCOPE_LABEL_1, 0x00C0C0);
    uirt::SetTextBackground(p, SCOPE_LABEL_0, 0x101418);
    uirt::SetTextBackground(p, SCOPE_LABEL_1, 0x101418);
    uirt::SetValue(p, SCOPE_TRIGGERED, 1);
    uirt::SetValue(p, SCOPE_TRIG_CHAN, 0);
}

void FillFft(int p) {
    std::vector<double> f(512), a(512), b(512);
    for (int k = 0; k < 512; ++k) {
        f[k] = k * 9.765625;
        // A peak of height 1 at bin 102, down to one half 1.5 bins to either side.
        const double peak = 1.0 / (1.0 + std::pow((k - 102) / 1.5, 2));
        // The small term bounds the level from below, so the skirts flatten out instead of falling
        // on. Here it also ripples by half its size; the second trace has the same peak without
        // the ripple.
        a[k] = 20 * std::log10(peak + 1e-5 * (1 + 0.5 * std::sin(k * 7.1)));
        b[k] = 20 * std::log10(peak + 1e-5);
    }
    uirt::PlotXY(p, FFT_GRAPH, f, a, 0x006000);
    uirt::PlotXY(p, FFT_GRAPH, f, b, 0x00C000);
    // The cursor sits on the peak: bin 102 is 102 * 9.765625 = 996.09 Hz. The readout text below
    // is typed in, so it has to be changed along with the bin.
    uirt::SetCursorPosition(p, FFT_GRAPH, 1, {f[102], b[102]});
    uirt::SetValue(p, FFT_LABEL_0, "mod 0 ch 0; 1K pts");
    uirt::SetDimmed(p, FFT_HIDE_0, false);
    uirt::SetValue(p, FFT_RMS_0, "0.707107");
    uirt::SetValue(p, FFT_READOUT, "X =    996.1 Hz         Y =   -0.0 dB");
}

void FillValues(int p) {
    // The grid that start-up builds from the prototype label.
    uirt::ResizeCtrl(p, VALUES_PROTO, 96, 17);
    // After the loop this holds the last module heading, from which the value cells are copied.
    int last = VALUES_PROTO;
    char buf[32];
    for (int m = 0; m < 8; ++m) {
        std::snprintf(buf, sizeof buf, "Module %d", m);
        // Columns are 97 apart for labels 96 wide, and rows 18 apart for labels 17 high, which
        // leaves a gap of one. The first column starts at 24, just past the channel numbers, which
        // are 22 wide from 1.
        last = uirt::DuplicateCtrl(p, VALUES_PROTO, p, buf, {24 + 97 * m, 1});
    }
    for (int m = 0; m < 8; ++m) {
        for (int c = 0; c < 32; ++c) {
            int id = uirt::DuplicateCtrl(p, last, p, std::nullopt, {24 + 97 * m, 19 + 18 * c});
            // Modules 0 to 2 get values and the others stay blank. Module 2 channel 31 shows
            // 1.234567 * 32 * 3 = 118.518432.
            std::snprintf(buf, sizeof buf, "%13.6f", m < 3 ? 1.234567 * (c + 1) * (m + 1) : 0.0);
            uirt::SetValue(p, id, m < 3 ? buf : "");
        }
    }
    // The prototype is narrowed after the wide copies are made, so that the channel numbers copied
    // from it next come out narrow. It then becomes the "Ch." heading itself.
    uirt::ResizeCtrl(p, VALUES_PROTO, 22, 17);
    for (int c = 0; c < 32; ++c) {
        std::snprintf(buf, sizeof buf, "%d", c);
        uirt::DuplicateCtrl(p, VALUES_PROTO, p, buf, {1, 19 + 18 * c});
    }
    uirt::SetValue(p, VALUES_PROTO, "Ch.");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel_shots DIR\n");
        return 2;
    }
    // Qt reads this when the application object is created, so it must be set before Init. The 1
    // overrides a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ostrel::ScopedSession session;  // what the panels' callbacks reach
    if (uirt::Init(argc, argv) != uirt::Status::kOk) {
        std::fprintf(stderr, "cannot start the run time: %s\n", uirt::LastError().c_str());
        return 1;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    ostrel::RegisterAllCallbacks();  // the names the panels carry
    const std::string uir = ostrel::os::ExecutableDir() + "/" + kResourceFileName;
    // The same id selects the panel to load and its slot in handles. A handle of zero or less
    // means that the load failed.
    for (int id = 1; id <= kPanelCount; ++id) {
        handles[id] = LoadPanel(uir, id);
        if (handles[id] <= 0) {
            std::fprintf(stderr, "%s\n", uirt::LastError().c_str());
            return 1;
        }
    }
    FillMain(handles[MAIN_PANEL]);
    FillScope(handles[SCOPE_PANEL]);
    FillFft(handles[FFT_PANEL]);
    FillValues(handles[VALUES_PANEL]);
    uirt::SetVisible(handles[OUTPUT_PANEL], OUTPUT_EXT_START, true);
    uirt::SetValue(handles[OUTPUT_PANEL], OUTPUT_SAMPLE_RATE, "Sample rate  12500.00 Hz");
    uirt::ProcessEvents();

    // The plain pictures come first, before the loop below moves the trees and shows them on the
    // main panel.
    for (int id = 1; id <= kPanelCount; ++id) {
        Save(handles[id], dir / (std::string(PanelName(id)) + ".png"));
    }
    const int main = handles[MAIN_PANEL];
    const int trees[] = {MAIN_TREE_ALVO,  MAIN_TREE_BEMO,    MAIN_TREE_CIRRA, MAIN_TREE_DUNEL,
                         MAIN_TREE_ESKO,  MAIN_TREE_HENTO,   MAIN_TREE_ILVA,  MAIN_TREE_JORNE,
                         MAIN_TREE_LUMBO, MAIN_TREE_LUMBO_TC};
    for (int tree : trees) {
        uirt::MoveCtrl(main, tree, {320, 60});
        uirt::SetMarkType(main, tree, TREE_ITEM_STRIP, uirt::MarkType::kCheckBox);
        uirt::SetMarked(main, tree, TREE_ITEM_STRIP, true);
        uirt::SetMarked(main, tree, TREE_ITEM_CALIBRATED, true);
        uirt::SetTreeItemLabel(main, tree, TREE_ITEM_RATE, "Rate:  20.00 kHz");
        // The index is valid only when the tree has more items than it, so shorter trees skip this
        // tick.
        if (uirt::TreeItemCount(main, tree) > TREE_ITEM_RANGE_FIRST) {
            uirt::SetMarked(main, tree, TREE_ITEM_RANGE_FIRST, true);
        }
        uirt::SetActiveItem(main, tree, TREE_ITEM_FIRST);
        uirt::SetVisible(main, tree, true);
        uirt::ProcessEvents();
        Save(main, dir / ("main_panel_" + uirt::ControlObjectName(main, tree) + ".png"));
        // Hidden again so that the next picture, including the colour picker's at the end, does
        // not show this tree as well.
        uirt::SetVisible(main, tree, false);
    }
    uirt::MoveCtrl(main, MAIN_COLOR, {420, 120});
    uirt::SetVisible(main, MAIN_COLOR, true);
    Save(main, dir / "main_panel_colorPicker.png");
    return 0;
}
