#include "export/hdf5_export.h"

#include <fcntl.h>
#include <hdf5.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "acq/conversion.h"

namespace ostrel {

namespace {

// Elements per chunk and per write: 64 KiB of raw values, 128 KiB of
// values. One chunk of each dataset is buffered per channel.
constexpr hsize_t kChunk = 16384;

std::atomic<const char*> g_temp_path{nullptr};

// The innermost message of HDF5's error stack.
herr_t TakeMessage(unsigned, const H5E_error2_t* e, void* data) {
    auto* text = static_cast<std::string*>(data);
    if (e->desc != nullptr && e->desc[0] != '\0') *text = e->desc;
    return 0;
}
std::string Hdf5Error() {
    std::string text;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, &TakeMessage, &text);
    H5Eclear2(H5E_DEFAULT);
    return text.empty() ? "HDF5 error" : text;
}

// Closes an HDF5 identifier at scope end.
class Hid {
  public:
    explicit Hid(hid_t id = H5I_INVALID_HID) : id_(id) {}
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;
    Hid(Hid&& o) noexcept : id_(o.id_) { o.id_ = H5I_INVALID_HID; }
    Hid& operator=(Hid&& o) noexcept {
        if (this != &o) {
            if (id_ >= 0) H5Idec_ref(id_);
            id_ = o.id_;
            o.id_ = H5I_INVALID_HID;
        }
        return *this;
    }
    ~Hid() {
        if (id_ >= 0) H5Idec_ref(id_);
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

  private:
    hid_t id_;
};

// A variable-length UTF-8 string (what h5py reads as str).
bool WriteStringAttr(hid_t obj, const char* name, const std::string& value) {
    Hid type(H5Tcopy(H5T_C_S1));
    if (!type.ok() || H5Tset_size(type.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(type.get(), H5T_CSET_UTF8) < 0)
        return false;
    Hid space(H5Screate(H5S_SCALAR));
    Hid attr(H5Acreate2(obj, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
    const char* text = value.c_str();
    return attr.ok() && H5Awrite(attr.get(), type.get(), &text) >= 0;
}

bool WriteDoublesAttr(hid_t obj, const char* name, const double* values, hsize_t n) {
    Hid space(n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr));
    Hid attr(H5Acreate2(obj, name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    return attr.ok() && H5Awrite(attr.get(), H5T_NATIVE_DOUBLE, values) >= 0;
}

bool WriteIntAttr(hid_t obj, const char* name, int value) {
    Hid space(H5Screate(H5S_SCALAR));
    Hid attr(H5Acreate2(obj, name, H5T_STD_I32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT));
    return attr.ok() && H5Awrite(attr.get(), H5T_NATIVE_INT, &value) >= 0;
}

// The header's local date and time in ISO 8601 with the UTC offset the
// local time zone had at that moment ("2023-12-31T23:59:58+01:00"). The
// file keeps no zone; the zone of this machine stands in for the
// recorder's, which is the same one where the file was made.
std::string IsoDateTime(const RecordingHeader& h) {
    std::tm t{};
    t.tm_year = h.year - 1900;
    t.tm_mon = h.month - 1;
    t.tm_mday = h.day;
    t.tm_hour = h.hour;
    t.tm_min = h.minute;
    t.tm_sec = h.second;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    char zone[32] = "";
    std::tm local{};
    if (when != static_cast<std::time_t>(-1) && localtime_r(&when, &local) != nullptr) {
        const long off = local.tm_gmtoff;
        const long a = off < 0 ? -off : off;
        std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600,
                      a / 60 % 60);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s", h.year, h.month, h.day,
                  h.hour, h.minute, h.second, zone);
    return text;
}

// One chunked, compressed 1-D dataset of `count` elements, written from a
// buffer of one chunk.
template <typename T>
class ChunkedColumn {
  public:
    bool Create(hid_t group, const char* name, hid_t file_type, hid_t mem_type, hsize_t count,
                int deflate_level) {
        mem_type_ = mem_type;
        chunk_ = std::clamp<hsize_t>(count, 1, kChunk);
        const hsize_t max = H5S_UNLIMITED;
        Hid space(H5Screate_simple(1, &count, &max));
        Hid dcpl(H5Pcreate(H5P_DATASET_CREATE));
        if (!space.ok() || !dcpl.ok() || H5Pset_chunk(dcpl.get(), 1, &chunk_) < 0 ||
            H5Pset_shuffle(dcpl.get()) < 0 ||
            (deflate_level > 0 &&
             H5Pset_deflate(dcpl.get(), static_cast<unsigned>(deflate_level)) < 0))
            return false;
        set_ = Hid(
            H5Dcreate2(group, name, file_type, space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT));
        buffer_.reserve(static_cast<std::size_t>(chunk_));
        return set_.ok();
    }

    // Appends one value; writes the buffer when it holds a chunk.
    bool Put(T v) {
        buffer_.push_back(v);
        return buffer_.size() < chunk_ || Flush();
    }

    bool Flush() {
        if (buffer_.empty()) return true;
        const hsize_t n = buffer_.size();
        Hid file_space(H5Dget_space(set_.get()));
        Hid mem_space(H5Screate_simple(1, &n, nullptr));
        const bool ok = file_space.ok() && mem_space.ok() &&
                        H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &written_, nullptr,
                                            &n, nullptr) >= 0 &&
                        H5Dwrite(set_.get(), mem_type_, mem_space.get(), file_space.get(),
                                 H5P_DEFAULT, buffer_.data()) >= 0;
        written_ += n;
        buffer_.clear();
        return ok;
    }

  private:
    Hid set_;
    hid_t mem_type_ = H5I_INVALID_HID;
    hsize_t chunk_ = 1;
    hsize_t written_ = 0;
    std::vector<T> buffer_;
};

struct ChannelOut {
    Hid group;
    ChunkedColumn<std::int32_t> raw;
    ChunkedColumn<double> value;
};

class Hdf5Sink final : public SampleSink {
  public:
    explicit Hdf5Sink(std::vector<std::unique_ptr<ChannelOut>>& channels) : ch_(channels) {}
    bool Put(int l, std::int32_t raw, double value, std::uint64_t) override {
        ChannelOut* c = ch_[static_cast<std::size_t>(l)].get();
        if (c == nullptr) return true;  // a channel the file was not made for
        if (c->raw.Put(raw) && c->value.Put(value)) return true;
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }

  private:
    std::vector<std::unique_ptr<ChannelOut>>& ch_;
    bool failed_ = false;
};

// Writes the whole file into the open HDF5 file. Returns "" or why not.
std::string WriteContents(hid_t h5, SampleFile& file, const Hdf5Options& options) {
    const RecordingHead& head = file.head();
    const std::string start = IsoDateTime(head.header);
    // The file itself keeps no serial number; what its name carries is
    // written under a name that says so.
    if (!WriteStringAttr(h5, "file_name_serial", SerialFromRecordingName(options.source_name)) ||
        !WriteStringAttr(h5, "recording_start", start) ||
        !WriteStringAttr(h5, "program_version", options.program_version) ||
        !WriteStringAttr(h5, "file_kind", std::string(SampleFileKindName(file.kind()))) ||
        !WriteStringAttr(h5, "source_file", options.source_name))
        return Hdf5Error();
    if (options.trigger_time && !WriteDoublesAttr(h5, "trigger_time", &*options.trigger_time, 1))
        return Hdf5Error();

    const ExportSelection& selection = options.selection;
    std::vector<std::unique_ptr<ChannelOut>> channels(kLogicalChannels);
    for (int l = 0; l < kLogicalChannels; ++l) {
        if (!ExportTakes(file, selection, l)) continue;
        const ChannelDescriptor& d = head.descriptors[l];
        const int m = l / kChannels;
        const int k = l % kChannels;
        char name[16];
        std::snprintf(name, sizeof name, "m%dc%d", m, k);
        auto c = std::make_unique<ChannelOut>();
        c->group = Hid(H5Gcreate2(h5, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        if (!c->group.ok()) return Hdf5Error();
        const hid_t g = c->group.get();
        // Every value and range is in the unit written beside it, prefix
        // included: a calibrated value is in the unit of its calibration
        // (mA on a 0..20 mA input), and so are the range ends the
        // descriptor keeps; the calibration maps codes to that unit.
        const std::string unit = ValueUnitText(d.conversion, d.unit, d.phys_unit, d.range_scale);
        const std::string cal_unit =
            ValueUnitText(kConversionCalibrated, d.unit, d.phys_unit, d.range_scale);
        double range[2] = {d.range_low, d.range_high};
        if (d.conversion == kConversionRaw) {
            // The codes at the ends of the calibrated range.
            if (d.cal_gain != 0.0) {
                range[0] = (d.range_low - d.cal_offset) / d.cal_gain;
                range[1] = (d.range_high - d.cal_offset) / d.cal_gain;
                if (range[0] > range[1]) std::swap(range[0], range[1]);
            } else {
                range[0] = range[1] = NAN;
            }
        } else if (d.conversion != kConversionCalibrated) {
            range[0] = d.phys_low;
            range[1] = d.phys_high;
        }
        const double calibration[2] = {d.cal_offset, d.cal_gain};
        // The recording file does not say which kind of module a slot held.
        const std::string kind = "unknown";
        if (!WriteIntAttr(g, "module", m) || !WriteIntAttr(g, "channel", k) ||
            !WriteDoublesAttr(g, "rate", &d.rate, 1) || !WriteStringAttr(g, "unit", unit) ||
            !WriteStringAttr(g, "module_kind", kind) || !WriteDoublesAttr(g, "range", range, 2) ||
            !WriteStringAttr(g, "calibration_unit", cal_unit) ||
            !WriteStringAttr(g, "start_time", start) ||
            !WriteIntAttr(g, "conversion", d.conversion) ||
            !WriteDoublesAttr(g, "calibration", calibration, 2) ||
            !WriteIntAttr(g, "sensor_type", d.sensor_type))
            return Hdf5Error();
        // The channel's place in its module's scan: sample i is at
        // start_time + time_offset + i / rate.
        const double offset = ScanTimeOffset(d);
        if (!WriteDoublesAttr(g, "time_offset", &offset, 1)) return Hdf5Error();
        // What a thermocouple was compensated with: its module's junction
        // sensor in the file (its group's name), or a temperature in °C.
        if (DescriptorIsThermocouple(d)) {
            const int j = file.junction_channel(m);
            bool ok;
            if (j >= 0) {
                char jname[16];
                std::snprintf(jname, sizeof jname, "m%dc%d", j / kChannels, j % kChannels);
                ok = WriteStringAttr(g, "cold_junction", jname);
            } else {
                ok = WriteDoublesAttr(g, "cold_junction", &options.cj, 1);
            }
            if (!ok) return Hdf5Error();
        }
        // A single-shot capture's channels start at different times: sample
        // i is at the common start + first_sample_time + i / rate.
        if (file.kind() == SampleFileKind::kSingleShot) {
            const double first = FirstSampleTime(file, l);
            if (!WriteDoublesAttr(g, "first_sample_time", &first, 1)) return Hdf5Error();
        }
        // A stretch: value[i] is sample first_sample + i of the channel.
        const SampleSpan span = SelectedSamples(file, selection, l);
        if (!selection.WholeFile()) {
            const double first = static_cast<double>(span.first);
            if (!WriteDoublesAttr(g, "first_sample", &first, 1)) return Hdf5Error();
        }
        const hsize_t n = span.count();
        if (!c->raw.Create(g, "raw", H5T_STD_I32LE, H5T_NATIVE_INT32, n, options.deflate_level) ||
            !c->value.Create(g, "value", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, n,
                             options.deflate_level))
            return Hdf5Error();
        channels[static_cast<std::size_t>(l)] = std::move(c);
    }

    Hdf5Sink out(channels);
    SelectionSink sink(file, selection, out);
    std::string why = file.Decode(sink, options.cj);
    if (out.failed()) return Hdf5Error();
    if (!why.empty()) return "reading the input: " + why;
    if (sink.cancelled()) return "cancelled";
    for (auto& c : channels) {
        if (c && (!c->raw.Flush() || !c->value.Flush())) return Hdf5Error();
    }
    return {};
}

}  // namespace

const char* Hdf5ExportTempPath() {
    return g_temp_path.load();
}

std::string SerialFromRecordingName(const std::string& file_name) {
    std::string base = file_name;
    const std::size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base.size() < 4 || base.compare(base.size() - 4, 4, ".bin") != 0) return {};
    base.resize(base.size() - 4);
    // A "-N" the recorder adds when the name was taken.
    const std::size_t dash = base.rfind('-');
    if (dash != std::string::npos && dash + 1 < base.size() &&
        base.find_first_not_of("0123456789", dash + 1) == std::string::npos)
        base.resize(dash);
    // "_MM_DD_YYYY_HH_MM_SS": 20 characters after the serial.
    static constexpr char kPattern[] = "_##_##_####_##_##_##";
    constexpr std::size_t kLen = sizeof kPattern - 1;
    if (base.size() <= kLen) return {};
    const std::size_t at = base.size() - kLen;
    for (std::size_t i = 0; i < kLen; ++i) {
        const char c = base[at + i];
        const bool ok = kPattern[i] == '#' ? (c >= '0' && c <= '9') : c == kPattern[i];
        if (!ok) return {};
    }
    return base.substr(0, at);
}

std::string ExportHdf5(SampleFile& file, const std::string& out_path, const Hdf5Options& options) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // errors are reported by us

    // The temporary name beside the output, so the final rename stays in
    // one file system.
    const std::size_t slash = out_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : out_path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out_path : out_path.substr(slash + 1);
    std::string tmp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return out_path + ": cannot create a temporary file beside it: " + std::strerror(errno);
    // The finished file gets the usual permissions, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    tmp.assign(tmpl.data());
    g_temp_path.store(tmpl.data());

    std::string why;
    {
        Hid fapl(H5Pcreate(H5P_FILE_ACCESS));
        // Version-1.8 structures, so readers built on older libraries open it.
        if (fapl.ok()) H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V18, H5F_LIBVER_LATEST);
        const hid_t h5 = H5Fcreate(tmp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl.get());
        if (h5 < 0) {
            why = Hdf5Error();
        } else {
            // Every group and dataset is closed when WriteContents returns,
            // so the close below writes the file's last metadata.
            why = WriteContents(h5, file, options);
            if (H5Fclose(h5) < 0 && why.empty()) why = Hdf5Error();
        }
    }
    if (why.empty()) {
        const int f = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
        if (f < 0 || ::fsync(f) != 0) why = std::string("cannot flush: ") + std::strerror(errno);
        if (f >= 0) ::close(f);
    }
    if (why.empty() && ::rename(tmp.c_str(), out_path.c_str()) != 0)
        why = std::string("cannot rename the finished file into place: ") + std::strerror(errno);
    if (!why.empty()) ::unlink(tmp.c_str());
    g_temp_path.store(nullptr);
    if (why == "cancelled") return why;
    if (!why.empty()) return out_path + ": " + why;
    return {};
}

}  // namespace ostrel
