#pragma once
// A loaded plug-in library (dlopen; LoadLibrary on Windows; in the 32-bit
// Linux host a Windows DLL through our PE loader, see host/pe/).
#include <memory>
#include <string>

namespace pe { class Image; }

namespace standin {

class SharedLibrary {
public:
    // Which file a path stands for. Configured: in the 32-bit Linux host, the
    // Windows build of the library in QSM_WIN32_DLL_DIR when that is set
    // (host/pe/windows_build.h: none there is an error), else the file named;
    // AsNamed: the file named (the Linux listing of a Windows build).
    enum class Build { Configured, AsNamed };
    // Throws std::runtime_error naming the path and the loader's reason, both
    // quoted (quoted_text.h): one line, whatever either holds.
    explicit SharedLibrary(const std::string& path, Build build = Build::Configured);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    // The file loaded, and the path it was asked for by (the same but where
    // a Windows build stands in for a Linux library).
    const std::string& path() const { return path_; }
    const std::string& requestedPath() const { return requested_; }

private:
    std::string path_;
    std::string requested_;
    void* handle_ = nullptr;
    std::shared_ptr<pe::Image> image_;  // shared: only the loading code needs the complete type
};

}  // namespace standin
