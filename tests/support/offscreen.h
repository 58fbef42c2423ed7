// Starts the panel run time once per test program on the offscreen platform,
// so panel tests need no display.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/uirt/uirt.h"

namespace ostrel::test_support {

inline void InitOffscreenRunTime() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "ostrel_test";
    static char* argv[] = {arg0, nullptr};
    ASSERT_EQ(uirt::Init(argc, argv), uirt::Status::kOk);
}

}  // namespace ostrel::test_support
