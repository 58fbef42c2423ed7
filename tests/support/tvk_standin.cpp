/*
 * Each TVK_ function at the end of the file goes through one small path: it puts its arguments
 * into a Call, appends that to calls, runs the script's on_call hook, and only then works out its
 * answer. Calls of the same shape share a helper for calibration reads, rate settings, table items
 * or table loads, so one script entry serves a whole family and tells its members apart by name.
 * Numbers go into args as doubles, and item and gain arrays into items. State lives in the two
 * globals, which keep their contents from one test to the next until Reset runs.
 */
#include "tests/support/tvk_standin.h"

#include <cstring>

namespace tvk_standin {

std::vector<Call> calls;
Script script;

// Assigning a fresh Script also drops every hook, so a lambda that captured a finished test's
// locals cannot be called by the next one.
void Reset() {
    calls.clear();
    script = Script{};
}

// Returns copies, so the result stays valid when later calls grow the log or Reset empties it. A
// name that was never called gives an empty vector.
std::vector<Call> Named(std::string_view name) {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

TVK_CalRecord Rec(float offset, float gain, std::uint8_t unit_code) {
    TVK_CalRecord r{};
    r.offset = offset;
    r.gain = gain;
    r.unit_code = unit_code;
    return r;
}

namespace {

// The returned reference points into calls and lasts only until the next call is recorded or Reset
// runs, so callers fill in items at once.
Call& Record(std::string name, std::int32_t h, int slot, std::vector<double> args = {}) {
    calls.push_back(Call{std::move(name), h, slot, std::move(args), {}});
    // The hook runs before the helpers store items and before the answer is read from the script.
    // It therefore sees the entry with items still empty, and a script value it changes already
    // applies to this same call.
    if (script.on_call) script.on_call(calls.back().name, slot);
    return calls.back();
}

// The result is 0 whether or not a record was written, so code under test can tell an unanswered
// read only by the contents of its record.
std::int32_t ReadCC(const char* name, std::int32_t h, int slot, std::vector<double> args,
                    TVK_CalRecord* rec) {
    // args is copied here, not moved, because script.cal needs it on the next line.
    Record(name, h, slot, args);
    if (script.cal && rec) *rec = script.cal(name, slot, args);
    return 0;
}

// Only the requested rate is logged; the achieved one goes back through the pointer, which may be
// null.
std::int32_t Rate(const char* name, std::int32_t h, int slot, double rate, double* achieved) {
    Record(name, h, slot, {rate});
    if (script.rate_status) {
        const std::int32_t st = script.rate_status(name, slot, rate);
        // With a request of 1000, a status of -5 gives an achieved rate of 0, while a status of 0
        // gives what achieve returns, or 1000 without that hook.
        if (achieved) *achieved = st < 0 ? 0.0 : script.achieve ? script.achieve(name, slot, rate) : rate;
        return st;
    }
    // Without rate_status the achieved rate is written even when rate_result is negative.
    if (achieved) *achieved = script.achieve ? script.achieve(name, slot, rate) : rate;
    return script.rate_result;
}

// These calls take no slot, so the log has -1. Input 5, mode 1 and gain 2 produce item 2105; sums
// above 65535 wrap in the 16-bit item.
std::int32_t Build(const char* name, std::int32_t h, std::uint16_t input, std::uint16_t mode,
                   std::uint16_t gain, std::uint16_t* item) {
    Record(name, h, -1, {double(input), double(mode), double(gain)});
    *item = Item(input, mode, gain);
    return 0;
}

std::int32_t Table(const char* name, std::int32_t h, int slot, const std::uint16_t* items,
                   std::uint16_t n) {
    Call& c = Record(name, h, slot, {double(n)});
    // The items are copied, so a test still sees what was handed over after the caller reuses its
    // buffer. The pointer must cover n entries.
    c.items.assign(items, items + n);
    return 0;
}

}  // namespace

}  // namespace tvk_standin

using namespace tvk_standin;

extern "C" {

int32_t TVK_CircBufAttach(uint16_t unit) {
    Record("CircBufAttach", 0, -1, {double(unit)});
    return 1;
}
int32_t TVK_CircBufDetach(int32_t h) {
    Record("CircBufDetach", h, -1);
    return 0;
}
int32_t TVK_InitModules(int32_t h, uint16_t a, uint16_t b) {
    Record("InitModules", h, -1, {double(a), double(b)});
    return 0;
}
int32_t TVK_GetConfiguration(int32_t h, TVK_Configuration* cfg) {
    Record("GetConfiguration", h, -1);
    if (cfg) std::memset(cfg, 0, sizeof *cfg);
    return 0;
}
// Returns 1 when a text was copied and 0 when there is none, in which case the buffer is left
// untouched.
int32_t TVK_GetLastError(int32_t h, char* text, uint16_t size) {
    Record("GetLastError", h, -1);
    if (script.last_error.empty() || size == 0) return 0;
    // strncpy adds no terminator when the text fills the space, hence the explicit one below:
    // "error" with size 4 becomes "err". The check for size 0 above keeps size - 1 from going
    // below zero.
    std::strncpy(text, script.last_error.c_str(), size - 1);
    text[size - 1] = '\0';
    return 1;
}
// The one call that is neither logged nor passed to on_call, so address lookups do not show up in
// the order or count of calls.
void* TVK_Address(int32_t h, uint32_t offset) {
    return script.address ? script.address(h, offset) : nullptr;
}

int32_t TVK_MOD_SetActive(int32_t h, uint8_t slot, uint16_t active) {
    Record("MOD_SetActive", h, slot, {double(active)});
    return 0;
}
int32_t TVK_Prepare(int32_t h, uint16_t param, TVK_Configuration*) {
    Record("Prepare", h, -1, {double(param)});
    return 0;
}
int32_t TVK_MOD_SetStartMode(int32_t h, uint8_t slot, uint16_t mode) {
    Record("MOD_SetStartMode", h, slot, {double(mode)});
    return 0;
}
int32_t TVK_Start(int32_t h) {
    Record("Start", h, -1);
    return script.start_result;
}
int32_t TVK_Stop(int32_t h, uint16_t r) {
    Record("Stop", h, -1, {double(r)});
    return 0;
}

int32_t TVK_Alvo_ReadCC(int32_t h, uint8_t slot, uint16_t range, TVK_CalRecord* rec) {
    return ReadCC("Alvo_ReadCC", h, slot, {double(range)}, rec);
}
int32_t TVK_Bemo_ReadCC(int32_t h, uint8_t slot, uint16_t r1, uint16_t r2, uint16_t selector,
                        TVK_CalRecord* rec) {
    return ReadCC("Bemo_ReadCC", h, slot, {double(r1), double(r2), double(selector)}, rec);
}
// Answers from its own hook, not from script.cal.
int32_t TVK_Bemo_Ostrel_ReadCC(int32_t h, uint8_t slot, TVK_CalRecord* recs144) {
    Record("Bemo_Ostrel_ReadCC", h, slot);
    if (script.bemo_extended) script.bemo_extended(slot, recs144);
    return 0;
}
int32_t TVK_Cirra_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec) {
    return ReadCC("Cirra_ReadCC", h, slot, {double(channel)}, rec);
}
int32_t TVK_Dunel_ReadCC(int32_t h, uint8_t slot, uint16_t index, TVK_CalRecord* rec) {
    return ReadCC("Dunel_ReadCC", h, slot, {double(index)}, rec);
}
int32_t TVK_Esko_ReadCC(int32_t h, uint8_t slot, uint16_t channel, uint16_t set,
                        TVK_CalRecord* rec) {
    return ReadCC("Esko_ReadCC", h, slot, {double(channel), double(set)}, rec);
}
int32_t TVK_Folt_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec) {
    return ReadCC("Folt_ReadCC", h, slot, {double(channel)}, rec);
}
int32_t TVK_Hento_ReadCC(int32_t h, uint8_t slot, uint16_t half, uint16_t pair,
                         TVK_CalRecord* rec) {
    return ReadCC("Hento_ReadCC", h, slot, {double(half), double(pair)}, rec);
}
int32_t TVK_Lumbo_ReadCC(int32_t h, uint8_t slot, uint16_t channel, TVK_CalRecord* rec) {
    return ReadCC("Lumbo_ReadCC", h, slot, {double(channel)}, rec);
}
int32_t TVK_Kemmo_GetConfiguration(int32_t h, uint8_t slot, uint8_t* codes) {
    Record("Kemmo_GetConfiguration", h, slot);
    // The script holds eight slots; for a higher one the codes stay untouched and the result is
    // still 0.
    if (slot < 8) std::memcpy(codes, script.kemmo[slot].data(), TVK_KEMMO_CONFIG_BYTES);
    return 0;
}

