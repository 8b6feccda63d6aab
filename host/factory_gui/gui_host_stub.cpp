/*
 * Acts as the host a GUI under test talks to. It records values sent from GUI pins and can echo
 * them back through a callback with a bounded depth. It answers one resource-locator lookup and
 * opens in-memory streams by locator. It holds a reference to a draw factory and hands it out, and
 * counts invalidations, pointer grabs, lookups and fetches. Flags decide which host interfaces
 * queryInterface answers.
 */
#include "host/factory_gui/gui_host_stub.h"

#include <cstring>

#include "host/factory_gui/memory_resource_stream.h"

namespace standin {

float GuiPinRecord::asFloat() const {
    float v = 0.0f;
    // At most the first four bytes are read; a shorter record fills only the leading bytes and the
    // rest stay zero.
    std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return v;
}

int32_t GuiPinRecord::asInt() const {
    int32_t v = 0;
    std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return v;
}

std::u16string GuiPinRecord::asText() const {
    // Two bytes per UTF-16 unit, with an odd trailing byte dropped: 5 bytes give 2 units.
    std::u16string t(bytes.size() / 2, u'\0');
    if (!t.empty()) std::memcpy(&t[0], bytes.data(), t.size() * 2);
    return t;
}

// Gives back the factory reference this stub holds.
GuiHostStub::~GuiHostStub() { useDrawFactory(nullptr); }

void GuiHostStub::useDrawFactory(gmpi_gui::IDrawFactory* factory) {
    // addRef comes before release, so passing the factory already held never drops it to zero in
    // between.
    if (factory) factory->addRef();
    if (drawFactory_) drawFactory_->release();
    drawFactory_ = factory;
}

const GuiPinRecord* GuiHostStub::lastFromGui(int32_t pinIndex) const {
    // Searches newest first, so the latest record for the pin wins; null if the pin never sent
    // anything.
    for (auto it = fromGui.rbegin(); it != fromGui.rend(); ++it)
        if (it->pinIndex == pinIndex) return &*it;
    return nullptr;
}

int32_t GuiHostStub::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    // The unknown id is answered whatever the flags say; each hit takes one reference below.
    if (answersGuiHost && gmpi::guidEquals(iid, gmpi::MP_IID_GUI_HOST))
        *out = static_cast<gmpi::IGuiHost*>(this);
    else if (answersGuiHost2 && gmpi::guidEquals(iid, gmpi::MP_IID_GUI_HOST2))
        *out = static_cast<gmpi::IGuiHost2*>(this);
    else if (answersViewHost && gmpi::guidEquals(iid, gmpi_gui::MP_IID_VIEW_HOST))
        *out = static_cast<gmpi_gui::IViewHost*>(this);
    else if (gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN))
        *out = static_cast<gmpi::IGuiHost*>(this);
    if (!*out) return gmpi::RC_UNSUPPORTED;
    addRef();
    return gmpi::RC_OK;
}

int32_t GuiHostStub::pinFromGui(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) {
    GuiPinRecord r;
    r.pinIndex = pinIndex;
    r.voice = voice;
    // A null buffer or a size of zero or less records an empty value.
    if (size > 0 && bytes) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        r.bytes.assign(p, p + size);
    }
    // Deliver the host's copy: the GUI may change its value meanwhile.
    const std::vector<uint8_t> copy = r.bytes;
    fromGui.add(std::move(r));
    if (echo) {
        // The echo may call pinFromGui again; the counter bounds that recursion. With a limit of
        // 3, the fourth nested call sets echoLimitReached instead of echoing, and deepestEcho
        // keeps the greatest depth reached.
        if (echoDepth_ < echoDepthLimit) {
            ++echoDepth_;
            if (echoDepth_ > deepestEcho) deepestEcho = echoDepth_;
            echo(pinIndex, static_cast<int32_t>(copy.size()), copy.data());
            --echoDepth_;
        } else {
            echoLimitReached = true;
        }
    }
    return gmpi::RC_OK;
}

int32_t GuiHostStub::lookupResourceLocator(const char* scope, const char* name, gmpi::IString* out) {
    // Counted before the argument checks, so failed lookups count too.
    ++locatorLookups;
    if (!out || !scope || !name) return gmpi::RC_FAILED;
    // Only scope "global" with name "ImageMeta" is answered; anything else empties out and fails.
    if (std::strcmp(scope, "global") != 0 || std::strcmp(name, "ImageMeta") != 0) {
        out->assignText("", 0);
        return gmpi::RC_FAILED;
    }
    out->assignText(styleSheetLocator.data(), static_cast<int32_t>(styleSheetLocator.size()));
    return gmpi::RC_OK;
}

int32_t GuiHostStub::openResourceStream(const char* locator, gmpi::IMpUnknown** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    // A null locator is treated as not found.
    auto found = locator ? resources.find(locator) : resources.end();
    if (found == resources.end()) return gmpi::RC_FAILED;
    ++streamsOpened;
    // With overrideStreamSize, the stream reports streamSize instead of its data's length.
    const int64_t size = overrideStreamSize ? streamSize : static_cast<int64_t>(found->second.size());
    *out = static_cast<gmpi::IResourceStream*>(new MemoryResourceStream(&streamLedger, found->second, size));
    return gmpi::RC_OK;
}

int32_t GuiHostStub::fetchDrawFactory(gmpi_gui::IDrawFactory** out) {
    if (!out) return gmpi::RC_FAILED;
    // Counted even when no factory is held; *out is then null and the call fails.
    ++factoryFetches;
    *out = drawFactory_;
    if (!drawFactory_) return gmpi::RC_FAILED;
    drawFactory_->addRef();
    return gmpi::RC_OK;
}

int32_t GuiHostStub::invalidateArea(const gmpi_gui::DrawRect*) {
    // The area is ignored; only the number of calls is kept.
    ++invalidations;
    return gmpi::RC_OK;
}

int32_t GuiHostStub::grabPointer() {
    grabbed = true;
    // Counts every call, even while already grabbed; releasePointer does not reset the count.
    ++grabs;
    return gmpi::RC_OK;
}

int32_t GuiHostStub::pointerGrabbed(int32_t* grabbedOut) {
    if (!grabbedOut) return gmpi::RC_FAILED;
    *grabbedOut = grabbed ? 1 : 0;
    return gmpi::RC_OK;
}

int32_t GuiHostStub::releasePointer() {
    grabbed = false;
    return gmpi::RC_OK;
}

}  // namespace standin
