#pragma once
// The checks of a fuzz target: a broken rule names its line and prints the
// input (as hex bytes) before aborting, so the replay and libFuzzer runs
// report it alike. A target calls FuzzInput::set(data, size) first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct FuzzInput {
    static void set(const uint8_t* data, size_t size) {
        current().data = data;
        current().size = size;
    }
    [[noreturn]] static void fail(const char* target, int line) {
        std::fprintf(stderr, "%s: check at line %d failed for input", target, line);
        for (size_t i = 0; i < current().size; ++i) std::fprintf(stderr, " %02x", current().data[i]);
        std::fprintf(stderr, "\n");
        std::abort();
    }

private:
    struct Bytes {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    static Bytes& current() {
        static Bytes bytes;
        return bytes;
    }
};

// FUZZ_TARGET_NAME names the target in the message.
#define require(ok) ((ok) ? (void)0 : FuzzInput::fail(FUZZ_TARGET_NAME, __LINE__))
