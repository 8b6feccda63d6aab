/*
 * Reads the recorder's log back, by prefix or as one text, and formats drawing values with %g for
 * its lines.
 */
#include "host/factory_gui/draw_log.h"

#include <cstdio>

namespace standin {

std::vector<std::string> DrawLog::matching(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

std::string DrawLog::text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string fmt(float v) {
    char buffer[32];
    // %g keeps six significant digits and drops trailing zeros: 1.0 prints "1", 0.1234567 prints
    // "0.123457", 1e7 prints "1e+07".
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}
std::string fmt(const gmpi_gui::DrawPoint& p) { return "(" + fmt(p.x) + "," + fmt(p.y) + ")"; }
std::string fmt(const gmpi_gui::DrawSize& s) { return fmt(s.width) + "x" + fmt(s.height); }
std::string fmt(const gmpi_gui::DrawRect& r) {
    return "[" + fmt(r.left) + "," + fmt(r.top) + "," + fmt(r.right) + "," + fmt(r.bottom) + "]";
}
std::string fmt(const gmpi_gui::DrawColor& c) {
    return "rgba(" + fmt(c.r) + "," + fmt(c.g) + "," + fmt(c.b) + "," + fmt(c.a) + ")";
}

}  // namespace standin
