#include "host/tools/patchrun/view_outputs.h"

#include "host/factory_gui/cairo/view_png.h"
#include "host/tools/common/library_paths.h"

namespace standin {

ViewOutputs::ViewOutputs(const std::vector<ViewDefinition>& views, const Resolver& resolver) {
    for (const ViewDefinition& d : views) {
        View v;
        v.definition = &d;
        v.guiId = d.guiId.empty() ? resolver.moduleId(d.module) : d.guiId;
        for (const ViewPinDefinition& p : d.pins) {
            const Source s = p.fromDsp ? resolver.output(p.from) : Source{-1, -1};
            v.sources.push_back(s);
        }
        views_.push_back(std::move(v));
    }
}

void ViewOutputs::takeLastValues(const PatchModel& patch) {
    for (const View& v : views_)
        for (const Source& s : v.sources) {
            if (s.first < 0) continue;
            patch.module(s.first).visitSent([&](const SentOutput& sent) {
                if (sent.kind == SentOutput::Value && sent.pin == s.second && sent.bytes) last_[s] = *sent.bytes;
            });
        }
}

std::vector<std::string> ViewOutputs::render(ModuleCatalog& catalog, const std::vector<std::string>& libraryDirs,
                                             const std::string& outDir) const {
    std::vector<std::string> written;
    for (const View& v : views_) {
        const ViewDefinition& d = *v.definition;
        const std::string name = d.library.empty() ? spectralLibraryName() : d.library;
        const std::string path = resolveLibrary(name, libraryDirs);
        if (path.empty()) throw PatchError("cannot find the library " + name + " of view \"" + v.guiId + "\"");
        const FactoryLibrary* library = nullptr;
        try {
            library = &catalog.factory(path);
        } catch (const std::exception& e) {
            throw PatchError("cannot load the library " + name + ": " + e.what());
        }

        ViewPngRequest request;
        request.guiId = v.guiId;
        request.width = d.width;
        request.height = d.height;
        request.path = outDir + "/" + (d.pngName.empty() ? v.guiId + ".png" : d.pngName);
        for (size_t i = 0; i < d.pins.size(); ++i) {
            GuiPinValue value;
            value.pin = d.pins[i].guiPin;
            if (d.pins[i].fromDsp) {
                auto found = last_.find(v.sources[i]);
                if (found == last_.end()) continue;  // the output sent nothing during the run
                value.bytes = found->second;
            } else {
                value.bytes = d.pins[i].bytes;
            }
            request.values.push_back(std::move(value));
        }
        try {
            renderViewPng(*library, request);
        } catch (const std::exception& e) {
            throw PatchError("view \"" + v.guiId + "\": " + e.what());
        }
        written.push_back(request.path);
    }
    return written;
}

}  // namespace standin
