/*
 * Loads an i386 PE32 DLL file into anonymous memory, runs its attach routines, and undoes that
 * work when the Image is destroyed. load() runs a fixed chain of steps: map, relocate,
 * resolveImports, installCallFrames (only with a call misalignment), protectSections,
 * enterThreadBlock and startTls. It stops at the first step that returns false, keeping that
 * step's reason. The order matters because relocation, import patching and call-frame patching all
 * write into pages that protectSections then makes read-only or executable. Every RVA the steps
 * touch is bounds-checked against size_ through at(), and one process-wide array of static-TLS
 * flags is shared by all images.
 */
#include "host/pe/pe_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/pe/loaded_images.h"
#include "host/pe/pe_format.h"
#include "host/pe/stand_in_abi.h"
#include "host/pe/stand_ins.h"
#include "host/pe/thread_block.h"

namespace pe {
namespace {

constexpr uint32_t kPage = 4096;
// Rounds up to a multiple of kPage, which must be a power of two for the mask to work; for example
// 5000 becomes (5000 + 4095) & ~4095 = 8192.
uint32_t pageAlign(uint32_t n) { return (n + kPage - 1) & ~(kPage - 1); }

using EntryPoint = int(__attribute__((stdcall)) *)(void* instance, uint32_t reason, void* reserved);
using TlsCallback = void(__attribute__((stdcall)) *)(void* instance, uint32_t reason, void* reserved);

// Execute takes precedence over write, and write over read. So a writable section without the read
// bit still gets PAGE_READWRITE, and a section with none of the three bits gets no access.
uint32_t protectionOf(uint32_t characteristics) {
    const bool x = characteristics & kSectionExecute;
    const bool w = characteristics & kSectionWrite;
    const bool r = characteristics & kSectionRead;
    if (x) return w ? kPageExecuteReadWrite : kPageExecuteRead;
    if (w) return kPageReadWrite;
    return r ? kPageReadOnly : kPageNoAccess;
}

// Only the PAGE_* values listed have a mapping; anything else, kPageNoAccess included, becomes
// PROT_NONE.
int posixProtection(uint32_t protection) {
    switch (protection) {
    case kPageReadOnly: return PROT_READ;
    case kPageReadWrite: return PROT_READ | PROT_WRITE;
    case kPageExecute: return PROT_EXEC;
    case kPageExecuteRead: return PROT_READ | PROT_EXEC;
    case kPageExecuteReadWrite: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return PROT_NONE;
    }
}

std::string lower(std::string text) {
    // The unsigned char cast keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Static-TLS indexes, one per loaded image that has a TLS directory.
bool g_tlsIndexUsed[kStaticTlsSlots] = {};

}  // namespace

template <typename T>
T* Image::at(uint32_t rva, uint32_t count) const {
    // The end is computed in 64 bits so a large rva or count cannot wrap past size_. With size_
    // 0x3000, at<uint32_t>(0x2FFC) succeeds (end 0x3000) while at<uint32_t>(0x2FFD) returns null.
    const uint64_t end = uint64_t(rva) + uint64_t(sizeof(T)) * count;
    if (end > size_) return nullptr;
    return reinterpret_cast<T*>(base_ + rva);
}

std::unique_ptr<Image> Image::load(const std::string& path, std::string* error) {
    std::string reason;
    std::unique_ptr<Image> image(new Image());
    image->path_ = path;
    // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    image->fileName_ = lower(path.substr(path.find_last_of('/') + 1));
    bool ok = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = "cannot read the file";
    } else {
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // && evaluates left to right and stops at the first false, so reason holds only the
        // failing step's message. installCallFrames runs before protectSections because it
        // rewrites words inside read-only sections.
        ok = image->map(file, &reason) && image->relocate(&reason) && image->resolveImports(&reason) &&
             (callMisalignment() == 0 || image->installCallFrames(&reason)) && image->protectSections(&reason) &&
             enterThreadBlock(&reason) && image->startTls(&reason);
    }
    if (ok) {
        // The image is registered before its attach routines run. If the entry point refuses,
        // callInitRoutines unregisters it again.
        registerImage(image.get());
        bool accepted = true;
        // This is set before the call so that a refusal can clear it. callInitRoutines then sends
        // the detach itself, and the destructor skips a second detach and unregister.
        image->attached_ = true;
        image->callInitRoutines(kProcessAttach, &accepted);
        if (!accepted) {
            // A refused attach is followed by a detach, as Windows does.
            reason = "its entry point refused the process attach";
            ok = false;
        }
    }
    // Dropping the unique_ptr runs the destructor, which acts only on what was reached: attached_
    // for the detach, tlsIndex_ >= 0 for the TLS slot, and a non-zero base_ for the mapping.
    if (!ok) {
        if (error) *error = "cannot load " + path + ": " + reason;
        return nullptr;  // the destructor detaches and unmaps what was done
    }
    return image;
}

// Detach routines run first, while the mapping and the TLS data are still live; then the TLS slot
// is released, and the mapping goes last. enterThreadBlock is repeated so the destroying thread
// has the thread block the attach path set up, and its failure is ignored.
Image::~Image() {
    if (attached_) {
        std::string ignored;
        enterThreadBlock(&ignored);
        bool unused = true;
        callInitRoutines(kProcessDetach, &unused);
        unregisterImage(this);
    }
    if (tlsIndex_ >= 0) {
        std::free(tlsData_);
        setStaticTlsSlot(uint32_t(tlsIndex_), nullptr);
        // Clearing the flag lets startTls hand this index to a later image.
        g_tlsIndexUsed[tlsIndex_] = false;
    }
    if (base_ != 0) munmap(reinterpret_cast<void*>(base_), size_);
}

// Validates the headers straight from the file bytes, then maps size_ bytes and copies the headers
// and each section's raw data to their RVAs. The read lambda returns null whenever offset + length
// passes the end of the file.
bool Image::map(const std::vector<uint8_t>& file, std::string* error) {
    auto read = [&](uint64_t offset, uint64_t length) -> const uint8_t* {
        return offset + length <= file.size() ? file.data() + offset : nullptr;
    };
    auto dos = reinterpret_cast<const DosHeader*>(read(0, sizeof(DosHeader)));
    // peHeaderOffset is signed, so a negative value is refused before it is widened to 64 bits.
    if (!dos || dos->magic != kDosMagic || dos->peHeaderOffset < 0) { *error = "not a PE file (no MZ header)"; return false; }
    const uint64_t peOffset = uint64_t(dos->peHeaderOffset);
    auto signature = reinterpret_cast<const uint32_t*>(read(peOffset, 4));
    auto fileHeader = reinterpret_cast<const FileHeader*>(read(peOffset + 4, sizeof(FileHeader)));
    if (!signature || *signature != kPeSignature || !fileHeader) { *error = "not a PE file (no PE signature)"; return false; }
    if (fileHeader->machine != kMachineI386) { *error = "not an i386 image"; return false; }
    if (!(fileHeader->characteristics & kFileCharacteristicDll)) { *error = "not a DLL"; return false; }
    const uint64_t optionalOffset = peOffset + 4 + sizeof(FileHeader);
    auto optional = reinterpret_cast<const OptionalHeader32*>(read(optionalOffset, sizeof(OptionalHeader32)));
    if (!optional || optional->magic != kOptionalMagicPe32 || fileHeader->sizeOfOptionalHeader < sizeof(OptionalHeader32)) {
        *error = "not a PE32 image";
        return false;
    }
    const uint64_t sectionOffset = optionalOffset + fileHeader->sizeOfOptionalHeader;
    auto sections = reinterpret_cast<const SectionHeader*>(
        read(sectionOffset, uint64_t(fileHeader->numberOfSections) * sizeof(SectionHeader)));
    if (!sections) { *error = "section table outside the file"; return false; }
    // Refuses images over 1 GiB and section alignments under one page. It also refuses headers
    // larger than the image or the file, since the header copy below reads sizeOfHeaders bytes
    // from both.
    if (optional->sizeOfImage == 0 || optional->sizeOfImage > (1u << 30) ||
        optional->sectionAlignment < kPage || optional->sizeOfHeaders > optional->sizeOfImage ||
        optional->sizeOfHeaders > file.size()) {
        *error = "implausible image sizes";
        return false;
    }

    // For example, sizeOfImage 0x12345 gives size_ 0x13000.
    size_ = pageAlign(optional->sizeOfImage);
    preferredBase_ = optional->imageBase;
    entryRva_ = optional->addressOfEntryPoint;
    // Only directories the header declares are read, capped at kDirCount. The rest stay zero,
    // which every later step treats as absent.
    for (uint32_t i = 0; i < std::min<uint32_t>(optional->numberOfRvaAndSizes, kDirCount); ++i) {
        directoryRva_[i] = optional->directories[i].rva;
        directorySize_[i] = optional->directories[i].size;
    }

    // The preferred base when it is free, anywhere else otherwise.
    void* where = mmap(reinterpret_cast<void*>(uintptr_t(preferredBase_)), size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping. The fallback lets the
    // kernel choose an address, and relocate then applies the difference.
    if (where == MAP_FAILED)
        where = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (where == MAP_FAILED) { *error = "no room for the image"; return false; }
    base_ = reinterpret_cast<uintptr_t>(where);

    // The headers become a read-only pseudo-section at RVA 0. installCallFrames excludes it from
    // its tables through s.rva != 0.
    std::memcpy(where, file.data(), optional->sizeOfHeaders);
    sections_.push_back({0, pageAlign(optional->sizeOfHeaders), kPageReadOnly, {}});
    // A name longer than 8 characters is "/<offset>" into the string table
    // that follows the file's symbol table.
    const uint64_t stringTable = uint64_t(fileHeader->pointerToSymbolTable) + 18ull * fileHeader->numberOfSymbols;
    auto sectionName = [&](const SectionHeader& s) {
        std::string name(s.name, strnlen(s.name, sizeof s.name));
        // For example, "/4" is replaced by the string at stringTable + 4. An offset at or past the
        // end of the file leaves the "/<offset>" text as the name.
        if (name.size() > 1 && name[0] == '/' && fileHeader->pointerToSymbolTable != 0) {
            const uint64_t at = stringTable + std::strtoull(name.c_str() + 1, nullptr, 10);
            if (at < file.size()) {
                const char* text = reinterpret_cast<const char*>(file.data() + at);
                name.assign(text, strnlen(text, file.size() - at));
            }
        }
        return name;
    };
    for (uint16_t i = 0; i < fileHeader->numberOfSections; ++i) {
        const SectionHeader& s = sections[i];
        // A zero virtualSize falls back to the raw size. Only min(virtual, raw) bytes are copied,
        // and the rest stays as mmap zeroed it: virtual 0x2000 with raw 0x800 copies 0x800 bytes
        // and leaves 0x1800 zero.
        const uint32_t virtualSize = s.virtualSize ? s.virtualSize : s.sizeOfRawData;
        if (uint64_t(s.virtualAddress) + virtualSize > size_) { *error = "a section lies outside the image"; return false; }
        const uint32_t copy = std::min(virtualSize, s.sizeOfRawData);
        if (copy > 0) {
            const uint8_t* raw = read(s.pointerToRawData, copy);
            if (!raw) { *error = "a section's data lies outside the file"; return false; }
            std::memcpy(reinterpret_cast<uint8_t*>(base_) + s.virtualAddress, raw, copy);
        }
        // The length is rounded to whole pages, so protectSections covers the section's last
        // partial page as well.
        sections_.push_back({s.virtualAddress, pageAlign(virtualSize), protectionOf(s.characteristics), sectionName(s)});
    }
    return true;
}

// Each block is a header followed by 16-bit entries. The top four bits of an entry are its type
// and the low twelve bits are the offset into the block's page: pageRva 0x1000 with entry 0x3A24
// names RVA 0x1A24, type 3.
bool Image::forEachRelocatedWord(const std::function<bool(uint32_t rva)>& word, std::string* error) const {
    uint32_t offset = 0;
    while (offset + sizeof(BaseRelocationBlock) <= directorySize_[kDirBaseReloc]) {
        auto block = at<BaseRelocationBlock>(directoryRva_[kDirBaseReloc] + offset);
        // The block must lie fully inside the directory and hold a whole number of 16-bit entries;
        // otherwise the walk could read past the table or loop forever on a zero size.
        if (!block || block->blockSize < sizeof(BaseRelocationBlock) || block->blockSize % 2 != 0 ||
            offset + block->blockSize > directorySize_[kDirBaseReloc]) {
            *error = "malformed base relocation block";
            return false;
        }
        const uint32_t count = (block->blockSize - sizeof(BaseRelocationBlock)) / 2;
        auto entries = at<uint16_t>(directoryRva_[kDirBaseReloc] + offset + sizeof(BaseRelocationBlock), count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t type = entries[i] >> 12;
            if (type == kRelocAbsolute) continue;
            if (type != kRelocHighLow) {
                *error = "unsupported base relocation type " + std::to_string(type);
                return false;
            }
            const uint32_t rva = block->pageRva + (entries[i] & 0xFFF);
            // The whole 4-byte word must lie inside the image before the callback may read or
            // write it.
            if (!at<uint32_t>(rva)) { *error = "a base relocation points outside the image"; return false; }
            // A false from the callback stops the walk; that callback is responsible for any error
            // text.
            if (!word(rva)) return false;
        }
        offset += block->blockSize;
    }
    return true;
}

bool Image::relocate(std::string* error) {
    // Unsigned 32-bit arithmetic wraps, so a base below the preferred one works too. Preferred
    // 0x10000000 with actual 0x0F000000 gives delta 0xFF000000, and adding that subtracts
    // 0x01000000.
    const uint32_t delta = static_cast<uint32_t>(base_) - preferredBase_;
    if (delta == 0) return true;
    // An image that moved but has no relocation table cannot have its absolute addresses fixed.
    if (directorySize_[kDirBaseReloc] == 0) { *error = "the preferred base is taken and the image has no relocations"; return false; }
    return forEachRelocatedWord([&](uint32_t rva) {
        auto word = at<uint32_t>(rva);
        uint32_t value;
        // The word is copied through memcpy because relocated words need not be 4-byte aligned.
        std::memcpy(&value, word, 4);
        value += delta;
        std::memcpy(word, &value, 4);
        return true;
    }, error);
}

// Collects every address the host may call into the image: function starts held in read-only
// tables, the entry point, the TLS callbacks and the exports. It builds call frames over them,
// then points each collected table word at its function's frame entry. All values here are
// absolute addresses, since relocation has already run.
bool Image::installCallFrames(std::string* error) {
    // Function starts, from the unwind table: a read-only table's word that
    // holds one is a method the host may call (a jump table's words hold
    // places inside functions and stay as they are).
    std::vector<uint32_t> starts;
    // If several sections are named .eh_frame, the last one wins.
    const Section* unwindTable = nullptr;
    for (const Section& s : sections_)
        if (s.name == ".eh_frame") unwindTable = &s;
    if (unwindTable)
        starts = functionStartsOfUnwindTable(at<uint8_t>(unwindTable->rva, unwindTable->length), unwindTable->length);
    // Sorting is required by the binary_search in isFunctionStart.
    std::sort(starts.begin(), starts.end());
    auto isFunctionStart = [&](uint32_t value) { return std::binary_search(starts.begin(), starts.end(), value); };
    auto executable = [&](uint32_t value) {
        uintptr_t start;
        uint32_t length, protection;
        return sectionAt(value, &start, &length, &protection) &&
               (protection == kPageExecuteRead || protection == kPageExecuteReadWrite || protection == kPageExecute);
    };
    // True only for an RVA inside a read-only section that is neither the header pseudo-section
    // (RVA 0) nor the unwind table itself.
    auto readOnlyTable = [&](uint32_t rva) {
        for (const Section& s : sections_)
            if (rva >= s.rva && rva - s.rva < s.length) return &s != unwindTable && s.rva != 0 && s.protection == kPageReadOnly;
        return false;
    };

    std::vector<uint32_t> tableWords;  // RVAs of the words to point at entries
    std::vector<uint32_t> functions;
    // Only relocated words are examined, since those are the words that hold absolute addresses;
    // an image without relocations contributes no table words.
    if (directorySize_[kDirBaseReloc] != 0 &&
        !forEachRelocatedWord([&](uint32_t rva) {
            if (!readOnlyTable(rva)) return true;
            uint32_t value;
            std::memcpy(&value, at<uint32_t>(rva), 4);
            if (isFunctionStart(value) && executable(value)) {
                tableWords.push_back(rva);
                functions.push_back(value);
            }
            return true;
        }, error))
        return false;
    // The entry point and the TLS callbacks, which the loader itself calls
    // (and through which every static initialiser runs).
    if (entryRva_ != 0 && entryRva_ < size_ && executable(static_cast<uint32_t>(base_) + entryRva_))
        functions.push_back(static_cast<uint32_t>(base_) + entryRva_);
    // tlsCallbacks returns absolute addresses already limited to the image, so only the executable
    // check is needed here.
    for (uint32_t callback : tlsCallbacks())
        if (executable(callback)) functions.push_back(callback);
    // The exports.
    if (auto dir = directorySize_[kDirExport] ? at<ExportDirectory>(directoryRva_[kDirExport]) : nullptr)
        if (auto addresses = at<uint32_t>(dir->addressOfFunctions, dir->numberOfFunctions))
            for (uint32_t i = 0; i < dir->numberOfFunctions; ++i) {
                // Export RVAs are turned into absolute addresses; a zero RVA marks an unused slot
                // and is skipped.
                const uint32_t value = static_cast<uint32_t>(base_) + addresses[i];
                if (addresses[i] != 0 && executable(value)) functions.push_back(value);
            }

    callFrames_ = std::make_unique<CallFrames>();
    if (!callFrames_->build(functions, static_cast<uint32_t>(base_), static_cast<uint32_t>(base_ + size_), error))
        return false;
    // Table words are rewritten only after build succeeds, so a failed build leaves them holding
    // the original function addresses.
    for (uint32_t rva : tableWords) {
        auto word = at<uint32_t>(rva);
        uint32_t value;
        std::memcpy(&value, word, 4);
        value = callFrames_->entryOf(value);
        std::memcpy(word, &value, 4);
    }
    return true;
}

// Walks the import descriptors up to the one whose name and firstThunk are both zero. Each DLL is
// served either by findStandIn's tables or by the already-loaded image of that lower-case name,
// and each resolved address is written into the matching firstThunk slot.
bool Image::resolveImports(std::string* error) {
    if (directorySize_[kDirImport] == 0) return true;
    for (uint32_t rva = directoryRva_[kDirImport];; rva += sizeof(ImportDescriptor)) {
        auto descriptor = at<ImportDescriptor>(rva);
        if (!descriptor) { *error = "import table outside the image"; return false; }
        if (descriptor->name == 0 && descriptor->firstThunk == 0) break;
        auto name = at<char>(descriptor->name);
        // memchr confirms the name's terminator lies inside the image before lower() and the error
        // text read it as a C string.
        if (!name || !memchr(name, 0, size_ - descriptor->name)) { *error = "import table names outside the image"; return false; }
        const std::string dll = lower(name);
        // A name that isStandInLibrary accepts is never looked up among loaded images, even if an
        // image with that file name is loaded.
        Image* provider = isStandInLibrary(dll) ? nullptr : loadedImageNamed(dll);
        if (!isStandInLibrary(dll) && !provider) {
            *error = "it imports from " + std::string(name) + ", which is not loaded";
            return false;
        }
        // Without originalFirstThunk, the slots are their own lookup table. That still works
        // because slot i is read as a lookup entry before it is overwritten.
        const uint32_t lookupRva = descriptor->originalFirstThunk ? descriptor->originalFirstThunk : descriptor->firstThunk;
        for (uint32_t i = 0;; ++i) {
            auto lookup = at<uint32_t>(lookupRva + 4 * i);
            auto slot = at<uint32_t>(descriptor->firstThunk + 4 * i);
            if (!lookup || !slot) { *error = "import thunks outside the image"; return false; }
            if (*lookup == 0) break;
            // A set high bit marks an import by ordinal, which always fails the load.
            if (*lookup & kImportByOrdinal) {
                *error = "it imports " + std::string(name) + " ordinal " + std::to_string(*lookup & 0xFFFF) +
                         ", and imports by ordinal are not provided";
                return false;
            }
            // A by-name entry starts with a 2-byte hint, which is skipped to reach the name.
            auto function = at<char>(*lookup + 2);  // skip the hint
            if (!function || !memchr(function, 0, size_ - *lookup - 2)) { *error = "import names outside the image"; return false; }
            // provider->symbol already returns the provider's call-frame entry when that image has
            // frames.
            const void* address = provider ? provider->symbol(function) : findStandIn(dll, function);
            if (!address) {
                *error = "import " + std::string(name) + "!" + function + " is not provided";
                return false;
            }
            *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
        }
    }
    return true;
}

// Applies each recorded protection, header pseudo-section included, after all writes to the image
// are done. Where sections overlap, the later entry's mprotect wins.
bool Image::protectSections(std::string* error) {
    for (const Section& s : sections_) {
        if (s.length == 0) continue;
        if (mprotect(reinterpret_cast<void*>(base_ + s.rva), s.length, posixProtection(s.protection)) != 0) {
            *error = "cannot set a section's protection";
            return false;
        }
    }
    return true;
}

// Claims the lowest free static-TLS index and writes it into the image's index variable. It then
// gives the loading thread a zeroed block holding the template followed by the zero-fill area.
bool Image::startTls(std::string* error) {
    if (directorySize_[kDirTls] == 0) return true;
    auto tls = at<TlsDirectory32>(directoryRva_[kDirTls]);
    if (!tls) { *error = "TLS directory outside the image"; return false; }
    // The TLS directory holds absolute addresses, already relocated, so subtracting base_ gives
    // RVAs.
    auto toRva = [&](uint32_t va) { return va - static_cast<uint32_t>(base_); };
    uint32_t index = 0;
    while (index < kStaticTlsSlots && g_tlsIndexUsed[index]) ++index;
    if (index == kStaticTlsSlots) { *error = "too many images with thread-local data"; return false; }
    // The index is claimed before the later checks. A failure after this point still leaves
    // tlsIndex_ set, so the destructor releases the slot.
    g_tlsIndexUsed[index] = true;
    tlsIndex_ = index;
    if (tls->addressOfIndex) {
        auto slot = at<uint32_t>(toRva(tls->addressOfIndex));
        if (!slot) { *error = "TLS index outside the image"; return false; }
        *slot = index;
    }
    // The loading thread's copy of the template; other threads get none
    // (images are driven from the thread that loaded them).
    if (tls->endOfRawData < tls->startOfRawData) { *error = "malformed TLS template"; return false; }
    const uint32_t templateSize = tls->endOfRawData - tls->startOfRawData;
    auto source = at<uint8_t>(toRva(tls->startOfRawData), templateSize);
    if (templateSize && !source) { *error = "TLS template outside the image"; return false; }
    if (tls->sizeOfZeroFill > (1u << 24)) { *error = "implausible TLS size"; return false; }
    // calloc zeroes the block, which supplies the sizeOfZeroFill area after the copied template.
    auto* copy = static_cast<uint8_t*>(calloc(1, templateSize + tls->sizeOfZeroFill + 16));
    if (templateSize) std::memcpy(copy, source, templateSize);
    if (!copy) { *error = "no memory for the TLS data"; return false; }
    tlsData_ = copy;
    // The slot is published only after the block is filled.
    setStaticTlsSlot(index, copy);
    return true;
}

// Reads the zero-terminated array of callback addresses stored at the absolute address
// addressOfCallbacks.
std::vector<uint32_t> Image::tlsCallbacks() const {
    std::vector<uint32_t> callbacks;
    auto tls = directorySize_[kDirTls] != 0 ? at<TlsDirectory32>(directoryRva_[kDirTls]) : nullptr;
    if (!tls || !tls->addressOfCallbacks) return callbacks;
    for (uint32_t i = 0;; ++i) {
        auto callback = at<uint32_t>(tls->addressOfCallbacks - static_cast<uint32_t>(base_) + 4 * i);
        if (!callback || *callback == 0) break;
        // The subtraction is unsigned, so an address below base_ wraps to a huge value and also
        // ends the list.
        if (*callback - static_cast<uint32_t>(base_) >= size_) break;  // never jump outside the image
        callbacks.push_back(*callback);
    }
    return callbacks;
}

uint32_t Image::hostEntryOf(uint32_t function) const {
    // Without call frames, or when entryOf returns 0, the function's own address is used.
    const uint32_t entry = callFrames_ ? callFrames_->entryOf(function) : 0;
    return entry != 0 ? entry : function;
}

// TLS callbacks run first in array order, then the entry point, each given the image base as
// instance. If the entry point returns 0 on attach, the entry point alone gets an immediate
// detach; the image is then unregistered and attached_ cleared so the destructor does not detach
// again.
void Image::callInitRoutines(uint32_t reason, bool* entryResult) {
    void* instance = reinterpret_cast<void*>(base_);
    for (uint32_t callback : tlsCallbacks())
        reinterpret_cast<TlsCallback>(uintptr_t(hostEntryOf(callback)))(instance, reason, nullptr);
    if (entryRva_ != 0 && entryRva_ < size_) {
        const uint32_t entryAddress = hostEntryOf(static_cast<uint32_t>(base_) + entryRva_);
        const auto entry = reinterpret_cast<EntryPoint>(uintptr_t(entryAddress));
        const int result = entry(instance, reason, nullptr);
        if (reason == kProcessAttach && result == 0) {
            *entryResult = false;
            entry(instance, kProcessDetach, nullptr);
            attached_ = false;
            unregisterImage(this);
        }
    }
}

// The raw export address goes through hostEntryOf, so callers of an image loaded with call frames
// reach the frame entry, not the function body.
void* Image::symbol(const char* name) const {
    void* address = exportAddress(name);
    if (!address) return nullptr;
    return reinterpret_cast<void*>(uintptr_t(hostEntryOf(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)))));
}

