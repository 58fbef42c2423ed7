#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "tools/ostrel-dump/dump.h"
#include "export/hdf5_export.h"

namespace {

// An export cut short by a signal takes its temporary file with it.
extern "C" void OnEndSignal(int sig) {
    if (const char* tmp = ostrel::Hdf5ExportTempPath()) ::unlink(tmp);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, &OnEndSignal);
    // At a file size limit a write fails (and the export cleans up) instead
    // of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    const int status = ostrel::DumpMain(argc, argv, stdout, stderr);
    if (status != 0) {
        // After a failed write the HDF5 library may hold objects it could not
        // close, and its own shutdown at exit can crash on them; everything
        // of ours is already cleaned up, so leave without it.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    return status;
}
