/*
 * Drives a module through random blocks of wire events. Each block gets a random length, random
 * audio in its input buffers and a random sort setting. It also gets up to five events of the
 * family's kinds, aimed at real and out-of-range pins and carrying payloads of assorted sizes. The
 * module then runs, and the guard and contract records are checked.
 */
#include "host/tools/validate/event_sweep.h"

#include <cstring>

#include "host/core/pin_types.h"
#include "host/tools/validate/value_generator.h"

namespace standin {

namespace {

int32_t anyPin(const std::vector<PinDescription>& pins, Rng& rng) {
    // These are indices no registered pin should have: negatives, the integer extremes, and the
    // first two past the pin count.
    const int32_t odd[] = {-1, -100, INT32_MIN, INT32_MAX, 1000, static_cast<int32_t>(pins.size()),
                           static_cast<int32_t>(pins.size()) + 1};
    // One time in three, or always when the module has no pins, the pin comes from this list.
    if (pins.empty() || rng.below(3) == 0) return odd[rng.below(7)];
    return pins[static_cast<size_t>(rng.below(static_cast<int32_t>(pins.size())))].index;  // outputs too
}

std::vector<uint8_t> anyPayload(Rng& rng) {
    switch (rng.below(5)) {
        case 0: return {};
        case 1: {  // a small number: a status or an entry a family knows, or just past them
            // v runs from -1 to 4 and is stored in the machine's byte order.
            const int32_t v = rng.below(6) - 1;
            std::vector<uint8_t> b(4);
            std::memcpy(b.data(), &v, 4);
            return b;
        }
        case 2: return randomBytes(rng, 8);
        case 3: return randomBytes(rng, 300);
        default: return rng.below(4) == 0 ? frameBlob(rng) : randomBytes(rng, 16);
    }
}

}  // namespace

void sweepEvents(ModuleDriver& module, uint32_t seed, int32_t blocks, std::vector<std::string>& findings) {
    const std::vector<int32_t> kinds = module.wireEventKinds();
    if (kinds.empty()) return;
    Rng rng(seed);
    const std::vector<PinDescription> pins = module.pins();
    for (int32_t b = 0; b < blocks; ++b) {
        // The block length runs from 1 up to the module's largest block size.
        const int32_t n = 1 + rng.below(module.maxBlockSize());
        for (const PinDescription& p : pins)
            if (p.datatype == datatype::Audio && p.direction != direction::Out)
                if (float* buffer = module.audio(p.index))
                    for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(rng.unit() - 0.5);
        // Events come sorted by time in two blocks out of three.
        module.sortEvents(rng.below(3) != 0);
        const int32_t count = rng.below(6);
        for (int32_t e = 0; e < count; ++e) {
            WireEvent event;
            event.kind = kinds[static_cast<size_t>(rng.below(static_cast<int32_t>(kinds.size())))];
            event.pin = anyPin(pins, rng);
            event.offset = rng.below(n);
            event.bytes = anyPayload(rng);
            module.sendWireEvent(event);
        }
        module.run(n);
        const std::string at = "events, block " + std::to_string(b) + " (" + std::to_string(n) + " samples): ";
        // A guard violation ends the sweep at once, before contract failures are collected.
        if (module.guardViolations() != 0) {
            findings.push_back(at + "wrote outside the host's audio buffers");
            return;
        }
        for (const std::string& f : module.takeContractFailures()) findings.push_back(at + "host-contract check failed: " + f);
        if (!findings.empty()) return;
    }
    // Sorting is restored only when every block passes; an early return leaves the last block's
    // setting in place.
    module.sortEvents(true);
}

}  // namespace standin
