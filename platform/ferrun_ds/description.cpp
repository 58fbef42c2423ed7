/*
 * Turns JSON text into a checked CrateDescription, or into one error text that says where the
 * problem sits. ParseDescription handles the top level and passes each module down through
 * ParseModule, ParseChannel and ParseSource, which fill a local crate in place and throw at the
 * first problem. Links between modules are checked once the whole list is read, since a module may
 * refer to a slot described later. The caller's crate is assigned after everything has passed.
 * CrateForUnit sits on top and chooses between a unit's own file and the built-in text.
 */
#include "platform/ferrun_ds/description.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/ferrun_ds/default_crate.inc"
#include "tvk/tvk.h"

namespace ostrel::ferrun {
namespace {

using nlohmann::json;

// Parsing reports its first problem by throwing this; it never leaves the file.
struct Bad {
    // Place and problem joined by a colon, such as "modules[0].slot: expected an integer".
    // ParseDescription hands it to the caller unchanged.
    std::string text;
};

// The noreturn mark lets callers such as KindFromName end on a failure without a return value.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw Bad{where + ": " + what};
}

struct KindInfo {
    const char* name;
    int channels;
};
// The position in this table is the kind code: KindFromName returns it, and it is then compared
// with the TVK_KIND_ constants. Reordering or inserting a row must therefore keep step with those
// constants.
constexpr KindInfo kKinds[] = {
    {"empty", 0}, {"Alvo", 32}, {"Bemo", 32},  {"Cirra", 4}, {"Dunel", 16}, {"Esko", 8},
    {"Folt", 8},  {"Garro", 8}, {"Hento", 16}, {"Ilva", 16}, {"Jorne", 2},  {"Lumbo", 16},
};

struct SubInfo {
    const char* name;
    std::uint8_t code;
};
constexpr SubInfo kSubmodules[] = {
    {"in_0_20", TVK_LUMBO_IN_0_20},
    {"in_pm20", TVK_LUMBO_IN_PM20},
    {"in_0_20_b", TVK_LUMBO_IN_0_20_B},
    {"in_pm10", TVK_LUMBO_IN_PM10},
    {"in_pm5", TVK_LUMBO_IN_PM5},
    {"thermocouple", TVK_LUMBO_THERMOCOUPLE},
    {"temp_sensor", TVK_LUMBO_TEMP_SENSOR},
    {"counter", TVK_LUMBO_COUNTER},
    {"diff_counter", TVK_LUMBO_DIFF_COUNTER},
};

struct SourceInfo {
    const char* name;
    SourceType type;
    // Decides which entries are accepted, not which are read: ParseSource reads the numeric fields
    // for every source and relies on this list having refused foreign ones.
    std::initializer_list<const char*> keys;  // besides the common ones
};
const SourceInfo kSources[] = {
    {"dc", SourceType::kDc, {"value"}},
    {"sine", SourceType::kSine, {"frequency", "amplitude", "offset", "phase"}},
    {"square", SourceType::kSquare, {"frequency", "amplitude", "offset", "phase"}},
    {"noise", SourceType::kNoise, {"rms", "offset"}},
    {"thermocouple", SourceType::kThermocouple, {"type", "temperature"}},
    {"junction", SourceType::kJunction, {}},
    {"sensor", SourceType::kSensor, {"temperature"}},
    {"bridge", SourceType::kBridge, {"mv_per_v", "excitation", "amplitude", "frequency", "phase"}},
    {"pulse", SourceType::kPulse, {"frequency", "duty", "high", "phase"}},
    {"loopback", SourceType::kLoopback, {"slot", "output"}},
    {"relay", SourceType::kRelay, {"slot", "relay", "high"}},
};

// An absent entry gives the fallback, but a present one of the wrong type, null included, is an
// error and does not fall back. Whole numbers are accepted as well as fractions.
double Number(const json& obj, const char* key, const std::string& where, double fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_number()) Fail(where + "." + key, "expected a number");
    const double v = it->get<double>();
    if (!std::isfinite(v)) Fail(where + "." + key, "expected a finite number");
    return v;
}

