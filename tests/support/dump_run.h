// ostrel-dump run in process, as the end-to-end tests read files back.
#pragma once

#include <cstdio>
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

}  // namespace ostrel::test_support
