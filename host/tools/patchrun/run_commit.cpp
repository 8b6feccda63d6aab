/*
 * Commits a run's finished outputs in two passes. Every file is prepared before any is put in
 * place, so a refusal in the first pass leaves every target untouched. The second pass replaces
 * them in order while one shared SignalsHeld is alive, and each CommitError keeps it alive until
 * the error is gone.
 */
#include "host/tools/patchrun/run_commit.h"

#include "host/core/quoted_text.h"

namespace standin {

namespace {

// "\"a\", \"b\"" for files [from, to).
std::string listed(const std::vector<ReplacingFile*>& files, size_t from, size_t to) {
    std::string list;
    for (size_t i = from; i < to; ++i) list += (i > from ? ", " : "") + quoted(files[i]->target());
    return list;
}

// What failed after files [0, to) were put in place, each part starting with "; ".
std::string faultsOf(const std::vector<ReplacingFile*>& files, size_t to) {
    std::string faults;
    for (size_t i = 0; i < to; ++i) faults += files[i]->faults();
    return faults;
}

}  // namespace

void commitRun(const std::vector<ReplacingFile*>& files) {
    for (ReplacingFile* file : files) {
        try {
            file->prepare();
        } catch (const PatchError& e) {
            std::string message = std::string(e.what()) + "; no output was replaced";
            // Every file is abandoned, the failing one included, so each new file is removed and
            // any left behind is named.
            for (ReplacingFile* each : files) message += each->abandon();
            throw PatchError(message);
        }
    }
    const auto held = std::make_shared<const SignalsHeld>();
    for (size_t i = 0; i < files.size(); ++i) {
        try {
            files[i]->putInPlace();
        } catch (const PatchError& e) {
            std::string message = e.what();
            if (i > 0) message += "; outputs already replaced: " + listed(files, 0, i);
            if (i + 1 < files.size()) message += "; outputs left as they were: " + listed(files, i + 1, files.size());
            message += faultsOf(files, i);
            // Files from i on are abandoned: the failed one reports what refuse() kept, the rest
            // remove their unplaced files; those before i are in place and contribute only
            // faults().
            for (size_t j = i; j < files.size(); ++j) message += files[j]->abandon();
            throw CommitError(message, held);
        }
    }
    const std::string faults = faultsOf(files, files.size());
    // substr(1) drops the leading ";" of the first fault, leaving its space after "but".
    if (!faults.empty()) throw CommitError("every output is in place, but" + faults.substr(1), held);
}

}  // namespace standin
