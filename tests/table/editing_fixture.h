// Set-up of the channel editing tests: the table fixture plus an in-memory
// editing view, an idle run, and a recorder for scope attachments.
#pragma once

#include <vector>

#include "acq/run_control.h"
#include "table/grid_editing_view.h"
#include "table/table_interaction.h"
#include "tests/table/table_fixture.h"

namespace ostrel {

struct ScopeCall {
    int slot, enable, module, channel;
};

class EditingFixture : public TableFixture {
  public:
    void SetUp() override {
        TableFixture::SetUp();
        ResetEditingState();
        g_editing.view = &ed;
        g_run.run_state = kRunIdle;
        g_programming.hooks.osc_init_chan = [this](int slot, int enable, int m, int c, int, double,
                                                   double, double, double, double) {
            scope_calls.push_back({slot, enable, m, c});
        };
    }
    void TearDown() override {
        g_run.run_state = kRunIdle;
        ResetEditingState();
        TableFixture::TearDown();
    }

    // Channels 0..n-1 of the slot on at `rate`.
    void On(int m, int n, double rate = 1000) {
        for (int c = 0; c < n; ++c) {
            Channel(m, c).flags |= kFlagOn;
            Channel(m, c).rate = rate;
        }
    }
    // A left click on the cell of (m, c) at panel pixel (x, y).
    void Click(int m, int c, int x = 400, int y = 100) {
        TableClick({ChannelColumn(c), ModuleRow(m)}, x, y);
    }

    GridEditingView ed;
    std::vector<ScopeCall> scope_calls;
};

}  // namespace ostrel
