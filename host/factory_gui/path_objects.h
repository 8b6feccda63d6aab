/*
 * PathShapeObject holds the figures and PathWriterObject fills them in. A writer only ever touches
 * the last figure, which takes segments until finishFigure marks it finished.
 */
#pragma once
// The stand-in's path shape and its writer: figures of straight segments.
#include <memory>
#include <string>
#include <vector>

#include "host/factory_gui/draw_session.h"
#include "plugin_framework/wire/path_shape.h"

namespace standin {

struct PathFigure {
    gmpi_gui::DrawPoint start{0, 0};
    std::vector<gmpi_gui::DrawPoint> points;  // segment ends after start
    int32_t kind = 0;                         // 0 filled, 1 outline only
    bool closed = false;
    // Set once by finishFigure. After that, addSegmentTo and finishFigure fail until startFigure
    // appends another figure.
    bool finished = false;
};

// SessionHolder comes before HostObject, so the session is built first; the constructor depends on
// that order.
class PathShapeObject final : public SessionHolder, public HostObject<gmpi_gui::IPathShape> {
public:
    explicit PathShapeObject(std::shared_ptr<DrawSession> s);
    int32_t MP_STDCALL shapeReserved3() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL openWriter(gmpi_gui::IPathWriter** out) override;

    // Comes from the session's nameFor("path") and prefixes every log line for this shape and its
    // writers.
    std::string name;
    std::vector<PathFigure> figures;
    // Set by a writer's commit; nothing in the writer reads it back.
    bool committed = false;
};

class PathWriterObject final : public SessionHolder, public HostObject<gmpi_gui::IPathWriter> {
public:
    PathWriterObject(std::shared_ptr<DrawSession> s, PathShapeObject* shape);
    ~PathWriterObject() override;

    int32_t MP_STDCALL startFigure(gmpi_gui::DrawPoint start, int32_t kind) override;
    int32_t MP_STDCALL writerReserved4() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL writerReserved5() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL finishFigure(int32_t closed) override;
    int32_t MP_STDCALL commit() override;
    int32_t MP_STDCALL addSegmentTo(gmpi_gui::DrawPoint to) override;

private:
    PathShapeObject* shape_;  // one reference held
};

}  // namespace standin
