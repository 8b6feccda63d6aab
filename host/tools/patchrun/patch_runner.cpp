#include "host/tools/patchrun/patch_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "host/core/patch_model.h"
#include "host/core/pin_types.h"
#include "host/factory/dsp_driver.h"
#include "host/opcode/opcode_driver.h"
#include "host/tools/common/library_paths.h"
#include "host/tools/patchrun/signal_source.h"
#include "host/tools/patchrun/view_outputs.h"
#include "host/tools/patchrun/wav_file.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

constexpr int32_t kDefaultBlock = 256;
constexpr int32_t kMaxBlock = 8192;
constexpr int32_t kAudio = standin::datatype::Audio;
constexpr int32_t kBlob = standin::datatype::Blob;
constexpr int32_t kIn = standin::direction::In, kOut = standin::direction::Out;

bool isIndex(const std::string& s) {
    return !s.empty() && s.size() < 6 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a pin reference resolved to.
struct Endpoint {
    int node = -1;
    int pin = -1;
    int direction = 0;
    int datatype = 0;
};

// A module of the patch: node i is module i of the patch model.
struct Node {
    std::string name;
    std::string id;
    bool classic = false;  // what its driver's family takes as values, and which views it has
};

class Runner {
public:
    Runner(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress)
        : definition_(definition), options_(options), progress_(progress) {}

    RunResult run();

private:
    void decideTiming();
    void createModules();
    Endpoint resolve(const PinRef& ref, int direction) const;
    void setValues();
    void wire();
    void sendBlobInput(size_t input, const Endpoint& to);
    void openOutputs();
    void watchViews();
    void render();

    ModuleDriver& driver(int node) { return model_.module(node); }
    const ModuleDriver& driver(int node) const { return model_.module(node); }

    const PatchDefinition& definition_;
    const RunOptions& options_;
    std::ostream& progress_;

    double rate_ = 44100.0;
    int64_t total_ = 0;
    int32_t block_ = kDefaultBlock;
    std::vector<MonoAudio> wavs_;  // per input, for WAV inputs
    std::vector<std::unique_ptr<AudioSource>> sources_;

    std::unique_ptr<standin::FactoryLibrary> pack_;
    std::map<std::string, std::shared_ptr<standin::ClassicLibrary>> classicLibraries_;
    PatchModel model_;
    std::vector<Node> nodes_;
    std::map<std::string, int> nodeByName_;

    struct Output {
        Endpoint from;
        std::unique_ptr<WavWriter> writer;
    };
    std::vector<Output> outputs_;
    std::unique_ptr<ViewOutputs> views_;
};

void Runner::decideTiming() {
    // WAV inputs first: their rate and length set the defaults.
    wavs_.resize(definition_.inputs.size());
    double longest = 0.0;
    for (size_t i = 0; i < definition_.inputs.size(); ++i) {
        if (!definition_.inputs[i].isWav) continue;
        wavs_[i] = readFirstChannel(definition_.inputs[i].wavPath);
        if (rate_ == 44100.0 && definition_.sampleRate == 0.0 && longest == 0.0) rate_ = wavs_[i].sampleRate;
        longest = std::max(longest, static_cast<double>(wavs_[i].samples.size()) / wavs_[i].sampleRate);
    }
    if (definition_.sampleRate != 0.0) rate_ = definition_.sampleRate;

    if (options_.durationSeconds > 0.0)
        total_ = static_cast<int64_t>(std::llround(options_.durationSeconds * rate_));
    else if (definition_.samples > 0)
        total_ = definition_.samples;
    else if (definition_.durationSeconds > 0.0)
        total_ = static_cast<int64_t>(std::llround(definition_.durationSeconds * rate_));
    else
        total_ = static_cast<int64_t>(std::llround((longest > 0.0 ? longest + 1.0 : 2.0) * rate_));

    block_ = options_.block > 0 ? options_.block : definition_.block > 0 ? definition_.block : kDefaultBlock;
    if (block_ < 1 || block_ > kMaxBlock) throw PatchError("block size " + std::to_string(block_) + " is outside 1..8192");

    for (size_t i = 0; i < definition_.inputs.size(); ++i) {
        const InputDefinition& in = definition_.inputs[i];
        if (in.isWav)
            sources_.push_back(makeSampleSource(resampleLinear(wavs_[i].samples, wavs_[i].sampleRate, rate_)));
        else
            sources_.push_back(makeSignal(in.signal, rate_, total_));
    }
}

void Runner::createModules() {
    DriverOptions options;
    options.sampleRate = static_cast<float>(rate_);
    options.maxBlockSize = block_;
    for (const ModuleDefinition& m : definition_.modules) {
        Node node;
        node.name = m.name;
        node.id = m.id;
        node.classic = m.classic;
        std::unique_ptr<ModuleDriver> driver;
        if (!m.classic) {
            if (!pack_) {
                const std::string path = resolveLibrary(spectralLibraryName(), options_.libraryDirs);
                if (path.empty()) throw PatchError(std::string("cannot find the spectral library ") + spectralLibraryName());
                try {
                    pack_ = std::make_unique<standin::FactoryLibrary>(path);
                } catch (const std::exception& e) {
                    throw PatchError(std::string("cannot load the spectral library: ") + e.what());
                }
            }
            if (!standin::findModuleDescription(m.id) || !pack_->hasModule(standin::toUtf16(m.id), gmpi::REG_DSP))
                throw PatchError("unknown module id \"" + m.id + "\" (module \"" + m.name + "\")");
            DspOptions dsp;
            dsp.sampleRate = options.sampleRate;
            dsp.maxBlockSize = options.maxBlockSize;
            try {
                auto dspDriver = std::make_unique<DspDriver>(*pack_, m.id, dsp);
                dspDriver->keepRecords(false);
                driver = std::move(dspDriver);
            } catch (const std::exception& e) {
                throw PatchError("module \"" + m.name + "\": " + e.what());
            }
        } else {
            auto& library = classicLibraries_[m.id];
            if (!library) {
                const std::string path = resolveLibrary(m.id, options_.libraryDirs);
                if (path.empty()) throw PatchError("cannot find classic library \"" + m.id + "\" (module \"" + m.name + "\")");
                try {
                    library = standin::ClassicLibrary::load(path);
                } catch (const std::exception& e) {
                    throw PatchError("cannot load classic library \"" + m.id + "\": " + e.what());
                }
            }
            try {
                driver = std::make_unique<OpcodeDriver>(library, options);
            } catch (const std::runtime_error&) {
                throw PatchError("classic library \"" + m.id + "\" did not start its module");
            }
        }
        nodeByName_[node.name] = model_.add(std::move(driver));
        nodes_.push_back(std::move(node));
    }
}

Endpoint Runner::resolve(const PinRef& ref, int direction) const {
    auto found = nodeByName_.find(ref.module);
    if (found == nodeByName_.end()) throw PatchError("unknown module \"" + ref.module + "\" in pin \"" + ref.text() + "\"");
    const Node& node = nodes_[static_cast<size_t>(found->second)];
    Endpoint e;
    e.node = found->second;
    const std::string unknown = "unknown pin \"" + ref.pin + "\" of module \"" + ref.module + "\"";
    const auto& pins = driver(e.node).pins();
    const bool byIndex = isIndex(ref.pin);
    const int index = byIndex ? std::stoi(ref.pin) : -1;
    const auto pin = std::find_if(pins.begin(), pins.end(), [&](const PinDescription& p) {
        return byIndex ? p.index == index : p.name == ref.pin && p.index >= 0;
    });
    if (pin == pins.end()) throw PatchError(unknown + (node.classic ? "" : " (" + node.id + ")"));
    e.pin = pin->index;
    // A classic setting takes values as an input does.
    e.direction = pin->direction == kOut ? kOut : kIn;
    e.datatype = pin->datatype;
    if (direction >= 0 && e.direction != direction)
        throw PatchError("pin \"" + ref.text() + "\" is not an " + (direction == kOut ? "output" : "input"));
    return e;
}

std::string valueText(const nlohmann::json& v, int datatype, const std::string& where) {
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_string()) return v.get<std::string>();
    const double d = v.get<double>();
    if (datatype == standin::datatype::Float || datatype == kAudio) {
        char text[40];
        std::snprintf(text, sizeof text, "%.9g", d);
        return text;
    }
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        throw PatchError("value of " + where + " must be a whole number");
    return std::to_string(static_cast<long long>(d));
}