// Unlike Number there is no fallback: the entry must exist. Both bounds are inclusive, and a value
// written as 3.0 is refused because JSON parsing stores it as floating point.
int Integer(const json& obj, const char* key, const std::string& where, int lo, int hi) {
    auto it = obj.find(key);
    if (it == obj.end()) Fail(where, std::string("\"") + key + "\" is missing");
    if (!it->is_number_integer()) Fail(where + "." + key, "expected an integer");
    // Read wide so that the range check comes before the narrowing. As a 32-bit int, 4294967296
    // would become 0 and pass as a valid slot.
    const auto v = it->get<long long>();
    if (v < lo || v > hi) {
        Fail(where + "." + key, std::to_string(v) + " is out of range (" + std::to_string(lo) +
                                    ".." + std::to_string(hi) + ")");
    }
    return static_cast<int>(v);
}

// An empty text passes here; a caller that needs content checks for it itself, as the serial check
// does.
std::string Text(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) Fail(where, std::string("\"") + key + "\" is missing");
    if (!it->is_string()) Fail(where + "." + key, "expected a text");
    return it->get<std::string>();
}

// Refuses entries in neither list. Without this a misspelt optional entry, such as "amplitud",
// would silently leave the default in force.
void OnlyKeys(const json& obj, const std::string& where, std::initializer_list<const char*> a,
              std::initializer_list<const char*> b = {}) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool known = false;
        for (const char* k : a) known = known || it.key() == k;
        for (const char* k : b) known = known || it.key() == k;
        if (!known) Fail(where, "unknown entry \"" + it.key() + "\"");
    }
}

int KindFromName(const std::string& name, const std::string& where) {
    // Starts at 1, so "empty" cannot be asked for by name; a slot is left empty by not listing it.
    for (int k = 1; k < static_cast<int>(std::size(kKinds)); ++k) {
        std::string lower = kKinds[k].name;
        // The cast to unsigned char matters because tolower is undefined for negative values,
        // which non-ASCII bytes become where char is signed. Lowering both sides makes "alvo" and
        // "ALVO" match, whereas source and sub-module names must match exactly.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string given = name;
        for (char& ch : given) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == given) return k;
    }
    Fail(where + ".kind", "unknown module kind \"" + name + "\"");
}

bool IsCounter(std::uint8_t sub) {
    return sub == TVK_LUMBO_COUNTER || sub == TVK_LUMBO_DIFF_COUNTER;
}

