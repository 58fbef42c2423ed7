// Under LeakSanitizer: leaks inside system libraries that Qt's font
// handling uses are not ours to fix. Unused in other builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
