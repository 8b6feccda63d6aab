// Fontconfig, under cairo's font selection, keeps caches it never frees;
// programs that link the rasteriser tell LeakSanitizer so (a weak hook it
// reads at start-up; without the sanitizer nothing calls it).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
