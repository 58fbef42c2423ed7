// ostrel-dump run in process, as the end-to-end tests read files back.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ostrel-dump/dump.h"

namespace ostrel::test_support {

struct DumpOut {
    int status = -1;
    std::string out, err;
};

// Runs `ostrel-dump ARGS...`; its exit status and what it wrote.
inline DumpOut RunDump(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrel-dump");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    DumpOut r;
    r.status = DumpMain(static_cast<int>(argv.size()), argv.data(), out, err);
    auto read = [](std::FILE* f) {
        std::string s;
        std::rewind(f);
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
        return s;
    };
    r.out = read(out);
    r.err = read(err);
    return r;
}

// Its standard output, the status in *rc; what it said on standard error
// goes to the test's.
inline std::string Dump(std::vector<std::string> args, int* rc) {
    DumpOut r = RunDump(std::move(args));
    *rc = r.status;
    std::fputs(r.err.c_str(), stderr);
    return r.out;
}

// The samples of an ostrel-dump --csv text by channel ("m<M>c<C>"), in
// order; `ok` is false (with the line in `bad`) when a line does not parse.
struct CsvSeries {
    std::vector<double> time, value;
    std::vector<std::int32_t> raw;
    std::string unit;  // of the channel's last line
};
struct CsvChannels {
    std::map<std::string, CsvSeries> channels;
    bool ok = true;
    std::string bad;
};
inline CsvChannels CsvByChannel(const std::string& csv) {
    CsvChannels out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        double t = NAN, x = 0;
        int m = 0, k = 0, raw = 0, used = 0;
        const int n = line.size() > 0 && line[0] == ','
                          ? std::sscanf(line.c_str(), ",%d,%d,%d,%lf,%n", &m, &k, &raw, &x, &used) + 1
                          : std::sscanf(line.c_str(), "%lf,%d,%d,%d,%lf,%n", &t, &m, &k, &raw, &x,
                                        &used);
        if (n != 5 || used == 0) {
            out.ok = false;
            out.bad = line;
            return out;
        }
        char name[16];
        std::snprintf(name, sizeof name, "m%dc%d", m, k);
        CsvSeries& s = out.channels[name];
        s.time.push_back(t);
        s.value.push_back(x);
        s.raw.push_back(raw);
        s.unit = line.substr(static_cast<std::size_t>(used));
    }
    return out;
}

}  // namespace ostrel::test_support
