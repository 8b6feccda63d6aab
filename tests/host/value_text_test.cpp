// The one reading of value texts: strict for a value someone sets (the whole
// text must be the value), lenient for a default text (the number it starts
// with, list entry names, "True").
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/core/pin_types.h"
#include "host/core/value_text.h"

namespace {

using standin::ValueTextReading;
namespace dt = standin::datatype;

struct TextCase {
    int32_t datatype;
    const char* text;
    std::optional<double> strict;
    double lenient;
};

TEST(ValueText, StrictTakesOnlyWholeValuesLenientTakesTheLeadingNumber) {
    const std::string list = "Off, Soft=5, Hard";
    const TextCase cases[] = {
        {dt::Float, "0.25", 0.25, 0.25},
        {dt::Float, "", 0.0, 0.0},
        {dt::Float, " 2.5 ", std::nullopt, 2.5},  // trailing blank: not a whole value
        {dt::Float, "3dB", std::nullopt, 3.0},
        {dt::Float, "0.1", double(0.1f), 0.1},    // a float pin's value is read as a float
        {dt::Int, "-7", -7.0, -7.0},
        {dt::Int, "1.5", std::nullopt, 1.5},
        {dt::Int, "2147483648", std::nullopt, 2147483648.0},  // beyond 32 bits
        {dt::Int, "x", std::nullopt, 0.0},
        {dt::List, "Soft", std::nullopt, 5.0},    // an entry name is a default, not a set value
        {dt::List, "Hard", std::nullopt, 2.0},
        {dt::List, "2", 2.0, 2.0},
        {dt::List, "Loud", std::nullopt, 0.0},
        {dt::Bool, "true", 1.0, 1.0},
        {dt::Bool, "True", std::nullopt, 1.0},
        {dt::Bool, "false", 0.0, 0.0},
        {dt::Bool, "", 0.0, 0.0},
        {dt::Bool, "yes", std::nullopt, 0.0},
        {dt::Text, "12", std::nullopt, 12.0},     // text is no number to set
    };
    for (const TextCase& c : cases) {
        const std::string what = std::string(standin::datatypeName(c.datatype)) + " \"" + c.text + "\"";
        EXPECT_EQ(standin::readValueText(c.datatype, c.text, ValueTextReading::Strict, list), c.strict) << what;
        EXPECT_EQ(standin::readValueText(c.datatype, c.text, ValueTextReading::Lenient, list), c.lenient) << what;
    }
}

}  // namespace
