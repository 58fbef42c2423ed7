/*
 * Points the output layer's global at the bound session's state, or at null.
 */
#include "output/output_session.h"

namespace ostrel {

namespace bound {
OutputState* output = nullptr;
}  // namespace bound

void BindOutputSession(OutputSession* part) {
    bound::output = part ? &part->output : nullptr;
}

}  // namespace ostrel
