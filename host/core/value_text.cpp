/*
 * Turns a pin's value text into a number in one of two ways. The strict reading accepts the text
 * only when all of it is a value of the pin's datatype. The lenient reading trims blanks and takes
 * the leading number; for a list pin whose text is no number, it falls back to a named entry. A
 * list text is a comma-separated run of entries, each either a label, stored at its position, or
 * label=number.
 */
#include "host/core/value_text.h"

#include <cerrno>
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

std::optional<double> readStrict(int32_t datatype, const std::string& text) {
    switch (datatype) {
        case datatype::Audio:
        case datatype::Float: {
            if (text.empty()) return 0.0;
            char* end = nullptr;
            const float v = std::strtof(text.c_str(), &end);
            // strtof leaves `end` at the first character it did not read, so trailing text such as
            // "1.5x" makes the whole text no value.
            if (*end != '\0') return std::nullopt;
            return v;
        }
        case datatype::List:
        case datatype::Int: {
            if (text.empty()) return 0.0;
            char* end = nullptr;
            errno = 0;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            // Reading into a long long first lets the range check reject "3000000000" instead of
            // wrapping it; errno catches numbers beyond long long.
            if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
            return static_cast<double>(v);
        }
        case datatype::Bool:
            if (text.empty() || text == "0" || text == "false") return 0.0;
            if (text == "1" || text == "true") return 1.0;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

double readLenient(int32_t datatype, const std::string& raw, const std::string& listText) {
    const std::string text = trim(raw);
    // Only "true" and "True" are words here; any other word reaches strtod, which reads nothing
    // and gives 0.
    if (datatype == datatype::Bool && (text == "true" || text == "True")) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // `end` equal to the start means strtod read nothing. With list "Sine,Saw", the text "Saw"
    // gives 1, and a name matching no entry gives 0.
    if (datatype == datatype::List && end == text.c_str()) return listEntryValue(listText, text).value_or(0);
    return v;
}

}  // namespace

std::vector<ListEntry> parseListText(const std::string& list) {
    std::vector<ListEntry> entries;
    // An empty text has no entries, but "a," has two, the second with empty text.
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
            // The position counts every entry, including those with "=", so "a=5,b" stores 1 for
            // b.
            e.value = position;
        } else {
            e.text = trim(entry.substr(0, equals));
            // The label is the trimmed text before the first "=", and the stored value is read
            // from the text after it.
            e.value = seSaturatingInt(std::strtod(entry.c_str() + equals + 1, nullptr));
        }
        entries.push_back(e);
        ++position;
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return entries;
}

std::optional<int> listEntryValue(const std::string& list, const std::string& text) {
    // When labels repeat, the first entry with the text wins.
    for (const ListEntry& e : parseListText(list))
        if (e.text == text) return e.value;
    return std::nullopt;
}

std::optional<double> readValueText(int32_t datatype, const std::string& text, ValueTextReading reading,
                                    const std::string& listText) {
    if (reading == ValueTextReading::Strict) return readStrict(datatype, text);
    return readLenient(datatype, text, listText);
}

}  // namespace standin
