#include "host/core/shared_library.h"

#include <stdexcept>

#include "host/core/quoted_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(QSM_PE_LOADER)
#include "host/pe/pe_image.h"
#include "host/pe/windows_build.h"
#endif

namespace standin {

namespace {

// A failure to load `path`, with the loader's reason. Both are quoted: the
// reason is the loader's own text, which may name other files (a dependency
// not found) or hold bytes of the file (an imported name). A reason that
// begins with the path itself (dlerror's "<path>: <reason>", the PE loader's
// "cannot load <path>: <reason>") loses that beginning, so the message names
// the path once.
[[noreturn]] void cannotLoad(const std::string& path, std::string reason) {
    for (const std::string& head : {path + ": ", "cannot load " + path + ": "})
        if (reason.compare(0, head.size(), head) == 0) {
            reason.erase(0, head.size());
            break;
        }
    throw std::runtime_error("cannot load library " + quoted(path) + ": " + quoted(reason));
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& path, Build build) : path_(path), requested_(path) {
#if defined(QSM_PE_LOADER)
    if (build == Build::Configured) {
        try {
            path_ = pe::windowsBuildFor(path);
        } catch (const std::exception& e) {
            cannotLoad(path, e.what());
        }
    }
    if (pe::isWindowsLibrary(path_)) {
        std::string error;
        image_ = pe::Image::load(path_, &error);
        if (!image_) cannotLoad(path_, error);
        return;
    }
#endif
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (!handle_) throw std::runtime_error("cannot load library " + quoted(path));
#else
    (void)build;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        cannotLoad(path, reason ? reason : "unknown error");
    }
#endif
}

SharedLibrary::~SharedLibrary() {
    image_.reset();
#if defined(_WIN32)
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
}

void* SharedLibrary::symbol(const char* name) const {
#if defined(QSM_PE_LOADER)
    if (image_) return image_->symbol(name);
#endif
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

}  // namespace standin
