/*
 * Exercises a plugin library's factory with a random series of steps. Steps query the factory and
 * created objects for interfaces they must answer or refuse, and fetch the factory again. Others
 * make balanced addRef/release pairs, call describeBuild with a canary past the buffer's capacity,
 * and create offered and unknown modules, detached or attached to stub hosts. Each created object
 * stays in live_ with one reference until a step releases it or the sweep ends. The first finding
 * stops the run.
 */
#include "host/tools/validate/factory_sweep.h"

#include <algorithm>
#include <memory>

#include "host/core/quoted_text.h"
#include "host/factory/audio_host_stub.h"
#include "host/factory/factory_library.h"
#include "host/factory_gui/gui_host_stub.h"
#include "host/tools/validate/value_generator.h"
#include "plugin_framework/wire/imp_plugin.h"
#include "plugin_framework/wire/imp_user_interface.h"
#include "plugin_framework/wire/imp_user_interface2.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

const gmpi::MpGuid kFactoryIds[] = {gmpi::MP_IID_UNKNOWN, gmpi::MP_IID_FACTORY, gmpi::MP_IID_FACTORY2};
// Ids of the objects' side (answered by some objects, never by the factory)
// and made-up ones.
const gmpi::MpGuid kOtherIds[] = {gmpi::MP_IID_PLUGIN2, gmpi::MP_IID_PLUGIN, gmpi::MP_IID_GUI_PLUGIN,
                                  gmpi::MP_IID_GUI_PLUGIN2B, gmpi::MP_IID_AUDIO_HOST,
                                  {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}},
                                  {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};

// Each field is cut from a fresh random number, and such an id is expected to name no interface,
// so a query for it must be refused.
gmpi::MpGuid randomGuid(Rng& rng) {
    gmpi::MpGuid g{};
    g.data1 = rng.next();
    g.data2 = static_cast<uint16_t>(rng.next());
    g.data3 = static_cast<uint16_t>(rng.next());
    for (auto& b : g.data4) b = static_cast<uint8_t>(rng.next());
    return g;
}

class Sweep {
public:
    Sweep(const std::string& path, const std::vector<OfferedModule>& modules, uint32_t seed,
          std::vector<std::string>& findings)
        : library_(path), modules_(modules), rng_(seed), findings_(findings) {}
    ~Sweep() {
        // The destructor body runs before the members are destroyed, so objects are released while
        // the library is still loaded and the host stubs still exist.
        for (gmpi::IMpUnknown* o : live_) o->release();
    }

    bool step(int32_t at) {
        at_ = at;
        // Of ten equal cases, creating an offered module takes two, and every other action takes
        // one.
        switch (rng_.below(10)) {
            case 0: queryFactory(); break;
            case 1: again(); break;
            case 2: pairs(library_.factory()); break;
            case 3: describeBuild(); break;
            case 4:
            case 5: createOffered(); break;
            case 6: createUnknown(); break;
            case 7: queryObject(); break;
            case 8:
                if (!live_.empty()) pairs(live_[static_cast<size_t>(rng_.below(int32_t(live_.size())))]);
                break;
            default: releaseOne(); break;
        }
        // Returns false once anything has been found, which ends sweepFactory's loop.
        return findings_.empty();
    }

private:
    void fail(const std::string& what) { findings_.push_back("factory step " + std::to_string(at_) + ": " + what); }

    enum Expect { Answers, Refuses, Either };
    // A query must answer with the interface and RC_OK, or with null and a failure code.
    void checkQuery(gmpi::IMpUnknown* o, const gmpi::MpGuid& iid, Expect expect, const char* who) {
        // A non-null sentinel, so a failed query that leaves the out pointer untouched is caught
        // instead of passing as cleared.
        void* out = reinterpret_cast<void*>(uintptr_t{1});
        const int32_t rc = o->queryInterface(iid, &out);
        if (rc == gmpi::RC_OK && out) {
            // The interface came with a reference of its own; releasing it leaves the object's
            // count where it was.
            static_cast<gmpi::IMpUnknown*>(out)->release();
            if (expect == Refuses) fail(std::string(who) + " answers an interface it does not have");
            return;
        }
        // The checks run in order: a pointer still set outranks everything, then RC_OK without an
        // interface, then a refusal where an answer is owed. Either accepts any clean refusal.
        if (out) fail(std::string(who) + ": a failed query leaves its out pointer set");
        else if (rc == gmpi::RC_OK) fail(std::string(who) + ": query returns RC_OK with no interface");
        else if (expect == Answers) fail(std::string(who) + " does not answer an interface it has");
    }

    void queryFactory() {
        if (rng_.coin())
            checkQuery(library_.factory(), kFactoryIds[rng_.below(3)], Answers, "factory");
        else
            checkQuery(library_.factory(), rng_.coin() ? kOtherIds[rng_.below(7)] : randomGuid(rng_), Refuses, "factory");
    }

    void again() {
        gmpi::IMpUnknown* unknown = nullptr;
        // The entry point is called again; the factory it returns must answer FACTORY2, and it is
        // released here.
        if (library_.entry()(reinterpret_cast<void**>(&unknown)) != gmpi::RC_OK || !unknown) {
            fail("MP_GetFactory fails when called again");
            return;
        }
        checkQuery(unknown, gmpi::MP_IID_FACTORY2, Answers, "factory");
        unknown->release();
    }

    void pairs(gmpi::IMpUnknown* o) {
        const int32_t n = 1 + rng_.below(4);
        // The pairs cancel out, so an object in live_ still owns exactly the one reference it held
        // before.
        for (int32_t i = 0; i < n; ++i) o->addRef();
        for (int32_t i = 0; i < n; ++i) o->release();
    }

