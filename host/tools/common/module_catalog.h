#pragma once
// Every module a plug-in library offers, asked of the library itself (a
// spectral pack's registry listing; a classic library's one module), and a
// driver for any of them through its family's adapter.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/module_driver.h"
#include "host/factory/factory_library.h"
#include "host/opcode/classic_library.h"

namespace standin {

class ModuleCatalog {
public:
    // Loads the library (once) and lists its modules. Modules of a subtype no
    // adapter drives yet are listed with `driven` false. Throws
    // std::runtime_error when the file is no plug-in library of either family.
    std::vector<OfferedModule> modules(const std::string& libraryPath);
    // Whether an adapter drives modules of this family and subtype.
    static bool driven(const OfferedModule& module);
    // Whether it is a spectral pack's GUI object (REG_GUI, REG_GUI_GFX),
    // which the GUI adapter (host/factory_gui/) drives.
    static bool isGui(const OfferedModule& module);
    // The loaded spectral-pack library; throws std::runtime_error when the
    // file is no such library.
    const FactoryLibrary& factory(const std::string& libraryPath);
    // A new driver for the module; throws std::runtime_error when the library
    // does not create or start it.
    std::unique_ptr<ModuleDriver> create(const OfferedModule& module, DriverOptions options);

private:
    struct Loaded {
        std::unique_ptr<FactoryLibrary> factory;
        std::shared_ptr<ClassicLibrary> classic;
        std::map<std::string, std::vector<PinDescription>> registeredPins;  // by id, DSP classes
    };
    Loaded& load(const std::string& path);
    std::map<std::string, Loaded> loaded_;
};

}  // namespace standin
