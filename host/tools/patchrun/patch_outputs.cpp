/*
 * Chooses which audio outputs of a patch become WAV files and writes them block by block. The
 * constructor resolves the outputs the patch lists, or finds every audio output that no connection
 * starts from. Then name() registers the file names, start() opens the files, write() appends each
 * block, finish() completes them and files() hands them to the commit, in that order, since the
 * last four use the files start() created. makeFolders creates the output folder one path part at
 * a time.
 */
#include "host/tools/patchrun/patch_outputs.h"

#include <sys/stat.h>

#include <cmath>

#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"

namespace standin {

namespace {

std::vector<OutputDefinition> wantedOutputs(const PatchDefinition& definition, const PatchModules& modules,
                                            const PatchModel& model) {
    // Listed outputs are used as given; the constructor resolves them and checks that each is
    // audio.
    if (!definition.outputs.empty()) return definition.outputs;
    // Every audio output that feeds nothing.
    std::vector<OutputDefinition> wanted;
    for (size_t i = 0; i < model.size(); ++i) {
        for (const PinDescription& p : model.module(static_cast<int>(i)).pins()) {
            if (p.direction != direction::Out || p.datatype != datatype::Audio) continue;
            bool feeds = false;
            // Every connection is resolved again for each pin; feeds only records whether any of
            // them starts from this node and pin.
            for (const ConnectionDefinition& c : definition.connections) {
                const Endpoint from = modules.resolve(c.from, direction::Out);
                feeds = feeds || (from.node == int(i) && from.pin == p.index);
            }
            const std::string& name = modules.name(static_cast<int>(i));
            // The default file is module.pin.wav, so pin out of module osc writes osc.out.wav.
            if (!feeds) wanted.push_back({{name, p.name}, name + "." + p.name + ".wav"});
        }
    }
    return wanted;
}

}  // namespace

PatchOutputs::PatchOutputs(const PatchDefinition& definition, const PatchModules& modules, const PatchModel& model,
                           bool haveViews) {
    const std::vector<OutputDefinition> wanted = wantedOutputs(definition, modules, model);
    // A patch with no audio output to write is accepted only when it draws views.
    if (wanted.empty() && !haveViews) throw PatchError("the patch has no audio output to write");
    for (const OutputDefinition& o : wanted) {
        Output out;
        out.definition = o;
        out.from = modules.resolve(o.from, direction::Out);
        if (out.from.datatype != datatype::Audio)
            throw PatchError("output " + quoted(o.from.text()) + " is not an audio output");
        outputs_.push_back(std::move(out));
    }
}

void PatchOutputs::name(OutputNames& names) const {
    for (const Output& o : outputs_) names.add(o.definition.wavName, "output " + quoted(o.definition.from.text()));
}

void PatchOutputs::start(const std::string& outDir, double rate) {
    for (Output& o : outputs_)
        o.file = std::make_unique<WavOutput>(outDir + "/" + o.definition.wavName, static_cast<int>(std::lround(rate)));
}

void PatchOutputs::write(PatchModel& model, int32_t n) {
    for (Output& o : outputs_) o.file->write(model.module(o.from.node).audio(o.from.pin), n);
}

void PatchOutputs::finish() {
    for (Output& o : outputs_) o.file->finish();
}

std::vector<ReplacingFile*> PatchOutputs::files() {
    std::vector<ReplacingFile*> files;
    for (Output& o : outputs_) files.push_back(&o.file->file());
    return files;
}

void makeFolders(const std::string& path) {
    // The search starts at index 1 so the leading slash of an absolute path gives no empty first
    // part: for /a/b it handles /a, then /a/b, creating each part stat cannot find.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0777) != 0)
            throw PatchError("cannot create output folder " + quoted(path));
        // npos means the whole path has just been handled.
        if (slash == std::string::npos) return;
    }
}

}  // namespace standin
