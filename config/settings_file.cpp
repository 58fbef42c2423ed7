/*
 * Loads, repairs and saves the settings, a raw memory image of ConfigState. Loading runs from the
 * exact size check through a copy of the state, where fields out of range are reset, to a final
 * assignment, so a refused file changes nothing. Saving goes through a temporary file renamed over
 * the old one, so a failure before the rename leaves the old file in place. Failures come back as
 * text, not exceptions, and an empty string means success.
 */
#include "config/settings_file.h"

#include "config/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace ostrel {

namespace {

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Reads the global errno, so it must run before any other call can change it.
std::string Errno(const char* what, const std::string& name) {
    return std::string(what) + " " + name + ": " + std::strerror(errno);
}

// Gives a directory that can be opened in every case: "x.ini" yields "." and "/x.ini" yields "/".
std::string ParentDir(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}


}  // namespace

std::vector<std::string> RepairChannelTable(ConfigState& state) {
    std::vector<std::string> lines;
    // Shared by the whole scan: when two channels claim trace 3, the one with the lower module,
    // then the lower channel, keeps it and the later one is reset to 0.
    bool trace_seen[kStripTraces] = {};
    for (int m = 0; m < kModules; ++m) {
        for (int k = 0; k < kChannels; ++k) {
            ChannelRecord& r = state.table[m][k];
            std::string fields;
            auto repaired = [&fields](const char* name) {
                if (!fields.empty()) fields += ", ";
                fields += name;
            };
            // Must come before the range check, which uses the repaired count: a count of 0
            // becomes 4, after which range 3 stands and range 5 goes back to 0.
            if (!InRange(r.range_count, 1, kMaxRanges)) {
                r.range_count = 4;
                repaired("range_count");
            }
            if (!InRange(r.range, 0, r.range_count - 1)) {
                r.range = 0;
                repaired("range");
            }
            if (!InRange(r.cal_width, 2, 16)) {
                r.cal_width = 2;
                repaired("cal_width");
            }
            if (!InRange(r.phys_coef_count, 0, kMaxPhysCoefs)) {
                r.phys_coef_count = 0;
                repaired("phys_coef_count");
            }
            if (!InRange(r.unit, 0, kUnitCount - 1)) {
                r.unit = 0;
                repaired("unit");
            }
            if (!InRange(r.phys_unit, 0, kUnitCount - 1)) {
                r.phys_unit = 0;
                repaired("phys_unit");
            }
            if (r.trace != 0) {
                // A trace must be 1..8, have its slot flag set and belong to
                // this channel alone; otherwise two channels would share it.
                bool ok = InRange(r.trace, 1, kStripTraces) &&
                          state.strip_slots[r.trace - 1] != 0 && !trace_seen[r.trace - 1];
                if (ok) {
                    trace_seen[r.trace - 1] = true;
                } else {
                    r.trace = 0;
                    repaired("trace");
                }
            }
            if (!InRange(r.scope_slot, 0, kScopeSlots)) {
                r.scope_slot = 0;
                repaired("scope_slot");
            }
            // One line per channel record however many fields were reset, so the number of lines
            // is the number of damaged records; LoadSettingsFile relies on that.
            if (!fields.empty()) {
                char line[200];
                std::snprintf(line, sizeof line,
                              "Settings: module %d channel %d: reset to default: %s", m, k,
                              fields.c_str());
                lines.emplace_back(line);
            }
        }
    }
    return lines;
}

// Overwrites the state in place and accepts any length: a short image leaves the remaining bytes
// as they were, and excess bytes are ignored. The size and damage limits are enforced by
// LoadSettingsFile.
std::vector<std::string> LoadSettingsImage(std::span<const std::byte> image, ConfigState& state) {
    std::size_t n = image.size() < kSettingsFileBytes ? image.size() : kSettingsFileBytes;
    // An empty image (an empty file) may have no data pointer at all.
    if (n != 0) std::memcpy(reinterpret_cast<std::byte*>(&state), image.data(), n);
    return RepairChannelTable(state);
}

