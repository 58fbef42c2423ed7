// A decimal-comma locale for tests that show a text or a parser does not
// depend on the process locale (desktop sessions often write 1,5).
//
// The locale is built by the test itself: a locale source that defines only
// the numeric category (decimal point ',', thousands separator '.') is
// compiled with localedef (part of the C library's tools, always present on
// glibc systems) into the test's own temporary folder, named "de_DE" there
// so that libraries that go by the name also read it as German, and
// reached through LOCPATH. So the test runs on every machine, whatever
// locales are installed; if the locale cannot be made, ok() is false and
// why() says what failed, and the test must fail on it, never skip.
//
// While a CommaLocale lives, LC_NUMERIC is the comma locale and LOCPATH
// names its folder; the destructor restores both and removes the folder.
// Not thread-safe (setlocale and setenv are process-wide).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

extern char** environ;

namespace ostrel::test_support {

class CommaLocale {
  public:
    // No codeset in the name: the C library would check it against the
    // locale's character map, which a numeric-only locale does not carry.
    static constexpr const char* kName = "de_DE";

    CommaLocale() {
        if (const char* old = std::setlocale(LC_NUMERIC, nullptr)) saved_numeric_ = old;
        if (const char* p = std::getenv("LOCPATH")) saved_locpath_ = p;
        ok_ = Build() && Switch(LC_NUMERIC);
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_numeric_.c_str());
        if (saved_locpath_)
            setenv("LOCPATH", saved_locpath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    // The folder to put in LOCPATH for a child process (empty if not built).
    std::string Folder() const { return dir_.string(); }

    // Also switches `category` (for example LC_ALL) to the comma locale;
    // false when the C library refuses.
    bool Switch(int category) {
        if (std::setlocale(category, kName) == nullptr) {
            why_ = "setlocale refused " + std::string(kName) + " from " + dir_.string();
            return false;
        }
        const std::lconv* lc = std::localeconv();
        if (lc == nullptr || std::string(lc->decimal_point) != ",") {
            why_ = "the built locale's decimal point is not ','";
            return false;
        }
        return true;
    }

  private:
    bool Build() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "ostrel-comma-locale-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) {
            why_ = "cannot make a temporary folder";
            return false;
        }
        dir_ = templ;
        const std::filesystem::path source = dir_ / "comma.src";
        std::ofstream(source) << "comment_char %\nescape_char /\n"
                                 "LC_NUMERIC\n"
                                 "decimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                                 "END LC_NUMERIC\n";
        const std::string out = (dir_ / kName).string();
        const std::string src = source.string();
        // -c: write the locale although the other categories are missing
        // (they take the POSIX defaults); localedef then exits with 1.
        // Output goes to /dev/null: the warnings are expected.
        const char* argv[] = {"localedef", "-c", "-i", src.c_str(), out.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "localedef", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            why_ = "cannot start localedef (the C library's locale compiler)";
            return false;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!std::filesystem::exists(std::filesystem::path(out) / "LC_NUMERIC")) {
            why_ = "localedef wrote no LC_NUMERIC into " + out;
            return false;
        }
        setenv("LOCPATH", dir_.c_str(), 1);
        return true;
    }

    std::filesystem::path dir_;
    std::string saved_numeric_ = "C";
    std::optional<std::string> saved_locpath_;
    bool ok_ = false;
    std::string why_;
};

}  // namespace ostrel::test_support
