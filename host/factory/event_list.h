#pragma once
// Builds the time-ordered BlockEvent list of one block. Values of up to 8
// bytes go inline unless pointed bytes are asked for; the list owns every
// byte it points at, except a lent value's: lend() points at the caller's
// bytes (a frame handed on from the record of the module that sent it,
// without a copy), which must stay as they are until clear() or ownLent().
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "plugin_framework/wire/block_event.h"

namespace standin {

class EventList {
public:
    bool pointAlways = false;  // true: even small values travel as pointed bytes
    bool sortByTime = true;    // false: link in the order added (to send a malformed list)

    void add(int32_t offset, int32_t type, int32_t pin, const void* bytes = nullptr, int32_t size = 0);
    void value(int32_t offset, int32_t pin, const std::vector<uint8_t>& bytes);
    // A value whose bytes the caller keeps alive and unchanged until clear()
    // (a value of up to 8 bytes still goes inline, as with value()).
    void lend(int32_t offset, int32_t pin, const std::vector<uint8_t>& bytes);
    // Every lent value takes its own copy of its bytes (the lender is about
    // to drop them).
    void ownLent();
    void floatValue(int32_t offset, int32_t pin, float v) { add(offset, gmpi::EV_PIN_VALUE, pin, &v, 4); }
    void intValue(int32_t offset, int32_t pin, int32_t v) { add(offset, gmpi::EV_PIN_VALUE, pin, &v, 4); }
    void boolValue(int32_t offset, int32_t pin, bool v);
    void textValue(int32_t offset, int32_t pin, const std::u16string& text);
    void streaming(int32_t offset, int32_t pin, bool on) { add(offset, on ? gmpi::EV_STREAM_ON : gmpi::EV_STREAM_OFF, pin); }
    void sendOutputs(int32_t offset) { add(offset, gmpi::EV_SEND_OUTPUTS, -1); }

    // Sorts by offset (stable: same-offset events keep their order), links
    // the list and returns its head (null when empty).
    const gmpi::BlockEvent* link();
    bool empty() const { return events_.empty(); }
    size_t size() const { return events_.size(); }
    void clear();

private:
    std::deque<gmpi::BlockEvent> events_;
    std::deque<std::vector<uint8_t>> storage_;
    std::vector<gmpi::BlockEvent*> order_;
    std::vector<gmpi::BlockEvent*> lent_;  // events pointing at bytes they do not own
};

}  // namespace standin
