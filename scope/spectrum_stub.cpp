// Stand-in for the spectrum view until it exists: the oscilloscope's calls
// into it do nothing, and g_scope.fft_running stays 0. Replaced as a whole
// by the spectrum view's own source.
#include "scope/spectrum.h"

namespace ostrel {

void osc_fft_setup(int, double) {}
void osc_draw_fft() {}
void osc_fft_put_sample(int, int) {}
void osc_stop_fft(int) {}

}  // namespace ostrel
