// ostrel-dump on any bytes: the recording reader and the single-shot reader
// behind it, then, for what they accept, the header listing and the CSV and
// HDF5 exports. The input is handed over as an anonymous memory file, so
// nothing lands on disk but the HDF5 output, in a private folder that goes
// at exit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/ostrel-dump/dump.h"

namespace {

struct Scratch {
    std::string dir;
    std::FILE* null = std::fopen("/dev/null", "w");
    Scratch() {
        // In the temporary folder ($TMPDIR, else /tmp).
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrel-fuzz-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

int Run(std::initializer_list<const char*> args, std::FILE* out) {
    std::vector<const char*> argv{"ostrel-dump"};
    argv.insert(argv.end(), args);
    return ostrel::DumpMain(static_cast<int>(argv.size()), argv.data(), out, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    const int fd = memfd_create("dump-input", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::string h5 = scratch.dir + "/out.h5";
    const char* in = path.c_str();
    if (Run({in}, scratch.null) == ostrel::kDumpOk) {
        Run({"--csv", in}, scratch.null);
        Run({"--hdf5", h5.c_str(), in}, scratch.null);
    }
    if (Run({"--single-shot", in}, scratch.null) == ostrel::kDumpOk) {
        Run({"--single-shot", "--csv", in}, scratch.null);
        Run({"--single-shot", "--hdf5", h5.c_str(), in}, scratch.null);
    }
    std::remove(h5.c_str());
    close(fd);
    return 0;
}
