/*
 * Simulates an eight-slot measurement crate that writes tagged samples into a ring in a memory
 * segment shared with a reader. Programming calls check their arguments and store settings per
 * slot; Start turns the active slots into plans, which are lists of emitters with one per scan
 * position. Advance then moves time on in short slices: it first takes over finished output
 * halves, then generates the samples that have fallen due, then publishes the new ring position.
 * The segment header has to be set up by InitSegment before a Crate is constructed on it. The
 * caller passes in the time, and a settings change during a run goes through Reprogram, which
 * brings the old plan up to date before replacing it.
 */
#include "platform/ferrun_ds/crate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace ostrel::ferrun {

using tvk::kErrArgument;
using tvk::kErrSlot;
using tvk::kErrState;

namespace {

// Elapsed nanoseconds times a rate numerator outgrows 64 bits quickly: with 144,000,000 as
// numerator it would overflow after about 128 seconds of running.
__extension__ typedef unsigned __int128 Wide;  // exact sample-time arithmetic

constexpr std::int64_t kSliceNs = 5'000'000;  // generation step; keeps loopback lookups near
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The format attribute lets the compiler check the arguments against the format string. A message
// longer than the buffer is cut by vsnprintf, which still terminates it.
[[gnu::format(printf, 2, 3)]] Status Fail(std::int32_t code, const char* fmt, ...) {
    char text[tvk::kMaxErrorText + 1];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return Status{code, text};
}

// Gives the whole number of events at num/den per second that fit into the elapsed time, rounded
// down. Callers pass the time since a fixed start and compare with what they have already made, so
// rounding never accumulates. At 192,000/1 per second, 5 ms gives 960. Zero or negative time gives
// 0, and den must not be 0.
std::uint64_t Due(std::int64_t elapsed_ns, std::uint64_t num, std::uint64_t den) {
    if (elapsed_ns <= 0 || num == 0) return 0;
    const Wide n = static_cast<Wide>(elapsed_ns) * num;
    return static_cast<std::uint64_t>(n / (static_cast<Wide>(den) * 1'000'000'000u));
}

double Frac(double x) {
    return x - std::floor(x);
}

bool IsCounter(std::uint8_t sub) {
    return sub == TVK_LUMBO_COUNTER || sub == TVK_LUMBO_DIFF_COUNTER;
}

// The seed depends only on the three indices, so a rebuilt plan repeats the same noise. Setting
// the lowest bit keeps the seed from being 0, a state that a xorshift generator can never leave.
std::uint32_t SeedFor(int slot, int channel, int position) {
    std::uint32_t x = 0x9E3779B9u ^ static_cast<std::uint32_t>(slot * 7919 + channel * 104729 +
                                                               position * 15485863);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x | 1u;
}

// Highest tagged-sample rate a module kind can be programmed to.
double MaxTaggedRate(int kind) {
    switch (kind) {
        case TVK_KIND_ALVO:
            return kAlvoClock.clock_hz / kAlvoClock.min_divisor;
        case TVK_KIND_BEMO:
            return kBemoClock.clock_hz / kBemoClock.min_divisor;
        case TVK_KIND_ESKO:
            return kEskoClock.clock_hz / kEskoClock.min_divisor;
        case TVK_KIND_ILVA:
            return kIlvaClock.clock_hz / kIlvaClock.min_divisor;
        // A wide-clock tick stands for half a sample. A Dunel sample can take two tagged words,
        // which brings the tagged rate back to the full clock rate, while a Hento sample takes one
        // and so is halved below.
        case TVK_KIND_DUNEL:
            return kWideClock.clock_hz / kWideClock.min_divisor;
        case TVK_KIND_HENTO:
            return kWideClock.clock_hz / kWideClock.min_divisor / 2.0;
        case TVK_KIND_CIRRA:
            // Eight is four inputs times the two tagged words that BuildPlan's shift of 8 gives
            // each sample.
            return 8.0 * kCirraRates[3];
        case TVK_KIND_JORNE:
            return 2.0 * kJorneRate;
        case TVK_KIND_LUMBO:
            return 16.0 * kLumboRate;
        default:
            return 0.0;
    }
}

}  // namespace

// Advances the caller's 32-bit xorshift state and uses it to pick a ready-made normal value, which
// is much cheaper per sample than computing one. The state must not be 0, or it would stay 0 and
// return the same entry for ever.
double GaussFromTable(std::uint32_t* rng) {
    // Built once, on the first call, with the Box-Muller method: two uniform draws give two
    // independent normal values. The generator starts from a constant, so the table is the same in
    // each process.
    static const auto table = [] {
        std::array<double, 1024> t{};
        std::uint64_t x = 88172645463325252ull;
        auto uniform = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The top 53 bits fill a double's precision, and the added half keeps the result above
            // 0, where the logarithm below would be infinite.
            return (static_cast<double>(x >> 11) + 0.5) * 0x1.0p-53;
        };
        for (std::size_t i = 0; i < t.size(); i += 2) {
            const double r = std::sqrt(-2.0 * std::log(uniform()));
            const double a = kTwoPi * uniform();
            t[i] = r * std::cos(a);
            t[i + 1] = r * std::sin(a);
        }
        // So few draws stray from 0 and 1 by a few percent of the rms; the
        // table is made to have exactly mean 0 and rms 1, so that a noise
        // source adds nothing to its input's mean and has the rms described.
        double sum = 0.0;
        for (double v : t) sum += v;
        const double mean = sum / static_cast<double>(t.size());
        double sum_sq = 0.0;
        for (double& v : t) {
            v -= mean;
            sum_sq += v * v;
        }
        const double rms = std::sqrt(sum_sq / static_cast<double>(t.size()));
        for (double& v : t) v /= rms;
        return t;
    }();
    std::uint32_t x = *rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *rng = x;
    // The shift leaves the top 10 bits, 0 to 1023, which is exactly the table's index range.
    return table[x >> 22];
}

// Finds the clock divisor for a requested rate and reports the rate it really gives. A request of
// 0 yields divisor 0, which the rest of the code takes as stopped. On an error neither output is
// written.
Status QuantiseRate(const ClockSpec& clock, double requested, std::uint32_t* divisor,
                    double* achieved) {
    if (!std::isfinite(requested) || requested < 0.0) {
        return Fail(kErrArgument, "rate %g Hz is not a valid rate", requested);
    }
    if (requested == 0.0) {
        *divisor = 0;
        *achieved = 0.0;
        return {};
    }
    const double exact = clock.clock_hz / requested;
    // With a 10 MHz clock and a request for 3 MHz the exact divisor is 3.33: rounding up gives 4
    // and 2.5 MHz, which stays below the request, while rounding to nearest gives 3 and 3.33 MHz.
    // The tiny factor stops a quotient that floating-point error left just above a whole number
    // from being pushed to the next one.
    double d = clock.at_most_requested ? std::ceil(exact * (1.0 - 1e-12)) : std::round(exact);
    // Requests outside the clock's reach are moved to the nearest possible rate and not refused,
    // so callers have to look at the achieved value. The limit also makes the conversion to 32
    // bits valid when the quotient is huge.
    d = std::clamp(d, static_cast<double>(clock.min_divisor), static_cast<double>(kMaxDivisor));
    *divisor = static_cast<std::uint32_t>(d);
    *achieved = clock.clock_hz / *divisor;
    return {};
}

// A straight line of about 0.213 ohm per degree: 0 degrees gives about 50.0 and 25 degrees about
// 55.3.
double SensorOhms(double celsius) {
    return (celsius + 234.653055014812) / 4.69305160380185;
}

// Evaluates a source directly at time t, without noise. Loopback and relay sources give 0 here
// because their value depends on crate state that this function doesn't receive. Running plans use
// emitters for changing signals and call this only for constant ones.
double SourceValueAt(const SourceDesc& src, const ModuleDesc& module, double t, bool sensor_power) {
    double v = 0.0;
    const double cycles = src.frequency * t + src.phase / 360.0;
    switch (src.type) {
        case SourceType::kDc:
            v = src.value;
            break;
        case SourceType::kSine:
            v = src.offset + src.amplitude * std::sin(kTwoPi * cycles);
            break;
        case SourceType::kSquare:
            v = src.offset + (Frac(cycles) < 0.5 ? src.amplitude : -src.amplitude);
            break;
        case SourceType::kNoise:
            v = src.offset;
            break;
        case SourceType::kThermocouple:
            v = ThermocoupleVoltage(src.tc, src.temperature, module.junction_temperature) / 1000.0;
            break;
        case SourceType::kJunction:
            v = SensorOhms(module.junction_temperature);
            break;
        case SourceType::kSensor:
            v = SensorOhms(src.temperature);
            break;
        case SourceType::kBridge:
            // The amplitude is in mV per volt of excitation, like the static part. An excitation
            // of 10 V at 2 mV/V gives 20 mV, returned as 0.02.
            v = src.excitation * (src.mv_per_v + src.amplitude * std::sin(kTwoPi * cycles)) /
                1000.0;
            break;
        case SourceType::kPulse:
            v = Frac(cycles) < src.duty ? src.high : 0.0;
            break;
        case SourceType::kLoopback:
            v = 0.0;
            break;
        case SourceType::kRelay:
            v = 0.0;
            break;
    }
    // The bias is added on top of the signal only while the sensor has power; without power the
    // whole signal is lost, not just the bias.
    if (src.sensor) v = sensor_power ? v + kSensorBiasVolts : 0.0;
    return v;
}

// --- Segment ----------------------------------------------------------------

std::uint32_t Crate::RingWordsFor(const CrateDescription& crate) {
    // A size given in the description is used as it stands; the estimate below applies only when
    // it is 0.
    if (crate.ring_words != 0) return crate.ring_words;
    double words = 0.0;
    // Each tagged sample takes two ring words, a tag and a value, so the sum is the number of
    // words produced in one second with the modules at their highest rates.
    for (const ModuleDesc& m : crate.slots) words += 2.0 * MaxTaggedRate(m.kind);
    // A total of 200,000 words becomes 262,144, the next power of two. A crate without modules
    // gives 1 here and is raised to the minimum of 65,536 words.
    std::uint64_t n = std::bit_ceil(static_cast<std::uint64_t>(std::ceil(words)));
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1u << 16, 1u << 27));
}

