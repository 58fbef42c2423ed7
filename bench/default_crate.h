// The simulated crate as the benchmarks program it: a module's table of its
// first n channels at a total rate, and the default crate's usual set-up
// (Alvo 16 x 20 kHz, Cirra 4 x 35156.25 Hz in two words each, Dunel 16 x
// 12.5 kHz in 18-bit pairs, Ilva 16 x 10 kHz, Jorne 2 x 3 MHz, Lumbo 13 x
// 250 Hz).
#pragma once

#include <cstdint>

#include "platform/ferrun_ds/crate.h"
#include "platform/tvk/protocol.h"

namespace ostrel::bench {

inline void ProgramChannels(ferrun::Crate& c, int kind, int slot, int n, double rate) {
    std::uint16_t items[32];
    for (int k = 0; k < n; ++k) items[k] = ostrel::tvk::MakeItem(k, 0, 0);
    c.SetActive(slot, 1);
    c.SetTable(kind, slot, items, n, 0);
    double achieved;
    c.SetRate(kind, slot, rate, &achieved, 0);
}

inline void ProgramDefaultCrate(ferrun::Crate& c) {
    ProgramChannels(c, TVK_KIND_ALVO, 0, 16, 16 * 20000.0);
    c.SetActive(1, 1);
    c.SetActive(2, 1);
    c.DunelSetTable(2, 0xFFFF, 0, false, 0);
    double achieved;
    c.SetRate(TVK_KIND_DUNEL, 2, 16 * 12500.0 * 2, &achieved, 0);
    std::uint16_t ilva[16];
    TVK_CalRecord recs[16];
    for (int k = 0; k < 16; ++k) ilva[k] = static_cast<std::uint16_t>(k);
    c.SetActive(5, 1);
    c.IlvaSetTable(5, ilva, 16, recs, 0);
    c.SetRate(TVK_KIND_ILVA, 5, 16 * 10000.0, &achieved, 0);
    c.SetActive(6, 1);
    c.SetActive(7, 1);
}

}  // namespace ostrel::bench
