// A PE32 DLL loaded into this 32-bit x86 process by our own loader: the
// Windows builds of the plug-in libraries run here beside their Linux
// builds.
//
// load() maps the headers and sections at the preferred base when that range
// is free (elsewhere otherwise, applying the base relocations), resolves
// every import to the stand-in kernel32 and msvcrt functions of
// stand_ins.h or to an export of an image loaded earlier, gives the thread a
// Windows thread block (the start-up code reads it through %fs), sets the
// static TLS index, runs the TLS callbacks and the entry point with
// "process attach" (with a call misalignment set, through their call frames,
// as the host's calls into the image go: call_frames.h). The destructor runs them with "process detach" and
// unmaps the image. An import that nothing provides fails the load with its
// name; nothing is ever resolved to a null address.
//
// Only 32-bit x86 Linux builds compile this folder. Not thread-safe: one
// thread loads and unloads images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/pe/call_frames.h"

namespace pe {

class Image {
public:
    // Null, with the reason in *error (the path and what failed), when the
    // file is not a loadable PE32 i386 DLL, an import is missing or the entry
    // point refuses the attach.
    static std::unique_ptr<Image> load(const std::string& path, std::string* error);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // An export by name (binary search of the name table), or null.
    // Forwarded exports are not followed (null). In an image loaded with a
    // call misalignment set (call_frames.h), the export's entry frame.
    void* symbol(const char* name) const;
    // How many functions are entered through call frames (0 when the image
    // was loaded without a call misalignment).
    size_t callFrameCount() const { return callFrames_ ? callFrames_->size() : 0; }

    uintptr_t base() const { return base_; }
    uint32_t size() const { return size_; }
    uint32_t preferredBase() const { return preferredBase_; }
    const std::string& path() const { return path_; }
    const std::string& fileName() const { return fileName_; }  // lower case, no folder

    // The protection (Windows PAGE_* value) the image gives the page that
    // holds `address`, and the page-aligned range of its section; false when
    // the address is outside every section.
    bool sectionAt(uintptr_t address, uintptr_t* start, uint32_t* length, uint32_t* protection) const;

private:
    Image() = default;
    bool map(const std::vector<uint8_t>& file, std::string* error);
    bool relocate(std::string* error);
    bool resolveImports(std::string* error);
    bool protectSections(std::string* error);
    bool startTls(std::string* error);
    bool installCallFrames(std::string* error);
    // Calls `word` with the RVA of every 32-bit word the base relocations
    // name; false, with the reason, on a malformed table (or when `word`
    // returns false).
    bool forEachRelocatedWord(const std::function<bool(uint32_t rva)>& word, std::string* error) const;
    void* exportAddress(const char* name) const;
    // The TLS callbacks' addresses, in order, up to the first null or the
    // first outside the image.
    std::vector<uint32_t> tlsCallbacks() const;
    // Where the host calls `function` (an address in the image): its call
    // frame's entry when it has one, otherwise the function itself.
    uint32_t hostEntryOf(uint32_t function) const;
    void callInitRoutines(uint32_t reason, bool* entryResult);
    template <typename T> T* at(uint32_t rva, uint32_t count = 1) const;

    struct Section {
        uint32_t rva = 0;
        uint32_t length = 0;      // page-aligned
        uint32_t protection = 0;  // PAGE_* value
        std::string name;         // as the section table names it (long names through the file's string table)
    };
    std::string path_;
    std::string fileName_;
    uintptr_t base_ = 0;
    uint32_t size_ = 0;
    uint32_t preferredBase_ = 0;
    uint32_t entryRva_ = 0;
    uint32_t directoryRva_[16] = {};
    uint32_t directorySize_[16] = {};
    std::vector<Section> sections_;
    bool attached_ = false;
    int tlsIndex_ = -1;        // static-TLS slot, -1 when the image has none
    void* tlsData_ = nullptr;  // the loading thread's copy of its TLS template
    std::unique_ptr<CallFrames> callFrames_;  // entries of the host's calls, when a misalignment was set
};

}  // namespace pe
