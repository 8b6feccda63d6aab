/*
 * Makes path shapes and text styles for the GUI, each tied to this factory's session so it shares
 * the session's ledger and log. Every creation is logged under the new object's own name.
 */
#include "host/factory_gui/draw_factory_object.h"

#include "host/factory_gui/path_objects.h"
#include "host/factory_gui/text_style_object.h"

namespace standin {

DrawFactoryObject::DrawFactoryObject(std::shared_ptr<DrawSession> s)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger) {}

int32_t DrawFactoryObject::makePathShape(gmpi_gui::IPathShape** out) {
    // A null out-pointer fails before anything is made or logged.
    if (!out) return gmpi::RC_FAILED;
    auto* shape = new PathShapeObject(session);
    // The line is logged after construction so it can carry the name the shape took from the
    // session.
    session->log.add("factory.makePathShape -> " + shape->name);
    *out = shape;
    return gmpi::RC_OK;
}

int32_t DrawFactoryObject::makeTextStyle(const char* family, void* collection, int32_t weight, int32_t style,
                                         int32_t stretch, float size, void* locale, gmpi_gui::ITextStyle** out) {
    if (!out) return gmpi::RC_FAILED;
    // A null family becomes an empty string, so the style and the log line always have a family.
    auto* textStyle = new TextStyleObject(session, family ? family : "", weight, style, stretch, size);
    // Only the presence of the collection and locale pointers is logged, as "pointers=set" when
    // either is non-null, never their values; e.g. both null with weight 400 and size 12 gives
    // "weight=400 ... size=12 -> ".
    session->log.add("factory.makeTextStyle \"" + textStyle->family + "\" weight=" + std::to_string(weight) +
                     " style=" + std::to_string(style) + " stretch=" + std::to_string(stretch) + " size=" + fmt(size) +
                     (collection || locale ? " pointers=set" : "") + " -> " + textStyle->name);
    *out = textStyle;
    return gmpi::RC_OK;
}

}  // namespace standin