    void describeBuild() {
        const int32_t capacities[] = {0, 1, 2, 8, 64, 1024};
        const int32_t capacity = capacities[rng_.below(6)];
        // The 16 slots past the capacity are filled with a canary, and any change there means
        // describeBuild wrote beyond what it was given. With capacity 0, all 16 slots are checked.
        // The return value and the text within the capacity are not checked.
        std::vector<WChar16> text(static_cast<size_t>(capacity) + 16, WChar16(0xBEEF));
        int32_t version = 0;
        library_.factory()->describeBuild(&version, capacity, text.data());
        for (size_t i = static_cast<size_t>(capacity); i < text.size(); ++i)
            if (text[i] != WChar16(0xBEEF)) {
                fail("describeBuild writes past a capacity of " + std::to_string(capacity));
                return;
            }
    }

    gmpi::IMpUnknown* hostFor(int32_t subtype) {
        if (subtype == gmpi::REG_DSP) return &audioHost_;
        // The cast picks the stub's IGuiHost base, so GUI modules are given that interface's
        // pointer.
        return static_cast<gmpi::IGuiHost*>(&guiHost_);
    }

    void createOffered() {
        if (modules_.empty()) return;
        const OfferedModule& m = modules_[static_cast<size_t>(rng_.below(int32_t(modules_.size())))];
        const std::u16string id = toUtf16(m.id);
        gmpi::IMpUnknown* o = nullptr;
        const bool detached = rng_.coin();
        const int32_t rc = detached ? library_.factory()->createDetached(wire(id), m.subtype, &o)
                                    : library_.factory()->createAttached(wire(id), m.subtype, hostFor(m.subtype), &o);
        if (rc != gmpi::RC_OK || !o) {
            fail(std::string(detached ? "detached" : "attached") + " creation of offered " + quoted(m.id) +
                 " (subtype " + std::to_string(m.subtype) + ") fails");
            return;
        }
        // The object is kept with the reference creation gave it, for later queries,
        // addRef/release pairs and a release.
        live_.push_back(o);
    }

    void createUnknown() {
        std::u16string id;
        int32_t subtype = gmpi::REG_DSP;
        switch (rng_.below(4)) {
            case 0: id = u""; break;
            case 1: id = u"NoSuchModule"; subtype = rng_.below(3); break;
            // NULs are removed, so the id has no terminator inside it.
            case 2: id = randomText(rng_, true); id.erase(std::remove(id.begin(), id.end(), u'\0'), id.end()); break;
            default: {
                if (modules_.empty()) return;
                const OfferedModule& m = modules_[static_cast<size_t>(rng_.below(int32_t(modules_.size())))];
                id = toUtf16(m.id);
                const int32_t subtypes[] = {-1, 3, 99, INT32_MIN, INT32_MAX, 0, 1, 2};
                subtype = subtypes[rng_.below(8)];
                // A real id with a subtype it is actually offered under is skipped, because its
                // creation would rightly succeed.
                for (const OfferedModule& other : modules_)
                    if (other.id == m.id && other.subtype == subtype) return;  // that one exists
                break;
            }
        }
        // A sentinel again: on failure, the factory must set the out pointer to null.
        gmpi::IMpUnknown* o = reinterpret_cast<gmpi::IMpUnknown*>(uintptr_t{1});
        const bool detached = rng_.coin();
        const int32_t rc = detached ? library_.factory()->createDetached(wire(id), subtype, &o)
                                    : library_.factory()->createAttached(wire(id), subtype, hostFor(subtype), &o);
        if (rc == gmpi::RC_OK || o != nullptr) {
            fail("creation of an unknown id " + quoted(toUtf8(id)) + " (subtype " + std::to_string(subtype) +
                 ") does not fail with a null object");
            // The object is released only when a real one came back with RC_OK, never when the out
            // pointer still holds the sentinel.
            if (rc == gmpi::RC_OK && o && o != reinterpret_cast<gmpi::IMpUnknown*>(uintptr_t{1})) o->release();
        }
    }

    void queryObject() {
        if (live_.empty()) return;
        gmpi::IMpUnknown* o = live_[static_cast<size_t>(rng_.below(int32_t(live_.size())))];
        switch (rng_.below(3)) {
            case 0: checkQuery(o, gmpi::MP_IID_UNKNOWN, Answers, "object"); break;
            // An object may or may not implement the ids of the objects' side, so either answer
            // passes.
            case 1: checkQuery(o, kOtherIds[rng_.below(7)], Either, "object"); break;
            default: checkQuery(o, randomGuid(rng_), Refuses, "object"); break;
        }
    }

    void releaseOne() {
        if (live_.empty()) return;
        const size_t i = static_cast<size_t>(rng_.below(int32_t(live_.size())));
        live_[i]->release();
        // The entry is removed so the destructor does not release the object a second time.
        live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    FactoryLibrary library_;
    const std::vector<OfferedModule>& modules_;
    Rng rng_;
    std::vector<std::string>& findings_;
    AudioHostStub audioHost_;
    GuiHostStub guiHost_;
    // Each entry is one reference that the sweep owns.
    std::vector<gmpi::IMpUnknown*> live_;
    // The step number that each finding reports.
    int32_t at_ = 0;
};

}  // namespace

void sweepFactory(const std::string& libraryPath, const std::vector<OfferedModule>& modules, uint32_t seed,
                  int32_t steps, std::vector<std::string>& findings) {
    Sweep sweep(libraryPath, modules, seed, findings);
    for (int32_t s = 0; s < steps; ++s)
        if (!sweep.step(s)) return;
}

}  // namespace standin
