#pragma once
// The views of a patch run: the last value of each DSP output a view
// watches, taken block by block, and after the run each view's graphics GUI
// drawn into a PNG in the output folder with those values delivered.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/patch_model.h"
#include "host/tools/common/module_catalog.h"
#include "host/tools/patchrun/patch_file.h"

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

    ViewOutputs(const std::vector<ViewDefinition>& views, const Resolver& resolver);

    // After each block of the patch.
    void takeLastValues(const PatchModel& patch);
    // Draws every view; returns the PNG paths written. Libraries come from
    // the run's catalog (the spectral pack the patch loaded is not loaded
    // again); libraryDirs: where named libraries are looked for.
    std::vector<std::string> render(ModuleCatalog& catalog, const std::vector<std::string>& libraryDirs,
                                    const std::string& outDir) const;

private:
    struct View {
        const ViewDefinition* definition;
        std::string guiId;
        std::vector<Source> sources;  // per pin; (-1, -1) for a fixed value
    };
    std::vector<View> views_;
    std::map<Source, std::vector<uint8_t>> last_;  // watched outputs that sent a value
};

}  // namespace standin
