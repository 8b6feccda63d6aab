#include "host/pe/call_frames.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace pe {
namespace {

uint32_t misalignmentFromEnvironment() {
    const char* text = std::getenv(kCallMisalignmentVariable);
    if (text == nullptr) return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value == 4 || value == 8 || value == 12 ? uint32_t(value) : 0;
}

// Read by the entries' code at every call (a plain 32-bit load).
std::atomic<uint32_t> g_misalignment{misalignmentFromEnvironment()};
static_assert(sizeof(std::atomic<uint32_t>) == 4, "the entries read the setting as one word");

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// One entry's machine code (32-bit x86), for `function` in the image
// [imageStart, imageEnd), written at `at`.
constexpr size_t kEntrySize = 192;
class EntryWriter {
public:
    explicit EntryWriter(uint8_t* at) : start_(at), p_(at) {}
    void bytes(std::initializer_list<uint8_t> b) { for (uint8_t x : b) *p_++ = x; }
    void word(uint32_t w) { std::memcpy(p_, &w, 4); p_ += 4; }
    uint32_t here() const { return address(p_); }
    size_t written() const { return size_t(p_ - start_); }

    void write(uint32_t function, uint32_t imageStart, uint32_t imageEnd) {
        // A call from inside the image goes on unchanged.
        bytes({0x81, 0x3C, 0x24}); word(imageStart);    // cmp dword [esp], imageStart
        bytes({0x72, 0x0E});                            // jb outside
        bytes({0x81, 0x3C, 0x24}); word(imageEnd);      // cmp dword [esp], imageEnd
        bytes({0x73, 0x05});                            // jae outside
        bytes({0xE9}); word(function - (here() + 4));   // jmp function
        // outside: a frame whose stack pointer at the call is the set number
        // of bytes past a 16-byte boundary, below 128 bytes of room.
        bytes({0x55});                                  // push ebp
        bytes({0x89, 0xE5});                            // mov ebp, esp
        bytes({0x8D, 0x65, 0x80});                      // lea esp, [ebp-128]
        bytes({0x83, 0xE4, 0xF0});                      // and esp, -16
        bytes({0x03, 0x25}); word(address(&g_misalignment));  // add esp, [misalignment]
        bytes({0x89, 0x65, 0xFC});                      // mov [ebp-4], esp: the stack at the call
        for (uint8_t i = 0; i < 16; ++i) {              // the arguments, 16 words
            bytes({0x8B, 0x45, uint8_t(8 + 4 * i)});    // mov eax, [ebp+8+4i]
            bytes({0x89, 0x44, 0x24, uint8_t(4 * i)});  // mov [esp+4i], eax
        }
        bytes({0xB8}); word(function);                  // mov eax, function
        bytes({0xFF, 0xD0});                            // call eax
        // ECX = the bytes of arguments the function removed.
        bytes({0x89, 0xE1});                            // mov ecx, esp
        bytes({0x2B, 0x4D, 0xFC});                      // sub ecx, [ebp-4]
        bytes({0x89, 0xEC});                            // mov esp, ebp
        bytes({0x5D});                                  // pop ebp
        // Return to the caller removing as many: the return address moves up
        // by that much (over the last argument word, which is the callee's).
        bytes({0x52});                                  // push edx
        bytes({0x8B, 0x54, 0x24, 0x04});                // mov edx, [esp+4]
        bytes({0x89, 0x54, 0x0C, 0x04});                // mov [esp+ecx+4], edx
        bytes({0x5A});                                  // pop edx
        bytes({0x8D, 0x24, 0x0C});                      // lea esp, [esp+ecx]
        bytes({0xC3});                                  // ret
    }

private:
    uint8_t* start_;
    uint8_t* p_;
};

// DWARF pointer encodings (the low nibble gives the form, the high one what
// the value is relative to); only the 4-byte forms are read.
constexpr uint8_t kEncodingOmit = 0xFF;
bool readEncoded(const uint8_t* p, const uint8_t* end, uint8_t encoding, uint32_t* value, const uint8_t** next) {
    const uint8_t form = encoding & 0x0F;
    if (form != 0x00 && form != 0x03 && form != 0x0B) return false;  // absptr, udata4, sdata4
    if (end - p < 4) return false;
    uint32_t raw;
    std::memcpy(&raw, p, 4);
    switch (encoding & 0x70) {
    case 0x00: *value = raw; break;
    case 0x10: *value = raw + address(p); break;  // relative to the field
    default: return false;
    }
    *next = p + 4;
    return true;
}

bool readUleb(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    uint32_t result = 0;
    for (int shift = 0; p < end && shift < 35; shift += 7) {
        const uint8_t b = *p++;
        result |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) { *value = result; return true; }
    }
    return false;
}

