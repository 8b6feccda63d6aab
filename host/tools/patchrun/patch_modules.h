#pragma once
// The modules of a patch in the host core's PatchModel: a driver for each
// through the ModuleCatalog (DspDriver for spectral modules, OpcodeDriver
// for classic ones), pin references resolved by name or index, the values
// the patch file sets, and the wires between modules.
#include <map>
#include <string>
#include <vector>

#include "host/core/patch_model.h"
#include "host/tools/common/module_catalog.h"
#include "host/tools/patchrun/patch_file.h"

namespace standin {

// What a pin reference resolved to.
struct Endpoint {
    int node = -1;  // the module's index in the patch model
    int pin = -1;
    int direction = 0;
    int datatype = 0;
};

class PatchModules {
public:
    PatchModules(const PatchDefinition& definition, ModuleCatalog& catalog, const std::vector<std::string>& libraryDirs,
                 PatchModel& model);

    // Creates every module's driver into the model; throws PatchError.
    void create(const DriverOptions& options);
    // direction: direction::In or Out to require one, -1 for either; throws
    // PatchError for an unknown module or pin or the wrong direction.
    Endpoint resolve(const PinRef& ref, int direction) const;
    bool classic(int node) const { return definition_.modules[static_cast<size_t>(node)].classic; }
    const std::string& name(int node) const { return definition_.modules[static_cast<size_t>(node)].name; }

    // The patch's values on every module's pins; an audio input held at a
    // value is filled for `block` samples.
    void setValues(int32_t block);
    // The wires between modules.
    void connect();

private:
    const PatchDefinition& definition_;
    ModuleCatalog& catalog_;
    const std::vector<std::string>& libraryDirs_;
    PatchModel& model_;
    std::map<std::string, int> nodeByName_;
    std::string packPath_;
};

}  // namespace standin
