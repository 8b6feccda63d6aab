/*
 * Drives one GUI object through a seeded random sequence of calls and reports the first sign that
 * it misbehaves. A free create-and-destroy pair runs first. Then one GUI lives inside a scope with
 * a host stub that echoes what it sends. Each step picks a pin send, a size proposal, new bounds,
 * a draw or a pointer call. Every draw's session is kept so that, once the scope has destroyed the
 * GUI, the host's reference count and each session's live drawing objects can be checked.
 */
#include "host/tools/validate/gui_sweep.h"

#include <cmath>
#include <limits>
#include <memory>

#include "host/factory_gui/draw_context.h"
#include "host/factory_gui/gui_host_stub.h"
#include "host/factory_gui/gui_instance.h"
#include "host/tools/validate/value_generator.h"

namespace standin {

namespace {

const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// A coordinate or extent: ordinary most of the time, else one no host means.
float coordinate(Rng& rng) {
    // The odd values include zero, huge, overflowing, subnormal, NaN and both infinities.
    const float odd[] = {0.0f, 1.0f, -1.0f, 1e9f, -1e9f, 3.4e38f, 1e-40f, kNaNf, INFINITY, -INFINITY};
    // The ordinary range runs from -100 to 1099 when below(1200) gives 0 to 1199.
    if (rng.below(3) != 0) return static_cast<float>(rng.below(1200)) - 100.0f;
    return odd[rng.below(10)];
}

void sendValue(GuiInstance& gui, int32_t pin, Rng& rng) {
    const bool hostile = rng.coin();
    switch (rng.below(6)) {
        case 0: gui.sendFloat(pin, hostile ? static_cast<float>(hostileNumber(rng)) : static_cast<float>(rng.unit() * 10)); break;
        case 1: {
            const double v = hostile ? hostileNumber(rng) : rng.below(20) - 5;
            // A double outside int32_t's range cannot be converted without undefined behaviour, so
            // it is clamped first and NaN, which fails v == v, becomes 0. For example, 1e12 gives
            // INT32_MAX and -1e12 gives INT32_MIN.
            gui.sendInt(pin, v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : v == v ? int32_t(v) : 0);
            break;
        }
        case 2: gui.sendBool(pin, rng.coin()); break;
        case 3: gui.sendText(pin, randomText(rng, hostile)); break;
        case 4: gui.send(pin, hostile ? randomBytes(rng, 70000) : frameBlob(rng)); break;
        default: {
            // Delivered without the update, or an update with nothing new.
            const std::vector<uint8_t> bytes = randomBytes(rng, 16);
            if (rng.coin()) gui.deliver(pin, bytes.data(), static_cast<int32_t>(bytes.size()));
            else gui.update(pin);
            break;
        }
    }
}

}  // namespace

void sweepGui(const FactoryLibrary& library, const OfferedModule& module, uint32_t seed, int32_t steps,
              std::vector<std::string>& findings) {
    // Two temporaries with no host, each created and destroyed in turn, before the GUI that gets
    // the stub host.
    for (int round = 0; round < 2; ++round) GuiInstance(library, module.id, module.subtype);

    Rng rng(seed);
    GuiHostStub host;
    // The stub raises echoLimitReached once the GUI's own echoes nest deeper than this.
    host.echoDepthLimit = 8;
    std::vector<std::shared_ptr<DrawSession>> sessions;  // of every draw, checked when the GUI is gone
    {
        GuiInstance gui(library, module.id, module.subtype, &host);
        gui.setEcho(true);
        gmpi_gui::DrawRect bounds{0, 0, 300, 200};
        for (int32_t s = 0; s < steps; ++s) {
            const std::string at = "GUI step " + std::to_string(s) + ": ";
            switch (rng.below(8)) {
                case 0:
                case 1:
                case 2: {
                    const int32_t pins[] = {-1, 1000, INT32_MAX, INT32_MIN};
                    // One send in five goes to an out-of-range pin; the rest go to pins 0 to 15.
                    sendValue(gui, rng.below(5) == 0 ? pins[rng.below(4)] : rng.below(16), rng);
                    break;
                }
                case 3: gui.proposeSize({coordinate(rng), coordinate(rng)}); break;
                case 4:
                    bounds = {coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng)};
                    gui.assignBounds(bounds);
                    break;
                case 5: {
                    // The context itself is an ordinary surface; the view's bounds may be anything.
                    auto context = DrawContext::recorder(
                        {static_cast<float>(1 + rng.below(800)), static_cast<float>(1 + rng.below(600))});
                    gui.draw(*context);
                    sessions.push_back(context->session());
                    // The session stays for its ledger, but its recorded lines are dropped so that
                    // thousands of draws keep little.
                    sessions.back()->log.lines.clear();
                    break;
                }
                default: {
                    const gmpi_gui::DrawPoint p{coordinate(rng), coordinate(rng)};
                    const int32_t flags = static_cast<int32_t>(rng.next());
                    const int32_t which = rng.below(3);
                    if (which == 0) gui.pointerPressed(p, flags);
                    else if (which == 1) gui.pointerMoved(p, flags);
                    else gui.pointerReleased(p, flags);
                    break;
                }
            }
            // Checked after every step, so the finding names the step that set it off.
            if (host.echoLimitReached) {
                findings.push_back(at + "the GUI keeps sending values while its own echo comes back");
                return;
            }
        }
    }
    // This runs after the GUI is gone and before the count, so a reference held through the draw
    // factory is not counted as the host's own.
    host.useDrawFactory(nullptr);
    if (host.references() != 1)
        findings.push_back("the destroyed GUI still holds " + std::to_string(host.references() - 1) +
                           " reference(s) to its host");
    // Stops at the first session with objects alive, keeping to a single finding.
    for (const auto& session : sessions)
        if (session->ledger.live != 0) {
            findings.push_back("the destroyed GUI left " + std::to_string(session->ledger.live) +
                               " drawing object(s) alive");
            return;
        }
}

}  // namespace standin