void Runner::setValues() {
    for (size_t i = 0; i < definition_.modules.size(); ++i) {
        Node& node = nodes_[i];
        ModuleDriver& module = driver(static_cast<int>(i));
        for (const auto& [pinText, value] : definition_.modules[i].values) {
            const Endpoint e = resolve({node.name, pinText}, kIn);
            const std::string where = "pin \"" + node.name + "." + pinText + "\"";
            if (e.datatype == kAudio) {
                // An audio input held at a sample value (until something is wired to it).
                if (!value.is_number()) throw PatchError("value of " + where + " must be a number");
                std::fill_n(module.audio(e.pin), block_, static_cast<float>(value.get<double>()));
                continue;
            }
            if (!node.classic) {
                // A spectral pin takes the value's text encoded as its datatype's bytes.
                try {
                    module.setBlob(e.pin, standin::encodePinValue(e.datatype, valueText(value, e.datatype, where)));
                } catch (const std::invalid_argument&) {
                    throw PatchError("bad value for " + where);
                }
                continue;
            }
            // A classic pin takes a number, or the value of the list entry a text names.
            double number = 0.0;
            if (value.is_string()) {
                const PinDescription& pin = *std::find_if(module.pins().begin(), module.pins().end(),
                                                          [&](const PinDescription& p) { return p.index == e.pin; });
                const std::optional<int> entry = listEntryValue(pin.listText, value.get<std::string>());
                if (pin.datatype != standin::datatype::List || !entry) throw PatchError("bad value for " + where);
                number = *entry;
            } else {
                number = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
            }
            module.setNumber(e.pin, number);
        }
    }
}