int32_t TVK_Alvo_BuildTableItem(int32_t h, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item) {
    return Build("Alvo_BuildTableItem", h, input, mode, gain, item);
}
int32_t TVK_Bemo_BuildTableItem(int32_t h, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item) {
    return Build("Bemo_BuildTableItem", h, input, mode, gain, item);
}
int32_t TVK_Esko_BuildTableItem(int32_t h, uint16_t input, uint16_t mode, uint16_t gain,
                                uint16_t* item) {
    return Build("Esko_BuildTableItem", h, input, mode, gain, item);
}
int32_t TVK_Alvo_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n) {
    return Table("Alvo_SetTable", h, slot, items, n);
}
int32_t TVK_Bemo_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n) {
    return Table("Bemo_SetTable", h, slot, items, n);
}
int32_t TVK_Esko_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n) {
    return Table("Esko_SetTable", h, slot, items, n);
}
int32_t TVK_Ilva_SetTable(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n,
                          TVK_CalRecord* balance16) {
    Table("Ilva_SetTable", h, slot, items, n);
    // Writes at most 16 records: n = 3 fills the first three and leaves the rest, n = 20 stops at
    // 16 although all 20 items are logged.
    for (int i = 0; i < n && i < 16; ++i) balance16[i] = script.ilva_balance[i];
    return 0;
}
int32_t TVK_Dunel_SetTable(int32_t h, uint8_t slot, uint16_t mask, uint16_t range) {
    Record("Dunel_SetTable", h, slot, {double(mask), double(range)});
    return 0;
}
int32_t TVK_Dunel_SetTable_16(int32_t h, uint8_t slot, uint16_t mask, uint16_t range) {
    Record("Dunel_SetTable_16", h, slot, {double(mask), double(range)});
    return 0;
}
int32_t TVK_Hento_SetTable(int32_t h, uint8_t slot, uint16_t mask, uint16_t module_bit) {
    Record("Hento_SetTable", h, slot, {double(mask), double(module_bit)});
    return 0;
}
int32_t TVK_Hento_SetChannelGains(int32_t h, uint8_t slot, const uint16_t* gains16) {
    Call& c = Record("Hento_SetChannelGains", h, slot);
    // No count is passed, so gains16 must hold 16 entries.
    c.items.assign(gains16, gains16 + 16);
    return 0;
}
int32_t TVK_Cirra_SetSensorPower(int32_t h, uint8_t slot, uint16_t mask) {
    Record("Cirra_SetSensorPower", h, slot, {double(mask)});
    return 0;
}
int32_t TVK_Cirra_SetInputRate(int32_t h, uint8_t slot, uint16_t code) {
    Record("Cirra_SetInputRate", h, slot, {double(code)});
    return 0;
}

