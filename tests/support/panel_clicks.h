// The panel clicks of the screenshot tool, for the tests under their
// test_support names.
#pragma once

#include "tools/panel_clicks.h"

namespace ostrel::test_support {
using namespace ostrel::clicks;
}  // namespace ostrel::test_support
