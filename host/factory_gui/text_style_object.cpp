/*
 * Keeps a text style's creation arguments and later option calls as plain fields, logging each
 * call. Text is measured through whatever measurer the session holds.
 */
#include "host/factory_gui/text_style_object.h"

namespace standin {

gmpi_gui::DrawSize FixedTextMeasurer::measure(const TextStyleObject& style, const std::string& text) {
    // Width is half the size per byte and height is the size, so size 12 and "abcd" give 24 by 12.
    // Multi-byte UTF-8 characters count once per byte.
    return {0.5f * style.size * static_cast<float>(text.size()), style.size};
}

TextStyleObject::TextStyleObject(std::shared_ptr<DrawSession> s, std::string familyName, int32_t w, int32_t st,
                                 int32_t str, float sz)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), name(session->nameFor("textstyle")),
      family(std::move(familyName)), weight(w), style(st), stretch(str), size(sz) {}

int32_t TextStyleObject::alignHorizontally(int32_t a) {
    session->log.add(name + ".alignHorizontally " + std::to_string(a));
    alignment = a;
    return gmpi::RC_OK;
}

int32_t TextStyleObject::applyOptionA(int32_t option) {
    session->log.add(name + ".applyOptionA " + std::to_string(option));
    optionA = option;
    return gmpi::RC_OK;
}

int32_t TextStyleObject::applyOptionB(int32_t option) {
    session->log.add(name + ".applyOptionB " + std::to_string(option));
    optionB = option;
    return gmpi::RC_OK;
}

int32_t TextStyleObject::sizeOfText(const char* text, int32_t length, gmpi_gui::DrawSize* out) {
    if (!out) return gmpi::RC_FAILED;
    // A null text or a length of 0 or less is measured as the empty string. With no measurer the
    // result is 0 by 0, and the call still succeeds.
    const std::string t = (text && length > 0) ? std::string(text, static_cast<size_t>(length)) : std::string();
    *out = session->measurer ? session->measurer->measure(*this, t) : gmpi_gui::DrawSize{0, 0};
    session->log.add(name + ".sizeOfText \"" + t + "\" -> " + fmt(*out));
    return gmpi::RC_OK;
}

}  // namespace standin