std::size_t Crate::SegmentSize(std::uint32_t ring_words) {
    // The ring's byte size is rounded up to whole 4096-byte units. 65,536 words take 131,072
    // bytes, exactly 32 units, and one word more would take 33.
    const std::size_t ring_bytes = (std::size_t{ring_words} * 2 + 4095) / 4096 * 4096;
    return sizeof(tvk::SegmentHeader) + ring_bytes + std::size_t{kOutputWords} * 2;
}

// Writes only the header; the contents of the ring and the output buffer are left as they are. The
// segment must be at least SegmentSize(ring_words) bytes long.
void Crate::InitSegment(void* segment, std::uint32_t ring_words) {
    auto* head = static_cast<tvk::SegmentHeader*>(segment);
    std::memset(head, 0, sizeof *head);
    head->magic = tvk::kSegmentMagic;
    head->version = tvk::kSegmentVersion;
    head->size = SegmentSize(ring_words);
    head->ring_offset = sizeof(tvk::SegmentHeader);
    head->ring_length = ring_words;
    // The output buffer is placed at the very end, so the padding from rounding the ring lies
    // between the two areas. This must stay in step with the layout in SegmentSize.
    head->output_offset = static_cast<std::uint32_t>(SegmentSize(ring_words) - kOutputWords * 2);
    head->output_length = kOutputWords;
}

// Takes the layout from the header and not from the description, so InitSegment has to have run
// already. The object keeps pointers into the segment, which must therefore outlive it.
Crate::Crate(const CrateDescription& description, void* segment)
    : desc_(description), head_(static_cast<tvk::SegmentHeader*>(segment)) {
    auto* base = static_cast<std::uint8_t*>(segment);
    ring_ = reinterpret_cast<std::uint16_t*>(base + head_->ring_offset);
    ring_len_ = head_->ring_length;
    out_ = reinterpret_cast<std::uint16_t*>(base + head_->output_offset);
    out_len_ = head_->output_length;
    for (int s = 0; s < 8; ++s) modules_[s].kind = desc_.slots[s].kind;
}

// --- Checks and records -----------------------------------------------------

Status Crate::CheckSlot(int slot, int kind) const {
    // Passing TVK_KIND_EMPTY as the kind means that any module will do, but an empty slot still
    // fails. With a real kind the slot must hold exactly that kind.
    if (slot < 0 || slot > 7) return Fail(kErrSlot, "slot %d is out of range (0..7)", slot);
    const int held = modules_[slot].kind;
    if (held == TVK_KIND_EMPTY) {
        if (kind == TVK_KIND_EMPTY) return Fail(kErrSlot, "slot %d is empty", slot);
        return Fail(kErrSlot, "slot %d holds no %s module (it is empty)", slot, KindName(kind));
    }
    if (kind != TVK_KIND_EMPTY && held != kind) {
        return Fail(kErrSlot, "slot %d holds no %s module (it holds a %s module)", slot,
                    KindName(kind), KindName(held));
    }
    return {};
}

// The calibration is keyed by the crate's serial, the slot and a, b and c. The record given to a
// client describes the generated codes only if it is made with the same three numbers as the map
// in BuildPlan, so a change to one side must be made on the other too.
Cal Crate::ChannelCal(int slot, int a, int b, int c, const Span& span) const {
    return MakeCal(span, CalKey(desc_.serial, slot, a, b, c));
}

Cal Crate::IlvaCal(int slot, int channel, int gain) const {
    Cal cal = ChannelCal(slot, channel, gain, 0, IlvaSpan(gain));
    // Balancing moves only the record that the client applies. BuildPlan and IlvaGetAdc use
    // ChannelCal directly, so the raw codes stay the same before and after it.
    cal.offset = static_cast<float>(cal.offset - modules_[slot].balance[channel]);
    return cal;
}