// Looks up the source first, because the accepted entries depend on it, then reads the fields and
// last checks that this input can take this source. `sub` counts only when the kind is Lumbo.
void ParseSource(const json& ch, const std::string& where, int kind, std::uint8_t sub,
                 SourceDesc* s) {
    // A channel without a source becomes "dc", and with no value given that is a constant 0.
    const std::string name = ch.contains("source") ? Text(ch, "source", where) : "dc";
    const SourceInfo* info = nullptr;
    for (const SourceInfo& si : kSources) {
        if (name == si.name) info = &si;
    }
    if (info == nullptr) Fail(where + ".source", "unknown source \"" + name + "\"");
    // The entries "channel" and "submodule" were already used by ParseChannel; they are listed so
    // that this check, the only one on a channel's keys, does not refuse them.
    OnlyKeys(ch, where, {"channel", "submodule", "source", "noise", "sensor"}, info->keys);
    s->type = info->type;
    s->noise = Number(ch, "noise", where, 0.0);
    if (s->noise < 0.0) Fail(where + ".noise", "must not be negative");
    if (auto it = ch.find("sensor"); it != ch.end()) {
        if (!it->is_boolean()) Fail(where + ".sensor", "expected true or false");
        s->sensor = it->get<bool>();
        if (s->sensor && kind != TVK_KIND_CIRRA) {
            Fail(where + ".sensor", "only Cirra inputs power sensors");
        }
    }
    // From here every numeric field is read whatever the source. Entries that do not belong to it
    // were refused above, so those fields just take their defaults, and the range checks below can
    // fail only for sources that accept the entry.
    s->value = Number(ch, "value", where, 0.0);
    s->frequency = Number(ch, "frequency", where, 0.0);
    s->amplitude = Number(ch, "amplitude", where, 0.0);
    s->offset = Number(ch, "offset", where, 0.0);
    s->phase = Number(ch, "phase", where, 0.0);
    s->rms = Number(ch, "rms", where, 0.0);
    s->duty = Number(ch, "duty", where, 0.5);
    s->high = Number(ch, "high", where, 5.0);
    s->temperature = Number(ch, "temperature", where, 25.0);
    s->mv_per_v = Number(ch, "mv_per_v", where, 0.0);
    s->excitation = Number(ch, "excitation", where, 5.0);
    if (s->rms < 0.0) Fail(where + ".rms", "must not be negative");
    // Both ends are excluded: 0 and 1 are refused, while the default of 0.5 passes.
    if (s->duty <= 0.0 || s->duty >= 1.0) Fail(where + ".duty", "must lie between 0 and 1");
    if (s->frequency < 0.0) {
        Fail(where + ".frequency", "must not be negative");
    }
    if (s->type == SourceType::kThermocouple) {
        const std::string t = ch.contains("type") ? Text(ch, "type", where) : "K";
        if (t == "K") {
            s->tc = TcType::kK;
        } else if (t == "J") {
            s->tc = TcType::kJ;
        } else if (t == "T") {
            s->tc = TcType::kT;
        } else {
            Fail(where + ".type", "thermocouple type must be K, J or T");
        }
    }
    if (s->type == SourceType::kLoopback) {
        // Only the range is checked here, which makes the slot safe as an index later. Whether
        // that slot holds the right module is left to CheckReferences, as it may not have been
        // parsed yet.
        s->slot = Integer(ch, "slot", where, 0, 7);
        s->index = Integer(ch, "output", where, 0, 7);
    }
    if (s->type == SourceType::kRelay) {
        s->slot = Integer(ch, "slot", where, 0, 7);
        s->index = Integer(ch, "relay", where, 0, 7);
    }

    // Which sources an input can take.
    const bool temp_input = kind == TVK_KIND_LUMBO && sub == TVK_LUMBO_TEMP_SENSOR;
    const bool temp_source = s->type == SourceType::kJunction || s->type == SourceType::kSensor;
    // The two flags must agree, so the rule works both ways: a temperature-sensor input refuses
    // other sources, and other inputs refuse these two. Since a missing source means "dc", such an
    // input must name its source.
    if (temp_input != temp_source) {
        Fail(where + ".source", temp_input ? "a temperature-sensor input takes \"junction\" or "
                                             "\"sensor\""
                                           : "\"" + name +
                                                 "\" needs a Lumbo temperature-sensor "
                                                 "input");
    }
    // One-way rule: a counter needs a pulse, so its source must be written out, but a pulse may
    // also feed inputs that are not counters.
    if (kind == TVK_KIND_LUMBO && IsCounter(sub) && s->type != SourceType::kPulse) {
        Fail(where + ".source", "a counter input takes a \"pulse\" source");
    }
}

// Fills the channel in place inside the module. A failure halfway leaves it partly filled, which
// does no harm because ParseDescription then drops the whole crate.
void ParseChannel(const json& ch, const std::string& where, int kind, ModuleDesc* m) {
    if (!ch.is_object()) Fail(where, "expected an object");
    const int n = KindChannels(kind);
    // The limit follows the module kind, so the kind must be known before its channels are parsed:
    // a Cirra module takes 0 to 3, an Alvo module 0 to 31.
    const int c = Integer(ch, "channel", where, 0, n - 1);
    ChannelDesc& cd = m->channels[c];
    if (cd.present) Fail(where, "channel " + std::to_string(c) + " is described twice");
    cd.present = true;
    if (kind == TVK_KIND_LUMBO) {
        const std::string sub = Text(ch, "submodule", where);
        bool found = false;
        for (const SubInfo& si : kSubmodules) {
            if (sub == si.name) {
                cd.submodule = si.code;
                found = true;
            }
        }
        if (!found) Fail(where + ".submodule", "unknown sub-module \"" + sub + "\"");
    } else if (ch.contains("submodule")) {
        Fail(where + ".submodule", "only Lumbo channels carry sub-modules");
    }
    // The sub-module code must be set by now, because ParseSource uses it to decide which sources
    // fit. Unknown entries in the channel are also caught there.
    ParseSource(ch, where, kind, cd.submodule, &cd.source);
}

