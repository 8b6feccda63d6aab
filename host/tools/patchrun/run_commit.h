#pragma once
// One commit for a run's outputs, so that they end all new or all as they
// were. The files come finished (every byte written; ReplacingFile::finish).
// First every file is prepared: its target checked again and the file
// given its owner, group, mode and ACL. Should any be refused now
// (something else appeared at its name during the run) or fail, none is put
// in place, every new file is removed, and the error names the file, says
// that no output was replaced and names any new file that could not be
// removed. Then every file is put
// in place with the handled signals held (interrupted_run.h) from the first
// to the report of the last, so a signal arriving meanwhile takes effect
// once all are in place, or once the error that says what happened has
// been reported (CommitError). After the preparation only an I/O error or
// another process changing names at that moment can stop an output being
// put in place; should that happen, the error names the failure, every
// output already replaced, every output left as it was, every hidden file
// that holds (or may hold) what a replaced output held, and every new file
// that could not be removed. Once all are in place, any
// step that failed after an output was put in place (an old file not
// removed, a folder not synced) is an error too, naming each, which says
// that every output is in place.
#include <memory>
#include <string>
#include <vector>

#include "host/tools/patchrun/interrupted_run.h"
#include "host/tools/patchrun/patch_file.h"
#include "host/tools/patchrun/replacing_file.h"

namespace standin {

// A commit's error once an output may have been put in place. It holds the
// handled signals until its last copy goes, so that a signal that arrived
// during the commit is acted on only after the error has been reported.
class CommitError : public PatchError {
public:
    CommitError(const std::string& message, std::shared_ptr<const SignalsHeld> held)
        : PatchError(message), held_(std::move(held)) {}

private:
    std::shared_ptr<const SignalsHeld> held_;
};

// Throws PatchError (before any output is put in place) or CommitError, as
// above.
void commitRun(const std::vector<ReplacingFile*>& files);

}  // namespace standin
