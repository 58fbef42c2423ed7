// Every test program's session: made and bound before main runs, so that
// each test finds the cores as at program start. A test that wants a fresh
// one of its own makes an ostrel::ScopedSession. The session is never
// destroyed: test programs end with their threads stopped, and nothing
// after main may reach a part whose owner has gone.
//
// The user's cache folder (XDG_CACHE_HOME, where the spectrum keeps its FFT
// plans) is a folder of the program's own in its temporary folder (TMPDIR),
// removed when the program ends, so that no test writes outside it; the
// programs a test starts share it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/session.h"

namespace {

const bool g_session_bound = [] {
    ostrel::BindSession(new ostrel::Session);
    return true;
}();

class TestCacheFolder {
  public:
    TestCacheFolder() : owner_(::getpid()) {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/ostrel-cache-" +
               std::to_string(owner_);
        ::setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
    }
    ~TestCacheFolder() {
        // Not from a forked child that ends: the folder is its parent's.
        if (::getpid() != owner_) return;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    pid_t owner_;
    std::string dir_;
};
TestCacheFolder g_test_cache;

}  // namespace