// `seen` is shared by all modules of one description and holds the slots used so far.
void ParseModule(const json& mod, const std::string& where, CrateDescription* crate,
                 std::set<int>* seen) {
    if (!mod.is_object()) Fail(where, "expected an object");
    OnlyKeys(mod, where, {"slot", "kind", "junction_temperature", "channels"});
    const int slot = Integer(mod, "slot", where, 0, 7);
    // insert reports false in `second` when the slot was already in the set, which catches a
    // duplicate before the earlier module is overwritten.
    if (!seen->insert(slot).second) Fail(where, "slot " + std::to_string(slot) + " is taken twice");
    ModuleDesc& m = crate->slots[slot];
    m.kind = KindFromName(Text(mod, "kind", where), where);
    m.junction_temperature = Number(mod, "junction_temperature", where, 25.0);
    auto it = mod.find("channels");
    if (it == mod.end()) return;
    if (!it->is_array()) Fail(where + ".channels", "expected a list");
    // An empty list is tolerated for output modules; one with any element is refused.
    if ((m.kind == TVK_KIND_FOLT || m.kind == TVK_KIND_GARRO) && !it->empty()) {
        Fail(where + ".channels", std::string(KindName(m.kind)) + " channels are outputs");
    }
    for (std::size_t i = 0; i < it->size(); ++i) {
        // The index in the error place is the position in the list, not the channel number: the
        // third element reads "channels[2]" whichever channel it describes.
        ParseChannel((*it)[i], where + ".channels[" + std::to_string(i) + "]", m.kind, &m);
    }
}

// References between modules: loopbacks need an output module, relay
// sources a relay module.
void CheckReferences(const CrateDescription& crate) {
    for (int s = 0; s < 8; ++s) {
        for (int c = 0; c < kMaxChannels; ++c) {
            const SourceDesc& src = crate.slots[s].channels[c].source;
            // Channels that were not described hold a default source, which must not be judged.
            if (!crate.slots[s].channels[c].present) continue;
            const std::string where = "slot " + std::to_string(s) + " channel " + std::to_string(c);
            // The type is tested first because only loopback and relay sources had their slot read
            // and limited to 0..7.
            if (src.type == SourceType::kLoopback && crate.slots[src.slot].kind != TVK_KIND_FOLT) {
                Fail(where, "loopback from slot " + std::to_string(src.slot) +
                                ", which holds no Folt module");
            }
            if (src.type == SourceType::kRelay && crate.slots[src.slot].kind != TVK_KIND_GARRO) {
                Fail(where,
                     "relay of slot " + std::to_string(src.slot) + ", which holds no Garro module");
            }
        }
    }
}

}  // namespace

// An unknown or negative kind gives 0 channels rather than an out-of-range read of the table.
int KindChannels(int kind) {
    return kind >= 0 && kind < static_cast<int>(std::size(kKinds)) ? kKinds[kind].channels : 0;
}

const char* KindName(int kind) {
    return kind >= 0 && kind < static_cast<int>(std::size(kKinds)) ? kKinds[kind].name : "unknown";
}

