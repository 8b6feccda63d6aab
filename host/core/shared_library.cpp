#include "host/core/shared_library.h"

#include <stdexcept>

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

SharedLibrary::SharedLibrary(const std::string& path, Build build) : path_(path), requested_(path) {
#if defined(QSM_PE_LOADER)
    if (build == Build::Configured) path_ = pe::windowsBuildFor(path);
    if (pe::isWindowsLibrary(path_)) {
        std::string error;
        image_ = pe::Image::load(path_, &error);
        if (!image_) throw std::runtime_error(error);
        return;
    }
#endif
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (!handle_) throw std::runtime_error("cannot load library " + path);
#else
    (void)build;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load library " + path + ": " + (reason ? reason : "unknown error"));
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
