/*
 * Runs a patch from start to finish and reports what it wrote. runPatch builds a Runner whose
 * run() fixes the order: timing from the patch and its WAV inputs, then module drivers, values,
 * wires and input feeds, then outputs and views, with every output name checked and every file
 * started before rendering. render() runs the model block by block, writing each block to the
 * outputs and printing progress. Only after every WAV and view file is complete does commitRun put
 * them all in place together.
 */
#include "host/tools/patchrun/patch_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host/core/patch_model.h"
#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"
#include "host/tools/common/module_catalog.h"
#include "host/tools/patchrun/interrupted_run.h"
#include "host/tools/patchrun/output_names.h"
#include "host/tools/patchrun/patch_inputs.h"
#include "host/tools/patchrun/patch_modules.h"
#include "host/tools/patchrun/patch_outputs.h"
#include "host/tools/patchrun/run_commit.h"
#include "host/tools/patchrun/view_outputs.h"

namespace standin {

namespace {

constexpr int32_t kDefaultBlock = 256;
constexpr int32_t kMaxBlock = 8192;

class Runner {
public:
    // modules_ holds references to catalog_ and model_, which are declared before it and so built
    // first.
    Runner(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress)
        : definition_(definition), options_(options), progress_(progress),
          modules_(definition, catalog_, options.libraryDirs, model_) {}

    RunResult run();

private:
    void decideTiming();
    void watchViews();
    void startOutputs();
    void render();

    const PatchDefinition& definition_;
    const RunOptions& options_;
    std::ostream& progress_;

    double rate_ = 44100.0;
    int64_t total_ = 0;
    int32_t block_ = kDefaultBlock;