void Runner::wire() {
    // External inputs of one pin are summed into it by one feed.
    std::map<std::pair<int, int>, std::vector<AudioSource*>> feeds;
    for (const ConnectionDefinition& c : definition_.connections) {
        const std::string what = "connection " + c.from.text() + " -> " + c.to.text();
        const Endpoint from = resolve(c.from, kOut);
        const Endpoint to = resolve(c.to, kIn);
        if ((nodes_[size_t(from.node)].classic || nodes_[size_t(to.node)].classic) && from.datatype != kAudio)
            throw PatchError(what + ": only audio pins connect to or from classic modules");
        try {
            model_.connect(from.node, from.pin, to.node, to.pin);
        } catch (const std::invalid_argument& e) {
            throw PatchError(what + ": " + e.what());
        }
    }
    for (size_t i = 0; i < definition_.inputs.size(); ++i) {
        const Endpoint to = resolve(definition_.inputs[i].to, kIn);
        if (!nodes_[static_cast<size_t>(to.node)].classic && to.datatype == kBlob) {
            sendBlobInput(i, to);
            continue;
        }
        if (to.datatype != kAudio)
            throw PatchError("input " + definition_.inputs[i].to.text() + ": only an audio input takes audio");
        feeds[{to.node, to.pin}].push_back(sources_[i].get());
    }
    for (const auto& [key, sources] : feeds) {
        model_.feed(key.first, key.second, [sources = sources](float* out, int32_t n) {
            std::fill(out, out + n, 0.0f);
            for (AudioSource* source : sources) source->addNext(out, n);
        });
    }
}

// A blob input gets the samples of its WAV file or signal as 32-bit floats,
// once, with the first block.
void Runner::sendBlobInput(size_t input, const Endpoint& to) {
    const InputDefinition& in = definition_.inputs[input];
    std::vector<float> samples;
    if (in.isWav) {
        samples = resampleLinear(wavs_[input].samples, wavs_[input].sampleRate, rate_);
    } else {
        if (in.samples <= 0)
            throw PatchError("input " + in.to.text() + ": a signal into a blob input needs \"samples\" (its length)");
        samples.assign(static_cast<size_t>(in.samples), 0.0f);
        makeSignal(in.signal, rate_, in.samples)->addNext(samples.data(), static_cast<int32_t>(in.samples));
    }
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    driver(to.node).setBlob(to.pin, bytes);
}

