// The simulated crate: the state of every module as the driver calls
// program it, and the generator that fills the sample ring and plays the
// output buffer in a shared segment.
//
// Time: every call that depends on time takes `now`, nanoseconds of the
// monotonic clock (the server passes the real clock; tests and benchmarks
// pass their own). Samples are due at exact multiples of the module's
// achieved sample period after its start, so after t seconds a channel has
// produced floor(t * rate) samples, give or take the one in progress.
//
// Threading: not thread-safe; the server drives it from one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ferrun_ds/calibration.h"
#include "platform/ferrun_ds/description.h"
#include "platform/ferrun_ds/emitter.h"
#include "platform/tvk/protocol.h"
#include "tvk/tvk.h"

namespace ostrel::ferrun {

struct Status {
    std::int32_t code = 0;  // 0 or a negative tvk::Result
    std::string text;
    bool ok() const { return code == 0; }
};

// A rate quantised the way a module's clock allows.
struct ClockSpec {
    double clock_hz;
    std::uint32_t min_divisor;  // the module's highest rate
    bool at_most_requested;     // divisor rounded up (true) or to nearest (false)
};
inline constexpr ClockSpec kAlvoClock{36e6, 90, false};  // up to 400 kHz
inline constexpr ClockSpec kBemoClock{36e6, 72, false};  // up to 500 kHz
inline constexpr ClockSpec kEskoClock{24e6, 8, false};   // up to 3 MHz
inline constexpr ClockSpec kIlvaClock{10e6, 40, false};  // up to 250 kHz
inline constexpr ClockSpec kWideClock{16e6, 8, false};   // Dunel, Hento: up to 2 MHz
inline constexpr ClockSpec kFoltClock{10e6, 10, true};   // up to 1 MHz, never above the request
inline constexpr std::uint32_t kMaxDivisor = 1u << 31;

// Requested rate -> divisor and achieved rate. 0 gives divisor 0 (nothing
// acquired) and 0 Hz; a negative or non-finite rate is refused.
Status QuantiseRate(const ClockSpec& clock, double requested, std::uint32_t* divisor,
                    double* achieved);

// Cirra per-channel rates by code 0..3.
inline constexpr double kCirraRates[4] = {35156.25, 48000.0, 70312.5, 96000.0};
inline constexpr double kJorneRate = 3e6;    // samples per second per counter channel
inline constexpr double kLumboRate = 250.0;  // samples per second per sub-module
// Cirra inputs add this bias when their sensor power is on (a powered sensor
// sits at its bias voltage); an unpowered sensor gives 0 V.
inline constexpr double kSensorBiasVolts = 12.0;
// Bridge excitation of the Ilva module (its physical values are mV/V).
inline constexpr double kIlvaExcitation = 5.0;

// Resistance of the Lumbo temperature sensor at a temperature:
// T = -234.653055014812 + 4.69305160380185 * R.
double SensorOhms(double celsius);

// The input value (base units) a source presents at `t` seconds, without
// noise; used for single readings (balance, raw reads). `sensor_power`
// is the Cirra power bit of the channel.
double SourceValueAt(const SourceDesc& src, const ModuleDesc& module, double t, bool sensor_power);

class Crate {
  public:
    static constexpr std::uint32_t kOutputWords = 1u << 18;  // output buffer, words

    // The smallest power of two of at least one second of the crate's
    // highest word rate (or the description's ring_words).
    static std::uint32_t RingWordsFor(const CrateDescription& crate);
    static std::size_t SegmentSize(std::uint32_t ring_words);
    // Writes the segment head for a segment of SegmentSize(ring_words).
    static void InitSegment(void* segment, std::uint32_t ring_words);

    // `segment` must outlive the crate and have been set up by InitSegment.
    Crate(const CrateDescription& description, void* segment);

    const CrateDescription& description() const { return desc_; }
    bool running() const { return running_; }
    std::uint64_t words_written() const { return total_; }

