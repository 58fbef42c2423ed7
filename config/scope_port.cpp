/*
 * Keeps the port in the bound session, so installing needs one; lookup without a session or port
 * yields the inert one.
 */
#include "config/scope_port.h"

#include "config/config_session.h"

namespace ostrel {

namespace {
InertScopePort g_inert_port;  // holds nothing
}  // namespace

void InstallScopePort(ScopePort* port) {
    bound::config_part->scope_port = port;
}

ScopePort& Scope() {
    ScopePort* port = bound::config_part ? bound::config_part->scope_port : nullptr;
    return port ? *port : g_inert_port;
}

}  // namespace ostrel
