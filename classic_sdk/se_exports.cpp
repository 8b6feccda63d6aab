// The two exports of every classic library and its Windows entry callback.
#include "classic_sdk/se_abi.h"
#include "classic_sdk/se_records.h"
#include "classic_sdk/semodule_base.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
HINSTANCE g_instance = nullptr;  // kept for completeness; nothing reads it
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    g_instance = instance;
    return TRUE;
}
#endif

SE_EXPORT int getModuleProperties(int index, SEModuleIdentity* identity) {
    if (identity == nullptr) return 0;
    identity->framework_version = FRAMEWORK_VERSION;
    if (index != 0) return 0;
    try {
        return seFillIdentity(identity) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

SE_EXPORT SEModuleRecord* makeModule(int index, int kind, SEHostCallback callback, int host_tag) {
    if (index != 0 || kind != MAKE_KIND_MODULE) return nullptr;
    try {
        SEModule_base* module = seCreateModule(callback, host_tag);
        return module != nullptr ? module->Record() : nullptr;
    } catch (...) {
        return nullptr;  // a module whose construction failed is not created
    }
}
