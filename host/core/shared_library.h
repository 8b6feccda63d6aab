#pragma once
// A loaded plug-in library (dlopen; LoadLibrary on Windows; in the 32-bit
// Linux host a Windows DLL through our PE loader, see host/pe/).
#include <memory>
#include <string>

namespace pe { class Image; }

namespace standin {

class SharedLibrary {
public:
    // Throws std::runtime_error naming the path and the loader's reason.
    explicit SharedLibrary(const std::string& path);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::shared_ptr<pe::Image> image_;  // shared: only the loading code needs the complete type
};

}  // namespace standin