// On failure returns false with *error set and leaves *out as it was; on success *error is not
// touched.
bool ParseDescription(std::string_view json_text, CrateDescription* out, std::string* error) {
    try {
        // Malformed JSON throws the library's own exception, which is why json::exception is
        // caught below beside Bad.
        const json doc = json::parse(json_text.begin(), json_text.end());
        if (!doc.is_object()) Fail("crate", "expected an object");
        // "comment" is accepted so that descriptions can carry a remark; its content is neither
        // checked nor used.
        OnlyKeys(doc, "crate", {"serial", "ring_words", "modules", "comment"});
        CrateDescription crate;
        if (doc.contains("serial")) {
            crate.serial = Text(doc, "serial", "crate");
            if (crate.serial.empty() || crate.serial.size() > 90) {
                Fail("crate.serial", "must have 1 to 90 characters");
            }
            for (char ch : crate.serial) {
                // Compared as unsigned, so UTF-8 bytes of 0x80 and above are refused rather than
                // turning negative. A space, 0x20, is allowed.
                if (static_cast<unsigned char>(ch) < 0x20 ||
                    static_cast<unsigned char>(ch) > 0x7E) {
                    Fail("crate.serial", "must be printable ASCII");
                }
            }
        }
        if (doc.contains("ring_words")) {
            const int words = Integer(doc, "ring_words", "crate", 0, 1 << 27);
            // 0 leaves the size to the crate, as does leaving the entry out. Otherwise 1024 and
            // 1026 pass while 1022 and 1025 do not; a power of two is not required.
            if (words != 0 && (words < 1024 || words % 2 != 0)) {
                Fail("crate.ring_words", "must be 0 or an even number of at least 1024");
            }
            crate.ring_words = static_cast<std::uint32_t>(words);
        }
        if (auto it = doc.find("modules"); it != doc.end()) {
            if (!it->is_array()) Fail("crate.modules", "expected a list");
            std::set<int> seen;
            for (std::size_t i = 0; i < it->size(); ++i) {
                ParseModule((*it)[i], "modules[" + std::to_string(i) + "]", &crate, &seen);
            }
        }
        // Has to wait until every module is in its slot, or a loopback listed before its Folt
        // module would be refused.
        CheckReferences(crate);
        *out = crate;
        return true;
    } catch (const Bad& bad) {
        *error = bad.text;
    } catch (const json::exception& e) {
        *error = e.what();
    }
    // Reached from both handlers, after the error text has been set.
    return false;
}

bool LoadDescriptionFile(const std::string& path, CrateDescription* out, std::string* error) {
    // Binary mode passes the bytes to the parser without line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file also ends up here as a parse error. The path is put in front of the parser's
    // message so that the user can tell which file is meant.
    if (!ParseDescription(text.str(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::string_view DefaultDescriptionText() {
    return kDefaultCrateJson;
}

CrateDescription DefaultDescription(int unit) {
    CrateDescription crate;
    std::string error;
    const bool ok = ParseDescription(kDefaultCrateJson, &crate, &error);
    (void)ok;  // pinned by the tests; a broken default fails the build's tests
    // Set after parsing, because all units share the same text and this replaces any serial it
    // gave.
    crate.serial = DefaultSerial(unit);
    return crate;
}

std::string DefaultSerial(int unit) {
    // Unit 0 gives "FR17-4410" and unit 3 gives "FR17-4413", so serials differ between units.
    return "FR17-" + std::to_string(4410 + unit);
}

std::string DescriptionFileName(int unit) {
    return "ferrun-u" + std::to_string(unit) + ".json";
}

// On success *source tells where the crate came from: the bare file name without its directory, or
// the built-in default. An empty `dir` means the current directory.
bool CrateForUnit(int unit, const std::string& dir, CrateDescription* crate, std::string* source,
                  std::string* error) {
    const std::string name = DescriptionFileName(unit);
    const std::string path = dir.empty() ? name : dir + "/" + name;
    std::error_code ec;
    // The error_code form does not throw; if the check itself fails it returns false, and the
    // built-in default is used.
    if (std::filesystem::exists(path, ec)) {
        // A file that exists but cannot be read or parsed is an error, not a reason to fall back,
        // so a mistake in it is not hidden behind the default crate.
        if (!LoadDescriptionFile(path, crate, error)) return false;
        *source = name;
        return true;
    }
    *crate = DefaultDescription(unit);
    *source = "built-in default";
    return true;
}

}  // namespace ostrel::ferrun
