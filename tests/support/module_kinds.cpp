// Registers the module kinds before any test runs, as the application does
// at start-up (InstallModuleKinds in WireTableView): every test program that
// uses the table view gets this file compiled in.
#include "modules/kinds.h"

namespace {

const bool g_kinds_installed = (ostrel::InstallModuleKinds(), true);

}  // namespace
