#pragma once
// The recorder's log: one line per drawing call, with its arguments, in the
// order the GUI made them, e.g.
//   target.strokeLine (0,0) (10,5) paint#2 width=1 style=0
// Numbers are printed with %g.
#include <string>
#include <vector>

#include "plugin_framework/wire/draw_records.h"

namespace standin {

struct DrawLog {
    std::vector<std::string> lines;

    void add(std::string line) { lines.push_back(std::move(line)); }
    // Lines starting with prefix (e.g. "target.strokeLine").
    std::vector<std::string> matching(const std::string& prefix) const;
    size_t count(const std::string& prefix) const { return matching(prefix).size(); }
    std::string text() const;  // every line, each ended by a line feed
};

std::string fmt(float v);
std::string fmt(const gmpi_gui::DrawPoint& p);   // (x,y)
std::string fmt(const gmpi_gui::DrawSize& s);    // WxH
std::string fmt(const gmpi_gui::DrawRect& r);    // [l,t,r,b]
std::string fmt(const gmpi_gui::DrawColor& c);   // rgba(r,g,b,a)

}  // namespace standin