TVK_Configuration Crate::Configuration() const {
    TVK_Configuration cfg;
    std::memset(&cfg, 0, sizeof cfg);
    // The cleared struct and the limit of one less than the field size together guarantee a
    // terminating zero, even for a long serial.
    std::strncpy(cfg.serial, desc_.serial.c_str(), sizeof cfg.serial - 1);
    for (int s = 0; s < 8; ++s) cfg.module_kind[s] = static_cast<std::uint16_t>(modules_[s].kind);
    // The fields from here on are byte offsets into the segment. Even ring_length and
    // output_length say where the length is stored and don't hold the length itself.
    cfg.ring = head_->ring_offset;
    cfg.ring_write_index = offsetof(tvk::SegmentHeader, write_index);
    cfg.words_written = offsetof(tvk::SegmentHeader, words_written);
    cfg.ring_length = offsetof(tvk::SegmentHeader, ring_length);
    cfg.output_buffer = head_->output_offset;
    cfg.output_block_index = offsetof(tvk::SegmentHeader, output_block_index);
    cfg.output_length = offsetof(tvk::SegmentHeader, output_length);
    return cfg;
}

// What a, b and c select depends on the module kind, and selectors a kind doesn't use are ignored.
// The record is written only on success.
Status Crate::ReadCC(int kind, int slot, int a, int b, int c, TVK_CalRecord* rec) const {
    if (Status st = CheckSlot(slot, kind); !st.ok()) return st;
    switch (kind) {
        case TVK_KIND_ALVO:
            if (a > 3) return Fail(kErrArgument, "Alvo range %d is out of range (0..3)", a);
            *rec = ToRecord(ChannelCal(slot, a, 0, 0, AlvoSpan(a)));
            return {};
        case TVK_KIND_BEMO:
            // This call gives the nominal values of a gain, the same for any channel; the
            // individual Bemo records come from BemoOstrelReadCC.
            if (c > 2) return Fail(kErrArgument, "Bemo selector %d is out of range (0..2)", c);
            *rec = ToRecord(NominalCal(BemoSpan(c)));
            return {};
        case TVK_KIND_CIRRA:
            if (a > 3) return Fail(kErrArgument, "Cirra channel %d is out of range (0..3)", a);
            *rec = ToRecord(ChannelCal(slot, a, 0, 0, CirraSpan()));
            return {};
        case TVK_KIND_DUNEL:
            if (a > 1) return Fail(kErrArgument, "Dunel index %d is out of range (0..1)", a);
            *rec = ToRecord(ChannelCal(slot, a, 0, 0, DunelSpan(a)));
            return {};
        case TVK_KIND_ESKO:
            if (a > 7) return Fail(kErrArgument, "Esko channel %d is out of range (0..7)", a);
            if (b > 1) return Fail(kErrArgument, "Esko set %d is out of range (0..1)", b);
            *rec = ToRecord(ChannelCal(slot, a, b, 0, EskoSpan(b)));
            return {};
        case TVK_KIND_FOLT:
            if (a > 7) return Fail(kErrArgument, "Folt channel %d is out of range (0..7)", a);
            *rec = ToRecord(FoltCal(CalKey(desc_.serial, slot, a)));
            return {};
        case TVK_KIND_HENTO:
            if (a > 1) return Fail(kErrArgument, "Hento half %d is out of range (0..1)", a);
            // Pair and half combine to range 2 * b + a, so pair 2 with half 1 is range 5.
            // BuildPlan forms the same number from a channel's gain and the module bit.
            if (b > 2) return Fail(kErrArgument, "Hento pair %d is out of range (0..2)", b);
            *rec = ToRecord(ChannelCal(slot, 2 * b + a, 0, 0, HentoSpan(2 * b + a)));
            return {};
        case TVK_KIND_LUMBO: {
            if (a > 15) return Fail(kErrArgument, "Lumbo channel %d is out of range (0..15)", a);
            const ChannelDesc& ch = desc_.slots[slot].channels[a];
            const Span span = LumboSpan(ch.present ? ch.submodule : 0);
            if (span.bits == 0) {
                return Fail(kErrArgument, "channel %d of slot %d holds no sub-module", a, slot);
            }
            *rec = ToRecord(ChannelCal(slot, a, 0, 0, span));
            return {};
        }
        default:
            return Fail(kErrSlot, "%s modules have no calibration record", KindName(kind));
    }
}

Status Crate::BemoOstrelReadCC(int slot, TVK_CalRecord* recs) const {
    if (Status st = CheckSlot(slot, TVK_KIND_BEMO); !st.ok()) return st;
    for (int block = 0; block < 3; ++block) {
        for (int set = 0; set < 3; ++set) {
            for (int k = 0; k < 16; ++k) {
                const Span span = BemoSpan(BemoGainForRange(set));
                // The caller's array must hold 144 records, ordered by block, then range, then
                // input. Block 1, set 2, input 5 goes to 48 + 32 + 5 = 85. The set in the key is a
                // range index, which is why BuildPlan converts a gain code with BemoRangeForGain
                // before forming its key.
                recs[block * 48 + set * 16 + k] = ToRecord(ChannelCal(slot, block, set, k, span));
            }
        }
    }
    return {};
}

Status Crate::KemmoConfiguration(int slot, std::uint8_t* codes) const {
    if (Status st = CheckSlot(slot, TVK_KIND_LUMBO); !st.ok()) return st;
    // Clearing first makes channels without a sub-module read as code 0.
    std::memset(codes, 0, TVK_KEMMO_CONFIG_BYTES);
    for (int c = 0; c < 16; ++c) {
        const ChannelDesc& ch = desc_.slots[slot].channels[c];
        if (ch.present) codes[c] = ch.submodule;
    }
    return {};
}

// --- Run control ------------------------------------------------------------

Status Crate::InitModules(std::int64_t now) {
    // The plans must go before the modules are reset, since emitters can hold pointers into a
    // module's relay state. The ring position and the running word total are kept, so a reader can
    // follow on across a reset.
    Stop();
    for (int s = 0; s < 8; ++s) {
        modules_[s] = Module{};
        modules_[s].kind = desc_.slots[s].kind;
    }
    last_advance_ = now;
    Publish();
    return {};
}

// The flag is read when a plan is built, so a change during a run has no effect until that slot is
// reprogrammed or the crate is started again. Switching an empty slot off is accepted.
Status Crate::SetActive(int slot, int on) {
    if (slot < 0 || slot > 7) return Fail(kErrSlot, "slot %d is out of range (0..7)", slot);
    if (on != 0 && modules_[slot].kind == TVK_KIND_EMPTY) {
        return Fail(kErrSlot, "slot %d is empty and cannot take part in a run", slot);
    }
    modules_[slot].active = on != 0;
    return {};
}

// Changes nothing in the crate; it only hands out the layout the client needs to find its way in
// the segment.
Status Crate::Prepare(int param, TVK_Configuration* cfg) {
    if (param != 100) {
        return Fail(kErrArgument, "prepare parameter %d is not supported (100 prepares all)",
                    param);
    }
    *cfg = Configuration();
    return {};
}

Status Crate::SetStartMode(int slot, int mode) {
    if (mode != 0 && mode != 1) {
        return Fail(kErrArgument, "start mode %d is not supported (0 now, 1 external)", mode);
    }
    // The mode is looked at only by Start. Setting it for all slots includes empty ones, whereas
    // naming a single empty slot is an error.
    if (slot == TVK_ALL_SLOTS) {
        for (Module& m : modules_) m.start_mode = mode;
        return {};
    }
    if (Status st = CheckSlot(slot, TVK_KIND_EMPTY); !st.ok()) return st;
    modules_[slot].start_mode = mode;
    return {};
}

