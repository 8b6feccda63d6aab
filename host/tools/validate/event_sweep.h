#pragma once
// The validator's sweep of the events a host sends besides ordinary values:
// every kind the module's family defines and kinds it does not, to every pin
// index (registered inputs, outputs, unregistered and negative ones), with
// payloads of every size, in lists sorted by time and in lists that are not
// (through ModuleDriver::sendWireEvent and sortEvents). After each block:
// nothing written outside the host's buffers, no host-contract check failed.
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/module_driver.h"

namespace standin {

// Appends what it finds (each with its block) to `findings`; stops at the first.
void sweepEvents(ModuleDriver& module, uint32_t seed, int32_t blocks, std::vector<std::string>& findings);

}  // namespace standin
