// Runs a fuzz target's entry point over files, without the fuzzing engine:
// every argument is a file or a folder of files (the seed corpus and the
// inputs that once crashed, hung or leaked). The normal test suite runs it
// under the same build flags as the rest, the sanitizer presets included.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool RunFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", p.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    int files = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> names;
            for (const auto& e : std::filesystem::directory_iterator(p)) names.push_back(e.path());
            std::sort(names.begin(), names.end());
            for (const auto& n : names) {
                ok = RunFile(n) && ok;
                ++files;
            }
        } else {
            ok = RunFile(p) && ok;
            ++files;
        }
    }
    std::printf("%d inputs run\n", files);
    // A target with no inputs tests nothing: that is a fault of the corpus.
    return ok && files > 0 ? 0 : 1;
}