Status Crate::Start(std::int64_t now) {
    if (running_) return Fail(kErrState, "the crate is already running");
    // This has to come before the loop, because BuildPlan leaves a plan empty while the crate
    // isn't running.
    running_ = true;
    last_advance_ = now;
    for (int s = 0; s < 8; ++s) {
        BuildPlan(s, now);
        Plan& plan = plans_[s];
        // A slot with start mode 1 keeps its finished plan but makes no samples until FireExternal
        // starts it. The others share the same start time.
        if (!plan.scan.empty() && modules_[s].start_mode == 0) StartPlan(plan, now);
    }
    dac_.started = false;
    dac_.armed = false;
    for (int s = 0; s < 8; ++s) {
        const Module& m = modules_[s];
        // A divisor of 0 is excluded because StartDac uses it as a denominator. OutputPrestage
        // leaves at most one module marked, so the search can end at the first match.
        if (m.kind == TVK_KIND_FOLT && m.active && m.prestaged && m.divisor != 0) {
            dac_.slot = s;
            dac_.armed = true;
            if (m.start_mode == 0) StartDac(now);
            break;
        }
    }
    return {};
}

// May also be called when nothing is running. It clears the prestaged marks, so output has to be
// prepared again before the next Start; settings such as tables and rates survive.
Status Crate::Stop() {
    running_ = false;
    for (Plan& p : plans_) p = Plan{};
    dac_.started = false;
    dac_.armed = false;
    for (Module& m : modules_) m.prestaged = false;
    return {};
}

// Starts whatever is still waiting and returns how many it started, with the output counted as
// one. A second call therefore returns 0 unless something new is waiting. Samples of the running
// slots are brought up to the trigger time first.
int Crate::FireExternal(std::int64_t now) {
    if (!running_) return 0;
    Advance(now);
    int started = 0;
    for (Plan& p : plans_) {
        if (!p.scan.empty() && !p.started) {
            StartPlan(p, now);
            ++started;
        }
    }
    if (dac_.armed && !dac_.started) {
        StartDac(now);
        ++started;
    }
    return started;
}

// --- Programming ------------------------------------------------------------

Status Crate::CheckItems(int kind, int slot, const std::uint16_t* items, int n) const {
    const char* name = KindName(kind);
    const int channels = KindChannels(kind);
    // These limits keep the channel numbers derived in BuildPlan within bounds: for an Alvo module
    // input 15 in mode 3 becomes source channel 31.
    const unsigned inputs = kind == TVK_KIND_ESKO ? 8 : 16;
    const unsigned gains = kind == TVK_KIND_ALVO ? 4 : kind == TVK_KIND_BEMO ? 3 : 2;
    if (n < 0 || n > channels) {
        return Fail(kErrArgument,
                    "%d items are more than the %d channels of the %s module in slot %d", n,
                    channels, name, slot);
    }
    int differential = 0;
    for (int k = 0; k < n; ++k) {
        const std::uint16_t item = items[k];
        const unsigned mode = tvk::ItemMode(item);
        const char* why = nullptr;
        if (!tvk::ItemWellFormed(item)) {
            why = "not an item";
        } else if (tvk::ItemInput(item) >= inputs) {
            why = "input out of range";
        } else if (tvk::ItemGain(item) >= gains) {
            why = "gain code out of range";
        } else if (mode == 1 || (kind == TVK_KIND_ESKO && mode != 0)) {
            why = "input mode not supported";
        }
        if (why != nullptr) {
            return Fail(kErrArgument, "item %d (0x%04X) of the %s table: %s", k, item, name, why);
        }
        differential += mode == 0 ? 1 : 0;
    }
    if (differential != 0 && differential != n) {
        return Fail(kErrArgument, "the %s table mixes differential and single-ended inputs", name);
    }
    // This counts table entries and not distinct inputs, so an input listed twice counts twice.
    if (differential > 16) {
        return Fail(kErrArgument,
                    "%d differential items are more than the 16 inputs of the %s "
                    "module in slot %d",
                    differential, name, slot);
    }
    return {};
}

Status Crate::SetTable(int kind, int slot, const std::uint16_t* items, int n, std::int64_t now) {
    if (kind != TVK_KIND_ALVO && kind != TVK_KIND_BEMO && kind != TVK_KIND_ESKO) {
        return Fail(kErrArgument, "%s modules take no scan-list items", KindName(kind));
    }
    // A Cirra module takes the scan-table call of its Alvo-style controller
    // but always scans its four inputs; the items are not used.
    if (kind == TVK_KIND_ALVO && slot >= 0 && slot <= 7 && modules_[slot].kind == TVK_KIND_CIRRA) {
        if (n > 8) return Fail(kErrArgument, "%d items are more than a Cirra table holds (8)", n);
        return {};
    }
    // Both checks come before the table is touched, so a refused call leaves the old table and a
    // running scan as they were. An empty table is valid and makes the slot produce nothing.
    if (Status st = CheckSlot(slot, kind); !st.ok()) return st;
    if (Status st = CheckItems(kind, slot, items, n); !st.ok()) return st;
    modules_[slot].items.assign(items, items + n);
    Reprogram(slot, now);
    return {};
}

Status Crate::IlvaSetTable(int slot, const std::uint16_t* items, int n, TVK_CalRecord* recs,
                           std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_ILVA); !st.ok()) return st;
    if (n < 0 || n > 16) {
        return Fail(kErrArgument,
                    "%d items are more than the 16 channels of the Ilva module in "
                    "slot %d",
                    n, slot);
    }
    for (int k = 0; k < n; ++k) {
        // The low four bits of an item are the channel and the rest is the gain code: 0x23 is gain
        // 2 on channel 3. The bound of 80 thus admits gain codes 0 to 4.
        if (items[k] >= 5 * 16) {
            return Fail(kErrArgument,
                        "item %d (0x%04X) of the Ilva table: gain code %d out of "
                        "range (0..4)",
                        k, items[k], items[k] >> 4);
        }
    }
    modules_[slot].items.assign(items, items + n);
    Reprogram(slot, now);
    // The records follow the order of the items and include the present balance of each channel.
    for (int k = 0; k < n; ++k) recs[k] = ToRecord(IlvaCal(slot, items[k] & 15, items[k] >> 4));
    return {};
}

Status Crate::DunelSetTable(int slot, unsigned mask, int range, bool sixteen, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_DUNEL); !st.ok()) return st;
    if (mask > 0xFFFF) return Fail(kErrArgument, "Dunel mask 0x%X has more than 16 channels", mask);
    if (range < 0 || range > 1) {
        return Fail(kErrArgument, "Dunel range %d is out of range (0..1)", range);
    }
    Module& m = modules_[slot];
    m.mask = mask;
    m.range = range;
    m.sixteen = sixteen;
    Reprogram(slot, now);
    return {};
}

// The module bit applies to the whole module and forms the low bit of each channel's range; the
// gains set earlier remain in force.
Status Crate::HentoSetTable(int slot, unsigned mask, int module_bit, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_HENTO); !st.ok()) return st;
    if (mask > 0xFFFF) return Fail(kErrArgument, "Hento mask 0x%X has more than 16 channels", mask);
    if (module_bit < 0 || module_bit > 1) {
        return Fail(kErrArgument, "Hento module bit %d is not 0 or 1", module_bit);
    }
    modules_[slot].mask = mask;
    modules_[slot].module_bit = module_bit;
    Reprogram(slot, now);
    return {};
}

