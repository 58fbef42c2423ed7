// ferrun_ds: the data server of one crate unit.
//
//   ferrun_ds [-pN] [-uN] [--owner=PID]  serve unit N (0..3, default 0)
//   ferrun_ds --fire-external -uN        fire the external start signal of unit N
//
// -pN is the launcher's priority class; it is accepted and has no effect on
// the simulated crate. --owner=PID names the program that started the
// server: once that process is gone and no client is attached, the server
// ends as on SIGTERM. Without it the server runs until it is told to end. The crate is described by ferrun-u<N>.json in the
// working directory when there is one, else the built-in default crate with
// the unit's own serial number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ferrun_ds/description.h"
#include "platform/ferrun_ds/server.h"
#include "platform/tvk/wire.h"

namespace {

int Usage(const char* arg) {
    if (arg != nullptr) std::fprintf(stderr, "ferrun_ds: unknown argument \"%s\"\n", arg);
    std::fprintf(stderr,
                 "usage: ferrun_ds [-pN] [-uN] [--owner=PID]\n"
                 "       ferrun_ds --fire-external [-uN]\n"
                 "  -uN          crate unit 0..3 (default 0)\n"
                 "  -pN          priority class (accepted, no effect)\n"
                 "  --owner=PID  the program that started this server: end once it is\n"
                 "               gone and no client is attached\n");
    return 2;
}

// "-u3" -> 3; false unless the whole text after the prefix is a number in range.
bool ParseNumber(const char* arg, const char* prefix, int lo, int hi, int* out) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(arg, prefix, n) != 0 || arg[n] == '\0') return false;
    char* end = nullptr;
    const long v = std::strtol(arg + n, &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int unit = 0;
    int priority = 0;
    int owner = 0;
    bool fire = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--fire-external") == 0) {
            fire = true;
        } else if (!ParseNumber(a, "-u", 0, ostrel::tvk::kMaxUnit, &unit) &&
                   !ParseNumber(a, "-p", 0, 99, &priority) &&
                   !ParseNumber(a, "--owner=", 1, 0x3FFFFFFF, &owner)) {
            return Usage(a);
        }
    }
    if (fire) return ostrel::ferrun::FireExternal(unit);

    ostrel::ferrun::ServerOptions options;
    options.unit = unit;
    options.owner_pid = owner;
    std::string error;
    if (!ostrel::ferrun::CrateForUnit(unit, "", &options.crate, &options.crate_source, &error)) {
        std::fprintf(stderr, "ferrun_ds: %s\n", error.c_str());
        return 1;
    }
    return ostrel::ferrun::RunServer(options);
}
