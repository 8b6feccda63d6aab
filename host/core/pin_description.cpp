#include "host/core/pin_description.h"

#include <cstdlib>

#include "classic_sdk/se_math.h"
#include "host/core/pin_types.h"

namespace standin {

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<ListEntry> parseListText(const std::string& list) {
    std::vector<ListEntry> entries;
    if (list.empty()) return entries;
    std::size_t begin = 0;
    int position = 0;
    for (;;) {
        const std::size_t comma = list.find(',', begin);
        const std::string entry = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        ListEntry e;
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            e.text = trim(entry);
            e.value = position;
        } else {
            e.text = trim(entry.substr(0, equals));
            e.value = seSaturatingInt(std::strtod(entry.c_str() + equals + 1, nullptr));
        }
        entries.push_back(e);
        ++position;
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return entries;
}

double defaultNumber(const PinDescription& pin) {
    if (!pin.hasDefault) return 0.0;
    const std::string text = trim(pin.defaultValue);
    if (pin.datatype == datatype::Bool && (text == "true" || text == "True")) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (pin.datatype == datatype::List && end == text.c_str()) {
        for (const ListEntry& e : parseListText(pin.listText))
            if (e.text == text) return e.value;
        return 0.0;
    }
    return v;
}

}  // namespace standin
