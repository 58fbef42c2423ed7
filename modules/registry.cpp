// The registry of module kinds: one line per kind. A new kind is one file
// in this folder defining its KindOps, and one line here.
#include <iterator>

#include "modules/kinds.h"

namespace ostrel {

namespace {

const KindOps* const kRegistry[] = {
    &kAlvoKind,  &kBemoKind,  &kCirraKind, &kDunelKind, &kEskoKind,  &kFoltKind,
    &kGarroKind, &kHentoKind, &kIlvaKind,  &kJorneKind, &kLumboKind,
};

}  // namespace

void InstallModuleKinds() {
    InstallKinds(kRegistry, std::size(kRegistry));
}

}  // namespace ostrel
