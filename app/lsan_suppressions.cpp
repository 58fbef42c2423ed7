// Compiled into the AddressSanitizer build only: leaks inside the system's
// font library, which Qt's font handling uses, are not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
