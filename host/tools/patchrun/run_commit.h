#pragma once
// One commit for a run's outputs, so that they end all new or all as they
// were. The files come finished (every byte written; ReplacingFile::finish).
// First every target is confirmed: should any be refused now (something else
// appeared at its name during the run), none is put in place, the error
// names the refused file and says that no output was replaced, and the
// temporaries go with their ReplacingFiles. Then every file is put in place
// with the handled signals held (interrupted_run.h) from the first to the
// last, so an interrupt arriving meanwhile takes effect once all are in
// place. Should one still fail to be put in place (an I/O error, its new
// file removed by someone else), the error names the outputs already
// replaced and those left as they were. Once all are in place, any step
// that failed after an output was put in place (an old file not removed, a
// folder not synced) is an error too, naming each, which says that every
// output is in place.
#include <vector>

#include "host/tools/patchrun/replacing_file.h"

namespace standin {

// Throws PatchError as above.
void commitRun(const std::vector<ReplacingFile*>& files);

}  // namespace standin
