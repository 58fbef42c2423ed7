// Stand-in for the single-shot capture until it exists: the oscilloscope's
// calls into it do nothing, and the flags of g_scope.ss stay 0. Replaced as
// a whole by the capture's own source.
#include "scope/single_shot.h"

namespace ostrel {

void osc_ss_setup() {}
void osc_ss_start() {}
void osc_ss_draw() {}
void osc_ss_set_scan() {}
void osc_free_ss_buf() {}
void osc_put_ss_sample(std::int32_t, double) {}

}  // namespace ostrel
