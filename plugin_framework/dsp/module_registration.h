#pragma once
// Registration of a module class with the factory, as a load-time initialiser
// of the module's own source file. The deliverable links every module object
// file directly (no static archive), so no registration is dropped.
#include "plugin_framework/dsp/mp_base.h"
#include "plugin_framework/registry/mp_factory.h"

#define QSM_REGISTER_DSP_MODULE(ModuleClass, moduleId) \
    static const int32_t qsmRegistration_##ModuleClass = \
        registerModuleClass(gmpi::REG_DSP, moduleId, &instantiateDsp<ModuleClass>)
