// A test-only library of GUI classes that observe the GUI framework from
// inside: every call they see is appended to a trace the tests read through
// probe_trace(). ProbeView draws with every drawing operation the framework
// wraps, at fixed places (see gui_probe.h).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "plugin_framework/gui/choice_list.h"
#include "plugin_framework/gui/draw_target_ref.h"
#include "plugin_framework/gui/image_metadata.h"
#include "plugin_framework/gui/font_cache_client.h"
#include "plugin_framework/gui/gui_registration.h"
#include "plugin_framework/gui/se_gui_composited_gfx_base.h"
#include "plugin_framework/gui/se_gui_windows_gfx_base.h"
#include "tests/gui/gui_probe.h"

namespace {
std::string trace;
void log(const std::string& s) { trace += s + ";"; }
std::string num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}
std::string cacheState;
}  // namespace

extern "C" MP_EXPORT const char* probe_trace() { return trace.c_str(); }
extern "C" MP_EXPORT void probe_reset() { trace.clear(); }
extern "C" MP_EXPORT const char* probe_cache_state() {
    const TextStyleCache& c = TextStyleCache::instance();
    cacheState = "clients=" + std::to_string(c.clients()) + " entries=" + std::to_string(c.cachedEntries().size()) +
                 " sheets=" + std::to_string(c.sheets().size());
    return cacheState.c_str();
}

// The framework's text readers that no GUI class calls, run in this
// library's own build (the tests compare the Linux and Windows builds with
// the same expectations): a choice list's items as "index:value:text;" (at
// most `limit`, texts narrowed to ASCII) then "count N", or "out_of_range"
// when the text is refused; and the fields an image-metadata text sets.
namespace {
std::string probeText;
}  // namespace
extern "C" MP_EXPORT const char* probe_choice_list(const WChar16* text, int32_t limit) {
    probeText.clear();
    try {
        ChoiceListIterator it{WString16(text)};
        int32_t n = 0;
        for (it.first(); !it.atEnd() && n < limit; it.next(), ++n) {
            probeText += std::to_string(it.index()) + ":" + std::to_string(it.value()) + ":";
            for (WChar16 c : it.itemText()) probeText += c < 0x80 ? char(c) : '?';
            probeText += ";";
        }
        probeText += "count " + std::to_string(it.count());
    } catch (const std::out_of_range&) {
        probeText = "out_of_range";
    }
    return probeText.c_str();
}
extern "C" MP_EXPORT const char* probe_image_metadata(const char* text, int32_t length) {
    ImageMetadata m;
    m.parseText(text, static_cast<size_t>(length));
    char line[512];
    std::snprintf(line, sizeof line,
                  "type %d frame %u %u padding %g %g %g %g range %d %d orientation %d segment %g transparent %d %d "
                  "handle %g %g %g %g",
                  m.imageType, m.frameWidth, m.frameHeight, double(m.framePadding[0]), double(m.framePadding[1]),
                  double(m.framePadding[2]), double(m.framePadding[3]), m.handleRangeStart, m.handleRangeEnd,
                  m.orientation, double(m.segmentLength), m.transparentX, m.transparentY, double(m.handleRect.left),
                  double(m.handleRect.top), double(m.handleRect.right), double(m.handleRect.bottom));
    probeText = line;
    return probeText.c_str();
}

using namespace guiprobe;

// A REG_GUI class: one pin of each type, a pin registered with the next free
// index, a second pin under a taken index, and an indexed callback.
class ProbeGui : public MpGuiBase {
public:
    FloatGuiPin level;
    IntGuiPin command;
    BoolGuiPin flag;
    StringGuiPin text;
    BlobGuiPin blob;
    IntGuiPin next;       // registered next: index 5
    IntGuiPin duplicate;  // registered under 5 too: ignored by the map
    IntGuiPin indexed;

