#pragma once
// The stand-in's text style: what makeTextStyle was given and the options set
// since; sizeOfText asks the session's measurer.
#include <memory>
#include <string>

#include "host/factory_gui/draw_session.h"
#include "plugin_framework/wire/text_style.h"

namespace standin {

class TextStyleObject final : public SessionHolder, public HostObject<gmpi_gui::ITextStyle> {
public:
    TextStyleObject(std::shared_ptr<DrawSession> s, std::string family, int32_t weight, int32_t style,
                    int32_t stretch, float size);

    int32_t MP_STDCALL alignHorizontally(int32_t alignment) override;
    int32_t MP_STDCALL applyOptionA(int32_t option) override;
    int32_t MP_STDCALL applyOptionB(int32_t option) override;
    int32_t MP_STDCALL sizeOfText(const char* text, int32_t length, gmpi_gui::DrawSize* out) override;

    std::string name;
    std::string family;
    int32_t weight;
    int32_t style;
    int32_t stretch;
    float size;
    int32_t alignment = 0;
    int32_t optionA = -1;
    int32_t optionB = -1;
};

}  // namespace standin