    // Declared before what holds drivers and library objects, so that those
    // are gone before their libraries are unloaded.
    ModuleCatalog catalog_;
    PatchModel model_;
    PatchModules modules_;
    std::unique_ptr<PatchInputs> inputs_;
    std::unique_ptr<PatchOutputs> outputs_;
    std::unique_ptr<ViewOutputs> views_;
};

void Runner::decideTiming() {
    // WAV inputs first: their rate and length set the defaults.
    inputs_ = std::make_unique<PatchInputs>(definition_);
    const double longest = inputs_->longestWavSeconds();
    // A patch rate of zero means none was given, so the WAV inputs' rate (44100 without one) is
    // used.
    rate_ = definition_.sampleRate != 0.0 ? definition_.sampleRate : inputs_->wavRate();

    // Length by priority: the run's duration option, the patch's samples, the patch's duration,
    // else the longest WAV plus one second, or two seconds with no WAV. A 3.5 s WAV at 48000 Hz
    // gives llround(4.5 * 48000) = 216000 samples.
    if (options_.durationSeconds > 0.0)
        total_ = static_cast<int64_t>(std::llround(options_.durationSeconds * rate_));
    else if (definition_.samples > 0)
        total_ = definition_.samples;
    else if (definition_.durationSeconds > 0.0)
        total_ = static_cast<int64_t>(std::llround(definition_.durationSeconds * rate_));
    else
        total_ = static_cast<int64_t>(std::llround((longest > 0.0 ? longest + 1.0 : 2.0) * rate_));

    // The run's block option wins over the patch's, which wins over 256; the chosen size must lie
    // in 1..8192.
    block_ = options_.block > 0 ? options_.block : definition_.block > 0 ? definition_.block : kDefaultBlock;
    if (block_ < 1 || block_ > kMaxBlock) throw PatchError("block size " + std::to_string(block_) + " is outside 1..8192");
}

void Runner::watchViews() {
    if (definition_.views.empty()) return;
    ViewOutputs::Resolver resolver;
    resolver.output = [this](const PinRef& ref) {
        const Endpoint e = modules_.resolve(ref, direction::Out);
        // View pins must be outputs of spectral modules; a classic module's pin is refused.
        if (modules_.classic(e.node))
            throw PatchError("view pin " + quoted(ref.text()) + " is not an output of a spectral module");
        return ViewOutputs::Source{e.node, e.pin};
    };
    resolver.moduleId = [this](const std::string& name) {
        // Returns the id of the first spectral module of that name; a classic module of the same
        // name is passed over.
        for (const ModuleDefinition& m : definition_.modules)
            if (m.name == name && !m.classic) return m.id;
        throw PatchError("view module " + quoted(name) + " is not a spectral module");
    };
    views_ = std::make_unique<ViewOutputs>(definition_.views, resolver);
}

void Runner::render() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastReport = start;
    bool reported = false;
    // Each module's block call is a library's code: a signal during it is
    // acted on once it returns (a save of the library's own completes).
    LibraryCalls calls;
    for (int64_t done = 0; done < total_;) {
        // The last block may be shorter: 1000 samples in blocks of 256 run as 256, 256, 256 and
        // 232.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block_, total_ - done));
        // calls.enter() marks the start of each module's block call and calls.leave() its end;
        // after leaving, any host check the module failed stops the run with a PatchError.
        model_.run(
            n,
            [this, &calls](int32_t module) {
                calls.leave();
                for (const std::string& failure : model_.module(module).takeContractFailures())
                    throw PatchError("module " + quoted(modules_.name(module)) + " failed a host check: " + failure);
            },
            [&calls](int32_t) { calls.enter(); });
        if (views_) views_->takeLastValues(model_);
        outputs_->write(model_, n);
        done += n;

        const auto now = Clock::now();
        // Progress starts after half a second and repeats at most every quarter second, plus once
        // on the last block so 100% shows; the leading \r rewrites one line.
        if (options_.progress && now - start > std::chrono::milliseconds(500) &&
            (now - lastReport > std::chrono::milliseconds(250) || done == total_)) {
            lastReport = now;
            reported = true;
            char line[160];
            // 100 * done / total_ is integer arithmetic, so 999 of 1000 samples shows 99%; the
            // loop never runs when total_ is zero.
            std::snprintf(line, sizeof line, "\rqsm-host: rendering %3d%% (%.1f s of %.1f s)",
                          static_cast<int>(100 * done / total_), static_cast<double>(done) / rate_,
                          static_cast<double>(total_) / rate_);
            progress_ << line << std::flush;
        }
    }
    // The progress line is ended only if one was printed.
    if (reported) progress_ << "\n";
}

void Runner::startOutputs() {
    // Every name checked before any file is started, every file started
    // before the render.
    OutputNames names(options_.outDir);
    outputs_->name(names);
    if (views_) views_->name(names);
    // Folders are made only after every name has passed its check.
    makeFolders(options_.outDir);
    outputs_->start(options_.outDir, rate_);
    if (views_) views_->start(options_.outDir);
}

RunResult Runner::run() {
    decideTiming();
    DriverOptions driverOptions;
    driverOptions.sampleRate = static_cast<float>(rate_);
    driverOptions.maxBlockSize = block_;
    modules_.create(driverOptions);
    // Values follow the drivers and come before the wires; an audio input held at a value is
    // filled for block_ samples.
    modules_.setValues(block_);
    modules_.connect();
    inputs_->feed(rate_, total_, modules_, model_);
    // Outputs are found after the wires, since by default they are the audio outputs no connection
    // starts from.
    outputs_ = std::make_unique<PatchOutputs>(definition_, modules_, model_, !definition_.views.empty());
    watchViews();
    if (views_) views_->load(catalog_, options_.libraryDirs);  // a bad view refused before anything is written
    startOutputs();
    render();
    // Every file complete (the WAVs, then the views drawn) before any
    // replaces its target, and all put in place as one.
    outputs_->finish();
    if (views_) views_->render();  // brackets its GUIs' calls (a library's code) itself
    std::vector<ReplacingFile*> files = outputs_->files();
    if (views_)
        for (ReplacingFile* png : views_->files()) files.push_back(png);
    // Files from both the WAV outputs and the views go to one commit.
    commitRun(files);
    RunResult result;
    for (const ReplacingFile* file : files) result.written.push_back(file->target());
    result.samples = total_;
    result.sampleRate = rate_;
    return result;
}

}  // namespace

RunResult runPatch(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress) {
    // Declared first, so destroyed last: the runner and every file it started are gone while this
    // still stands.
    const InterruptedRun interrupted;  // outlives the runner and so every temporary
    Runner runner(definition, options, progress);
    return runner.run();
}

}  // namespace standin
