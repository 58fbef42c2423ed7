/*
 * Finds free oscilloscope slots by scanning the whole channel table, and holds the port that
 * Scope() hands out, the inert one until another is installed.
 */
#include "config/scope_port.h"

#include "config/channel_table.h"

namespace ostrel {

namespace {
InertScopePort g_inert_scope;
ScopePort* g_scope = &g_inert_scope;
}  // namespace

int LowestFreeScopeSlot() {
    bool held[kScopeSlots + 1] = {};
    for (int m = 0; m < kModules; ++m)
        for (int c = 0; c < kChannels; ++c) {
            const int s = g_config.table[m][c].scope_slot;
            if (s >= 1 && s <= kScopeSlots) held[s] = true;
        }
    for (int s = 1; s <= kScopeSlots; ++s)
        if (!held[s]) return s;
    return 0;
}

int InertScopePort::AllocateSlot() { return LowestFreeScopeSlot(); }

// The port is not owned, so it must outlive its use here.
void InstallScopePort(ScopePort* port) { g_scope = port ? port : &g_inert_scope; }

ScopePort& Scope() { return *g_scope; }

}  // namespace ostrel
