// The Linux builds' listing of what the library registers: every (subtype,
// id) and, for DSP classes, each pin's index, direction and datatype as the
// class registers them (one object is created through the factory and its pin
// map walked). The stand-in host checks its module descriptions against it.
// Windows builds leave it out: the DLL exports only MP_GetFactory.
#if !defined(_WIN32)
#include <map>

#include "plugin_framework/dsp/mp_base.h"
#include "plugin_framework/registry/mp_factory.h"
#include "plugin_framework/wire/calling_convention.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

// The pin map is a protected member of the module base; a member pointer
// named through this derived class reads it on any module object.
struct PinMapReader : MpBase {
    static const std::map<int32_t, MpPinBase*>& of(const MpBase& module) {
        return module.*(&PinMapReader::pins);
    }
};

using ClassVisitor = void (*)(void* context, int32_t subtype, const WChar16* id);
using PinVisitor = void (*)(void* context, int32_t index, int32_t direction, int32_t datatype);

// Walks one DSP class's pins; false when no object of it could be made.
bool listPins(const WChar16* id, PinVisitor onPin, void* context) {
    gmpi::IMpUnknown* object = nullptr;
    if (MpFactory::instance()->createDetached(id, gmpi::REG_DSP, &object) != gmpi::RC_OK || !object) return false;
    const auto* module = dynamic_cast<const MpBase*>(object);
    if (module && onPin)
        for (const auto& entry : PinMapReader::of(*module))
            onPin(context, entry.first, entry.second->directionId(), entry.second->datatypeId());
    object->release();
    return module != nullptr;
}

}  // namespace

// For every registered class in (subtype, id) order: onClass(context,
// subtype, id), then for a DSP class onPin(context, index, direction,
// datatype) for each registered pin in index order. Returns RC_OK, or
// RC_FAILED when a DSP class could not be created and walked (the listing
// still goes on over the other classes).
extern "C" MP_EXPORT int32_t QSM_ListRegisteredModules(ClassVisitor onClass, PinVisitor onPin, void* context) {
    try {
        int32_t result = gmpi::RC_OK;
        MpFactory::instance()->forEachClass([&](int32_t subtype, const WChar16* id) {
            if (onClass) onClass(context, subtype, id);
            if (subtype == gmpi::REG_DSP && !listPins(id, onPin, context)) result = gmpi::RC_FAILED;
        });
        return result;
    } catch (...) {
        return gmpi::RC_FAILED;
    }
}
#endif
