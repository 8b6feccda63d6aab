/*
 * Collects one block's events and keeps each value's bytes inline, in the list's own storage_, or,
 * for lent values, in the caller's vector. Both containers are deques, because push_back leaves
 * earlier elements where they are. That keeps the pointers held in bytes, lent_ and order_ valid
 * while more events are added. link() chains whatever has been added, and clear() drops all of it.
 */
#include "host/factory/event_list.h"

#include <algorithm>
#include <cstring>

namespace standin {

void EventList::add(int32_t offset, int32_t type, int32_t pin, const void* bytes, int32_t size) {
    gmpi::BlockEvent e{};
    e.sampleOffset = offset;
    e.type = type;
    e.pinIndex = pin;
    e.size = size;
    if (size > 0 && bytes) {
        // Example: a 4-byte float goes inline, while a 12-byte value (or any value when
        // pointAlways is set) is copied into storage_.
        if (size <= 8 && !pointAlways) {
            std::memcpy(e.inlineBytes, bytes, static_cast<size_t>(size));
        } else {
            const auto* p = static_cast<const uint8_t*>(bytes);
            storage_.emplace_back(p, p + size);
            e.bytes = storage_.back().data();
        }
    }
    events_.push_back(e);
}

void EventList::value(int32_t offset, int32_t pin, const std::vector<uint8_t>& bytes) {
    add(offset, gmpi::EV_PIN_VALUE, pin, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void EventList::lend(int32_t offset, int32_t pin, const std::vector<uint8_t>& bytes) {
    const int32_t size = static_cast<int32_t>(bytes.size());
    // Empty values and values that would go inline are copied through value(), so only larger
    // values are borrowed.
    if (size == 0 || (size <= 8 && !pointAlways)) {
        value(offset, pin, bytes);
        return;
    }
    gmpi::BlockEvent e{};
    e.sampleOffset = offset;
    e.type = gmpi::EV_PIN_VALUE;
    e.pinIndex = pin;
    e.size = size;
    e.bytes = bytes.data();
    events_.push_back(e);
    // The pointer into the deque is kept so ownLent() can later repoint this event at its own
    // copy.
    lent_.push_back(&events_.back());
}

void EventList::ownLent() {
    for (gmpi::BlockEvent* e : lent_) {
        const auto* p = static_cast<const uint8_t*>(e->bytes);
        storage_.emplace_back(p, p + e->size);
        e->bytes = storage_.back().data();
    }
    lent_.clear();
}

void EventList::boolValue(int32_t offset, int32_t pin, bool v) {
    const uint8_t b = v ? 1 : 0;
    add(offset, gmpi::EV_PIN_VALUE, pin, &b, 1);
}

void EventList::textValue(int32_t offset, int32_t pin, const std::u16string& text) {
    // The size is two bytes per UTF-16 unit with no terminator, so a 4-unit text is 8 bytes and
    // goes inline.
    add(offset, gmpi::EV_PIN_VALUE, pin, text.data(), static_cast<int32_t>(text.size() * 2));
}

const gmpi::BlockEvent* EventList::link() {
    order_.clear();
    for (auto& e : events_) order_.push_back(&e);
    if (sortByTime)
        std::stable_sort(order_.begin(), order_.end(),
                     [](const gmpi::BlockEvent* a, const gmpi::BlockEvent* b) { return a->sampleOffset < b->sampleOffset; });
    // Each event points at the next one in sorted order and the last at null; offsets 5, 0, 5
    // added as A, B, C link as B, A, C.
    for (size_t i = 0; i < order_.size(); ++i) order_[i]->next = i + 1 < order_.size() ? order_[i + 1] : nullptr;
    return order_.empty() ? nullptr : order_.front();
}

void EventList::clear() {
    events_.clear();
    storage_.clear();
    order_.clear();
    lent_.clear();
}

}  // namespace standin