Status Crate::HentoSetGains(int slot, const std::uint16_t* gains, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_HENTO); !st.ok()) return st;
    Module& m = modules_[slot];
    // Entries of channels outside the mask are not used (and not checked).
    for (int k = 0; k < 16; ++k) {
        if ((m.mask >> k & 1u) != 0 && gains[k] > 2) {
            return Fail(kErrArgument, "Hento gain %u of channel %d is out of range (0..2)",
                        gains[k], k);
        }
    }
    for (int k = 0; k < 16; ++k) {
        // Gains outside the current mask are stored as 0, so the mask should be set first. A
        // channel added to the mask later starts with gain 0 until the gains are set again.
        m.gains[k] = (m.mask >> k & 1u) != 0 ? static_cast<std::uint8_t>(gains[k]) : 0;
    }
    Reprogram(slot, now);
    return {};
}

Status Crate::CirraSetPower(int slot, unsigned mask, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_CIRRA); !st.ok()) return st;
    if (mask > 0xF) return Fail(kErrArgument, "Cirra power mask 0x%X names channels above 3", mask);
    modules_[slot].power = mask;
    // Emitters take in the power state when they are built, so a new mask needs a rebuild to reach
    // the samples.
    Reprogram(slot, now);
    return {};
}

Status Crate::CirraSetRate(int slot, int code, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_CIRRA); !st.ok()) return st;
    if (code < 0 || code > 3) {
        return Fail(kErrArgument, "Cirra rate code %d is out of range (0..3)", code);
    }
    modules_[slot].rate_code = code;
    Reprogram(slot, now);
    return {};
}

// The rate belongs to the module as a whole and is shared by the scan positions: 100 kHz over four
// Alvo items gives 25 kHz per item. For the wide-clock kinds it counts two per sample. Rate 0
// stops the slot.
Status Crate::SetRate(int kind, int slot, double rate, double* achieved, std::int64_t now) {
    const ClockSpec* clock = nullptr;
    switch (kind) {
        case TVK_KIND_ALVO:
            clock = &kAlvoClock;
            break;
        case TVK_KIND_BEMO:
            clock = &kBemoClock;
            break;
        case TVK_KIND_ESKO:
            clock = &kEskoClock;
            break;
        case TVK_KIND_ILVA:
            clock = &kIlvaClock;
            break;
        case TVK_KIND_DUNEL:
        case TVK_KIND_HENTO:
            clock = &kWideClock;
            break;
        default:
            return Fail(kErrArgument, "%s modules have no rate to set", KindName(kind));
    }
    if (Status st = CheckSlot(slot, kind); !st.ok()) return st;
    std::uint32_t divisor = 0;
    if (Status st = QuantiseRate(*clock, rate, &divisor, achieved); !st.ok()) return st;
    modules_[slot].divisor = divisor;
    Reprogram(slot, now);
    return {};
}

Status Crate::GarroSetRelay(int slot, unsigned mask) {
    if (Status st = CheckSlot(slot, TVK_KIND_GARRO); !st.ok()) return st;
    if (mask > 0xFF) return Fail(kErrArgument, "relay mask 0x%X names relays above 7", mask);
    // Relay emitters hold a pointer to this field, so no rebuild is needed. The new state applies
    // to samples generated from now on, including those already due but not yet made by Advance.
    modules_[slot].relays = static_cast<std::uint8_t>(mask);
    return {};
}

Status Crate::IlvaAutoBalance(int slot, const std::uint16_t* items, int n, TVK_CalRecord* recs,
                              std::uint16_t* status, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_ILVA); !st.ok()) return st;
    if (n < 0 || n > 16) {
        return Fail(kErrArgument,
                    "%d items are more than the 16 channels of the Ilva module in "
                    "slot %d",
                    n, slot);
    }
    for (int k = 0; k < n; ++k) {
        if (items[k] >= 5 * 16) {
            return Fail(kErrArgument, "item %d (0x%04X): gain code %d out of range (0..4)", k,
                        items[k], items[k] >> 4);
        }
    }
    // Balancing takes the present input of each channel as its new zero; an
    // input beyond the channel's range cannot be balanced (status bit set).
    Module& m = modules_[slot];
    const ModuleDesc& md = desc_.slots[slot];
    std::uint16_t failed = 0;
    for (int k = 0; k < n; ++k) {
        const int ch = items[k] & 15;
        const int gain = items[k] >> 4;
        const double mv = 1000.0 * SourceValueAt(md.channels[ch].source, md,
                                                 static_cast<double>(now) * 1e-9, false);
        if (std::fabs(mv) > IlvaSpan(gain).high) {
            // The status bit stands for the channel and not for the item's place in the list, so a
            // failure on channel 3 sets 0x0008. The channel keeps its earlier balance.
            failed = static_cast<std::uint16_t>(failed | (1u << ch));
        } else {
            m.balance[ch] = mv;
        }
    }
    // Done in a second loop so that a channel listed more than once gets its final balance in each
    // of its records.
    for (int k = 0; k < n; ++k) recs[k] = ToRecord(IlvaCal(slot, items[k] & 15, items[k] >> 4));
    *status = failed;
    return {};
}

Status Crate::IlvaGetAdc(int slot, int channel, std::uint16_t* code, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_ILVA); !st.ok()) return st;
    if (channel < 0 || channel > 15) {
        return Fail(kErrArgument, "Ilva channel %d is out of range (0..15)", channel);
    }
    // The first table entry that names the channel decides the gain, and a channel missing from
    // the table is read with gain 0.
    int gain = 0;
    for (std::uint16_t item : modules_[slot].items) {
        if ((item & 15) == channel) {
            gain = item >> 4;
            break;
        }
    }
    const ModuleDesc& md = desc_.slots[slot];
    const SourceDesc& src = md.channels[channel].source;
    double v = SourceValueAt(src, md, static_cast<double>(now) * 1e-9, false);
    if (src.noise > 0.0 || src.rms > 0.0) {
        // Independent noise sources add as the root of the sum of squares, so 3 and 4 give 5. The
        // crate's own generator is used here, which leaves the noise sequences of the running
        // scans undisturbed.
        v += std::hypot(src.noise, src.rms) * GaussFromTable(&noise_rng_);
    }
    Emitter conv;
    const Span span = IlvaSpan(gain);
    const InputMap map = MapFor(span, ChannelCal(slot, channel, gain, 0, span));
    conv.scale = map.scale;
    conv.bias = map.bias;
    conv.max_code = map.max_code;
    *code = static_cast<std::uint16_t>(conv.ToCode(v));
    return {};
}

