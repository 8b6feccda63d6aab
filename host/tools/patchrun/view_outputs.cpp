/*
 * Turns a patch's view definitions into PNG outputs through a fixed order of calls. The
 * constructor resolves each view's GUI id, its PNG name and the DSP output behind each pin. load()
 * binds each view to its library and checks its GUI, then name() and start() register and open the
 * PNG files. takeLastValues() runs after every block and keeps the latest value each watched
 * output sent, and render() draws each view with those values and its fixed ones into its file.
 * render() dereferences the file set by start() and the library set by load(), so both calls must
 * come before it.
 */
#include "host/tools/patchrun/view_outputs.h"

#include "host/core/quoted_text.h"
#include "host/factory_gui/cairo/view_png.h"
#include "host/tools/common/library_paths.h"
#include "host/tools/patchrun/interrupted_run.h"

namespace standin {

ViewOutputs::ViewOutputs(const std::vector<ViewDefinition>& views, const Resolver& resolver) {
    for (const ViewDefinition& d : views) {
        View v;
        // Only a pointer is kept, so the vector of definitions must outlive this object.
        v.definition = &d;
        // A view with no GUI id takes its module's id as the resolver gives it, and the default
        // PNG name below is then built from that id.
        v.guiId = d.guiId.empty() ? resolver.moduleId(d.module) : d.guiId;
        v.pngName = d.pngName.empty() ? v.guiId + ".png" : d.pngName;
        // As a given "png" is checked (patch_file.h).
        if (v.pngName.find('/') != std::string::npos)
            throw PatchError("view " + quoted(v.guiId) + ": its file " + quoted(v.pngName) +
                             " would not be a file name inside the output folder; give the view a \"png\"");
        for (const ViewPinDefinition& p : d.pins) {
            // sources stays index-aligned with d.pins, because render() looks it up by the same i;
            // fixed-value pins hold (-1, -1), so takeLastValues skips them.
            const Source s = p.fromDsp ? resolver.output(p.from) : Source{-1, -1};
            v.sources.push_back(s);
        }
        views_.push_back(std::move(v));
    }
}

void ViewOutputs::name(OutputNames& names) const {
    for (size_t i = 0; i < views_.size(); ++i)
        names.add(views_[i].pngName, "view " + std::to_string(i + 1) + ", " + quoted(views_[i].guiId));
}

void ViewOutputs::start(const std::string& outDir) {
    for (View& v : views_) v.file = std::make_unique<ReplacingFile>(outDir + "/" + v.pngName);
}

void ViewOutputs::takeLastValues(const PatchModel& patch) {
    for (const View& v : views_)
        for (const Source& s : v.sources) {
            if (s.first < 0) continue;
            // Every block overwrites the entry, so after the run last_ holds the final value sent.
            // The map is keyed by output, so two views watching one output share an entry. A value
            // sent without bytes leaves the entry as it was.
            patch.module(s.first).visitSent([&](const SentOutput& sent) {
                if (sent.kind == SentOutput::Value && sent.pin == s.second && sent.bytes) last_[s] = *sent.bytes;
            });
        }
}

void ViewOutputs::load(ModuleCatalog& catalog, const std::vector<std::string>& libraryDirs) {
    for (View& v : views_) {
        const ViewDefinition& d = *v.definition;
        // A view that names no library uses the spectral library.
        const std::string name = d.library.empty() ? spectralLibraryName() : d.library;
        const std::string path = resolveLibrary(name, libraryDirs);
        if (path.empty()) throw PatchError("cannot find the library " + quoted(name) + " of view " + quoted(v.guiId));
        try {
            v.library = &catalog.factory(path);
        } catch (const std::exception& e) {
            throw PatchError("cannot load the library " + quoted(name) + " of view " + quoted(v.guiId) + ": " +
                             e.what());
        }
        try {
            checkViewGui(*v.library, v.guiId);
        } catch (const std::exception& e) {
            throw PatchError("view " + quoted(v.guiId) + ": " + e.what());
        }
    }
}

void ViewOutputs::render() {
    for (View& v : views_) {
        const ViewDefinition& d = *v.definition;

        ViewPngRequest request;
        request.guiId = v.guiId;
        request.width = d.width;
        request.height = d.height;
        ReplacingFile& file = *v.file;
        // The sink reports success only when every byte was written. It holds a reference to the
        // file, which the View owns for the whole render.
        request.sink = [&file](const unsigned char* bytes, size_t n) {
            return file.write(bytes, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
        };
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
            // Only the drawing is a library's code: a signal meanwhile is
            // acted on once it is done. Encoding the PNG and writing and
            // syncing its file are the run's own, where a signal acts at once.
            DrawnView drawn;
            {
                LibraryCalls drawing;
                drawing.enter();
                drawn = drawView(*v.library, request);
                drawing.leave();
            }
            writeViewPng(drawn, request);
        } catch (const std::exception& e) {
            file.finish();  // names the file when its write failed
            throw PatchError("view " + quoted(v.guiId) + ": " + e.what());
        }
        file.finish();
    }
}

// The entries are null for views whose file was never started; each View keeps ownership of its
// file.
std::vector<ReplacingFile*> ViewOutputs::files() {
    std::vector<ReplacingFile*> files;
    for (View& v : views_) files.push_back(v.file.get());
    return files;
}

}  // namespace standin