    ProbeGui() {
        registerGuiPin(GuiLevel, &level, &ProbeGui::onLevel);
        registerGuiPin(GuiCommand, &command, &ProbeGui::onCommand);
        registerGuiPin(GuiFlag, &flag, &ProbeGui::onFlag);
        registerGuiPin(GuiText, &text, &ProbeGui::onText);
        registerGuiPin(GuiBlob, &blob, &ProbeGui::onBlob);
        registerNextGuiPin(&next, &ProbeGui::onNext);
        registerGuiPin(GuiNext, &duplicate, &ProbeGui::onDuplicate);
        registerGuiPinIndexed(GuiIndexed, &indexed, &ProbeGui::onIndexed);
        log("gui constructed next=" + std::to_string(next.pinIndex));
    }
    ~ProbeGui() override { log("gui destroyed"); }

    void onLevel() { log("level=" + num(level.value)); }
    void onFlag() { log(std::string("flag=") + (flag.value ? "1" : "0")); }
    void onText() { log("text=" + text.valueAsUtf8() + " units=" + std::to_string(text.value.size())); }
    void onBlob() { log("blob=" + std::to_string(blob.value.byteCount())); }
    void onNext() { log("next=" + std::to_string(next.value)); }
    void onDuplicate() { log("duplicate"); }
    void onIndexed(int32_t voice) { log("indexed voice=" + std::to_string(voice)); }
    void onCommand() {
        log("command=" + std::to_string(command.value));
        switch (command.value) {
            case CmdTransmitLevel: log("rc=" + std::to_string(level.transmit())); break;
            case CmdTransmitAll:
                level.transmit(), flag.transmit(), text.transmit(), blob.transmit();
                break;
            case CmdUtf8Text: text.assignUtf8AndTransmit("h\xC3\xA9llo \xF0\x9F\x8E\xB5"); break;
            case CmdBadUtf8Text: text.assignUtf8AndTransmit("a\xC3(b\xFF"); break;
            case CmdLevelUp:
                level.value += 1.0f;
                level.transmit();
                break;
            default: break;
        }
    }
};
QSM_REGISTER_GUI_MODULE(ProbeGui, W16("ProbeGui"));

// A REG_GUI_GFX class drawing the probe picture.
class ProbeView : public gmpi_gui::MpGuiGfxBase, public FontCacheClient {
public:
    FloatGuiPin level;
    BlobGuiPin frame;
    IntGuiPin command;
    StringGuiPin styleName;
    FloatGuiPin quiet;  // no callback

    ProbeView() {
        registerGuiPin(ViewLevel, &level, &ProbeView::onLevel);
        registerGuiPin(ViewFrame, &frame, &ProbeView::onFrame);
        registerGuiPin(ViewCommand, &command, &ProbeView::onCommand);
        registerGuiPin(ViewStyleName, &styleName, &ProbeView::onStyleName);
        registerGuiPin(ViewQuiet, &quiet, nullptr);
        log("view constructed");
    }
    ~ProbeView() override { log("view destroyed"); }

    void onLevel() {
        log("level=" + num(level.value));
        invalidateView();
    }
    void onFrame() {
        log("frame=" + std::to_string(frame.value.byteCount()));
        invalidateView();
    }
    void onStyleName() { log("style=" + styleName.valueAsUtf8()); }
    void onCommand() {
        log("command=" + std::to_string(command.value));
        if (command.value == CmdLookupStyle) {
            const std::string name = styleName.valueAsUtf8();
            auto style = textStyleFor(name);
            const FontCategory* c = styleCategoryFor(name);
            if (!c) {
                log(std::string("lookup ") + (style ? "style" : "none") + " category=none");
                return;
            }
            char b[160];
            std::snprintf(b, sizeof b, "lookup %s category=%s family=%s size=%d height=%d colour=%08X flags=%X",
                          style ? "style" : "none", c->name.c_str(),
                          c->families.empty() ? "" : c->families.front().c_str(), static_cast<int>(c->fontSize),
                          static_cast<int>(c->pixelHeight), static_cast<unsigned>(c->fontColor),
                          static_cast<unsigned>(c->flags));
            log(b);
        } else if (command.value == CmdTransmitLevel) {
            log("rc=" + std::to_string(level.transmit()));
        } else if (command.value == CmdDropBitmap) {
            bitmap.reset();
        }
    }

