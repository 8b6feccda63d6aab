#pragma once
// What every drawing object made from one stand-in drawing context shares:
// the ledger that counts them, the log of calls, the names they are logged
// under, and the text measurer behind ITextStyle::sizeOfText. Each object
// keeps the session alive, so objects a GUI keeps (bitmaps) outlive the
// context safely.
#include <memory>
#include <string>

#include "host/factory_gui/draw_log.h"
#include "host/factory_gui/host_object.h"

namespace standin {

class TextStyleObject;

// The extent a text takes in a style.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual gmpi_gui::DrawSize measure(const TextStyleObject& style, const std::string& text) = 0;
};

// The recorder's metrics, exact and platform-independent: each byte
// advances size/2, and the height is the size.
class FixedTextMeasurer final : public TextMeasurer {
public:
    gmpi_gui::DrawSize measure(const TextStyleObject& style, const std::string& text) override;
};

struct DrawSession {
    ObjectLedger ledger;
    DrawLog log;
    std::unique_ptr<TextMeasurer> measurer;
    int32_t nextId = 1;

    // "paint#3": a kind and a number unique within the session.
    std::string nameFor(const char* kind) { return std::string(kind) + "#" + std::to_string(nextId++); }
};

// Holds the session; a first base, so that it outlives the HostObject part
// (and its ledger pointer) of every drawing object.
struct SessionHolder {
    std::shared_ptr<DrawSession> session;
};

}  // namespace standin
