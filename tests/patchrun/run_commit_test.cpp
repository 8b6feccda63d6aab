// The run's commit on its own (run_commit.h), on three finished outputs in a
// folder of the test's: a target refused at the commit stops it before any
// output is replaced; an output that cannot be put in place midway (its new
// file removed by someone else) leaves the outputs before it replaced and
// those after it as they were, and the message names both. Either way no
// new file is left once the outputs are gone.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/tools/patchrun/patch_file.h"
#include "host/tools/patchrun/replacing_file.h"
#include "host/tools/patchrun/run_commit.h"
#include "tests/common/temp_folder.h"
#include "tests/common/folder_contents.h"

namespace {

using folder_contents::listFolder;
using folder_contents::readBytes;

class RunCommit : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            std::ofstream(path(name)) << "old " << name;
            auto file = std::make_unique<standin::ReplacingFile>(path(name));
            const std::string bytes = std::string("new ") + name;
            ASSERT_EQ(file->write(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
            file->finish();
            files_.push_back(std::move(file));
        }
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<standin::ReplacingFile*> files() const {
        std::vector<standin::ReplacingFile*> out;
        for (const auto& f : files_) out.push_back(f.get());
        return out;
    }
    // commitRun's error message; empty when it threw none.
    std::string commitError() const {
        try {
            standin::commitRun(files());
        } catch (const standin::PatchError& e) {
            return e.what();
        }
        return "";
    }

    static constexpr const char* kNames[] = {"a.wav", "b.wav", "v.png"};
    const temp_folder::TempFolder folder_{"run_commit"};
    const std::string& dir_ = folder_.path();
    std::vector<std::unique_ptr<standin::ReplacingFile>> files_;  // gone before the folder
};

TEST_F(RunCommit, ATargetRefusedAtTheCommitStopsItBeforeAnyIsReplaced) {
    ASSERT_EQ(unlink(path("v.png").c_str()), 0);
    ASSERT_EQ(symlink("a.wav", path("v.png").c_str()), 0);
    const std::string error = commitError();
    EXPECT_NE(error.find("\"" + path("v.png") + "\" exists and is not a regular file"), std::string::npos) << error;
    EXPECT_NE(error.find("no output was replaced"), std::string::npos) << error;
    EXPECT_EQ(readBytes(path("a.wav")), "old a.wav");
    EXPECT_EQ(readBytes(path("b.wav")), "old b.wav");
    files_.clear();
    EXPECT_EQ(listFolder(dir_), "a.wav\nb.wav\nv.png\n");
}

TEST_F(RunCommit, AFailureMidwayNamesTheOutputsReplacedAndThoseLeft) {
    // b.wav's new file, removed from under the run.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().filename().string().rfind(".b.wav.", 0) == 0) std::filesystem::remove(entry.path());
    const std::string error = commitError();
    EXPECT_NE(error.find("\"" + path("b.wav") + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("outputs already replaced: \"" + path("a.wav") + "\";"), std::string::npos) << error;
    EXPECT_NE(error.find("outputs left as they were: \"" + path("v.png") + "\""), std::string::npos) << error;
    EXPECT_EQ(readBytes(path("a.wav")), "new a.wav");
    EXPECT_EQ(readBytes(path("b.wav")), "old b.wav");
    EXPECT_EQ(readBytes(path("v.png")), "old v.png");
    files_.clear();
    EXPECT_EQ(listFolder(dir_), "a.wav\nb.wav\nv.png\n");
}

}  // namespace
