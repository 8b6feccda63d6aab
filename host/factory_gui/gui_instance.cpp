/*
 * Creates one GUI object through a library's factory and stands in for the host around it. The
 * constructor creates the object with the stub as its host, takes the REG_GUI or REG_GUI_GFX
 * interface by subtype, and calls prepare. Later calls reach the GUI only through whichever of ui_
 * or ui2_ the subtype gave, and graphics calls go only through view_. Values the GUI sends land in
 * the shared GuiHostStub, and setEcho lets the stub pass them back through deliver and update.
 */
#include "host/factory_gui/gui_instance.h"

#include <stdexcept>

#include "plugin_framework/wire/result_codes.h"

namespace standin {

GuiInstance::GuiInstance(const FactoryLibrary& library, const std::string& id, int32_t subtype, GuiHostStub* host)
    : host_(host), id_(id), description_(findModuleDescription(id, subtype)) {
    // With no host given, the instance makes and owns one, so host_ is never null after this.
    if (!host_) {
        ownHost_ = std::make_unique<GuiHostStub>();
        host_ = ownHost_.get();
    }
    const std::u16string wideId = toUtf16(id);
    gmpi::IMpUnknown* hostUnknown = static_cast<gmpi::IGuiHost*>(host_);
    const int32_t rc = library.factory()->createAttached(wire(wideId), subtype, hostUnknown, &object_);
    // A failed create may still have written an object. It is released here because a throwing
    // constructor never reaches the destructor.
    if (rc != gmpi::RC_OK || !object_) {
        if (object_) object_->release();
        object_ = nullptr;
        throw std::runtime_error("the factory did not create the GUI (subtype " + std::to_string(subtype) +
                                 "): " + std::to_string(rc));
    }
    if (subtype == gmpi::REG_GUI_GFX) {
        object_->queryInterface(gmpi::MP_IID_GUI_PLUGIN2B, reinterpret_cast<void**>(&ui2_));
        // A REG_GUI_GFX object is also given its host through attachHost. Without
        // IMpUserInterface2B, attachResult_ stays 0.
        if (ui2_) attachResult_ = ui2_->attachHost(hostUnknown);
        object_->queryInterface(gmpi_gui_api::MP_IID_GRAPHICS2, reinterpret_cast<void**>(&view_));
    } else {
        object_->queryInterface(gmpi::MP_IID_GUI_PLUGIN, reinterpret_cast<void**>(&ui_));
    }
    if (!ui_ && !ui2_) {
        // The interfaces taken so far are released by hand, since the destructor will not run
        // after the throw.
        releaseAll();
        throw std::runtime_error("the GUI answers no GUI interface");
    }
    if (ui_) ui_->prepare();
    if (ui2_) ui2_->prepare();
}

GuiInstance::~GuiInstance() { releaseAll(); }

void GuiInstance::releaseAll() {
    // The echo lambda captures this, so it is cleared first; otherwise a stub the test keeps could
    // call into a dead instance.
    if (host_) host_->echo = nullptr;
    if (view_) view_->release();
    if (ui2_) ui2_->release();
    if (ui_) ui_->release();
    if (object_) object_->release();
    view_ = nullptr, ui2_ = nullptr, ui_ = nullptr, object_ = nullptr;
}

// The count comes back from release: an object holding 3 references reads 4 after addRef, and
// release returns 3.
int32_t GuiInstance::references() const {
    object_->addRef();
    return object_->release();
}

int32_t GuiInstance::deliver(const PinKey& key, const void* bytes, int32_t size, int32_t voice) {
    const int32_t pin = this->pin(key);
    // The constructor guarantees one of ui_ and ui2_, so ui2_ is reached only when ui_ is null.
    if (ui_) return ui_->deliverPinValue(pin, voice, size, bytes);
    return ui2_->deliverPinValue(pin, voice, size, bytes);
}

int32_t GuiInstance::update(const PinKey& key, int32_t voice) {
    const int32_t pin = this->pin(key);
    if (ui_) return ui_->pinUpdated(pin, voice);
    return ui2_->pinUpdated(pin, voice);
}

int32_t GuiInstance::send(const PinKey& key, const std::vector<uint8_t>& bytes) {
    const int32_t pin = this->pin(key);
    const int32_t rc = deliver(pin, bytes.data(), static_cast<int32_t>(bytes.size()));
    update(pin);
    return rc;
}

int32_t GuiInstance::sendFloat(const PinKey& key, float v) {
    const int32_t pin = this->pin(key);
    const int32_t rc = deliver(pin, &v, 4);
    update(pin);
    return rc;
}

int32_t GuiInstance::sendInt(const PinKey& key, int32_t v) {
    const int32_t pin = this->pin(key);
    const int32_t rc = deliver(pin, &v, 4);
    update(pin);
    return rc;
}

int32_t GuiInstance::sendBool(const PinKey& key, bool v) {
    const int32_t pin = this->pin(key);
    const uint8_t b = v ? 1 : 0;
    const int32_t rc = deliver(pin, &b, 1);
    update(pin);
    return rc;
}

int32_t GuiInstance::sendText(const PinKey& key, const std::u16string& text) {
    const int32_t pin = this->pin(key);
    // Text goes as UTF-16 units with no terminator, so "abc" is 6 bytes.
    const int32_t rc = deliver(pin, text.data(), static_cast<int32_t>(2 * text.size()));
    update(pin);
    return rc;
}

void GuiInstance::setEcho(bool on) {
    if (!on) {
        host_->echo = nullptr;
        return;
    }
    host_->echo = [this](int32_t pin, int32_t size, const void* bytes) {
        deliver(pin, bytes, size);
        update(pin);
    };
}

gmpi_gui::DrawSize GuiInstance::proposeSize(gmpi_gui::DrawSize available) {
    gmpi_gui::DrawSize desired{0, 0};
    if (view_) view_->proposeSize(available, &desired);
    return desired;
}

int32_t GuiInstance::assignBounds(gmpi_gui::DrawRect bounds) {
    return view_ ? view_->assignBounds(bounds) : gmpi::RC_FAILED;
}

int32_t GuiInstance::draw(DrawContext& context) {
    if (!view_) return gmpi::RC_FAILED;
    // The factory is set before draw, so any fetchDrawFactory made while drawing returns this
    // context's factory.
    host_->useDrawFactory(context.factory());
    return view_->draw(context.context());
}

int32_t GuiInstance::pointerPressed(gmpi_gui::DrawPoint p, int32_t flags) {
    return view_ ? view_->pointerPressed(flags, p) : gmpi::RC_FAILED;
}

int32_t GuiInstance::pointerMoved(gmpi_gui::DrawPoint p, int32_t flags) {
    return view_ ? view_->pointerMoved(flags, p) : gmpi::RC_FAILED;
}

int32_t GuiInstance::pointerReleased(gmpi_gui::DrawPoint p, int32_t flags) {
    return view_ ? view_->pointerReleased(flags, p) : gmpi::RC_FAILED;
}

}  // namespace standin
