// Starts the panel run time once per test program on the offscreen platform
// with a 1280 x 800 screen (OSTREL_TEST_QPA), so panel tests need no display.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/uirt/uirt.h"

namespace ostrel::test_support {

inline void InitOffscreenRunTime() {
    setenv("QT_QPA_PLATFORM", OSTREL_TEST_QPA, 1);
    static int argc = 1;
    static char arg0[] = "ostrel_test";
    static char* argv[] = {arg0, nullptr};
    ASSERT_EQ(uirt::Init(argc, argv), uirt::Status::kOk);
}

}  // namespace ostrel::test_support
