#pragma once
// A number given on qsm-host's command line: the whole text a number within
// [low, high]. Each command reports a bad one with its own error type.
#include <cstdlib>
#include <optional>
#include <string>

#include "host/core/quoted_text.h"

namespace standin {

inline std::optional<double> numberOption(const std::string& text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high)) return std::nullopt;
    return v;
}

// --block takes a number from 1 to 8192, not "x"
inline std::string numberOptionMessage(const std::string& option, const std::string& text, double low, double high) {
    return option + " takes a number from " + std::to_string(static_cast<long long>(low)) + " to " +
           std::to_string(static_cast<long long>(high)) + ", not " + quoted(text);
}

}  // namespace standin
