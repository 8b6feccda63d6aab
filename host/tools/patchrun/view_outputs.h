#pragma once
// The views of a patch run: checked before the render (each view's library
// found and loaded, its GUI created once, its PNG name, default or given, a
// file in the output folder), the last value of each DSP output a view
// watches taken block by block, and after the run each view's graphics GUI
// drawn into a PNG in the output folder with those values delivered. Each
// PNG is written into a ReplacingFile started with the run's other outputs
// and put in place with them in the run's commit (run_commit.h).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/patch_model.h"
#include "host/tools/common/module_catalog.h"
#include "host/tools/patchrun/output_names.h"
#include "host/tools/patchrun/patch_file.h"
#include "host/tools/patchrun/replacing_file.h"

namespace standin {

class ViewOutputs {
public:
    // A DSP output: (module in the patch model, pin index).
    using Source = std::pair<int32_t, int32_t>;
    // How the runner resolves a view's DSP pin (throws PatchError when it is
    // not an output of a spectral module) and a module name to its id.
    struct Resolver {
        std::function<Source(const PinRef&)> output;
        std::function<std::string(const std::string& module)> moduleId;
    };

    // Throws PatchError naming the view when a default PNG name (made from
    // the GUI id) would not be a file in the output folder.
    ViewOutputs(const std::vector<ViewDefinition>& views, const Resolver& resolver);

    // Finds and loads every view's library and creates its GUI once;
    // throws PatchError naming the view. Libraries come from the run's
    // catalog (the spectral pack the patch loaded is not loaded again);
    // libraryDirs: where named libraries are looked for.
    void load(ModuleCatalog& catalog, const std::vector<std::string>& libraryDirs);

    // Enters every view's PNG name; throws PatchError for a file another
    // output writes too.
    void name(OutputNames& names) const;
    // Starts every PNG in the (existing) output folder; throws PatchError
    // naming a file that is refused or cannot be started.
    void start(const std::string& outDir);
    // After each block of the patch.
    void takeLastValues(const PatchModel& patch);
    // Draws every (loaded) view, then writes its PNG into its file and
    // completes it; throws PatchError naming the view. Only the drawing (the
    // GUI created, given its values, drawn and let go) is bracketed as a
    // library's code (LibraryCalls), so a signal during the PNG's encoding,
    // write or sync acts at once.
    void render();
    // Every (drawn) file, for the run's commit.
    std::vector<ReplacingFile*> files();

private:
    struct View {
        const ViewDefinition* definition;
        std::string guiId;
        std::string pngName;          // in the output folder
        std::vector<Source> sources;  // per pin; (-1, -1) for a fixed value
        const FactoryLibrary* library = nullptr;  // from load()
        std::unique_ptr<ReplacingFile> file;
    };
    std::vector<View> views_;
    std::map<Source, std::vector<uint8_t>> last_;  // watched outputs that sent a value
};

}  // namespace standin
