// Commands (request 12, number) and report codes (HOST_PIN_NOTIFY, index) of
// the framework test module.
#pragma once

enum TestModuleCommand {
    CMD_TABLE_GENERAL = 0,
    CMD_TABLE_SKIP = 1,
    CMD_TABLE_REPEAT = 2,
    CMD_TABLE_PATCH_STORE = 3,
    CMD_POST_CALL = 10,       // index: delay in samples
    CMD_CURRENT_SAMPLE = 11,  // index: pin
    CMD_SAMPLE_RATE = 12,
    CMD_PIN_AT = 13,          // index: pin
};

enum TestModuleReport {
    REPORT_DESCRIBE = 100,           // number: description index
    REPORT_STATUS_SEEN = 101,        // number: pin, detail: status during InputStatusChanged
    REPORT_PIN_STATUS = 102,         // number: pin, detail: status now
    REPORT_TIMED_VALUES = 103,       // number: value_a, detail: value_b
    REPORT_TIMED_CLOCK = 104,        // number: time stamp, detail: sample clock
    REPORT_POKE = 105,               // number: sample clock
    REPORT_CURRENT_SAMPLE = 106,     // number: float bits
    REPORT_SAMPLE_RATE = 107,        // number: rate, detail: block size
    REPORT_PROCESS = 108,            // number: count, detail: start
    REPORT_PIN_AT = 109,             // number: datatype, detail: has a value address
    REPORT_PIN_BASE = 1000,          // + pin: number datatype, detail store kind
    REPORT_PIN_CONTENT_BASE = 2000,  // + pin: number: 32-bit content of an internal store
};

enum StoreKind { STORE_NONE = 0, STORE_INTERNAL = 1, STORE_MODULE = 2 };
