// The Windows thread block a PE image's code may read through %fs: its
// self-pointer at 0x18, the stack bounds at 4 and 8 (the start-up code of the
// plug-in DLLs uses the stack base as a thread identity for its start-up
// lock) and the static-TLS pointer array at 0x2C. Linux leaves %fs free on
// 32-bit x86 (its own thread pointer is %gs), so each thread that calls into
// an image gets a local descriptor table entry pointing at its block.
#pragma once

#include <cstdint>
#include <string>

namespace pe {

// Points %fs of the calling thread at its thread block (created on first
// use); false, with the reason, when the system refuses the descriptor.
bool enterThreadBlock(std::string* error);

// Sets the calling thread's static-TLS slot `index` (0..63).
void setStaticTlsSlot(uint32_t index, void* data);
constexpr uint32_t kStaticTlsSlots = 64;

}  // namespace pe
