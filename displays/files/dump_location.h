#pragma once
// Where Dbg writes its dump files: the folder named by the environment
// variable QSM_DUMP_DIR when it is set and not empty; otherwise drive E's
// current folder on Windows ("E:" followed by the file name) and the
// temporary folder elsewhere (TMPDIR, or /tmp).
#include <string>

#include "displays/files/file_path.h"

constexpr const char* DUMP_DIR_VARIABLE = "QSM_DUMP_DIR";

// The path of a dump file with this (ASCII) name.
FilePath dumpFilePath(const char* fileName);