    // Driver calls, one per request. Every call checks all of its arguments
    // before it changes anything: a refused call leaves the crate as it was.
    Status InitModules(std::int64_t now);
    TVK_Configuration Configuration() const;
    Status SetActive(int slot, int on);
    Status Prepare(int param, TVK_Configuration* cfg);
    Status SetStartMode(int slot, int mode);
    Status Start(std::int64_t now);
    Status Stop();
    Status ReadCC(int kind, int slot, int a, int b, int c, TVK_CalRecord* rec) const;
    Status BemoOstrelReadCC(int slot, TVK_CalRecord* recs144) const;
    Status KemmoConfiguration(int slot, std::uint8_t* codes24) const;
    Status SetTable(int kind, int slot, const std::uint16_t* items, int n, std::int64_t now);
    Status IlvaSetTable(int slot, const std::uint16_t* items, int n, TVK_CalRecord* recs,
                        std::int64_t now);
    Status DunelSetTable(int slot, unsigned mask, int range, bool sixteen, std::int64_t now);
    Status HentoSetTable(int slot, unsigned mask, int module_bit, std::int64_t now);
    Status HentoSetGains(int slot, const std::uint16_t* gains16, std::int64_t now);
    Status CirraSetPower(int slot, unsigned mask, std::int64_t now);
    Status CirraSetRate(int slot, int code, std::int64_t now);
    Status SetRate(int kind, int slot, double rate, double* achieved, std::int64_t now);
    Status GarroSetRelay(int slot, unsigned mask);
    Status IlvaAutoBalance(int slot, const std::uint16_t* items, int n, TVK_CalRecord* recs,
                           std::uint16_t* status, std::int64_t now);
    Status IlvaGetAdc(int slot, int channel, std::uint16_t* code, std::int64_t now);
    Status FoltSetDacRate(int slot, double rate, double* achieved, std::int64_t now);
    Status OutputPrestage(int slot);
    Status OutputUpdate();
    // The external start signal: modules waiting for it start at `now`.
    // Returns how many started.
    int FireExternal(std::int64_t now);

    // Generates every sample due up to `now`, plays the output buffer up to
    // `now`, and publishes the write index and the words-written count.
    void Advance(std::int64_t now);

  private:
    struct Module {
        int kind = 0;
        bool active = false;
        int start_mode = 0;
        std::vector<std::uint16_t> items;      // Alvo, Bemo, Esko, Ilva scan list
        std::uint32_t divisor = 0;             // rate; 0 = none
        unsigned mask = 0;                     // Dunel, Hento
        int range = 0;                         // Dunel
        bool sixteen = false;                  // Dunel 16-bit mode
        int module_bit = 0;                    // Hento
        std::array<std::uint8_t, 16> gains{};  // Hento
        unsigned power = 0;                    // Cirra
        int rate_code = 0;                     // Cirra
        std::uint8_t relays = 0;               // Garro (stable address: read by relay sources)
        std::array<double, 16> balance{};      // Ilva, mV
        bool prestaged = false;                // Folt
    };

    // A module taking part in the current run.
    struct Plan {
        bool started = false;
        std::int64_t t0 = 0;
        std::uint64_t produced = 0;      // scan positions since t0
        std::uint64_t num = 0, den = 1;  // scan positions per second = num / den
        std::size_t pos = 0;
        std::vector<Emitter> scan;
        bool has_loopback = false;
    };

    struct Dac {
        int slot = -1;
        bool started = false;
        bool armed = false;              // part of the run, maybe waiting for the start signal
        std::uint64_t num = 0, den = 1;  // frames per second
        std::int64_t t_base = 0;
        std::uint64_t frames_base = 0;
        std::uint64_t halves = 0;  // halves consumed
        std::array<std::vector<std::uint16_t>, 3> snap;
        std::array<std::int64_t, 3> snap_block{-1, -1, -1};
        std::array<Cal, 8> cal{};
    };

    Status CheckSlot(int slot, int kind) const;
    Cal ChannelCal(int slot, int a, int b, int c, const Span& span) const;
    Cal IlvaCal(int slot, int channel, int gain) const;
    Status CheckItems(int kind, int slot, const std::uint16_t* items, int n) const;
    std::uint64_t AchievedNum(int slot, std::uint64_t* den) const;
    void BuildPlan(int slot, std::int64_t now);
    Emitter MakeEmitter(int slot, int source_channel, const InputMap& map, std::uint16_t tag0,
                        std::uint16_t tag1, int shift, double position_rate, int position,
                        int positions) const;
    void Reprogram(int slot, std::int64_t now);
    void StartPlan(Plan& plan, std::int64_t now);
    void StartDac(std::int64_t now);
    std::uint64_t DacFrames(std::int64_t t) const;
    void AdvanceDac(std::int64_t t);
    double LoopbackVolts(int channel, std::int64_t t) const;
    void Generate(Plan& plan, std::int64_t t);
    void Publish();

    CrateDescription desc_;
    std::array<Module, 8> modules_{};
    std::array<Plan, 8> plans_{};
    Dac dac_;
    bool running_ = false;
    std::int64_t last_advance_ = 0;
    std::uint32_t noise_rng_ = 0x2545F491u;

    tvk::SegmentHeader* head_;
    std::uint16_t* ring_;
    std::uint32_t ring_len_;
    std::uint16_t* out_;
    std::uint32_t out_len_;
    std::uint32_t w_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace ostrel::ferrun