int32_t TVK_Alvo_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Alvo_SetAdcRate", h, slot, rate, achieved);
}
int32_t TVK_Bemo_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Bemo_SetAdcRate", h, slot, rate, achieved);
}
int32_t TVK_Esko_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Esko_SetAdcRate", h, slot, rate, achieved);
}
int32_t TVK_Ilva_SetAdcRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Ilva_SetAdcRate", h, slot, rate, achieved);
}
int32_t TVK_Dunel_SetInputRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Dunel_SetInputRate", h, slot, rate, achieved);
}
int32_t TVK_Dunel_SetInputRate_16(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Dunel_SetInputRate_16", h, slot, rate, achieved);
}
int32_t TVK_Hento_SetInputRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Hento_SetInputRate", h, slot, rate, achieved);
}

int32_t TVK_Garro_SetRelay(int32_t h, uint8_t slot, uint8_t mask) {
    Record("Garro_SetRelay", h, slot, {double(mask)});
    return 0;
}
int32_t TVK_Ilva_AutoBalance(int32_t h, uint8_t slot, const uint16_t* items, uint16_t n,
                             TVK_CalRecord* balance16, uint16_t* status) {
    Table("Ilva_AutoBalance", h, slot, items, n);
    // Uses the same scripted records as Ilva_SetTable, so both calls report the same balance.
    for (int i = 0; i < n && i < 16; ++i) balance16[i] = script.ilva_balance[i];
    if (status) *status = 0;
    return 0;
}
int32_t TVK_Ilva_GetAdc(int32_t h, uint8_t slot, uint16_t channel, int16_t* value) {
    Record("Ilva_GetAdc", h, slot, {double(channel)});
    if (value) *value = script.ilva_adc ? script.ilva_adc(slot, channel) : 0;
    return 0;
}

int32_t TVK_Folt_SetDacRate(int32_t h, uint8_t slot, double rate, double* achieved) {
    return Rate("Folt_SetDacRate", h, slot, rate, achieved);
}
int32_t TVK_MOD_OutputPrestage(int32_t h, uint8_t slot) {
    Record("MOD_OutputPrestage", h, slot);
    return 0;
}
int32_t TVK_CircBufOutputUpdate(int32_t h) {
    Record("CircBufOutputUpdate", h, -1);
    return 0;
}

}  // extern "C"
