// Shared set-up of the table view tests: a fresh channel table, the driver
// stand-in, a crate configuration the test fills, an in-memory view, and a
// scope port that notes attachments and stops.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "config/channel_table.h"
#include "config/module_programming.h"
#include "modules/kinds.h"
#include "driver/driver_state.h"
#include "table/grid_table_view.h"
#include "table/table_state.h"
#include "tests/support/tvk_standin.h"
#include "tests/support/fake_scope.h"

namespace ostrel {

class TableFixture : public ::testing::Test {
  public:
    void SetUp() override {
        FerrunClear();
        ResetProgrammingState();
        ResetTableState();
        tvk_standin::Reset();
        std::memset(&crate, 0, sizeof crate);
        TheDriver().driver_handle = 7;
        TheTable().configuration = &crate;
        view = GridTableView{};
        InstallTableView(&view);
        InstallScopePort(&scope);
    }
    void TearDown() override {
        InstallScopePort(nullptr);
        ResetTableState();
        ResetProgrammingState();
    }

    // Slot kinds: {slot, TVK_KIND_*}.
    void Crate(std::initializer_list<std::pair<int, int>> slots) {
        for (auto [slot, kind] : slots) crate.module_kind[slot] = static_cast<std::uint16_t>(kind);
    }

    TVK_Configuration crate{};
    GridTableView view;
    test_support::FakeScope scope;
};

}  // namespace ostrel
