#include "host/tools/validate/validate_arguments.h"

#include <filesystem>
#include <limits>

#include "host/core/quoted_text.h"

namespace standin {

namespace {

// A seed is a decimal integer within uint32_t, digits only: no sign, space,
// point, exponent or base prefix, so a seed printed in a failure line and
// given back names the same run.
bool parseSeed(const std::string& text, uint32_t& seed) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return false;
    }
    seed = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

ValidateOptions parseValidateArguments(const std::vector<std::string>& args) {
    ValidateOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw ValidateUsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--quick") {
            options.quick = true;
        } else if (a == "--seed") {
            const std::string& text = next();
            if (!parseSeed(text, options.seed))
                throw ValidateUsageError(a + " takes a whole number from 0 to " +
                                         std::to_string(std::numeric_limits<uint32_t>::max()) +
                                         " in decimal digits, not " + quoted(text));
        } else if (a == "--module") {
            // An empty id would mean "every module", as no --module does: a
            // script's unset variable must not start the whole run.
            options.module = next();
            if (options.module.empty()) throw ValidateUsageError(a + " takes a module id, not an empty text");
        } else if (a == "--library") {
            // Absolute: each check runs in a scratch folder of its own.
            options.libraries.push_back(std::filesystem::absolute(next()).string());
        } else {
            throw ValidateUsageError("unknown option " + quoted(a));
        }
    }
    return options;
}

}  // namespace standin
