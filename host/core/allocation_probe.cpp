#include "host/core/allocation_probe.h"

#include <atomic>

namespace standin {
namespace allocation_probe {

namespace {
// Initial-exec thread-locals: reading them never allocates, so malloc itself
// can count through them.
__attribute__((tls_model("initial-exec"))) thread_local int32_t tArmed = 0;
__attribute__((tls_model("initial-exec"))) thread_local int32_t tHostSide = 0;
__attribute__((tls_model("initial-exec"))) thread_local int64_t tCount = 0;
std::atomic<bool> gHooked{false};
}  // namespace

bool hooked() { return gHooked.load(std::memory_order_relaxed); }
int64_t count() { return tCount; }

Armed::Armed() { ++tArmed; }
Armed::~Armed() { --tArmed; }
HostSide::HostSide() { ++tHostSide; }
HostSide::~HostSide() { --tHostSide; }

void noteAllocation() {
    if (tArmed > 0 && tHostSide == 0) ++tCount;
}
void markHooked() { gHooked.store(true, std::memory_order_relaxed); }

}  // namespace allocation_probe
}  // namespace standin
