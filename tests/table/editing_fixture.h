// Set-up of the channel editing tests: the table fixture plus an in-memory
// editing view and an idle run.
#pragma once

#include <vector>

#include "acq/run_control.h"
#include "table/grid_editing_view.h"
#include "table/table_interaction.h"
#include "tests/table/table_fixture.h"

namespace ostrel {

class EditingFixture : public TableFixture {
  public:
    void SetUp() override {
        TableFixture::SetUp();
        ResetEditingState();
        TheEditing().view = &ed;
        TheRun().run_state = kRunIdle;
    }
    void TearDown() override {
        TheRun().run_state = kRunIdle;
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
};

}  // namespace ostrel
