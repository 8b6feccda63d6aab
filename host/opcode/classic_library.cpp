/*
 * Loads a classic library and keeps its two entry points as function pointers. load checks that
 * both exist, so the other methods call them without testing for null. identity reads module 0's
 * properties into owned strings.
 */
#include "host/opcode/classic_library.h"

#include "host/core/quoted_text.h"
#include "host/opcode/check_failures.h"

#include <stdexcept>

namespace standin {

std::shared_ptr<ClassicLibrary> ClassicLibrary::load(const std::string& path) {
    // The constructor is private, which make_shared cannot reach.
    std::shared_ptr<ClassicLibrary> lib(new ClassicLibrary());
    // The debugger sink is routed before the library opens, so it is in place for any text the
    // library writes while loading.
    collectCheckFailuresFromDebugger();
    lib->library_ = std::make_unique<SharedLibrary>(path);
    lib->getProperties_ =
        reinterpret_cast<int (*)(int, SEModuleIdentity*)>(lib->library_->symbol("getModuleProperties"));
    lib->makeModule_ = reinterpret_cast<SEModuleRecord* (*)(int, int, SEHostCallback, int)>(
        lib->library_->symbol("makeModule"));
    // Throwing here drops lib and with it the loaded library.
    if (lib->getProperties_ == nullptr || lib->makeModule_ == nullptr)
        throw std::runtime_error(quoted(path) + " does not export getModuleProperties and makeModule");
    return lib;
}

ClassicLibrary::~ClassicLibrary() = default;

int ClassicLibrary::getModuleProperties(int index, SEModuleIdentity* identity) const {
    return getProperties_(index, identity);
}

SEModuleRecord* ClassicLibrary::makeModule(int index, int kind, SEHostCallback callback,
                                           int hostTag) const {
    return makeModule_(index, kind, callback, hostTag);
}

bool ClassicLibrary::identity(Identity* out) const {
    SEModuleIdentity raw{};
    if (getProperties_(0, &raw) == 0) return false;
    out->displayName = raw.display_name ? raw.display_name : "";
    out->moduleId = raw.module_id ? raw.module_id : "";
    out->aboutText = raw.about_text ? raw.about_text : "";
    out->frameworkVersion = raw.framework_version;
    return true;
}

}  // namespace standin
