// One loaded classic library: the opcode interface's two exports
// (getModuleProperties, makeModule) over the host core's SharedLibrary.
#pragma once

#include <memory>
#include <string>

#include "classic_sdk/se_records.h"
#include "host/core/shared_library.h"

namespace standin {

// One loaded classic library (the host core's SharedLibrary); unloaded when
// the last user lets go.
class ClassicLibrary {
public:
    struct Identity {
        std::string displayName;
        std::string moduleId;
        std::string aboutText;
        int frameworkVersion = 0;
    };

    // Throws std::runtime_error (naming the path and the reason) when the
    // library or an export is missing, as every loader of the host does.
    static std::shared_ptr<ClassicLibrary> load(const std::string& path);
    ~ClassicLibrary();
    ClassicLibrary(const ClassicLibrary&) = delete;
    ClassicLibrary& operator=(const ClassicLibrary&) = delete;

    // The raw exports.
    int getModuleProperties(int index, SEModuleIdentity* identity) const;
    SEModuleRecord* makeModule(int index, int kind, SEHostCallback callback, int hostTag) const;

    // getModuleProperties(0, ...) read into strings; false when it returns 0.
    bool identity(Identity* out) const;
    const std::string& path() const { return library_->path(); }

private:
    ClassicLibrary() = default;
    std::unique_ptr<SharedLibrary> library_;
    int (*getProperties_)(int, SEModuleIdentity*) = nullptr;
    SEModuleRecord* (*makeModule_)(int, int, SEHostCallback, int) = nullptr;
};

}  // namespace standin
