#include "spectral/core/curve_text.h"

#include <cmath>

#include "spectral/core/decimal_reader.h"

namespace {

constexpr size_t NOT_FOUND = static_cast<size_t>(-1);

size_t findFirst(const WChar16* text, size_t length, WChar16 c) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == c) return i;
    }
    return NOT_FOUND;
}

float readNumber(const WChar16* text, size_t begin, size_t end) {
    return roundToFloat(readDecimal(text + begin, end - begin).value);
}

}  // namespace

bool parseCurveText(const WChar16* text, size_t length, const CurveTextFormat& format, Curve& curve) {
    if (length == 0 || text == nullptr) {
        if (!format.emptyTextKeepsCurve) curve.pointCount = 0;
        return false;
    }
    curve.pointCount = 0;

    // The remaining text R = text[start..length); positions below are
    // relative to it.
    size_t start = 0;
    int count = 0;
    float previousX = -10.0f;
    while (count < MAX_CURVE_POINTS) {
        const WChar16* rest = text + start;
        const size_t restLength = length - start;
        const size_t open = findFirst(rest, restLength, '(');
        const size_t comma = findFirst(rest, restLength, ',');
        const size_t close = findFirst(rest, restLength, ')');
        if (close == NOT_FOUND || close == 0) return false;

        // x: after the "(" (or from the start) up to the first "," when that
        // comes after the "(", else to the end. y: after the first "," (or from
        // the start) up to the first ")" when that comes after the ",", else to
        // the end. A number never runs into its delimiter, so the ends only
        // bound the reading.
        const size_t xBegin = open == NOT_FOUND ? 0 : open + 1;
        const size_t xEnd = (comma != NOT_FOUND && (open == NOT_FOUND || comma > open)) ? comma : restLength;
        const size_t yBegin = comma == NOT_FOUND ? 0 : comma + 1;
        const size_t yEnd = (comma == NOT_FOUND || close > comma) ? close : restLength;
        const float x = readNumber(rest, xBegin, xEnd);
        float y = readNumber(rest, yBegin, yEnd);

        // The comparisons are written so that a NaN fails them.
        if (!(x >= CURVE_TEXT_MIN && x <= CURVE_TEXT_MAX)) return false;
        if (count == 0 && x != CURVE_TEXT_MIN) return false;
        if (format.equalXAllowed ? x < previousX : x <= previousX) return false;
        previousX = x;
        if (y < CURVE_TEXT_MIN) y = CURVE_TEXT_MIN;
        if (y > CURVE_TEXT_MAX) y = CURVE_TEXT_MAX;

        const float mappedX = x * format.xScale + format.xOffset;
        const float mappedY = y * format.yScale + format.yOffset;
        if (!std::isfinite(mappedX) || !std::isfinite(mappedY)) return false;
        curve.points[count] = CurvePoint{mappedX, mappedY};
        ++count;

        start += close + 1;
        if (start == length) break;
    }

    if (count >= 2 && curve.points[count - 1].x == format.endX) {
        curve.pointCount = count;
        return true;
    }
    return false;
}
