/*
 * Points the layer's three globals at one session's parts together; they start null, and binding
 * null clears all three.
 */
#include "config/config_session.h"

namespace ostrel {

namespace bound {
ConfigState* config = nullptr;
ProgrammingState* programming = nullptr;
ConfigSession* config_part = nullptr;
}  // namespace bound

void BindConfigSession(ConfigSession* part) {
    bound::config = part ? &part->config : nullptr;
    bound::programming = part ? &part->programming : nullptr;
    bound::config_part = part;
}

}  // namespace ostrel