Status Crate::FoltSetDacRate(int slot, double rate, double* achieved, std::int64_t now) {
    if (Status st = CheckSlot(slot, TVK_KIND_FOLT); !st.ok()) return st;
    std::uint32_t divisor = 0;
    if (Status st = QuantiseRate(kFoltClock, rate, &divisor, achieved); !st.ok()) return st;
    modules_[slot].divisor = divisor;
    if (dac_.started && dac_.slot == slot) {
        // The output goes on from the frame it has reached, at the new rate.
        dac_.frames_base = DacFrames(now);
        // DacFrames above needed the old base time and rate, so these three may change only after
        // frames_base has been taken.
        dac_.t_base = now;
        // With a numerator of 0 the frame count stands still and the output holds its position.
        // The denominator below is still kept at 8 or more, so it is never 0.
        dac_.num = divisor != 0 ? static_cast<std::uint64_t>(kFoltClock.clock_hz) : 0;
        dac_.den = 8ull * std::max<std::uint32_t>(divisor, 1);
    }
    return {};
}

Status Crate::OutputPrestage(int slot) {
    if (Status st = CheckSlot(slot, TVK_KIND_FOLT); !st.ok()) return st;
    // The buffer position can't be reset under an output that is playing or waiting for its
    // trigger; Stop clears both states.
    if (dac_.started || dac_.armed) {
        return Fail(kErrState, "the output module in slot %d is playing", dac_.slot);
    }
    for (Module& m : modules_) m.prestaged = false;
    modules_[slot].prestaged = true;
    dac_.slot = slot;
    dac_.halves = 0;
    // Tells the client that output begins with block 0, the first half of the buffer.
    std::atomic_ref<std::uint32_t>(head_->output_block_index).store(0, std::memory_order_release);
    return {};
}

// Only confirms that OutputPrestage has been called. The samples themselves are read from the
// shared buffer, by StartDac and AdvanceDac.
Status Crate::OutputUpdate() {
    for (const Module& m : modules_) {
        if (m.prestaged) return {};
    }
    return Fail(kErrState, "no output module is prepared for output");
}

// --- Generation -------------------------------------------------------------

std::uint64_t Crate::AchievedNum(int slot, std::uint64_t* den) const {
    // Returns the module's sample rate, over all its scan positions, as a fraction num/den so that
    // sample times can be computed exactly. A result of 0 means that nothing is to be generated.
    const Module& m = modules_[slot];
    *den = 1;
    auto by_clock = [&](const ClockSpec& clock, std::uint64_t extra) -> std::uint64_t {
        if (m.divisor == 0) return 0;
        *den = std::uint64_t{m.divisor} * extra;
        return static_cast<std::uint64_t>(clock.clock_hz);
    };
    switch (m.kind) {
        case TVK_KIND_ALVO:
            return by_clock(kAlvoClock, 1);
        case TVK_KIND_BEMO:
            return by_clock(kBemoClock, 1);
        case TVK_KIND_ESKO:
            return by_clock(kEskoClock, 1);
        case TVK_KIND_ILVA:
            return by_clock(kIlvaClock, 1);
        // The rate of the wide kinds counts two per channel sample.
        case TVK_KIND_DUNEL:
        case TVK_KIND_HENTO:
            return by_clock(kWideClock, 2);
        case TVK_KIND_CIRRA: {
            // The rates cover the four inputs together. Code 0 is 140,625 per second, or 35,156.25
            // per input, and code 3 is 384,000, or 96,000 per input.
            static constexpr std::uint64_t kNum[] = {144'000'000, 192'000, 144'000'000, 384'000};
            static constexpr std::uint64_t kDen[] = {1024, 1, 512, 1};
            *den = kDen[m.rate_code];
            return kNum[m.rate_code];
        }
        case TVK_KIND_JORNE:
            return static_cast<std::uint64_t>(2 * kJorneRate);
        // Lumbo modules also end here, since their rate depends on how many channels are fitted;
        // BuildPlan works it out.
        default:
            return 0;
    }
}

Emitter Crate::MakeEmitter(int slot, int source_channel, const InputMap& map, std::uint16_t tag0,
                           std::uint16_t tag1, int shift, double position_rate, int position,
                           int positions) const {
    const ModuleDesc& md = desc_.slots[slot];
    const ChannelDesc& cd = md.channels[source_channel];
    const SourceDesc src = cd.present ? cd.source : SourceDesc{};
    // At 100 kHz over 4 positions, each position gets 25 kHz and position 2 samples 20
    // microseconds after the scan begins. A 1 kHz signal then advances by 0.04 cycles from one of
    // its samples to the next.
    const double channel_rate = position_rate / positions;
    const double t_off = position / position_rate;  // this position's delay in the scan
    const double cycles0 = src.frequency * t_off + src.phase / 360.0;
    const double step = channel_rate > 0.0 ? src.frequency / channel_rate : 0.0;

    Emitter e;
    e.tag0 = tag0;
    e.tag1 = tag1;
    e.shift = static_cast<std::uint8_t>(shift);
    e.scale = map.scale;
    e.bias = map.bias;
    e.max_code = map.max_code;
    e.threshold = md.kind == TVK_KIND_JORNE;
    e.rng = SeedFor(slot, source_channel, position);
    e.noise = src.noise;
    e.wave = Wave::kConst;
    auto sine = [&](double base, double amp) {
        e.wave = Wave::kSine;
        e.base = base;
        e.amp = amp;
        // The starting angle and the turn per sample are stored as cosine and sine pairs; a step
        // of 0.04 cycles is a turn of 14.4 degrees.
        e.c = std::cos(kTwoPi * cycles0);
        e.s = std::sin(kTwoPi * cycles0);
        e.cr = std::cos(kTwoPi * step);
        e.sr = std::sin(kTwoPi * step);
    };
    switch (src.type) {
        case SourceType::kSine:
            sine(src.offset, src.amplitude);
            break;
        case SourceType::kBridge:
            sine(src.excitation * src.mv_per_v / 1000.0, src.excitation * src.amplitude / 1000.0);
            break;
        case SourceType::kSquare:
            e.wave = Wave::kSquare;
            e.base = src.offset;
            e.amp = src.amplitude;
            e.phase = Frac(cycles0);
            // Whole cycles between two samples can't be seen in the samples, so a step of 1.25
            // cycles acts like 0.25, just as real undersampling would.
            e.dphase = Frac(step);
            break;
        case SourceType::kPulse:
            if (md.kind == TVK_KIND_LUMBO && IsCounter(cd.submodule)) {
                e.wave = Wave::kCount;
                // Unlike the other waves, a counter keeps its whole cycles because they are what
                // it counts. Taking the floor of the start phase as the previous count keeps
                // cycles before the run out of the first sample.
                e.phase = cycles0;
                e.dphase = step;
                e.count_prev = std::floor(cycles0);
                e.noise = 0.0;
            } else {
                e.wave = Wave::kPulse;
                e.high = src.high;
                e.duty = src.duty;
                e.phase = Frac(cycles0);
                e.dphase = Frac(step);
            }
            break;
        case SourceType::kNoise:
            e.base = src.offset;
            e.noise = std::hypot(src.rms, src.noise);
            break;
        case SourceType::kLoopback:
            e.wave = Wave::kLoopback;
            e.ref = src.index;
            break;
        case SourceType::kRelay:
            e.wave = Wave::kRelay;
            e.ref = src.index;
            e.high = src.high;
            // A pointer and not a copy, so that a relay switched during the run shows in the
            // samples without a rebuild.
            e.relays = &modules_[src.slot].relays;
            break;
        default: {  // constant sources; the sensor bias is added below
            SourceDesc plain = src;
            // With the flag left on, SourceValueAt would return 0 for an unpowered sensor or add
            // the bias itself, and the block below would then add it twice.
            plain.sensor = false;
            e.base = SourceValueAt(plain, md, 0.0, false);
            break;
        }
    }
    if (src.sensor) {
        if ((modules_[slot].power >> source_channel & 1u) != 0) {
            e.base += kSensorBiasVolts;
        } else {
            e.wave = Wave::kConst;  // an unpowered sensor gives nothing
            e.base = 0.0;
            e.noise = 0.0;
        }
    }
    // A steady signal without noise always gives the same code, so it is converted once here. This
    // must stay last, because ToCode depends on the map and threshold fields and the sensor block
    // can still change the base.
    if (e.wave == Wave::kConst && e.noise == 0.0) {
        e.wave = Wave::kFixed;
        e.fixed_code = e.ToCode(e.base);
    }
    return e;
}

