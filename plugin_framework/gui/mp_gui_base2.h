#pragma once
// The pin side of the REG_GUI_GFX classes: gmpi::IMpUserInterface2B for the
// host, the GUI pin registry and the host's IGuiHost2, handed over through
// attachHost. It keeps no reference count; gmpi_gui::MpGuiGfxBase supplies it.
#include "plugin_framework/gui/gui_pin_owner.h"
#include "plugin_framework/gui/mp_gui_pin.h"
#include "plugin_framework/wire/gui_host2.h"
#include "plugin_framework/wire/imp_user_interface2.h"

class MpGuiBase2 : public gmpi::IMpUserInterface2B, public GuiPinOwner {
public:
    MpGuiBase2() = default;
    virtual ~MpGuiBase2();

    // Answers the two GUI interface ids and gmpi::IMpUnknown.
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    // Asks the host for IGuiHost2 (an earlier host is released first):
    // RC_OK when it has one, else RC_UNSUPPORTED.
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;
    int32_t MP_STDCALL prepare() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL deliverPinValue(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes) override;
    int32_t MP_STDCALL ui2ReservedA(int32_t, int32_t, int32_t) override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL ui2ReservedB(int32_t, int32_t, int32_t) override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL ui2ReservedC(int32_t) override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL ui2ReservedD(int32_t, int32_t, int32_t) override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL pinUpdated(int32_t pinIndex, int32_t voice) override;

    int32_t transmitPinValue(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) override;

    // Registers a pin; a null f gives it no callback.
    template <class Gui>
    void registerGuiPin(int32_t pinIndex, MpGuiPinBase* pin, void (Gui::*f)()) {
        using Target = gmpi::IMpUserInterface2;
        attachPin(pinIndex, pin,
                  f ? new IGuiPinCallback<Target>(this, static_cast<void (Target::*)()>(f)) : nullptr);
    }
    void registerGuiPin(int32_t pinIndex, MpGuiPinBase* pin, std::nullptr_t = nullptr) {
        attachPin(pinIndex, pin, nullptr);
    }
    template <class Gui>
    void registerGuiPinIndexed(int32_t pinIndex, MpGuiPinBase* pin, void (Gui::*f)(int32_t)) {
        using Target = gmpi::IMpUserInterface2;
        attachPin(pinIndex, pin,
                  f ? new IGuiPinCallbackIndexed<Target>(this, static_cast<void (Target::*)(int32_t)>(f)) : nullptr);
    }

    gmpi::IGuiHost2* guiHostInterface() const { return guiHost; }

protected:
    // Answers the pin-side ids with the primary interface (no reference added).
    gmpi::IMpUnknown* primaryFor(const gmpi::MpGuid& iid);

    gmpi::IGuiHost2* guiHost = nullptr;  // one owned reference, or null
};
