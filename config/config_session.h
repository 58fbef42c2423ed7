// The configuration layer's part of an acquisition session: the channel
// table, the modules' programming state and the installed scope port. The
// session (app/session.h) owns one and binds it.
#pragma once

#include "config/channel_table.h"
#include "config/module_programming.h"
#include "config/scope_port.h"

namespace ostrel {

struct ConfigSession {
    ConfigState config{};
    ProgrammingState programming;
    ScopePort* scope_port = nullptr;  // null: the inert port
};

namespace bound {
extern ConfigSession* config_part;
}

// Binds `part` (null: none).
void BindConfigSession(ConfigSession* part);

}  // namespace ostrel
