#pragma once
// The host a window GUI test attaches its GUI objects to: IGuiHost through
// the stand-in's stub, and each further host interface it is told to answer
// (the two windows GUI hosts, the composited-view host) with an object of its
// own, counted in a ledger so that a test shows nothing it handed out leaks.
// The composited-view host logs its calls in the words a suite asserts.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/factory_gui/gui_host_stub.h"
#include "host/factory_gui/host_object.h"
#include "plugin_framework/wire/composited_graphics.h"
#include "plugin_framework/wire/result_codes.h"
#include "plugin_framework/wire/win_gdi_graphics.h"

namespace gui_test {

// One windows GUI host interface, answered under the id it was made for.
struct WindowsGuiHost final : standin::HostObject<gmpi::IMpUnknown> {
    WindowsGuiHost(standin::ObjectLedger* ledger, gmpi::MpGuid id) : HostObject(ledger), id_(id) {}
    bool answers(const gmpi::MpGuid& iid) const override { return gmpi::guidEquals(iid, id_); }
    gmpi::MpGuid id_;
};

// What the composited-view host logs for each call.
struct CompositedLogWords {
    const char* capture;   // captureView
    const char* captured;  // viewCaptured
    const char* release;   // releaseViewCapture
    // invalidateViewRect of a rectangle: "invalidate l,t,r,b" when true,
    // "invalidate rect" when false; of no rectangle "invalidate all".
    bool rectangleCoordinates;
};

struct CompositedHost final : standin::HostObject<ISeGraphicsCompositedHost> {
    CompositedHost(standin::ObjectLedger* ledger, CompositedLogWords words) : HostObject(ledger), words_(words) {}
    bool answers(const gmpi::MpGuid& iid) const override {
        return gmpi::guidEquals(iid, SE_IID_GRAPHICS_COMPOSITED_HOST);
    }
    int32_t MP_STDCALL captureView() override { return calls.push_back(words_.capture), captured = 1, gmpi::RC_OK; }
    int32_t MP_STDCALL viewCaptured(int32_t* out) override {
        return calls.push_back(words_.captured), *out = captured, gmpi::RC_OK;
    }
    int32_t MP_STDCALL releaseViewCapture() override {
        return calls.push_back(words_.release), captured = 0, gmpi::RC_OK;
    }
    int32_t MP_STDCALL invalidateViewRect(const void* rect) override {
        const auto* r = static_cast<const int32_t*>(rect);
        if (!r) {
            calls.push_back("invalidate all");
        } else if (!words_.rectangleCoordinates) {
            calls.push_back("invalidate rect");
        } else {
            calls.push_back("invalidate " + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," +
                            std::to_string(r[2]) + "," + std::to_string(r[3]));
        }
        return gmpi::RC_OK;
    }
    std::vector<std::string> calls;
    int32_t captured = 0;

private:
    CompositedLogWords words_;
};

// Answers the interfaces named in `answered`: "gui" (IGuiHost, through
// `stub`), "windows", "windows2" and "composited".
class WindowTestHost final : public gmpi::IMpUnknown {
public:
    explicit WindowTestHost(CompositedLogWords words,
                            std::set<std::string> answered = {"gui", "windows", "windows2", "composited"})
        : words_(words), answered_(std::move(answered)) {}
    WindowTestHost(const WindowTestHost&) = delete;
    WindowTestHost& operator=(const WindowTestHost&) = delete;

    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override {
        *out = nullptr;
        if (gmpi::guidEquals(iid, gmpi::MP_IID_GUI_HOST))
            return answered_.count("gui") ? stub.queryInterface(iid, out) : gmpi::RC_UNSUPPORTED;
        const struct {
            const char* name;
            gmpi::MpGuid id;
        } windowsHosts[] = {{"windows", MP_IID_WINDOWS_GUI_HOST}, {"windows2", SE_IID_WINDOWS_GUI_HOST2}};
        for (const auto& h : windowsHosts)
            if (gmpi::guidEquals(iid, h.id) && answered_.count(h.name)) {
                *out = new WindowsGuiHost(&ledger, h.id);
                return gmpi::RC_OK;
            }
        if (gmpi::guidEquals(iid, SE_IID_GRAPHICS_COMPOSITED_HOST) && answered_.count("composited")) {
            composited = new CompositedHost(&ledger, words_);
            *out = static_cast<ISeGraphicsCompositedHost*>(composited);
            return gmpi::RC_OK;
        }
        return gmpi::RC_UNSUPPORTED;
    }
    int32_t MP_STDCALL addRef() override { return 1; }
    int32_t MP_STDCALL release() override { return 1; }

    standin::GuiHostStub stub;
    standin::ObjectLedger ledger;
    CompositedHost* composited = nullptr;  // the last one handed out

private:
    CompositedLogWords words_;
    std::set<std::string> answered_;
};

}  // namespace gui_test
