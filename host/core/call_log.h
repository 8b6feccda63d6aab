#pragma once
// The one call log of the stand-in host: every call a module makes into the
// host, in order, as the family's own entry type (the factory's HostRecord,
// the opcode interface's HostCall). It is the vector of entries itself, so a
// test reads it as one; the host appends through add(), which a long render
// can switch off.
#include <utility>
#include <vector>

#include "host/core/allocation_probe.h"

namespace standin {

template <class Entry>
class CallLog : public std::vector<Entry> {
public:
    bool enabled = true;  // false: add() keeps nothing

    void add(Entry entry) {
        allocation_probe::HostSide hostSide;  // the log's growth is the host's, not the module's
        if (enabled) this->push_back(std::move(entry));
    }
    // The entries for which keep(entry) is true, in order.
    template <class Keep>
    std::vector<Entry> select(Keep keep) const {
        std::vector<Entry> out;
        for (const Entry& e : *this)
            if (keep(e)) out.push_back(e);
        return out;
    }
};

}  // namespace standin