// Binary-searches the export name table with strcmp. A hit maps the name's ordinal to a function
// RVA, and null is returned for a missing name, a bad ordinal, an RVA outside the image or a
// forwarder.
void* Image::exportAddress(const char* name) const {
    if (directorySize_[kDirExport] == 0 || name == nullptr) return nullptr;
    const uint32_t dirRva = directoryRva_[kDirExport];
    auto dir = at<ExportDirectory>(dirRva);
    if (!dir) return nullptr;
    auto names = at<uint32_t>(dir->addressOfNames, dir->numberOfNames);
    auto ordinals = at<uint16_t>(dir->addressOfNameOrdinals, dir->numberOfNames);
    auto functions = at<uint32_t>(dir->addressOfFunctions, dir->numberOfFunctions);
    if (!names || !ordinals || !functions) return nullptr;
    auto nameAt = [&](uint32_t i) -> const char* {
        auto text = at<char>(names[i]);
        // A name whose terminator is not inside the image compares as an empty string instead of
        // being read past the mapping.
        return text && memchr(text, 0, size_ - names[i]) ? text : "";
    };
    // The name table is sorted (the loader's binary search relies on it).
    uint32_t low = 0, high = dir->numberOfNames;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const int order = std::strcmp(nameAt(mid), name);
        if (order == 0) {
            const uint16_t index = ordinals[mid];
            // The ordinal indexes the function table and must be below numberOfFunctions.
            if (index >= dir->numberOfFunctions) return nullptr;
            const uint32_t rva = functions[index];
            if (rva == 0 || rva >= size_) return nullptr;
            if (rva >= dirRva && rva < dirRva + directorySize_[kDirExport]) return nullptr;  // forwarder
            return reinterpret_cast<void*>(base_ + rva);
        }
        // A negative order means the entry at mid sorts before the name, so the search continues
        // in the upper half.
        if (order < 0) low = mid + 1; else high = mid;
    }
    return nullptr;
}

// Returns the first recorded section containing the address, scanning in table order with the
// header pseudo-section first; addresses below base_ fail at once.
bool Image::sectionAt(uintptr_t address, uintptr_t* start, uint32_t* length, uint32_t* protection) const {
    if (address < base_) return false;
    const uintptr_t rva = address - base_;
    for (const Section& s : sections_) {
        if (rva >= s.rva && rva < uintptr_t(s.rva) + s.length) {
            *start = base_ + s.rva;
            *length = s.length;
            *protection = s.protection;
            return true;
        }
    }
    return false;
}

}  // namespace pe
