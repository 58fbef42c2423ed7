// Faults injected into real processes: ostrel-record and the data server it
// starts, each in its own working and runtime folders.
//
// - The recorder is suspended (SIGSTOP) for longer than the crate's ring
//   holds, then resumed: it reports the samples lost, the run goes on to its
//   end, and the count is exact: the samples in the recording (every channel
//   of the crate is recorded) and the samples reported lost add up to what
//   the crate wrote, to the sample.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "tests/app/app_process.h"
#include "tools/ostrel-dump/dump.h"
#include "tools/ostrel-record/options.h"

namespace ostrel {
namespace {

using app_test::Proc;
using app_test::ReadFile;
using app_test::TempDir;
namespace fs = std::filesystem;

const std::string kBin = os::ExecutableDir();
const std::string kRecord = kBin + "/ostrel-record";

// One counter module: 2 channels at 3 MHz, 6 M samples/s; the ring holds
// about 2.8 s of it.
constexpr char kOneCounter[] = R"({
  "serial": "FR17-FAULT",
  "modules": [
    {"slot": 0, "kind": "Jorne", "channels": [
      {"channel": 0, "source": "pulse", "frequency": 1000},
      {"channel": 1, "source": "pulse", "frequency": 25000, "duty": 0.3}]}
  ]
})";

unsigned long long Number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return 0;
    return std::stoull(m[1]);
}

TEST(Faults, SuspendedLongerThanTheRingLosesExactlyWhatTheCrateSays) {
    TempDir cwd, run;
    std::ofstream(cwd.path / "ferrun-u3.json") << kOneCounter;
    Proc p = app_test::Start(kRecord, {kRecord, "-u3", "-d", "7", "-r", "m0c0,m0c1", "-o", "runs"},
                             cwd.path, run.path, false, true);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(app_test::WaitFor(
        [&] { return ReadFile(p.err).find("recording to") != std::string::npos; }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::kill(p.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // the ring holds ~2.8 s
    ::kill(p.pid, SIGCONT);
    const int status = app_test::Wait(p, 60);
    const std::string err = ReadFile(p.err);
    SCOPED_TRACE("stderr:\n" + err);
    EXPECT_EQ(status, record::kExitLost);
    EXPECT_NE(err.find("sample ring overrun"), std::string::npos);
    EXPECT_NE(err.find("duration reached"), std::string::npos);  // the run went on

    const unsigned long long lost = Number(err, R"((\d+) samples lost \(the crate wrote)");
    const unsigned long long wrote = Number(err, R"(the crate wrote (\d+)\))");
    EXPECT_GT(lost, 1'000'000u);  // more than a second and a half of data
    // The recording as ostrel-dump counts it.
    std::vector<fs::path> bins;
    for (const auto& e : fs::directory_iterator(cwd.path / "runs")) bins.push_back(e.path());
    ASSERT_EQ(bins.size(), 1u);
    const std::string bin = bins[0].string();
    const char* argv[] = {"ostrel-dump", bin.c_str()};
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(DumpMain(2, argv, out, stderr), kDumpOk);
    std::rewind(out);
    std::string header;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) header.append(buf, n);
    std::fclose(out);
    const unsigned long long recorded = Number(header, R"(\nsamples: (\d+)\n)");
    EXPECT_GT(recorded, 0u);
    EXPECT_EQ(recorded + lost, wrote) << header;
}

}  // namespace
}  // namespace ostrel
