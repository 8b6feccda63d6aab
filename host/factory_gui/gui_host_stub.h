#pragma once
// The stand-in's host side of a GUI object: IGuiHost (REG_GUI objects),
// IGuiHost2 with the resource locator and in-memory resource streams
// (REG_GUI_GFX objects) and IViewHost (graphics views). Every pinFromGui is
// recorded; with `echo` set the value is delivered straight back to the GUI
// (deliverPinValue then pinUpdated), as a real host may. The stub is owned
// by the stand-in and never deleted by release; references() shows what the
// GUI still holds.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/core/call_log.h"
#include "host/factory_gui/host_object.h"
#include "plugin_framework/wire/gui_host.h"
#include "plugin_framework/wire/gui_host2.h"
#include "plugin_framework/wire/view_host.h"

namespace standin {

struct GuiPinRecord {
    int32_t pinIndex = 0;
    int32_t voice = 0;
    std::vector<uint8_t> bytes;  // the host's own copy

    float asFloat() const;
    int32_t asInt() const;
    std::u16string asText() const;  // UTF-16 units, 2 bytes each
};

class GuiHostStub final : public gmpi::IGuiHost, public gmpi::IGuiHost2, public gmpi_gui::IViewHost {
public:
    GuiHostStub() = default;
    ~GuiHostStub();
    GuiHostStub(const GuiHostStub&) = delete;
    GuiHostStub& operator=(const GuiHostStub&) = delete;

    // Which interfaces the host answers (a test turns one off).
    bool answersGuiHost = true;
    bool answersGuiHost2 = true;
    bool answersViewHost = true;

    CallLog<GuiPinRecord> fromGui;  // every pinFromGui, in order
    // Called with each pinFromGui while set (the GUI instance sets it to
    // deliver the value straight back). Echoes nest up to echoDepthLimit
    // deep: 1 (the default) echoes only sends made outside an echo; a host
    // that echoes every send re-entrantly is a larger limit, and
    // echoLimitReached then tells that a GUI kept sending without end.
    std::function<void(int32_t pinIndex, int32_t size, const void* bytes)> echo;
    int32_t echoDepthLimit = 1;
    int32_t deepestEcho = 0;
    bool echoLimitReached = false;

    // Resources: the locator written for ("global", "ImageMeta") and the
    // bytes each locator opens; with overrideStreamSize, streams report
    // streamSize as their byte count (a test makes them lie).
    std::string styleSheetLocator = "standin:global/ImageMeta";
    std::map<std::string, std::string> resources;
    bool overrideStreamSize = false;
    int64_t streamSize = 0;
    int32_t locatorLookups = 0;
    int32_t streamsOpened = 0;
    ObjectLedger streamLedger;  // the streams handed out

    // View host: the drawing factory handed out (the stub holds one
    // reference; each hand-out adds one), invalidations and the pointer grab.
    void useDrawFactory(gmpi_gui::IDrawFactory* factory);
    int32_t factoryFetches = 0;
    int32_t invalidations = 0;
    bool grabbed = false;
    int32_t grabs = 0;

    // The last value sent from the GUI for a pin, or null.
    const GuiPinRecord* lastFromGui(int32_t pinIndex) const;
    int32_t references() const { return references_; }

    // gmpi::IMpUnknown, shared by the three interfaces.
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++references_; }
    int32_t MP_STDCALL release() override { return --references_; }

    // IGuiHost and IGuiHost2
    int32_t MP_STDCALL pinFromGui(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) override;
    int32_t MP_STDCALL hostReserved4() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL hostReserved5() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL hostReserved6() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL hostReserved7() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL lookupResourceLocator(const char* scope, const char* name, gmpi::IString* out) override;
    int32_t MP_STDCALL openResourceStream(const char* locator, gmpi::IMpUnknown** out) override;

    // IViewHost
    int32_t MP_STDCALL viewHostReserved3() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL fetchDrawFactory(gmpi_gui::IDrawFactory** out) override;
    int32_t MP_STDCALL invalidateArea(const gmpi_gui::DrawRect* area) override;
    int32_t MP_STDCALL viewHostReserved6() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL grabPointer() override;
    int32_t MP_STDCALL pointerGrabbed(int32_t* grabbedOut) override;
    int32_t MP_STDCALL releasePointer() override;

private:
    int32_t references_ = 1;
    gmpi_gui::IDrawFactory* drawFactory_ = nullptr;
    int32_t echoDepth_ = 0;
};

}  // namespace standin
