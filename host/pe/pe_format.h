// The parts of the PE/COFF image format a DLL loader reads: the DOS stub's
// pointer to the PE header, the file and optional headers of a PE32 (32-bit)
// image, the data directories, section headers and the import, export, base
// relocation and TLS tables. All fields are little-endian and every address
// inside an image is an RVA (offset from the image's base) unless named VA.
#pragma once

#include <cstdint>

namespace pe {

constexpr uint16_t kDosMagic = 0x5A4D;          // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;
constexpr uint16_t kFileCharacteristicDll = 0x2000;

// Data directory slots.
enum DirectoryIndex : uint32_t {
    kDirExport = 0,
    kDirImport = 1,
    kDirBaseReloc = 5,
    kDirTls = 9,
    kDirCount = 16,
};

// Section characteristics that decide page protection.
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

// Base relocation entry types (high 4 bits of each 16-bit entry).
constexpr uint16_t kRelocAbsolute = 0;   // padding
constexpr uint16_t kRelocHighLow = 3;    // add the delta to a 32-bit word

// Entry point and TLS callback reasons.
constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;

#pragma pack(push, 1)
struct DosHeader {
    uint16_t magic;
    uint8_t unused[58];
    int32_t peHeaderOffset;  // e_lfanew
};

struct FileHeader {
    uint16_t machine;
    uint16_t numberOfSections;
    uint32_t timeDateStamp;
    uint32_t pointerToSymbolTable;
    uint32_t numberOfSymbols;
    uint16_t sizeOfOptionalHeader;
    uint16_t characteristics;
};

struct DataDirectory {
    uint32_t rva;
    uint32_t size;
};

struct OptionalHeader32 {
    uint16_t magic;
    uint8_t majorLinkerVersion;
    uint8_t minorLinkerVersion;
    uint32_t sizeOfCode;
    uint32_t sizeOfInitializedData;
    uint32_t sizeOfUninitializedData;
    uint32_t addressOfEntryPoint;
    uint32_t baseOfCode;
    uint32_t baseOfData;
    uint32_t imageBase;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint16_t majorOsVersion;
    uint16_t minorOsVersion;
    uint16_t majorImageVersion;
    uint16_t minorImageVersion;
    uint16_t majorSubsystemVersion;
    uint16_t minorSubsystemVersion;
    uint32_t win32VersionValue;
    uint32_t sizeOfImage;
    uint32_t sizeOfHeaders;
    uint32_t checkSum;
    uint16_t subsystem;
    uint16_t dllCharacteristics;
    uint32_t sizeOfStackReserve;
    uint32_t sizeOfStackCommit;
    uint32_t sizeOfHeapReserve;
    uint32_t sizeOfHeapCommit;
    uint32_t loaderFlags;
    uint32_t numberOfRvaAndSizes;
    DataDirectory directories[kDirCount];
};

struct SectionHeader {
    char name[8];
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData;
    uint32_t pointerToRelocations;
    uint32_t pointerToLinenumbers;
    uint16_t numberOfRelocations;
    uint16_t numberOfLinenumbers;
    uint32_t characteristics;
};

struct ImportDescriptor {
    uint32_t originalFirstThunk;  // RVA of the lookup table (names); 0: use firstThunk
    uint32_t timeDateStamp;
    uint32_t forwarderChain;
    uint32_t name;                // RVA of the DLL name
    uint32_t firstThunk;          // RVA of the address table the loader fills
};
constexpr uint32_t kImportByOrdinal = 0x80000000;

struct ExportDirectory {
    uint32_t characteristics;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t name;
    uint32_t ordinalBase;
    uint32_t numberOfFunctions;
    uint32_t numberOfNames;
    uint32_t addressOfFunctions;     // RVA of uint32 RVAs
    uint32_t addressOfNames;         // RVA of uint32 RVAs of names, sorted
    uint32_t addressOfNameOrdinals;  // RVA of uint16 indexes into the functions
};

struct BaseRelocationBlock {
    uint32_t pageRva;
    uint32_t blockSize;  // including this header
};

struct TlsDirectory32 {  // addresses are VAs (relocated like any pointer)
    uint32_t startOfRawData;
    uint32_t endOfRawData;
    uint32_t addressOfIndex;
    uint32_t addressOfCallbacks;  // null-terminated array of callback VAs
    uint32_t sizeOfZeroFill;
    uint32_t characteristics;
};
#pragma pack(pop)

static_assert(sizeof(DosHeader) == 64, "DOS header");
static_assert(sizeof(FileHeader) == 20, "file header");
static_assert(sizeof(OptionalHeader32) == 224, "PE32 optional header");
static_assert(sizeof(SectionHeader) == 40, "section header");
static_assert(sizeof(ImportDescriptor) == 20, "import descriptor");
static_assert(sizeof(ExportDirectory) == 40, "export directory");
static_assert(sizeof(TlsDirectory32) == 24, "TLS directory");

}  // namespace pe