void makeFolders(const std::string& path);

void Runner::openOutputs() {
    std::vector<OutputDefinition> wanted = definition_.outputs;
    if (wanted.empty()) {
        // Every audio output that feeds nothing.
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const Node& node = nodes_[i];
            std::vector<std::pair<int, std::string>> pins;
            for (const PinDescription& p : driver(static_cast<int>(i)).pins())
                if (p.direction == kOut && p.datatype == kAudio) pins.emplace_back(p.index, p.name);
            for (const auto& [index, name] : pins) {
                bool feeds = false;
                for (const ConnectionDefinition& c : definition_.connections) {
                    const Endpoint from = resolve(c.from, kOut);
                    feeds = feeds || (from.node == int(i) && from.pin == index);
                }
                if (!feeds) wanted.push_back({{node.name, name}, node.name + "." + name + ".wav"});
            }
        }
        if (wanted.empty() && definition_.views.empty()) throw PatchError("the patch has no audio output to write");
    }

    makeFolders(options_.outDir);
    for (const OutputDefinition& o : wanted) {
        Output out;
        out.from = resolve(o.from, kOut);
        if (out.from.datatype != kAudio) throw PatchError("output \"" + o.from.text() + "\" is not an audio output");
        out.writer = std::make_unique<WavWriter>(options_.outDir + "/" + o.wavName, static_cast<int>(std::lround(rate_)));
        outputs_.push_back(std::move(out));
    }
}

// mkdir -p
void makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0777) != 0)
            throw PatchError("cannot create output folder \"" + path + "\"");
        if (slash == std::string::npos) return;
    }
}

void Runner::watchViews() {
    if (definition_.views.empty()) return;
    ViewOutputs::Resolver resolver;
    resolver.output = [this](const PinRef& ref) {
        const Endpoint e = resolve(ref, kOut);
        const Node& node = nodes_[static_cast<size_t>(e.node)];
        if (node.classic) throw PatchError("view pin \"" + ref.text() + "\" is not an output of a spectral module");
        return ViewOutputs::Source{e.node, e.pin};
    };
    resolver.moduleId = [this](const std::string& name) {
        for (const ModuleDefinition& m : definition_.modules)
            if (m.name == name && !m.classic) return m.id;
        throw PatchError("view module \"" + name + "\" is not a spectral module");
    };
    views_ = std::make_unique<ViewOutputs>(definition_.views, resolver);
}

void Runner::render() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastReport = start;
    bool reported = false;
    for (int64_t done = 0; done < total_;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block_, total_ - done));
        model_.run(n, [this](int32_t module) {
            for (const std::string& failure : driver(module).takeContractFailures())
                throw PatchError("module \"" + nodes_[size_t(module)].name + "\" failed a host check: " + failure);
        });
        if (views_) views_->takeLastValues(model_);
        for (Output& o : outputs_) o.writer->write(driver(o.from.node).audio(o.from.pin), n);
        done += n;

        const auto now = Clock::now();
        if (options_.progress && now - start > std::chrono::milliseconds(500) &&
            (now - lastReport > std::chrono::milliseconds(250) || done == total_)) {
            lastReport = now;
            reported = true;
            char line[160];
            std::snprintf(line, sizeof line, "\rqsm-host: rendering %3d%% (%.1f s of %.1f s)",
                          static_cast<int>(100 * done / total_), static_cast<double>(done) / rate_,
                          static_cast<double>(total_) / rate_);
            progress_ << line << std::flush;
        }
    }
    if (reported) progress_ << "\n";
    for (Output& o : outputs_) o.writer->close();
}

RunResult Runner::run() {
    decideTiming();
    createModules();
    setValues();
    wire();
    openOutputs();
    watchViews();
    render();
    RunResult result;
    for (const Output& o : outputs_) result.written.push_back(o.writer->path());
    if (views_)
        for (const std::string& png : views_->render(pack_.get(), options_.libraryDirs, options_.outDir))
            result.written.push_back(png);
    result.samples = total_;
    result.sampleRate = rate_;
    return result;
}

}  // namespace

RunResult runPatch(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress) {
    Runner runner(definition, options, progress);
    return runner.run();
}

}  // namespace standin
