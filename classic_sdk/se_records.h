// The records and numeric codes that cross between the host and a classic
// module: the host's wire format. Field order, widths and values are fixed;
// in the 32-bit builds every size and offset is checked at compile time.
//
// Integers are 32-bit and pointers are addresses of the build's width (32-bit
// in the shipped Windows libraries). Texts are zero-terminated 8-bit strings
// in the library's static data; the host only reads them.
//
// This header carries no build configuration, so the stand-in host includes
// it as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classic_sdk/se_abi.h"

struct SEModuleRecord;
struct SETimedEvent;

// --- Entry signatures -----------------------------------------------------

// The results of the host callback and of the request entry are ints on the
// 32-bit wire; they are pointer-wide here (the same register on 32-bit x86)
// because some carry an address (a pin buffer, the SEProcessPointerInfo),
// which must survive in the 64-bit builds of the stand-in host.

// Host callback: the module always passes its own record first.
typedef std::intptr_t (*SEHostCallback)(SEModuleRecord* record, int opcode, int index, int number,
                              void* pointer, float real);
// Request entry of a module record.
typedef std::intptr_t (*SEDispatchEntry)(SEModuleRecord* record, int opcode, int index, int number,
                               void* pointer, float real);
// Event entry: takes the module object (the record's `object`), not the record.
typedef void (*SEEventEntry)(void* object, SETimedEvent* event);
// Current process entry: run on the object for `count` samples from index
// `start` of the pin buffers.
typedef void (SE_PROCESS_CALL* SEProcessEntry)(void* object, int start, int count);
// Member function run by EVENT_CALL_MEMBER (its entry address sits in the
// event's payload); same convention as the process entry.
typedef void (SE_PROCESS_CALL* SEMemberEntry)(void* object);

// --- Records --------------------------------------------------------------

// Filled by getModuleProperties; the library writes four of its words.
struct SEModuleIdentity {
    const char* display_name;
    const char* module_id;
    const char* about_text;
    std::int32_t unwritten[2];  // never written by the library
    std::int32_t framework_version;
};

// The host-facing record embedded in every module object.
struct SEModuleRecord {
    std::uint32_t magic;
    std::int32_t version;
    std::int32_t host_tag;  // makeModule's fourth argument, stored untouched
    void* object;           // the module object holding this record
    std::int32_t reserved0;
    SEDispatchEntry dispatch;
    SEProcessEntry process;  // mirrors the first word of the module's stored process reference
    SEEventEntry event;
    std::int32_t reserved1[4];
};

// One pin's description, filled by the module's DescribePin.
struct SEPinProperties {
    void* storage;  // module member holding the value (for audio: a slot holding the buffer address), or null
    std::int32_t direction;
    std::int32_t value_type;
    const char* label;
    const char* default_text;  // or null
    const char* extra_text;    // DT_CHOICE: list text; DT_FSAMPLE: "upper,lower,upper,lower"; else null
    std::int32_t flags;
    std::int32_t reserved;
};

// A timed event, delivered through the event entry or posted to the host.
struct SETimedEvent {
    std::int32_t time_stamp;  // sample clock at which it takes effect
    std::int32_t kind;
    std::int32_t value_a;  // EVENT_PIN_STATUS: the status; EVENT_TIMED_VALUES: first value
    std::int32_t value_b;  // EVENT_TIMED_VALUES: low 16 bits, signed
    std::intptr_t payload;  // EVENT_PIN_STATUS: pin index; EVENT_CALL_MEMBER: an SEMemberEntry
    std::intptr_t chain;    // link word; 0 in every event a module builds
};

// How a module stores the reference to its current process function. One
// static record per library, rewritten by every request 13.
struct SEProcessPointerInfo {
    std::int32_t format;
    std::int32_t pointer_size;
    void* pointer_address;
    std::int32_t tag;
};

// The record of a GUI object of the opcode interface (SEGUI_base). No
// library of this system creates one; the layout is kept for completeness.
struct SEGuiRecord;
typedef std::intptr_t (*SEGuiHostCallback)(SEGuiRecord* record, int opcode, int index, int number,
                                           void* pointer, float real);
typedef std::intptr_t (*SEGuiDispatchEntry)(SEGuiRecord* record, int opcode, int index, int number,
                                            void* pointer, float real);
struct SEGuiRecord {
    std::uint32_t magic;  // GUI_RECORD_MAGIC
    std::int32_t version;
    SEGuiDispatchEntry dispatch;
    std::int32_t host_tag;
    void* object;
    std::int32_t reserved[5];
};

// --- Codes ----------------------------------------------------------------

enum : std::int32_t { FRAMEWORK_VERSION = 2230 };
enum : std::uint32_t { MODULE_RECORD_MAGIC = 0x5345507Bu, GUI_RECORD_MAGIC = 0x5345504Du };
enum : std::int32_t { MAKE_KIND_MODULE = 1 };

// Requests, host to module (dispatch opcode).
enum : std::int32_t {
    REQ_STARTUP = 0,
    REQ_SHUTDOWN = 1,
    REQ_SET_SAMPLE_RATE = 2,
    REQ_SET_BLOCK_SIZE = 3,
    REQ_DESCRIBE_PIN = 6,
    REQ_UNEXPECTED_A = 7,
    REQ_NOTICE = 8,
    REQ_UNEXPECTED_B = 10,
    REQ_TRIPLE_NOTICE = 12,
    REQ_PROCESS_POINTER_INFO = 13,
};

