/*
 * Constructs paints, gradient stop collections and bitmaps. Each one takes the session first, so
 * the ledger and the session-unique name ("paint#3") exist before its other members are set.
 */
#include "host/factory_gui/draw_resources.h"

namespace standin {

GradientStopsObject::GradientStopsObject(std::shared_ptr<DrawSession> s, const gmpi_gui::DrawGradientStop* given,
                                         int32_t count)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), name(session->nameFor("stops")) {
    // Null stops or a count of zero or less leave the list empty; otherwise count entries are
    // copied, so the caller's array may go away afterwards.
    if (given && count > 0) stops.assign(given, given + count);
}

PaintObject::PaintObject(std::shared_ptr<DrawSession> s)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), name(session->nameFor("paint")) {}

BitmapObject::BitmapObject(std::shared_ptr<DrawSession> s, int32_t w, int32_t h, std::shared_ptr<void> p)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), name(session->nameFor("bitmap")), width(w),
      height(h), pixels(std::move(p)) {}

}  // namespace standin