// The encoding of the FDEs' start addresses, from a CIE's augmentation;
// kEncodingOmit when it cannot be read.
uint8_t fdeEncodingOfCie(const uint8_t* cie, const uint8_t* end) {
    const uint8_t* p = cie + 8;  // length, CIE id
    if (p >= end) return kEncodingOmit;
    ++p;                         // version
    const char* augmentation = reinterpret_cast<const char*>(p);
    const void* terminator = std::memchr(p, 0, size_t(end - p));
    if (!terminator) return kEncodingOmit;
    p = static_cast<const uint8_t*>(terminator) + 1;
    uint32_t ignored;
    if (!readUleb(p, end, &ignored)) return kEncodingOmit;  // code alignment
    if (!readUleb(p, end, &ignored)) return kEncodingOmit;  // data alignment (its sign does not matter here)
    if (!readUleb(p, end, &ignored)) return kEncodingOmit;  // return address register
    if (augmentation[0] != 'z') return 0x00;                // no augmentation data: absolute pointers
    if (!readUleb(p, end, &ignored)) return kEncodingOmit;  // augmentation data length
    for (const char* a = augmentation + 1; *a; ++a) {
        if (p >= end) return kEncodingOmit;
        switch (*a) {
        case 'R': return *p;
        case 'L': ++p; break;
        case 'P': {
            const uint8_t encoding = *p++;
            uint32_t personality;
            if (!readEncoded(p, end, encoding & 0x7F, &personality, &p)) return kEncodingOmit;
            break;
        }
        default: return kEncodingOmit;
        }
    }
    return 0x00;
}

}  // namespace

bool setCallMisalignment(uint32_t bytes) {
    if (bytes != 0 && bytes != 4 && bytes != 8 && bytes != 12) return false;
    g_misalignment.store(bytes);
    return true;
}

uint32_t callMisalignment() { return g_misalignment.load(); }

std::vector<uint32_t> functionStartsOfUnwindTable(const uint8_t* table, uint32_t length) {
    std::vector<uint32_t> starts;
    const uint8_t* end = table + length;
    std::map<const uint8_t*, uint8_t> encodings;  // per CIE
    for (const uint8_t* record = table; end - record >= 8;) {
        uint32_t size, id;
        std::memcpy(&size, record, 4);
        if (size == 0 || size == 0xFFFFFFFFu || size > uint32_t(end - record) - 4) break;  // the end, or 64-bit records
        std::memcpy(&id, record + 4, 4);
        const uint8_t* recordEnd = record + 4 + size;
        if (id == 0) {
            encodings[record] = fdeEncodingOfCie(record, recordEnd);
        } else {
            const uint8_t* cie = record + 4 - id;
            auto found = encodings.find(cie);
            uint32_t start;
            const uint8_t* next;
            if (found != encodings.end() && found->second != kEncodingOmit &&
                readEncoded(record + 8, recordEnd, found->second, &start, &next))
                starts.push_back(start);
        }
        record = recordEnd;
    }
    return starts;
}

CallFrames::~CallFrames() {
    if (code_) munmap(code_, codeSize_);
}

bool CallFrames::build(const std::vector<uint32_t>& functions, uint32_t imageStart, uint32_t imageEnd,
                       std::string* error) {
    std::vector<uint32_t> unique(functions);
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    if (unique.empty()) return true;
    codeSize_ = (unique.size() * kEntrySize + 4095) & ~size_t(4095);
    void* code = mmap(nullptr, codeSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED) {
        codeSize_ = 0;
        *error = "no memory for the call frames";
        return false;
    }
    code_ = code;
    auto* at = static_cast<uint8_t*>(code);
    std::memset(at, 0xCC, codeSize_);  // int3 between entries
    for (uint32_t function : unique) {
        EntryWriter writer(at);
        writer.write(function, imageStart, imageEnd);
        entries_[function] = address(at);
        at += kEntrySize;
    }
    if (mprotect(code_, codeSize_, PROT_READ | PROT_EXEC) != 0) {
        *error = "cannot make the call frames executable";
        return false;
    }
    return true;
}

uint32_t CallFrames::entryOf(uint32_t function) const {
    auto found = entries_.find(function);
    return found == entries_.end() ? 0 : found->second;
}

}  // namespace pe