// Replaces the slot's plan with one made from the present settings. An inactive slot, a zero rate
// or an empty list leaves the scan empty, which is how the other methods recognise that there is
// nothing to start.
void Crate::BuildPlan(int slot, std::int64_t /*now*/) {
    Plan& plan = plans_[slot];
    plan = Plan{};
    const Module& m = modules_[slot];
    if (!running_ || !m.active) return;
    plan.num = AchievedNum(slot, &plan.den);
    if (m.kind == TVK_KIND_LUMBO) {
        int n = 0;
        for (int c = 0; c < 16; ++c) {
            const ChannelDesc& cd = desc_.slots[slot].channels[c];
            // The rate grows with the number of fitted sub-modules, so three of them each still
            // sample at kLumboRate. The condition must match the one that fills the list below, or
            // the rate per channel would be wrong.
            n += cd.present && LumboSpan(cd.submodule).bits > 0 ? 1 : 0;
        }
        plan.num = static_cast<std::uint64_t>(kLumboRate) * n;
    }
    if (plan.num == 0) return;
    const double rate = static_cast<double>(plan.num) / static_cast<double>(plan.den);

    // (source channel, tag channel, map, shift) for each scan position.
    struct Pos {
        int source;
        int tag;
        InputMap map;
        int shift;
    };
    std::vector<Pos> list;
    switch (m.kind) {
        case TVK_KIND_ALVO:
        case TVK_KIND_BEMO:
        case TVK_KIND_ESKO:
            for (std::size_t k = 0; k < m.items.size(); ++k) {
                const std::uint16_t item = m.items[k];
                const int input = static_cast<int>(tvk::ItemInput(item));
                const int mode = static_cast<int>(tvk::ItemMode(item));
                const int gain = static_cast<int>(tvk::ItemGain(item));
                // For these three kinds the tag carries the position in the table, so one input
                // listed twice yields two separate streams. The other kinds tag by channel number.
                Pos p{input, static_cast<int>(k), {}, 0};
                if (m.kind == TVK_KIND_ALVO) {
                    // Mode 2 picks the even source channel of a pair and mode 3 the odd one: input
                    // 5 in mode 3 reads channel 11.
                    if (mode != 0) p.source = 2 * input + (mode - 2);
                    const Span span = AlvoSpan(gain);
                    p.map = MapFor(span, ChannelCal(slot, gain, 0, 0, span));
                } else if (m.kind == TVK_KIND_BEMO) {
                    if (mode == 3) p.source = input + 16;
                    // The calibration block is 0 for differential, 1 for mode 2 and 2 for mode 3,
                    // the same numbering as in BemoOstrelReadCC.
                    const int block = mode == 0 ? 0 : mode - 1;
                    const Span span = BemoSpan(gain);
                    p.map =
                        MapFor(span, ChannelCal(slot, block, BemoRangeForGain(gain), input, span));
                } else {
                    const Span span = EskoSpan(gain);
                    p.map = MapFor(span, ChannelCal(slot, input, gain, 0, span));
                }
                list.push_back(p);
            }
            break;
        case TVK_KIND_ILVA:
            for (std::uint16_t item : m.items) {
                const int ch = item & 15;
                const int gain = item >> 4;
                const Span span = IlvaSpan(gain);
                list.push_back({ch, ch, MapFor(span, ChannelCal(slot, ch, gain, 0, span)), 0});
            }
            break;
        case TVK_KIND_DUNEL: {
            const Span span = DunelSpan(m.range);
            Cal cal = ChannelCal(slot, m.range, 0, 0, span);
            Span s16 = span;
            if (m.sixteen) {  // the upper 16 bits of the 18-bit code
                // One step of the shortened code spans four steps of the full one, so the gain
                // grows by four to keep the value: code 100,000 becomes 25,000.
                cal.gain *= 4.0;
                s16.bits = 16;
            }
            const InputMap map = MapFor(s16, cal);
            for (int c = 0; c < 16; ++c) {
                // A shift of 2 sends the low two bits in a second word; the 16-bit mode fits into
                // one word and needs none.
                if ((m.mask >> c & 1u) != 0) list.push_back({c, c, map, m.sixteen ? 0 : 2});
            }
            break;
        }
        case TVK_KIND_HENTO:
            for (int c = 0; c < 16; ++c) {
                if ((m.mask >> c & 1u) == 0) continue;
                const int r = 2 * m.gains[c] + m.module_bit;
                const Span span = HentoSpan(r);
                list.push_back({c, c, MapFor(span, ChannelCal(slot, r, 0, 0, span)), 0});
            }
            break;
        case TVK_KIND_CIRRA:
            for (int c = 0; c < 4; ++c) {
                const Span span = CirraSpan();
                // The shift of 8 puts the low eight bits of the code into the second word.
                list.push_back({c, c, MapFor(span, ChannelCal(slot, c, 0, 0, span)), 8});
            }
            break;
        case TVK_KIND_JORNE:
            list.push_back({0, 0, {}, 0});
            list.push_back({1, 1, {}, 0});
            break;
        case TVK_KIND_LUMBO:
            for (int c = 0; c < 16; ++c) {
                const ChannelDesc& cd = desc_.slots[slot].channels[c];
                const Span span = LumboSpan(cd.present ? cd.submodule : 0);
                if (span.bits == 0) continue;
                list.push_back({c, c, MapFor(span, ChannelCal(slot, c, 0, 0, span)), 0});
            }
            break;
        default:
            break;
    }
    const int n = static_cast<int>(list.size());
    for (int k = 0; k < n; ++k) {
        const Pos& p = list[k];
        std::uint16_t tag0, tag1 = 0;
        if (p.shift != 0) {  // a two-word sample: channels 2L (high word) and 2L + 1
            tag0 = tvk::MakeTag(slot, 2 * p.tag);
            tag1 = tvk::MakeTag(slot, 2 * p.tag + 1);
        } else {
            tag0 = tvk::MakeTag(slot, p.tag);
        }
        plan.scan.push_back(MakeEmitter(slot, p.source, p.map, tag0, tag1, p.shift, rate, k, n));
        plan.has_loopback = plan.has_loopback || plan.scan.back().wave == Wave::kLoopback;
    }
}

// Resets only the counters and the time origin. The emitters keep their state, so this suits plans
// that were just built or have never run.
void Crate::StartPlan(Plan& plan, std::int64_t now) {
    plan.started = true;
    plan.t0 = now;
    plan.produced = 0;
    plan.pos = 0;
}

