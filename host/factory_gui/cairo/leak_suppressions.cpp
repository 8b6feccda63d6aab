// Fontconfig, under cairo's font selection, keeps caches it never frees;
// programs that link the rasteriser tell LeakSanitizer so (weak hooks it
// reads at start-up; without the sanitizer nothing calls them), and to keep
// the count of what it suppressed off standard error, where a program's
// error stays one line.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
