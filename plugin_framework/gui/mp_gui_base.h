#pragma once
// The base of the REG_GUI classes: gmpi::IMpUserInterface for the host, the
// GUI pin registry, and the host's IGuiHost, handed over by the factory
// through IoldSchoolInitialisation. MpGuiBase adds the reference count.
#include "plugin_framework/gui/gui_pin_owner.h"
#include "plugin_framework/gui/mp_gui_pin.h"
#include "plugin_framework/wire/gui_host.h"
#include "plugin_framework/wire/imp_plugin.h"
#include "plugin_framework/wire/imp_user_interface.h"

class MpGuiBase_base : public gmpi::IMpUserInterface, public IoldSchoolInitialisation, public GuiPinOwner {
public:
    MpGuiBase_base() = default;
    virtual ~MpGuiBase_base();

    // gmpi::IMpUserInterface
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL prepare() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL deliverPinValue(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes) override;
    int32_t MP_STDCALL pinUpdated(int32_t pinIndex, int32_t voice) override;
    int32_t MP_STDCALL uiReservedA(int32_t, int32_t, int32_t) override { return gmpi::RC_OK; }
    int32_t MP_STDCALL uiReservedB() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL uiReservedC(int32_t) override { return gmpi::RC_OK; }

    // Asks the host for IGuiHost (an earlier host is released first). Throws
    // std::runtime_error("host Interfaces not supported") when it has none;
    // the factory then releases the object and reports RC_FAILED.
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;

    int32_t transmitPinValue(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) override;

    // Registers a pin with a callback, a member function of the GUI class.
    template <class Gui>
    void registerGuiPin(int32_t pinIndex, MpGuiPinBase* pin, void (Gui::*f)()) {
        using Target = gmpi::IMpUserInterface;
        attachPin(pinIndex, pin,
                  new IGuiPinCallback<Target>(this, static_cast<void (Target::*)()>(f)));
    }
    template <class Gui>
    void registerGuiPinIndexed(int32_t pinIndex, MpGuiPinBase* pin, void (Gui::*f)(int32_t)) {
        using Target = gmpi::IMpUserInterface;
        attachPin(pinIndex, pin,
                  new IGuiPinCallbackIndexed<Target>(this, static_cast<void (Target::*)(int32_t)>(f)));
    }
    void registerGuiPinNoCallback(int32_t pinIndex, MpGuiPinBase* pin) { attachPin(pinIndex, pin, nullptr); }

    gmpi::IGuiHost* guiHostInterface() const { return guiHost; }

protected:
    gmpi::IGuiHost* guiHost = nullptr;  // one owned reference, or null
};

class MpGuiBase : public MpGuiBase_base {
public:
    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;

    // Registers with the next free index (0, or the largest index + 1).
    template <class Gui>
    void registerNextGuiPin(MpGuiPinBase* pin, void (Gui::*f)()) {
        registerGuiPin(nextFreeIndex(), pin, f);
    }

protected:
    int32_t refCount = 1;
};