    int32_t MP_STDCALL draw(gmpi::IMpUnknown* context) override {
        using namespace gmpi_gui;
        DrawTargetRef target = DrawTargetRef::fromContext(context);
        if (!target) {
            log("draw without a target");
            return gmpi::RC_OK;
        }
        log("draw");
        const DrawRect& b = viewBounds();
        // The background, then a red square.
        if (auto paint = target.makeSolidPaintRef(kBackground)) {
            const DrawRect whole{0, 0, b.right - b.left, b.bottom - b.top};
            target->paintRect(&whole, paint.get());
        }
        if (auto red = target.makeSolidPaintRef(kRed)) target->paintRect(&kRedRect, red.get());

        // A black-to-white gradient along x.
        const DrawGradientStop stops[2] = {{0.0f, {0, 0, 0, 1}}, {1.0f, {1, 1, 1, 1}}};
        auto gradientStops = target.makeGradientStopsRef(stops, 2);
        const LinearPaintProps along{{kGradientRect.left, 0}, {kGradientRect.right, 0}};
        if (auto gradient = target.makeLinearPaintRef(along, gradientStops))
            target->paintRect(&kGradientRect, gradient.get());

        // A blue line, one pixel row.
        if (auto blue = target.makeSolidPaintRef(kBlue)) target->strokeLine(kLineFrom, kLineTo, blue.get(), 1.0f, 0);

        // A green triangle, filled and outlined.
        auto factory = target.fetchFactoryRef();
        auto path = makePathShapeRef(factory);
        if (auto writer = openWriterRef(path)) {
            writer->startFigure(kTriangle[0], FIGURE_FILLED);
            writer->addSegmentTo(kTriangle[1]);
            writer->addSegmentTo(kTriangle[2]);
            writer->finishFigure(FIGURE_CLOSED);
            writer->commit();
        }
        if (auto green = target.makeSolidPaintRef(kGreen)) {
            if (path) target->paintShape(path.get(), green.get(), 0);
            if (path) target->strokeShape(path.get(), green.get(), 1.0f, 0);
        }

        // A label, its line height taken from "M".
        if (auto style = makeTextStyleRef(factory, 12.0f, "Arial", FONT_WEIGHT_NORMAL, 0, FONT_STRETCH_NORMAL)) {
            style->applyOptionA(0);
            style->applyOptionB(1);
            DrawSize m{0, 0};
            style->sizeOfText("M", 1, &m);
            log("line height=" + num(m.height));
            if (auto white = target.makeSolidPaintRef(kWhite))
                target->writeText("Hi", 2, style.get(), &kTextRect, white.get(), 0);
        }

        // A yellow bitmap drawn once offscreen and kept across draws.
        if (!bitmap) {
            OffscreenTargetRef offscreen = target.makeOffscreenRef(kBitmapSize);
            if (offscreen) {
                offscreen->openDrawing();
                const DrawColor clear{0, 0, 0, 0};
                offscreen->clearTo(&clear);
                auto ownFactory = offscreen.fetchFactoryRef();  // the offscreen's own factory
                if (auto yellow = offscreen.makeSolidPaintRef(kYellow)) {
                    const DrawRect all{0, 0, kBitmapSize.width, kBitmapSize.height};
                    offscreen->paintRect(&all, yellow.get());
                }
                offscreen->closeDrawing();
                bitmap = offscreen.takeBitmapRef();
                log("bitmap made");
            }
        }
        const DrawRect source{0, 0, kBitmapSize.width, kBitmapSize.height};
        target.placeBitmapAt(bitmap.share(), kBitmapAt, source, 1);

        // A magenta square while the frame pin holds a frame.
        if (frame.value.byteCount() > 0)
            if (auto magenta = target.makeSolidPaintRef(kMagenta)) target->paintRect(&kFrameMark, magenta.get());
        return gmpi::RC_OK;
    }

