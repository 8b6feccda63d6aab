#pragma once
// Counts the heap allocations made on the calling thread while a probe is
// armed, so the host can tell whether a module allocates in its process
// path. The counter is fed by an allocator hook that only qsm-host links
// (host/core/allocation_hooks.cpp: malloc and friends replaced in the
// program, which the libraries reach through symbol interposition; under
// AddressSanitizer, whose allocator cannot be replaced, the sanitizer's own
// allocation hook). Without the hook nothing is counted and hooked() is false.
//
// The host's own work inside an armed region (logging a module's calls into
// the host, linking an event list) runs under a HostSide guard and is not
// counted. Neither counting nor the guards allocate.
#include <cstdint>

namespace standin {
namespace allocation_probe {

// Whether an allocator hook feeds the counter in this program.
bool hooked();
// Allocations counted on this thread so far.
int64_t count();

// Counts while alive (nests).
class Armed {
public:
    Armed();
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// The host's own allocations inside an armed region: not counted (nests).
class HostSide {
public:
    HostSide();
    ~HostSide();
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;
};

// For the hooks: one allocation made on this thread; the hook is present.
void noteAllocation();
void markHooked();

}  // namespace allocation_probe
}  // namespace standin
