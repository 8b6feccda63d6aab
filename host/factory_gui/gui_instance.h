#pragma once
// One GUI object of a spectral-pack library, driven the way the real host
// drives it: created through the factory (REG_GUI objects get their host
// from the factory; REG_GUI_GFX objects through their own attachHost, called
// here), pin values delivered with deliverPinValue and then pinUpdated,
// every value the GUI sends recorded by its GuiHostStub, and for graphics
// GUIs the view: size proposal, bounds, draw on a DrawContext and pointer
// events.
//
//   standin::GuiInstance gui(library, "SpAnalyzer", gmpi::REG_GUI_GFX);
//   gui.sendBlob(0, frameBytes);                  // deliver + pinUpdated
//   auto ctx = standin::DrawContext::recorder({300, 200});
//   gui.assignBounds({0, 0, 300, 200});
//   gui.draw(*ctx);                                // ctx->log() holds the calls
#include <memory>
#include <string>
#include <vector>

#include "host/factory/factory_library.h"
#include "host/factory/module_description.h"
#include "host/factory/pin_key.h"
#include "host/factory_gui/draw_context.h"
#include "host/factory_gui/gui_host_stub.h"
#include "plugin_framework/wire/graphics_view.h"
#include "plugin_framework/wire/imp_user_interface.h"
#include "plugin_framework/wire/imp_user_interface2.h"

namespace standin {

class GuiInstance {
public:
    // Throws std::runtime_error when the factory does not create the object.
    // The message leaves the id out: the caller names it, quoted as its own
    // messages quote names (an id holds any text a patch gives).
    // host: a host the test keeps (it must outlive the instance), or null
    // for one of the instance's own.
    GuiInstance(const FactoryLibrary& library, const std::string& id, int32_t subtype, GuiHostStub* host = nullptr);
    GuiInstance(const GuiInstance&) = delete;
    GuiInstance& operator=(const GuiInstance&) = delete;
    ~GuiInstance();

    GuiHostStub& host() { return *host_; }
    // What attachHost returned (REG_GUI_GFX), or RC_OK.
    int32_t attachResult() const { return attachResult_; }
    gmpi::IMpUnknown* object() const { return object_; }
    gmpi_gui_api::IMpGraphics2* view() const { return view_; }
    // The object's reference count, read by an addRef/release pair.
    int32_t references() const;

    // The module's description for this subtype (null when it has none).
    const ModuleDescription* description() const { return description_; }
    // The index of a pin named by index or by name (PinKey); throws
    // std::invalid_argument naming the module and the pin when there is none.
    int32_t pin(const PinKey& pin) const { return pin.resolve(description_, id_); }

    // Pin values to the GUI: deliver stores, update runs the callback.
    int32_t deliver(const PinKey& pin, const void* bytes, int32_t size, int32_t voice = 0);
    int32_t update(const PinKey& pin, int32_t voice = 0);
    // deliver then update, as the host does; returns deliver's result.
    int32_t send(const PinKey& pin, const std::vector<uint8_t>& bytes);
    int32_t sendFloat(const PinKey& pin, float v);
    int32_t sendInt(const PinKey& pin, int32_t v);
    int32_t sendBool(const PinKey& pin, bool v);  // one byte
    int32_t sendText(const PinKey& pin, const std::u16string& text);
    // With echo on, every value the GUI sends comes straight back to it.
    void setEcho(bool on);

    // The view (graphics GUIs; RC_FAILED otherwise).
    gmpi_gui::DrawSize proposeSize(gmpi_gui::DrawSize available);
    int32_t assignBounds(gmpi_gui::DrawRect bounds);
    // Hands the context's factory to the view host, then calls draw.
    int32_t draw(DrawContext& context);
    int32_t pointerPressed(gmpi_gui::DrawPoint p, int32_t flags = 0);
    int32_t pointerMoved(gmpi_gui::DrawPoint p, int32_t flags = 0);
    int32_t pointerReleased(gmpi_gui::DrawPoint p, int32_t flags = 0);

private:
    void releaseAll();

    std::unique_ptr<GuiHostStub> ownHost_;
    GuiHostStub* host_ = nullptr;
    std::string id_;
    const ModuleDescription* description_ = nullptr;
    int32_t attachResult_ = 0;
    gmpi::IMpUnknown* object_ = nullptr;
    gmpi::IMpUserInterface* ui_ = nullptr;       // REG_GUI
    gmpi::IMpUserInterface2B* ui2_ = nullptr;    // REG_GUI_GFX
    gmpi_gui_api::IMpGraphics2* view_ = nullptr; // REG_GUI_GFX, when answered
};

}  // namespace standin