    int32_t MP_STDCALL pointerPressed(int32_t flags, gmpi_gui::DrawPoint p) override {
        log("pressed " + num(p.x) + "," + num(p.y) + " flags=" + std::to_string(flags));
        grabPointer();
        return gmpi::RC_OK;
    }
    int32_t MP_STDCALL pointerMoved(int32_t, gmpi_gui::DrawPoint p) override {
        if (pointerGrabbed()) {
            log("drag " + num(p.x) + "," + num(p.y));
            invalidateView();
        } else {
            log("hover");
        }
        return gmpi::RC_OK;
    }
    int32_t MP_STDCALL pointerReleased(int32_t, gmpi_gui::DrawPoint p) override {
        if (pointerGrabbed()) {
            releasePointer();
            log("released " + num(p.x) + "," + num(p.y));
        }
        return gmpi::RC_OK;
    }

private:
    InterfaceRef<gmpi_gui::IDrawBitmap> bitmap;
};
QSM_REGISTER_GFX_MODULE(ProbeView, W16("ProbeView"));

// A graphics GUI that keeps every default of the base.
class ProbeDefaultView : public gmpi_gui::MpGuiGfxBase {
public:
    ~ProbeDefaultView() override { log("default view destroyed"); }
};
QSM_REGISTER_GFX_MODULE(ProbeDefaultView, W16("ProbeDefaultView"));

// A GUI on the window-owning base (with both windows GUI hosts): logs what
// reaches its handlers through its window's procedure.
class ProbeWindow : public SeGuiWindowsGfxBase {
public:
    ~ProbeWindow() override { log("window destroyed"); }
    int32_t onPaint(winui::Handle dc) override {
        log("window paint " + std::to_string(reinterpret_cast<uintptr_t>(dc)));
        return 0;
    }
    int32_t onLeftButtonDown(int32_t k, int32_t x, int32_t y) override { return pointer("down", k, x, y); }
    int32_t onLeftButtonUp(int32_t k, int32_t x, int32_t y) override { return pointer("up", k, x, y); }
    int32_t onMouseMove(int32_t k, int32_t x, int32_t y) override { return pointer("move", k, x, y); }
    int32_t onTimer() override { return log("window timer"), 0; }

private:
    static int32_t pointer(const char* what, int32_t k, int32_t x, int32_t y) {
        log(std::string("window ") + what + " " + std::to_string(k) + " " + std::to_string(x) + " " + std::to_string(y));
        return 0;
    }
};
QSM_REGISTER_GUI_MODULE(ProbeWindow, W16("ProbeWindow"));

// A GUI on the composited base. Its host calls run on request: the reserved
// slot 8 (x, y, z) captures the pointer, reports whether it is grabbed,
// releases it and invalidates the rectangle (x, y, z, z), and logs what it saw.
class ProbeComposited : public SeGuiCompositedGfxBase {
public:
    ~ProbeComposited() override { log("composited destroyed"); }
    int32_t MP_STDCALL compositedReserved8(int32_t x, int32_t y, int32_t z) override {
        setCapture();
        const bool grabbed = isPointerGrabbed();
        releaseCapture();
        const bool after = isPointerGrabbed();
        const int32_t rect[4] = {x, y, z, z};
        invalidateRect(rect, true);
        log(std::string("composited grabbed=") + (grabbed ? "1" : "0") + " after=" + (after ? "1" : "0") +
            " bounds=" + std::to_string(bounds()[0]) + "," + std::to_string(bounds()[1]) + "," +
            std::to_string(bounds()[2]) + "," + std::to_string(bounds()[3]));
        return gmpi::RC_OK;
    }
};
QSM_REGISTER_GUI_MODULE(ProbeComposited, W16("ProbeComposited"));
