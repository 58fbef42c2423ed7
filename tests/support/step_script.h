// The step script of the tools (tools/step_script.h) for the tests, under
// their test_support names. TestSteps makes a failed step a test failure,
// and a step that ends in a fatal failure (a failed ASSERT in it) takes the
// script to its final step, so that the application is still closed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/step_script.h"

namespace ostrel::test_support {
using namespace ostrel::steps;

class TestSteps : public StepScript {
  public:
    TestSteps() {
        OnFailure([](const std::string& what) { ADD_FAILURE() << what; });
        const bool before = ::testing::Test::HasFatalFailure();
        EndEarlyWhen([before] { return !before && ::testing::Test::HasFatalFailure(); });
    }
};

}  // namespace ostrel::test_support
