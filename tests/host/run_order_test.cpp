// The host core's scheduler, shared by the spectral Patch and the patch
// runner: feeders first, ties in the order added, a loop broken at the
// earliest-added module still waiting.
#include <gtest/gtest.h>

#include "host/core/run_order.h"

namespace {

struct OrderCase {
    const char* name;
    int32_t count;
    std::vector<std::pair<int32_t, int32_t>> wires;
    std::vector<int32_t> expected;
};

TEST(RunOrder, FeedersRunFirstAndLoopsBreakAtTheEarliestAdded) {
    const OrderCase cases[] = {
        {"no wires: the order added", 3, {}, {0, 1, 2}},
        {"a chain added backwards", 3, {{2, 1}, {1, 0}}, {2, 1, 0}},
        {"two feeders of one module", 3, {{2, 0}, {1, 0}}, {1, 2, 0}},
        {"a loop: the earliest waiting goes first", 3, {{0, 1}, {1, 0}, {2, 0}}, {2, 0, 1}},
        {"a wire to itself waits for nothing", 2, {{1, 1}, {1, 0}}, {1, 0}},
        {"wires naming no module are ignored", 2, {{5, 0}, {1, -1}}, {0, 1}},
    };
    for (const OrderCase& c : cases) EXPECT_EQ(standin::runOrder(c.count, c.wires), c.expected) << c.name;
}

}  // namespace
