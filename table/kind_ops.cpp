/*
 * Keeps one pointer per module kind code and answers lookups by code, slot, settings tree or rate
 * dialog. InstallKinds fills the array and the other functions only read it, so it must run first;
 * the pointed-to tables are not copied and must outlive their use. Lookups that find nothing
 * return null.
 */
#include "table/kind_ops.h"

#include "table/table_state.h"

namespace ostrel {

namespace {

// Indexed by the kind code; constant-initialised, so a registration made
// before main() is never overwritten.
constinit const KindOps* g_kinds[kKindCodes] = {};

}  // namespace

void InstallKinds(const KindOps* const* kinds, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const KindOps* k = kinds[i];
        if (k != nullptr && k->code >= 0 && k->code < kKindCodes) g_kinds[k->code] = k;
    }
}

const KindOps* FindKind(int code) {
    return code >= 0 && code < kKindCodes ? g_kinds[code] : nullptr;
}

const KindOps* KindOfModule(int module) {
    return FindKind(ModuleKind(module));
}

const KindOps* KindOfTree(SettingsTree tree) {
    // A kind without a thermocouple tree stores kNone there, so without this test kNone would
    // match such a kind.
    if (tree == SettingsTree::kNone) return nullptr;
    for (const KindOps* k : g_kinds)
        if (k != nullptr && (k->tree == tree || k->thermocouple_tree == tree)) return k;
    return nullptr;
}

const KindOps* KindOfDialog(RateDialog dialog, int module) {
    const KindOps* own = KindOfModule(module);
    // Several kinds can share a dialog, so the module's own kind is tried before the scan, which
    // takes the lowest matching code.
    if (own != nullptr && own->has_rate_dialog && own->rate_dialog == dialog) return own;
    for (const KindOps* k : g_kinds)
        if (k != nullptr && k->has_rate_dialog && k->rate_dialog == dialog) return k;
    return nullptr;
}

void PrepareModule(int kind, int slot) {
    const KindOps* k = FindKind(kind);
    if (k != nullptr && k->prepare != nullptr) k->prepare(slot);
}

}  // namespace ostrel
