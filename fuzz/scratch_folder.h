#pragma once
// A fuzz target's folder of its own: made with a unique name under the
// temporary folder (TMPDIR, or /tmp) and removed, with whatever is in it,
// when the process ends normally. Every file a target or the modules it runs
// write goes there, never into a shared folder. libFuzzer may end a run
// without running exit handlers, so a target empties the folder after each
// input: a killed run leaves at most the empty folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/folder_entries.h"

class ScratchFolder {
public:
    // Makes <temporary folder>/qsm_<name>_XXXXXX; a run that cannot make it
    // stops at once.
    explicit ScratchFolder(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qsm_" + name + "_XXXXXX";
        if (!mkdtemp(path_.data())) {
            std::perror(path_.c_str());
            std::abort();
        }
    }
    ~ScratchFolder() {
        empty();
        rmdir(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

    // Removes every entry of the folder (the targets make no folders in it)
    // and notes their names.
    void empty() {
        std::vector<std::string> names;
        folderEntries(path_, names);  // what it could read: a folder left over shows in the replay's check
        for (const std::string& name : names)
            if (unlink((path_ + "/" + name).c_str()) == 0) removed_.insert(name);
    }

    // The names empty() has removed so far, sorted.
    const std::set<std::string>& removedNames() const { return removed_; }

private:
    std::string path_;
    std::set<std::string> removed_;
};