// Samples due up to now are made with the old settings before the plan is replaced. The new scan
// begins at its first position with fresh phases and noise, while a plan that waits for its
// trigger goes on waiting. When the crate is stopped the settings just wait for Start.
void Crate::Reprogram(int slot, std::int64_t now) {
    if (!running_) return;
    Advance(now);
    const bool was_started = plans_[slot].started;
    BuildPlan(slot, now);
    if (was_started && !plans_[slot].scan.empty()) StartPlan(plans_[slot], now);
}

void Crate::StartDac(std::int64_t now) {
    const Module& m = modules_[dac_.slot];
    dac_.started = true;
    dac_.num = static_cast<std::uint64_t>(kFoltClock.clock_hz);
    // One frame holds a value for each of the 8 output channels, so frames come at an eighth of
    // the converter's rate: 80 kHz gives 10,000 frames a second.
    dac_.den = 8ull * m.divisor;
    dac_.t_base = now;
    dac_.frames_base = 0;
    dac_.halves = 0;
    // No block number is negative, so -1 marks a snapshot as not yet filled.
    dac_.snap_block = {-1, -1, -1};
    for (int c = 0; c < 8; ++c) dac_.cal[c] = FoltCal(CalKey(desc_.serial, dac_.slot, c));
    // The first half of the buffer is copied at once, so the client has to fill it before the
    // output starts.
    dac_.snap[0].assign(out_, out_ + out_len_ / 2);
    dac_.snap_block[0] = 0;
    std::atomic_ref<std::uint32_t>(head_->output_block_index).store(0, std::memory_order_release);
}

std::uint64_t Crate::DacFrames(std::int64_t t) const {
    return dac_.frames_base + Due(t - dac_.t_base, dac_.num, dac_.den);
}

void Crate::AdvanceDac(std::int64_t t) {
    if (!dac_.started) return;
    // Half the buffer divided by 8 channels: a buffer of 8,192 words would have 512 frames per
    // half.
    const std::uint64_t frames_per_half = out_len_ / 16;
    const std::uint64_t done = DacFrames(t) / frames_per_half;
    while (dac_.halves < done) {
        // The half that starts playing is taken (copied) before the reader
        // learns that the previous one is free again.
        const std::uint64_t next = ++dac_.halves;
        // Even and odd blocks take turns with the two halves of the buffer, while copies rotate
        // through three places. Block 3 is read from the second half into place 0, which leaves
        // the two blocks before it available for loopback samples that lag a little.
        const std::size_t i = next % 3;
        const std::uint16_t* half = out_ + (next & 1) * (out_len_ / 2);
        dac_.snap[i].assign(half, half + out_len_ / 2);
        dac_.snap_block[i] = static_cast<std::int64_t>(next);
        std::atomic_ref<std::uint32_t>(head_->output_block_index)
            .store(static_cast<std::uint32_t>(next), std::memory_order_release);
    }
}

double Crate::LoopbackVolts(int channel, std::int64_t t) const {
    if (!dac_.started || t < dac_.t_base) return 0.0;
    const std::uint64_t frames_per_half = out_len_ / 16;
    const std::uint64_t f = DacFrames(t);
    // With 512 frames per half, frame 1,300 lies in block 2 at frame 276 within it, so channel 3
    // is found at word 276 * 8 + 3 = 2,211 of that snapshot.
    const std::uint64_t block = f / frames_per_half;
    const std::size_t i = block % 3;
    // The place may hold an older or newer block, or none. The reading is then 0 volts and not a
    // value from the wrong time.
    if (dac_.snap_block[i] != static_cast<std::int64_t>(block)) return 0.0;
    const std::uint16_t code = dac_.snap[i][(f % frames_per_half) * 8 + channel];
    const Cal& cal = dac_.cal[channel];
    return (code - cal.offset) / cal.gain;
}

// Makes the samples that have fallen due since the last call and continues the scan at the
// position where it stopped. The ring position is shared by the plans, so it is worked on locally
// and written back at the end; readers see nothing new until Publish.
void Crate::Generate(Plan& plan, std::int64_t t) {
    const std::uint64_t target = Due(t - plan.t0, plan.num, plan.den);
    const std::size_t n = plan.scan.size();
    std::uint16_t* const ring = ring_;
    const std::uint32_t len = ring_len_;
    std::uint32_t w = w_;
    std::uint64_t words = 0;
    auto put = [&](std::uint16_t tag, std::uint32_t value) {
        ring[w] = tag;
        ring[w + 1] = static_cast<std::uint16_t>(value);
        w += 2;
        // The position moves by two and returns to 0 at the end; the power-of-two lengths computed
        // by RingWordsFor keep a tag and its value together.
        if (w >= len) w = 0;
        words += 2;
    };
    std::size_t pos = plan.pos;
    for (std::uint64_t i = plan.produced; i < target; ++i) {
        Emitter& e = plan.scan[pos];
        double loop = 0.0;
        if (plan.has_loopback && e.wave == Wave::kLoopback) {
            // The time comes from the sample's index, not from adding up intervals, so it can't
            // drift. At 192,000 per second sample 3 lies 15,625 ns after the start.
            const Wide ns = static_cast<Wide>(i) * plan.den * 1'000'000'000u / plan.num;
            loop = LoopbackVolts(e.ref, plan.t0 + static_cast<std::int64_t>(ns));
        }
        const std::uint32_t code = e.NextCode(loop);
        if (e.shift != 0) {
            // With a shift of 8 the code 0x123456 is sent as 0x1234 and then 0x56, each with its
            // own tag, so the sample uses four ring words.
            put(e.tag0, code >> e.shift);
            put(e.tag1, code & ((1u << e.shift) - 1u));
        } else {
            put(e.tag0, code);
        }
        if (++pos == n) pos = 0;
    }
    plan.pos = pos;
    if (target > plan.produced) plan.produced = target;
    w_ = w;
    total_ += words;
}

void Crate::Publish() {
    // The release stores come after the ring data has been written. A reader that loads
    // write_index with acquire order therefore sees the samples before that position and a word
    // total at least as recent.
    std::atomic_ref<std::uint64_t>(head_->words_written).store(total_, std::memory_order_release);
    std::atomic_ref<std::uint32_t>(head_->write_index).store(w_, std::memory_order_release);
}

void Crate::Advance(std::int64_t now) {
    // A time that doesn't move forward is ignored, so repeated or late calls do no harm.
    if (!running_ || now <= last_advance_) return;
    std::int64_t t = last_advance_;
    while (t < now) {
        t = std::min(now, t + kSliceNs);
        // The output goes first, so that its snapshots cover the time for which loopback samples
        // are generated next. Advancing by 12 ms takes slices of 5, 5 and 2 ms; with one large
        // step, snapshots could be overwritten before they were read. Within a slice the slots
        // write one after the other, so ring order isn't strict time order.
        AdvanceDac(t);
        for (Plan& p : plans_) {
            if (p.started) Generate(p, t);
        }
        Publish();
    }
    for (Plan& p : plans_) {
        // Done once per call and not per sample, to correct the rounding error that builds up in
        // stepped waves at little cost.
        for (Emitter& e : p.scan) e.Renormalise();
    }
    last_advance_ = now;
}

}  // namespace ostrel::ferrun
