#include "host/tools/patchrun/run_commit.h"

#include <string>

#include "host/tools/patchrun/interrupted_run.h"
#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {

// "\"a\", \"b\"" for files [from, to).
std::string listed(const std::vector<ReplacingFile*>& files, size_t from, size_t to) {
    std::string list;
    for (size_t i = from; i < to; ++i) list += (i > from ? ", \"" : "\"") + files[i]->target() + "\"";
    return list;
}

}  // namespace

void commitRun(const std::vector<ReplacingFile*>& files) {
    for (const ReplacingFile* file : files) {
        try {
            file->confirmTarget();
        } catch (const PatchError& e) {
            throw PatchError(std::string(e.what()) + "; no output was replaced");
        }
    }
    const SignalsHeld held;
    for (size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->putInPlace();
        } catch (const PatchError& e) {
            std::string message = e.what();
            if (i > 0) message += "; outputs already replaced: " + listed(files, 0, i);
            if (i + 1 < files.size()) message += "; outputs left as they were: " + listed(files, i + 1, files.size());
            throw PatchError(message);
        }
    }
    std::string faults;
    for (const ReplacingFile* file : files) faults += file->faults();
    if (!faults.empty()) throw PatchError("every output is in place, but" + faults.substr(1));
}

}  // namespace standin
