/*
 * Turns the tool's argument list into a PatchrunArguments in one left-to-right pass. Each option
 * sets a field of RunOptions, taking the following argument as its value where it needs one. The
 * single argument without a leading dash is the patch path. Anything it cannot take throws
 * PatchError.
 */
#include "host/tools/patchrun/patchrun_arguments.h"

#include "host/core/quoted_text.h"
#include "host/tools/common/number_option.h"

namespace standin {

PatchrunArguments parsePatchrunArguments(const std::vector<std::string>& args) {
    PatchrunArguments out;
    RunOptions& options = out.options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following argument as this option's value and moves i past it, so a trailing
        // "--block" throws "--block needs a value".
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw PatchError(a + " needs a value");
            return args[++i];
        };
        auto number = [&](double low, double high) {
            const std::string& text = next();
            const auto v = numberOption(text, low, high);
            if (!v) throw PatchError(numberOptionMessage(a, text, low, high));
            return *v;
        };
        if (a == "--out") {
            options.outDir = next();
        } else if (a == "--block") {
            options.block = static_cast<int32_t>(number(1, 8192));
        } else if (a == "--duration") {
            options.durationSeconds = number(0, 86400);
        } else if (a == "--lib-dir") {
            options.libraryDirs.push_back(next());
        } else if (a == "--quiet") {
            options.progress = false;
        } else if (!a.empty() && a[0] == '-') {
            throw PatchError("unknown option " + quoted(a));
        } else if (out.patchPath.empty()) {
            out.patchPath = a;
        } else {
            throw PatchError("more than one patch file given");
        }
    }
    return out;
}

}  // namespace standin
