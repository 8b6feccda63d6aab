// The module index (docs/modules.md) against the source tree: each row's
// Sources name what the module's files include, every module source has a
// row, and every path the index names exists. The checker itself is shown on
// a small index and tree of its own first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/module_index/module_index.h"

namespace {

namespace fs = std::filesystem;
using module_index::checkSources;
using module_index::ReadFile;

// Matches ReadFile, so checkSources uses it both to fetch text and to test whether a path exists:
// any file that cannot be opened under QSM_SOURCE_DIR yields nothing rather than an error.
std::optional<std::string> readTreeFile(const std::string& path) {
    std::ifstream in(fs::path(QSM_SOURCE_DIR) / path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing index records a failure but still returns an empty text, which readIndex then reports
// as having no shared line.
std::string indexText() {
    const std::optional<std::string> doc = readTreeFile("docs/modules.md");
    if (!doc) ADD_FAILURE() << "cannot read docs/modules.md";
    return doc.value_or("");
}

// A tree held in memory: path -> text.
ReadFile treeOf(std::map<std::string, std::string> files) {
    // The lambda owns the moved map, and lookups are by exact path, so a file absent here (such as
    // spectral/core/twiddles.cpp) reads as nonexistent and the traversal simply has no includes to
    // follow from it.
    return [files = std::move(files)](const std::string& path) -> std::optional<std::string> {
        const auto at = files.find(path);
        if (at == files.end()) return std::nullopt;
        return at->second;
    };
}

// The shared line names frame_pins, so Gen.cpp's direct include of frame_pins.h is never reported;
// each case appends its own rows after the separator row.
const char* const kHeader =
    "Shared by every module, not repeated in the rows: core: `frame_pins`.\n"
    "\n"
    "| Module id | Sources | Tests |\n"
    "|---|---|---|\n";

// Gen includes a piece directly (fft) and one through it (twiddles); Vu's
// own header includes a display piece, which is built on another.
std::map<std::string, std::string> smallTree() {
    // twiddles is reachable only because fft.h, as a piece, also queues fft.cpp; Vu.h counts as
    // Vu's own file, so meter is a direct include while dump is only reachable.
    return {
        {"spectral/modules/Gen.cpp",
         "#include \"spectral/modules/Gen.h\"\n#include \"spectral/core/fft.h\"\n"
         "#include \"spectral/core/frame_pins.h\"\n#include <vector>\n"},
        {"spectral/modules/Gen.h", "#pragma once\n"},
        {"spectral/core/fft.h", "#pragma once\n"},
        {"spectral/core/fft.cpp", "#include \"spectral/core/fft.h\"\n#include \"spectral/core/twiddles.h\"\n"},
        {"spectral/core/twiddles.h", "#pragma once\n"},
        {"spectral/core/frame_pins.h", "#pragma once\n"},
        {"displays/Vu.cpp", "#include \"displays/Vu.h\"\n"},
        {"displays/Vu.h", "#include \"displays/meter.h\"\n"},
        {"displays/meter.h", "#include \"displays/files/dump.h\"\n"},
        {"displays/files/dump.h", "#pragma once\n"},
    };
}

// Each want list is already in sorted order, because the results are sorted before comparing;
// messages from parsing and from checking end up interleaved by module name.
TEST(ModuleIndexCheck, NamesTheModuleThePieceAndTheFileOfEachDifference) {
    const struct {
        const char* what;
        std::string rows;
        std::vector<std::string> want;
    } cases[] = {
        {"agreeing rows, a piece used through another, an \"as\" row",
         "| Gen | `spectral/modules/Gen.cpp`; core: `fft`, `twiddles` | x |\n"
         "| Vu | `displays/Vu.cpp`; displays: `meter`; files: `dump` | x |\n"
         "| Vu2 | `displays/Vu.cpp`; displays: as Vu | x |\n",
         {}},
        {"a piece included but not listed",
         "| Gen | `spectral/modules/Gen.cpp` | x |\n"
         "| Vu | `displays/Vu.cpp`; displays: `meter` | x |\n",
         {"Gen: spectral/modules/Gen.cpp includes spectral/core/fft.h, but docs/modules.md does not list "
          "core: `fft` in its Sources"}},
        {"a piece listed but used nowhere",
         "| Gen | `spectral/modules/Gen.cpp`; core: `fft`, `hop_clock` | x |\n"
         "| Vu | `displays/Vu.cpp`; displays: `meter`; core: `fft` | x |\n",
         {"Gen: docs/modules.md lists core: `hop_clock` in its Sources, but neither its own files nor the "
          "pieces they include include spectral/core/hop_clock.h",
          "Vu: docs/modules.md lists core: `fft` in its Sources, but neither its own files nor the pieces "
          "they include include spectral/core/fft.h"}},
        {"an own file that is gone, a group and a reference that cannot be read",
         "| Old | `spectral/modules/Old.cpp` | x |\n"
         "| Gen | `spectral/modules/Gen.cpp`; core: `fft`; kore: `x` | x |\n"
         "| Vu | `displays/Vu.cpp`; displays: as Nobody, `meter` | x |\n",
         {"Gen: docs/modules.md: cannot read \"kore: `x`\" (a group is core:, displays: or files:)",
          "Old: docs/modules.md names spectral/modules/Old.cpp, which does not exist",
          "Vu: docs/modules.md: \"displays: as Nobody\" names no row"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides use the same in-memory tree; only the rows differ from case to case.
        std::vector<std::string> got = checkSources(kHeader + c.rows, treeOf(smallTree()));
        // Problems come out in row order with parse messages first, so sorting makes the
        // comparison independent of that order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.want);
    }
    // Without the shared line, the shared piece would have to be listed.
    const std::vector<std::string> got = checkSources(
        "| Module id | Sources |\n|---|---|\n| Gen | `spectral/modules/Gen.cpp`; core: `fft` |\n",
        treeOf(smallTree()));
    // Compared unsorted: readIndex adds the missing-shared-line message before checkSources
    // examines any row, so it always comes first.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "docs/modules.md has no line starting \"Shared by every module, not repeated in the rows:\"",
                       "Gen: spectral/modules/Gen.cpp includes spectral/core/frame_pins.h, but docs/modules.md "
                       "does not list core: `frame_pins` in its Sources"}));
}

TEST(ModuleIndex, SourcesNameWhatEachModuleIncludes) {
    // Each difference becomes its own failure, so one run lists every line of the index to edit.
    for (const std::string& problem : checkSources(indexText(), readTreeFile)) ADD_FAILURE() << problem;
}

// Every module source (spectral/modules/*.cpp, displays/ files starting with
// a capital, classic/<library>/*.cpp) is some row's own file.
TEST(ModuleIndex, EveryModuleSourceHasARow) {
    std::vector<std::string> problems;
    const module_index::Index index = module_index::readIndex(indexText(), problems);
    // A parse problem fails here too, though the rows that could be read are still checked below.
    EXPECT_TRUE(problems.empty());
    std::set<std::string> listed;
    // Own files are kept exactly as written, so the comparison below only matches forward-slash
    // paths relative to the root.
    for (const auto& row : index.rows) listed.insert(row.ownFiles.begin(), row.ownFiles.end());
    const fs::path root(QSM_SOURCE_DIR);
    std::vector<fs::path> sources;
    // The scan is not recursive: displays/files is not searched, and only .cpp files whose names
    // start with a capital count as modules there and in spectral/modules.
    for (const char* folder : {"spectral/modules", "displays"})
        for (const auto& entry : fs::directory_iterator(root / folder))
            if (entry.path().extension() == ".cpp" && std::isupper(static_cast<unsigned char>(entry.path().filename().string()[0])))
                sources.push_back(entry.path());
    // Under classic, every .cpp in each library folder counts, whatever its name.
    for (const auto& library : fs::directory_iterator(root / "classic"))
        if (library.is_directory())
            for (const auto& entry : fs::directory_iterator(library.path()))
                if (entry.path().extension() == ".cpp") sources.push_back(entry.path());
    // The floor makes a wrong root or an emptied folder fail instead of passing with nothing
    // checked.
    ASSERT_GT(sources.size(), 40u);
    for (const fs::path& source : sources) {
        const std::string path = fs::relative(source, root).generic_string();
        // listed is a set, so the count is 0 or 1, and a source fails only when no row names it.
        EXPECT_EQ(listed.count(path), 1u) << path << " is no row's source in docs/modules.md";
    }
}

// Every backticked path the index names (sources, descriptions, tests,
// benchmarks, examples) exists in the tree.
TEST(ModuleIndex, EveryNamedPathExists) {
    const std::string doc = indexText();
    int named = 0;
    for (const std::string& token : module_index::detail::backticked(doc)) {
        // Tokens without a slash are piece names such as `fft`, and tokens with a space are prose,
        // so neither is treated as a path.
        if (token.find('/') == std::string::npos || token.find(' ') != std::string::npos) continue;
        if (token.find('{') != std::string::npos || token.find('<') != std::string::npos) continue;  // patterns
        ++named;
        EXPECT_TRUE(fs::exists(fs::path(QSM_SOURCE_DIR) / token)) << "docs/modules.md names " << token
                                                                   << ", which does not exist";
    }
    // As with the source count, a floor keeps a misread index from passing with no paths checked.
    EXPECT_GT(named, 100);
}

}  // namespace
