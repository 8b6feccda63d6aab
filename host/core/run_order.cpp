/*
 * Orders modules by repeatedly taking the lowest-numbered module not yet placed whose feeders have
 * all been placed. Each module keeps a count of wires still waiting on it; placing a module
 * releases its outgoing wires. When every remaining module waits, which happens only in a loop,
 * the lowest index goes next.
 */
#include "host/core/run_order.h"

namespace standin {

std::vector<int32_t> runOrder(int32_t count, const std::vector<std::pair<int32_t, int32_t>>& wires) {
    const auto valid = [count](int32_t k) { return k >= 0 && k < count; };
    std::vector<int32_t> waitingOn(static_cast<size_t>(count), 0);
    for (const auto& w : wires)
        if (valid(w.first) && valid(w.second) && w.first != w.second) ++waitingOn[size_t(w.second)];
    std::vector<bool> placed(static_cast<size_t>(count), false);
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(count));
    while (static_cast<int32_t>(order.size()) < count) {
        int32_t next = -1;
        for (int32_t k = 0; k < count && next < 0; ++k)
            if (!placed[size_t(k)] && waitingOn[size_t(k)] == 0) next = k;
        for (int32_t k = 0; k < count && next < 0; ++k)
            if (!placed[size_t(k)]) next = k;
        placed[size_t(next)] = true;
        order.push_back(next);
        // A duplicate wire counts twice. For example, two wires 0→1 set waitingOn[1] to 2, and
        // both are released when 0 is placed.
        for (const auto& w : wires)
            if (w.first == next && valid(w.second) && w.first != w.second && !placed[size_t(w.second)])
                --waitingOn[size_t(w.second)];
    }
    return order;
}

}  // namespace standin
