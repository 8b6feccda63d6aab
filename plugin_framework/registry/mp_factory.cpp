/*
 * Keeps one process-wide factory, made on first use and freed by an exit handler, together with a
 * map from (subtype, id) to create functions that registerModuleClass fills. The host reaches the
 * factory through queryInterface and then calls createAttached or createDetached, which look the
 * key up and run its create function. An unknown key gives RC_UNSUPPORTED, and an exception gives
 * RC_FAILED with a null result. describeBuild copies a fixed label into the caller's buffer.
 */
#include "plugin_framework/registry/mp_factory.h"

#include <cstdlib>
#include <exception>

#include "plugin_framework/wire/imp_plugin.h"
#include "plugin_framework/wire/result_codes.h"

namespace {
MpFactory* factorySingleton = nullptr;
}

MpFactory* MpFactory::instance() {
    if (!factorySingleton) {
        factorySingleton = new MpFactory();
        // Only the call that creates the factory gets here, so the handler is registered once.
        std::atexit(destroyFactoryAtExit);
    }
    return factorySingleton;
}

void destroyFactoryAtExit() {
    // The pointer is not reset: nothing runs after this that could use it.
    delete MpFactory::instance();
}

void MpFactory::registerClass(const WChar16* id, int32_t subtype, CreateFn create) {
    if (!id) return;
    // emplace keeps an existing entry, so the first registration of a key wins; the same id under
    // two subtypes makes two entries.
    registry_.emplace(std::make_pair(subtype, WString16(id)), create);
}

// Returning a value lets each call serve as a static variable's initialiser.
int32_t registerModuleClass(int32_t subtype, const WChar16* id, CreateFn create) {
    MpFactory::instance()->registerClass(id, subtype, create);
    return 0;
}

int32_t MpFactory::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    gmpi::IMpUnknown* answer = nullptr;
    // All three ids answer with this same object, and nothing is counted, since addRef does
    // nothing; any other id yields null and RC_UNSUPPORTED.
    if (gmpi::guidEquals(iid, gmpi::MP_IID_FACTORY2) || gmpi::guidEquals(iid, gmpi::MP_IID_FACTORY) ||
        gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN))
        answer = this;
    *out = answer;
    return answer ? gmpi::RC_OK : gmpi::RC_UNSUPPORTED;
}

CreateFn MpFactory::lookup(const WChar16* id, int32_t subtype) const {
    if (!id) return nullptr;
    try {
        auto found = registry_.find(std::make_pair(subtype, WString16(id)));
        return found == registry_.end() ? nullptr : found->second;
    } catch (...) {
        return nullptr;
    }
}

int32_t MpFactory::createAttached(const WChar16* id, int32_t subtype, gmpi::IMpUnknown* host,
                                  gmpi::IMpUnknown** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    CreateFn create = lookup(id, subtype);
    if (!create) return gmpi::RC_UNSUPPORTED;
    gmpi::IMpUnknown* object = nullptr;
    try {
        object = create();
        // Only objects that implement the initialisation interface are given the host; others are
        // handed out without it.
        if (auto* initialisation = dynamic_cast<IoldSchoolInitialisation*>(object))
            initialisation->attachHost(host);
        *out = object;
        return gmpi::RC_OK;
    } catch (...) {
        // A failed host step must not hand out the new object: it is released
        // here so that nothing leaks and *out stays null.
        if (object) object->release();
        return gmpi::RC_FAILED;
    }
}

// The same lookup and failure handling as createAttached, without the host step.
int32_t MpFactory::createDetached(const WChar16* id, int32_t subtype, gmpi::IMpUnknown** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    CreateFn create = lookup(id, subtype);
    if (!create) return gmpi::RC_UNSUPPORTED;
    try {
        *out = create();
        return gmpi::RC_OK;
    } catch (...) {
        *out = nullptr;
        return gmpi::RC_FAILED;
    }
}

int32_t MpFactory::describeBuild(int32_t* sdkVersion, int32_t capacity, WChar16* text) {
    if (sdkVersion) *sdkVersion = FACTORY_SDK_VERSION;
    static const char label[] = "GNU C++ toolchain, build tool version 1916 (Release)";
    if (text && capacity > 0) {
        // Never more than `capacity` units, always terminated.
        int32_t n = 0;
        // Each char is widened to one unit: a capacity of 5 copies four units and puts the
        // terminator at text[4], while a capacity of 1 writes only the terminator.
        for (; n + 1 < capacity && label[n] != '\0'; ++n) text[n] = static_cast<WChar16>(label[n]);
        text[n] = 0;
    }
    return gmpi::RC_OK;
}