// Callback opcodes, module to host.
enum : std::int32_t {
    HOST_PIN_STATUS = 0,
    HOST_PIN_QUERY = 1,
    HOST_SAMPLE_CLOCK = 3,
    HOST_PIN_NOTIFY = 4,
    HOST_PIN_BUFFER = 7,
    HOST_PIN_BLOCK_START = 8,
    HOST_MAY_SLEEP = 10,
    HOST_PIN_COUNT = 14,
    HOST_POST_EVENT = 19,
    HOST_PROCESS_CHANGED = 22,
};

// Callback opcodes of the GUI base.
enum : std::int32_t {
    HOST_GUI_SET_TEXT = 6,
    HOST_GUI_GET_TEXT = 7,
    HOST_GUI_TRIPLE = 8,
    HOST_GUI_GET_VALUE = 14,
    HOST_GUI_SET_VALUE = 15,
    HOST_GUI_GET_WIDE_TEXT = 17,
    HOST_GUI_POINTER_A = 18,
    HOST_GUI_POINTER_B = 19,
    HOST_GUI_POINTER_QUERY = 20,
};

// Event kinds.
enum : std::int32_t { EVENT_PIN_STATUS = 0, EVENT_TIMED_VALUES = 2, EVENT_CALL_MEMBER = 21 };

// Pin statuses.
enum : std::int32_t { STATUS_QUIET = 0, STATUS_ONE_CHANGE = 1, STATUS_STREAMING = 2 };

// Datatypes.
enum : std::int32_t {
    DT_CHOICE = 0,
    DT_STRING = 1,
    DT_BYTE = 4,
    DT_FSAMPLE = 5,
    DT_REAL32 = 6,
    DT_WORD32 = 8,
    DT_RAWDATA = 10,
};

// Directions.
enum : std::int32_t { DR_INPUT = 0, DR_OUT = 1, DR_SETTING = 3 };

// Pin flags.
enum : std::int32_t {
    IO_REPEATABLE = 0x8,
    IO_PRIVATE = 0x100,
    IO_UI_COMMUNICATION = 0x400,
    IO_KEEP_ON_DSP = 0x8000,
    IO_PATCH_STORE = 0x10000,
};

// --- Binary layout of the 32-bit libraries --------------------------------
// Tied to the compiler's own target macros, so that no build can leave them
// out; a 32-bit target they do not know stops the build.
#if !defined(__i386__) && !defined(_M_IX86)
static_assert(sizeof(void*) != 4, "a 32-bit target other than x86: its record layout is unchecked");
#endif
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(SEModuleIdentity) == 24, "SEModuleIdentity layout");
static_assert(offsetof(SEModuleIdentity, display_name) == 0, "SEModuleIdentity layout");
static_assert(offsetof(SEModuleIdentity, module_id) == 4, "SEModuleIdentity layout");
static_assert(offsetof(SEModuleIdentity, about_text) == 8, "SEModuleIdentity layout");
static_assert(offsetof(SEModuleIdentity, unwritten) == 12, "SEModuleIdentity layout");
static_assert(offsetof(SEModuleIdentity, framework_version) == 20, "SEModuleIdentity layout");

static_assert(sizeof(SEModuleRecord) == 48, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, magic) == 0, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, version) == 4, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, host_tag) == 8, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, object) == 12, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, reserved0) == 16, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, dispatch) == 20, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, process) == 24, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, event) == 28, "SEModuleRecord layout");
static_assert(offsetof(SEModuleRecord, reserved1) == 32, "SEModuleRecord layout");

static_assert(sizeof(SEPinProperties) == 32, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, storage) == 0, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, direction) == 4, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, value_type) == 8, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, label) == 12, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, default_text) == 16, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, extra_text) == 20, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, flags) == 24, "SEPinProperties layout");
static_assert(offsetof(SEPinProperties, reserved) == 28, "SEPinProperties layout");

static_assert(sizeof(SETimedEvent) == 24, "SETimedEvent layout");
static_assert(offsetof(SETimedEvent, time_stamp) == 0, "SETimedEvent layout");
static_assert(offsetof(SETimedEvent, kind) == 4, "SETimedEvent layout");
static_assert(offsetof(SETimedEvent, value_a) == 8, "SETimedEvent layout");
static_assert(offsetof(SETimedEvent, value_b) == 12, "SETimedEvent layout");
static_assert(offsetof(SETimedEvent, payload) == 16, "SETimedEvent layout");
static_assert(offsetof(SETimedEvent, chain) == 20, "SETimedEvent layout");

static_assert(sizeof(SEGuiRecord) == 40, "SEGuiRecord layout");
static_assert(offsetof(SEGuiRecord, dispatch) == 8, "SEGuiRecord layout");
static_assert(offsetof(SEGuiRecord, host_tag) == 12, "SEGuiRecord layout");
static_assert(offsetof(SEGuiRecord, object) == 16, "SEGuiRecord layout");
static_assert(offsetof(SEGuiRecord, reserved) == 20, "SEGuiRecord layout");

static_assert(sizeof(SEProcessPointerInfo) == 16, "SEProcessPointerInfo layout");
static_assert(offsetof(SEProcessPointerInfo, format) == 0, "SEProcessPointerInfo layout");
static_assert(offsetof(SEProcessPointerInfo, pointer_size) == 4, "SEProcessPointerInfo layout");
static_assert(offsetof(SEProcessPointerInfo, pointer_address) == 8, "SEProcessPointerInfo layout");
static_assert(offsetof(SEProcessPointerInfo, tag) == 12, "SEProcessPointerInfo layout");
#endif