SettingsLoad LoadSettingsFile(const std::string& path, ConfigState& state) {
    SettingsLoad result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A missing file is no error: the result comes back with neither an error text nor the
        // loaded mark.
        if (errno != ENOENT) result.error = Errno("cannot open", path);
        return result;
    }
    // The extra byte reveals a longer file without reading all of it.
    std::vector<std::byte> buf(kSettingsFileBytes + 1);
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    // Reaching the end early does not set bad(), so a short file goes on to the size check below.
    if (in.bad()) {
        result.error = "cannot read " + path;
        return result;
    }
    buf.resize(static_cast<std::size_t>(in.gcount()));
    char why[160];
    if (buf.size() != kSettingsFileBytes) {
        std::snprintf(why, sizeof why, "it holds %s%zu bytes, a settings image %zu",
                      buf.size() > kSettingsFileBytes ? "more than " : "",
                      buf.size() > kSettingsFileBytes ? kSettingsFileBytes : buf.size(),
                      kSettingsFileBytes);
        result.refused = true;
        result.error = path + " is not a settings file: " + why;
        return result;
    }
    // Checked in a copy: a refused file leaves the state as it was.
    auto copy = std::make_unique<ConfigState>(state);
    std::vector<std::string> repairs = LoadSettingsImage(buf, *copy);
    // Too many damaged records mean the bytes are probably not settings at all, even though the
    // size fits.
    if (static_cast<int>(repairs.size()) > kMostRepairedRecords) {
        std::snprintf(why, sizeof why, "%zu of its %d channel records hold fields out of their ranges",
                      repairs.size(), kModules * kChannels);
        result.refused = true;
        result.error = path + " is not a settings file: " + why;
        return result;
    }
    state = *copy;
    result.repairs = std::move(repairs);
    result.loaded = true;
    return result;
}

std::string SetAsideBadFile(const std::string& path, std::string* error) {
    for (int n = 1; n < 1000; ++n) {
        // For "a.ini" the names tried are "a.ini.bad", "a.ini.bad-2" and so on up to
        // "a.ini.bad-999".
        const std::string aside = path + (n == 1 ? ".bad" : ".bad-" + std::to_string(n));
        struct stat st {};
        // lstat does not follow links, so even a dangling link counts as taken and is not replaced
        // by the rename.
        if (::lstat(aside.c_str(), &st) == 0) continue;  // taken: an earlier one
        if (::rename(path.c_str(), aside.c_str()) == 0) return aside;
        *error = Errno("cannot rename", path) + " to " + aside;
        return {};
    }
    *error = "no free name beside " + path;
    return {};
}

std::string SaveSettingsFile(const std::string& path, const ConfigState& state) {
    return ReplaceFileWith(
        path, std::span<const std::byte>(reinterpret_cast<const std::byte*>(&state),
                                         kSettingsFileBytes));
}

std::string ReplaceFileWith(const std::string& path, std::span<const std::byte> bytes) {
    // The temporary file sits beside the target because rename cannot cross file systems.
    std::string tmp = ParentDir(path) + "/." + BaseName(path) + ".XXXXXX";
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return Errno("cannot create a temporary file for", path);
    tmp.assign(tmpl.data());

    // Keep the old file's permissions; a new file gets the usual 0644.
    struct stat st {};
    // mkstemp creates the file readable by its owner only, so the mode has to be set explicitly.
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;

    std::string error;
    if (::fchmod(fd, mode) != 0) {
        error = Errno("cannot set permissions of", tmp);
    } else if (const int e = WriteAll(fd, bytes.data(), bytes.size()); e != 0) {
        // WriteAll returns the error number, while Errno reads the global one.
        errno = e;
        // The data is flushed before the rename; otherwise a crash could leave the final name on a
        // file whose contents never reached the disk.
        error = Errno("cannot write", tmp);
    } else if (::fsync(fd) != 0) {
        error = Errno("cannot flush", tmp);
    }
    // The descriptor is closed on every path, but a close failure is reported only when no earlier
    // error would be hidden by it.
    if (::close(fd) != 0 && error.empty()) error = Errno("cannot close", tmp);
    if (error.empty() && ::rename(tmp.c_str(), path.c_str()) != 0)
        error = Errno("cannot replace", path);
    if (!error.empty()) {
        ::unlink(tmp.c_str());
        return error;
    }
    // Make the rename itself durable.
    int dfd = ::open(ParentDir(path).c_str(), O_RDONLY | O_DIRECTORY);
    // Best effort: the new file is already in place, so a failure here is not reported.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace ostrel
