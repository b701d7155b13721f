// fontconfig 2.14 leaks one small block while it reads a configuration
// with a "relative" folder (tests/data/fonts/fonts.conf has one); the leak
// checker is told to skip that library's allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
