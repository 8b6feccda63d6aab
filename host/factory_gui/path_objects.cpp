/*
 * Records how a GUI builds a path. The shape hands out writers, each writer appends figures and
 * points to that shape, and every call is logged under the shape's name.
 */
#include "host/factory_gui/path_objects.h"

namespace standin {

// SessionHolder is the first base, so session is already set when HostObject takes its ledger from
// it.
PathShapeObject::PathShapeObject(std::shared_ptr<DrawSession> s)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), name(session->nameFor("path")) {}

// The new writer's single reference goes to the caller. The writer holds one on the shape, so the
// shape lives as long as any writer does.
int32_t PathShapeObject::openWriter(gmpi_gui::IPathWriter** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = new PathWriterObject(session, this);
    session->log.add(name + ".openWriter");
    return gmpi::RC_OK;
}

PathWriterObject::PathWriterObject(std::shared_ptr<DrawSession> s, PathShapeObject* shape)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), shape_(shape) {
    shape_->addRef();
}

PathWriterObject::~PathWriterObject() { shape_->release(); }

int32_t PathWriterObject::startFigure(gmpi_gui::DrawPoint start, int32_t kind) {
    session->log.add(shape_->name + ".startFigure " + fmt(start) + " kind=" + std::to_string(kind));
    PathFigure f;
    f.start = start;
    f.kind = kind;
    shape_->figures.push_back(f);
    return gmpi::RC_OK;
}

int32_t PathWriterObject::addSegmentTo(gmpi_gui::DrawPoint to) {
    // The call is logged before the check, so the log also shows segments that failed for want of
    // an open figure.
    session->log.add(shape_->name + ".addSegmentTo " + fmt(to));
    if (shape_->figures.empty() || shape_->figures.back().finished) return gmpi::RC_FAILED;  // no open figure
    shape_->figures.back().points.push_back(to);
    return gmpi::RC_OK;
}

int32_t PathWriterObject::finishFigure(int32_t closed) {
    session->log.add(shape_->name + ".finishFigure " + std::to_string(closed));
    if (shape_->figures.empty() || shape_->figures.back().finished) return gmpi::RC_FAILED;
    shape_->figures.back().closed = closed != 0;
    shape_->figures.back().finished = true;
    return gmpi::RC_OK;
}

int32_t PathWriterObject::commit() {
    session->log.add(shape_->name + ".commit");
    shape_->committed = true;
    return gmpi::RC_OK;
}

}  // namespace standin
