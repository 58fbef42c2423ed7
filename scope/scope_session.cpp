/*
 * Points the four bound globals at one part's members, or clears them all on null; they own
 * nothing, so unbind before the part is destroyed.
 */
#include "scope/scope_session.h"

namespace ostrel {

namespace bound {
ScopeState* scope = nullptr;
SingleShotState* single_shot = nullptr;
SpectrumState* spectrum = nullptr;
ScopeSession* scope_part = nullptr;
}  // namespace bound

void BindScopeSession(ScopeSession* part) {
    bound::scope = part ? &part->scope : nullptr;
    bound::single_shot = part ? &part->single_shot : nullptr;
    bound::spectrum = part ? &part->spectrum : nullptr;
    bound::scope_part = part;
}

}  // namespace ostrel
