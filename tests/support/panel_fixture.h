// The application's panels for panel tests: the run time on the offscreen
// platform (once per test program), every callback name registered, and the
// panels a test asks for loaded from Ostrel.uir beside the test program.
// Derive a test fixture from PanelTest, call LoadPanels at the start of
// SetUp (then return when HasFatalFailure()), and call PanelTest::TearDown
// at the end of TearDown. Link ostrel_app.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "app/shell.h"
#include "platform/os/os.h"
#include "platform/uirt/uirt.h"
#include "tests/support/offscreen.h"
#include "ui/panels.h"

namespace ostrel::test_support {

class PanelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitOffscreenRunTime(); }

    // Discards every panel and callback, registers all callbacks by name and
    // loads the panels `ids` (every panel, in load order, when empty). A
    // panel that does not load fails the test.
    void LoadPanels(std::initializer_list<int> ids = {}) {
        uirt::Reset();
        ui::ClearCallbacks();
        RegisterAllCallbacks();
        if (ids.size() == 0) {
            for (int id = 1; id <= ui::kPanelCount; ++id) Load(id);
        } else {
            for (int id : ids) Load(id);
        }
    }
    // The handle of a loaded panel (0 when not loaded).
    int Panel(int id) const { return handle_[id]; }

    void TearDown() override {
        uirt::Reset();
        ui::ClearCallbacks();
    }

    static std::string UirPath() { return os::ExecutableDir() + "/" + ui::kResourceFileName; }

    int handle_[ui::kPanelCount + 1] = {};

  private:
    void Load(int id) {
        handle_[id] = ui::LoadPanel(UirPath(), id);
        ASSERT_GT(handle_[id], 0) << ui::PanelName(id) << ": " << uirt::LastError();
    }
};

}  // namespace ostrel::test_support
