#pragma once
// The validator's sweep of a spectral-pack library's factory entry points,
// called in a random (seeded) order as hosts call them: MP_GetFactory again,
// queryInterface for the ids the factory and its objects answer and for ids
// they do not, addRef/release pairs, describeBuild into buffers of every
// capacity, detached and attached creation of every (id, subtype) the
// library offers, released in any order (detached objects are never
// attached), and creation with unknown ids, known ids under subtypes they
// are not registered with, and random UTF-16 ids.
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/module_driver.h"

namespace standin {

// Appends what it finds (each with its step) to `findings`; stops at the first.
void sweepFactory(const std::string& libraryPath, const std::vector<OfferedModule>& modules, uint32_t seed,
                  int32_t steps, std::vector<std::string>& findings);

}  // namespace standin
