// Counts every call of the global operator new in the benchmark process,
// including those the loaded libraries make (they bind to the process's
// operator new): the benchmarks read the count before and after their timed
// loop to show that the process path allocates nothing after start-up.
#pragma once

#include <cstdint>

namespace bench {

// Calls of any global operator new so far, on any thread.
uint64_t allocationCount();

}  // namespace bench
