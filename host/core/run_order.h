#pragma once
// The one scheduler of the stand-in host: the order in which the modules of a
// patch run within a block. Each module runs after the modules that feed it,
// ties in the order they were added; in a loop, the earliest-added module
// still waiting goes next, so a wire back to a module that already ran
// delivers in the next block.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace standin {

// `count` modules 0..count-1; each wire is (from, to). Returns every module
// once, in running order. Wires naming no module are ignored.
std::vector<int32_t> runOrder(int32_t count, const std::vector<std::pair<int32_t, int32_t>>& wires);

}  // namespace standin
