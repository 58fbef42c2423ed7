#include "config/scope_port.h"

namespace ostrel {

namespace {
InertScopePort g_inert_port;
ScopePort* g_installed_port = &g_inert_port;
}  // namespace

void InstallScopePort(ScopePort* port) {
    g_installed_port = port ? port : &g_inert_port;
}

ScopePort& Scope() {
    return *g_installed_port;
}

}  // namespace ostrel
