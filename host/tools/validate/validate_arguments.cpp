#include "host/tools/validate/validate_arguments.h"

#include <filesystem>

#include "host/tools/common/number_option.h"

namespace standin {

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
            const auto seed = numberOption(text, 0, 4294967295.0);
            if (!seed) throw ValidateUsageError(numberOptionMessage(a, text, 0, 4294967295.0));
            options.seed = static_cast<uint32_t>(*seed);
        } else if (a == "--module") {
            options.module = next();
        } else if (a == "--library") {
            // Absolute: each check runs in a scratch folder of its own.
            options.libraries.push_back(std::filesystem::absolute(next()).string());
        } else {
            throw ValidateUsageError("unknown option " + a);
        }
    }
    return options;
}

}  // namespace standin
