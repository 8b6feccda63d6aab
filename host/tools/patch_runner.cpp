/*
 * Runs one patch definition from start to finish through Runner::run, whose steps must go in a
 * fixed order because each uses state the earlier ones left in the Runner. decideTiming fixes the
 * rate, length and block size and builds one audio source per input. createModules then places
 * spectral modules in a single shared Patch and gives each classic module its own ModuleHost.
 * setValues and wire resolve pin references by module name and record, for each audio input, the
 * list of sources summed into it. decideOrder turns those feeds into one run order, and render
 * steps through it block by block, writing each block to the WAV outputs.
 */
#include "host/tools/patch_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "host/core/pin_types.h"
#include "host/core/run_order.h"
#include "host/factory/patch.h"
#include "host/opcode/check_failures.h"
#include "host/opcode/module_host.h"
#include "host/tools/library_paths.h"
#include "host/tools/signal_source.h"
#include "host/tools/view_outputs.h"
#include "host/tools/wav_file.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

constexpr int32_t kDefaultBlock = 256;
constexpr int32_t kMaxBlock = 8192;
constexpr int32_t kAudio = standin::datatype::Audio;
constexpr int32_t kBlob = standin::datatype::Blob;
constexpr int32_t kIn = standin::direction::In, kOut = standin::direction::Out;

// True for one to five decimal digits, so std::stoi cannot overflow; "07" is pin 7, while "123456"
// is looked up as a name.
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

// Where audio for one input comes from.
struct AudioFrom {
    int node = -1;  // -1: an external source
    int pin = -1;
    AudioSource* source = nullptr;
};

// One module, in definition order: description is used when classic is false, host when it is
// true; audioInputs maps a classic pin to the sources summed into its buffer each block.
struct Node {
    std::string name;
    bool classic = false;
    int spectralIndex = -1;                                  // index in the Patch
    const standin::ModuleDescription* description = nullptr;  // spectral
    std::unique_ptr<standin::ModuleHost> host;           // classic
    std::map<int, std::vector<AudioFrom>> audioInputs;       // classic inputs wired or fed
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
    void decideOrder();
    void openOutputs();
    void watchViews();
    void render();

    const float* outputBuffer(const Endpoint& e);
    void sumInto(float* dest, const std::vector<AudioFrom>& from, int32_t n);
    void runClassic(Node& node, int32_t n);

    const PatchDefinition& definition_;
    const RunOptions& options_;
    std::ostream& progress_;

    // Stays 44100 unless a WAV input or the patch sets it.
    double rate_ = 44100.0;
    int64_t total_ = 0;
    int32_t block_ = kDefaultBlock;
    // Indexed like definition_.inputs; entries for signal inputs stay empty.
    std::vector<MonoAudio> wavs_;  // per input, for WAV inputs
    // One per input, same index; AudioFrom holds raw pointers to these objects, which live as long
    // as the Runner.
    std::vector<std::unique_ptr<AudioSource>> sources_;

    // pack_ and patch_ are made together with the first spectral module; with only classic modules
    // both stay null, which render checks before running step 0.
    std::unique_ptr<standin::FactoryLibrary> pack_;
    std::unique_ptr<standin::Patch> patch_;
    // Keyed by library id, so modules naming the same classic library share one loaded library.
    std::map<std::string, std::shared_ptr<standin::ClassicLibrary>> classicLibraries_;
    std::vector<Node> nodes_;
    std::map<std::string, int> nodeByName_;
    // wire() gives the Patch the address of each list; std::map keeps element addresses stable, so
    // those pointers stay valid.
    std::map<std::pair<int, int>, std::vector<AudioFrom>> spectralFeeds_;  // (patch object, pin)

    struct Output {
        Endpoint from;
        std::unique_ptr<WavWriter> writer;
    };
    std::vector<Output> outputs_;
    std::unique_ptr<ViewOutputs> views_;
    std::vector<float> scratch_;
    // The host core's run order over the spectral Patch (as one step, 0) and
    // the modules (node i as i + 1); spectral nodes run inside the Patch.
    std::vector<int32_t> order_;
};

void Runner::decideTiming() {
    // WAV inputs first: their rate and length set the defaults.
    wavs_.resize(definition_.inputs.size());
    double longest = 0.0;
    for (size_t i = 0; i < definition_.inputs.size(); ++i) {
        if (!definition_.inputs[i].isWav) continue;
        wavs_[i] = readFirstChannel(definition_.inputs[i].wavPath);
        // The first WAV read sets the rate when the patch gives none; once a file with samples is
        // measured, longest is non-zero and later files no longer change it.
        if (rate_ == 44100.0 && definition_.sampleRate == 0.0 && longest == 0.0) rate_ = wavs_[i].sampleRate;
        // Length in seconds at each file's own rate, before resampling.
        longest = std::max(longest, static_cast<double>(wavs_[i].samples.size()) / wavs_[i].sampleRate);
    }
    if (definition_.sampleRate != 0.0) rate_ = definition_.sampleRate;

    // Command-line duration wins, then the patch's sample count, then its duration, else the
    // longest WAV plus one second, or two seconds; e.g. a 3 s WAV at 48000 Hz gives 4 s, 192000
    // samples.
    if (options_.durationSeconds > 0.0)
        total_ = static_cast<int64_t>(std::llround(options_.durationSeconds * rate_));
    else if (definition_.samples > 0)
        total_ = definition_.samples;
    else if (definition_.durationSeconds > 0.0)
        total_ = static_cast<int64_t>(std::llround(definition_.durationSeconds * rate_));
    else
        total_ = static_cast<int64_t>(std::llround((longest > 0.0 ? longest + 1.0 : 2.0) * rate_));

    // Command-line block first, then the patch's, then 256.
    block_ = options_.block > 0 ? options_.block : definition_.block > 0 ? definition_.block : kDefaultBlock;
    if (block_ < 1 || block_ > kMaxBlock) throw PatchError("block size " + std::to_string(block_) + " is outside 1..8192");
    scratch_.assign(static_cast<size_t>(block_), 0.0f);

    // Built only after rate_ and total_ are final; WAV samples are resampled linearly to rate_.
    for (size_t i = 0; i < definition_.inputs.size(); ++i) {
        const InputDefinition& in = definition_.inputs[i];
        if (in.isWav)
            sources_.push_back(makeSampleSource(resampleLinear(wavs_[i].samples, wavs_[i].sampleRate, rate_)));
        else
            sources_.push_back(makeSignal(in.signal, rate_, total_));
    }
}

void Runner::createModules() {
    for (const ModuleDefinition& m : definition_.modules) {
        Node node;
        node.name = m.name;
        node.classic = m.classic;
        if (!m.classic) {
            // Loaded lazily, so a patch of classic modules never needs the spectral library.
            if (!pack_) {
                const std::string path = resolveLibrary(spectralLibraryName(), options_.libraryDirs);
                if (path.empty()) throw PatchError(std::string("cannot find the spectral library ") + spectralLibraryName());
                try {
                    pack_ = std::make_unique<standin::FactoryLibrary>(path);
                } catch (const std::exception& e) {
                    throw PatchError(std::string("cannot load the spectral library: ") + e.what());
                }
                standin::DspOptions dsp;
                dsp.sampleRate = static_cast<float>(rate_);
                dsp.maxBlockSize = block_;
                // Takes rate_ and block_, so decideTiming must have run.
                patch_ = std::make_unique<standin::Patch>(*pack_, dsp);
            }
            node.description = standin::findModuleDescription(m.id);
            // The id must have a description here and be registered as DSP in the loaded pack.
            if (!node.description || !pack_->hasModule(standin::toUtf16(m.id), gmpi::REG_DSP))
                throw PatchError("unknown module id \"" + m.id + "\" (module \"" + m.name + "\")");
            try {
                node.spectralIndex = patch_->add(m.id);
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
            standin::ModuleOptions mo;
            mo.sampleRate = static_cast<float>(rate_);
            mo.blockSize = block_;
            node.host = std::make_unique<standin::ModuleHost>(library, mo);
            if (!node.host->start()) throw PatchError("classic library \"" + m.id + "\" did not start its module");
        }
        // A repeated name maps to the later node; the earlier one stays in nodes_ but no pin
        // reference can reach it.
        nodeByName_[node.name] = static_cast<int>(nodes_.size());
        nodes_.push_back(std::move(node));
    }
}

// Finds the node by name, then the pin by index when the text is all digits, else by name
// (spectral) or label (classic).
Endpoint Runner::resolve(const PinRef& ref, int direction) const {
    auto found = nodeByName_.find(ref.module);
    if (found == nodeByName_.end()) throw PatchError("unknown module \"" + ref.module + "\" in pin \"" + ref.text() + "\"");
    const Node& node = nodes_[static_cast<size_t>(found->second)];
    Endpoint e;
    e.node = found->second;
    const std::string unknown = "unknown pin \"" + ref.pin + "\" of module \"" + ref.module + "\"";
    if (!node.classic) {
        const standin::PinDescription* pin =
            isIndex(ref.pin) ? node.description->pin(std::stoi(ref.pin)) : node.description->pinNamed(ref.pin);
        if (!pin) throw PatchError(unknown + " (" + node.description->id + ")");
        e.pin = pin->index;
        e.direction = pin->direction;
        e.datatype = pin->datatype;
    } else {
        int index = isIndex(ref.pin) ? std::stoi(ref.pin) : node.host->pinByLabel(ref.pin);
        if (index < 0 || index >= node.host->pinCount()) throw PatchError(unknown);
        const auto& pin = node.host->pin(index);
        e.pin = index;
        // Any classic direction other than Out counts as an input.
        e.direction = pin.direction == kOut ? kOut : kIn;
        e.datatype = pin.datatype;
    }
    // A negative direction skips the check.
    if (direction >= 0 && e.direction != direction)
        throw PatchError("pin \"" + ref.text() + "\" is not an " + (direction == kOut ? "output" : "input"));
    return e;
}

// Turns a JSON value into the text encodePinValue takes: booleans as true or false, strings as
// given, float and audio numbers with nine significant digits (enough to keep a float exact), and
// other numbers only when whole and within 32-bit signed range, e.g. 3.0 gives "3" and 3.5 throws.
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
        for (const auto& [pinText, value] : definition_.modules[i].values) {
            // Resolved as an input, so a value given for an output pin throws.
            const Endpoint e = resolve({node.name, pinText}, kIn);
            const std::string where = "pin \"" + node.name + "." + pinText + "\"";
            if (e.datatype == kAudio) {
                // An audio input held at a sample value (until something is wired to it).
                if (!value.is_number()) throw PatchError("value of " + where + " must be a number");
                const float v = static_cast<float>(value.get<double>());
                // A classic pin is filled by its host; a spectral pin gets block_ copies of the
                // value in the Patch's audio buffer.
                if (node.classic)
                    node.host->fillInput(e.pin, v);
                else
                    std::fill(patch_->audio(node.spectralIndex, e.pin), patch_->audio(node.spectralIndex, e.pin) + block_, v);
                continue;
            }
            if (!node.classic) {
                try {
                    patch_->setValue(node.spectralIndex, e.pin, standin::encodePinValue(e.datatype, valueText(value, e.datatype, where)));
                } catch (const std::invalid_argument&) {
                    throw PatchError("bad value for " + where);
                }
                continue;
            }
            // Classic pins take strings as choice text, booleans as 1 or 0 and numbers as they
            // are; each accepted value is then marked as one change.
            bool ok;
            if (value.is_string())
                ok = node.host->setChoice(e.pin, value.get<std::string>());
            else
                ok = node.host->setValue(e.pin, value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>());
            if (!ok) throw PatchError("bad value for " + where);
            node.host->setInputStatus(e.pin, STATUS_ONE_CHANGE);
        }
    }
}

void Runner::wire() {
    // Routes one audio feed to a classic node's input list or to the list for a spectral (object,
    // pin) pair.
    auto addAudio = [&](const Endpoint& to, AudioFrom from, const std::string& what) {
        if (to.datatype != kAudio) throw PatchError(what + ": only an audio input takes audio");
        Node& node = nodes_[static_cast<size_t>(to.node)];
        if (node.classic)
            node.audioInputs[to.pin].push_back(from);
        else
            spectralFeeds_[{node.spectralIndex, to.pin}].push_back(from);
    };

    for (const ConnectionDefinition& c : definition_.connections) {
        const std::string what = "connection " + c.from.text() + " -> " + c.to.text();
        const Endpoint from = resolve(c.from, kOut);
        const Endpoint to = resolve(c.to, kIn);
        const Node& a = nodes_[static_cast<size_t>(from.node)];
        const Node& b = nodes_[static_cast<size_t>(to.node)];
        // Between two spectral modules the Patch wires the pins itself, whatever their datatype,
        // and orders them internally.
        if (!a.classic && !b.classic) {
            try {
                patch_->connect(a.spectralIndex, from.pin, b.spectralIndex, to.pin);
            } catch (const std::invalid_argument& e) {
                throw PatchError(what + ": " + e.what());
            }
            continue;
        }
        // Any wire touching a classic module must carry audio from an audio output.
        if (from.datatype != kAudio) throw PatchError(what + ": only audio pins connect to or from classic modules");
        addAudio(to, {from.node, from.pin, nullptr}, what);
    }
    // A blob input of a spectral module gets its samples once; every other input becomes an audio
    // source, so a classic blob input is rejected in addAudio.
    for (size_t i = 0; i < definition_.inputs.size(); ++i) {
        const Endpoint to = resolve(definition_.inputs[i].to, kIn);
        if (!nodes_[static_cast<size_t>(to.node)].classic && to.datatype == kBlob)
            sendBlobInput(i, to);
        else
            addAudio(to, {-1, -1, sources_[i].get()}, "input " + definition_.inputs[i].to.text());
    }

    for (auto& [key, from] : spectralFeeds_) {
        const std::vector<AudioFrom>* list = &from;
        // Called by the Patch for each block: zero the buffer, then add every source in the list.
        patch_->feed(key.first, key.second, [this, list](float* out, int32_t n) {
            std::fill(out, out + n, 0.0f);
            sumInto(out, *list, n);
        });
    }
    // Done after every connection and input is recorded, so each wired or fed classic pin is
    // marked streaming once.
    for (Node& node : nodes_)
        if (node.classic)
            for (auto& entry : node.audioInputs) node.host->setInputStatus(entry.first, STATUS_STREAMING);
}

// A blob input gets the samples of its WAV file or signal as 32-bit floats,
// once, with the first block.
void Runner::sendBlobInput(size_t input, const Endpoint& to) {
    const InputDefinition& in = definition_.inputs[input];
    std::vector<float> samples;
    if (in.isWav) {
        samples = resampleLinear(wavs_[input].samples, wavs_[input].sampleRate, rate_);
    } else {
        // A signal has no length of its own here, so the input must give one.
        if (in.samples <= 0)
            throw PatchError("input " + in.to.text() + ": a signal into a blob input needs \"samples\" (its length)");
        samples.assign(static_cast<size_t>(in.samples), 0.0f);
        // The buffer is zeroed first because the source adds into it.
        makeSignal(in.signal, rate_, in.samples)->addNext(samples.data(), static_cast<int32_t>(in.samples));
    }
    // Raw float bytes, four per sample on usual platforms; an empty WAV gives an empty blob and
    // skips the memcpy.
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    patch_->setValue(nodes_[static_cast<size_t>(to.node)].spectralIndex, to.pin, bytes);
}

void Runner::decideOrder() {
    // One run order for the whole patch: the spectral Patch is one step that
    // runs its own objects in the same order; each classic module runs after
    // what feeds its audio.
    const auto step = [this](int node) { return nodes_[size_t(node)].classic ? node + 1 : 0; };
    std::vector<std::pair<int32_t, int32_t>> wires;
    for (size_t i = 0; i < nodes_.size(); ++i)
        for (auto& entry : nodes_[i].audioInputs)
            for (const AudioFrom& f : entry.second)
                if (f.node >= 0) wires.emplace_back(step(f.node), static_cast<int32_t>(i + 1));
    // Feeds into the Patch point at step 0; spectral-to-spectral wires are left out because the
    // Patch orders them itself.
    for (auto& [key, from] : spectralFeeds_)
        for (const AudioFrom& f : from)
            if (f.node >= 0) wires.emplace_back(step(f.node), 0);
    // nodes_.size() + 1 steps; steps of spectral nodes appear in order_ too, and render skips
    // them.
    order_ = standin::runOrder(static_cast<int32_t>(nodes_.size() + 1), wires);
}

void makeFolders(const std::string& path);

void Runner::openOutputs() {
    std::vector<OutputDefinition> wanted = definition_.outputs;
    // With no outputs listed, every audio output that is the source of no connection is written;
    // external inputs do not count.
    if (wanted.empty()) {
        // Every audio output that feeds nothing.
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const Node& node = nodes_[i];
            std::vector<std::pair<int, std::string>> pins;
            if (!node.classic) {
                for (const auto& p : node.description->pins)
                    if (p.direction == kOut && p.datatype == kAudio) pins.emplace_back(p.index, p.name);
            } else {
                for (int p = 0; p < node.host->pinCount(); ++p)
                    if (node.host->pin(p).direction == kOut && node.host->pin(p).datatype == kAudio)
                        pins.emplace_back(p, node.host->pin(p).name);
            }
            for (const auto& [index, name] : pins) {
                bool feeds = false;
                for (const ConnectionDefinition& c : definition_.connections) {
                    // Each connection is resolved again for each candidate pin; wire() has already
                    // checked them.
                    const Endpoint from = resolve(c.from, kOut);
                    feeds = feeds || (from.node == int(i) && from.pin == index);
                }
                // E.g. node "osc" with output "out" is written to "osc.out.wav".
                if (!feeds) wanted.push_back({{node.name, name}, node.name + "." + name + ".wav"});
            }
        }
        // Views alone are enough for a run with no WAV output.
        if (wanted.empty() && definition_.views.empty()) throw PatchError("the patch has no audio output to write");
    }

    // Folders are created before any writer opens a file in them.
    makeFolders(options_.outDir);
    for (const OutputDefinition& o : wanted) {
        Output out;
        out.from = resolve(o.from, kOut);
        if (out.from.datatype != kAudio) throw PatchError("output \"" + o.from.text() + "\" is not an audio output");
        // The WAV header rate is rate_ rounded to whole hertz.
        out.writer = std::make_unique<WavWriter>(options_.outDir + "/" + o.wavName, static_cast<int>(std::lround(rate_)));
        outputs_.push_back(std::move(out));
    }
}

// mkdir -p
void makeFolders(const std::string& path) {
    // Searching from index 1 keeps a leading slash out of the first part; "a/b/c" checks "a",
    // "a/b", then "a/b/c", creating each one that stat cannot find.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0777) != 0)
            throw PatchError("cannot create output folder \"" + path + "\"");
        if (slash == std::string::npos) return;
    }
}

const float* Runner::outputBuffer(const Endpoint& e) {
    Node& node = nodes_[static_cast<size_t>(e.node)];
    // Classic pins read the host's buffer, spectral pins the Patch's audio buffer for that object.
    return node.classic ? node.host->buffer(e.pin) : patch_->audio(node.spectralIndex, e.pin);
}

// Adds into dest, so callers zero it first; a node that has not yet run in this block still holds
// its previous block, which is how a wire back arrives one block late.
void Runner::sumInto(float* dest, const std::vector<AudioFrom>& from, int32_t n) {
    for (const AudioFrom& f : from) {
        if (f.source) {
            f.source->addNext(dest, n);
            continue;
        }
        // The Endpoint is rebuilt with output direction and audio type so that outputBuffer can
        // read the source's buffer.
        const float* src = outputBuffer({f.node, f.pin, kOut, kAudio});
        for (int32_t i = 0; i < n; ++i) dest[i] += src[i];
    }
}

void Runner::runClassic(Node& node, int32_t n) {
    // Each wired input is rebuilt from zero every block before the host runs.
    for (auto& entry : node.audioInputs) {
        float* in = node.host->buffer(entry.first);
        std::fill(in, in + n, 0.0f);
        sumInto(in, entry.second, n);
    }
    node.host->runBlock(n);
    // Failures gathered during the block are read after it, and the first one aborts the run.
    for (const auto& failure : standin::takeCheckFailures())
        throw PatchError("module \"" + node.name + "\" failed a host check: " + failure.expression);
}

void Runner::watchViews() {
    if (definition_.views.empty()) return;
    ViewOutputs::Resolver resolver;
    // Views read only spectral outputs, as the Patch's object index and pin.
    resolver.output = [this](const PinRef& ref) {
        const Endpoint e = resolve(ref, kOut);
        const Node& node = nodes_[static_cast<size_t>(e.node)];
        if (node.classic) throw PatchError("view pin \"" + ref.text() + "\" is not an output of a spectral module");
        return ViewOutputs::Source{node.spectralIndex, e.pin};
    };
    // Gives the id of the first spectral module definition with that name.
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
        // The last block is shorter; e.g. 1000 samples at block 256 run as 256, 256, 256 and 232.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block_, total_ - done));
        for (const int32_t step : order_) {
            if (step > 0) {
                Node& node = nodes_[size_t(step - 1)];
                if (node.classic) runClassic(node, n);
            } else if (patch_) {
                patch_->run(n);
                // Views take their values before the block's delivered records are discarded.
                if (views_) views_->takeLastValues(*patch_);
                patch_->discardDeliveredRecords();
            }
        }
        // Outputs are written after every step of the block has run.
        for (Output& o : outputs_) o.writer->write(outputBuffer(o.from), n);
        done += n;

        const auto now = Clock::now();
        // No report in the first half second, then at most one every quarter second, plus the
        // final block.
        if (options_.progress && now - start > std::chrono::milliseconds(500) &&
            (now - lastReport > std::chrono::milliseconds(250) || done == total_)) {
            lastReport = now;
            reported = true;
            char line[160];
            // "\r" redraws the same line on each report.
            std::snprintf(line, sizeof line, "\rqsm-host: rendering %3d%% (%.1f s of %.1f s)",
                          static_cast<int>(100 * done / total_), static_cast<double>(done) / rate_,
                          static_cast<double>(total_) / rate_);
            progress_ << line << std::flush;
        }
    }
    // Ends the progress line only if one was drawn.
    if (reported) progress_ << "\n";
    for (Output& o : outputs_) o.writer->close();
}

RunResult Runner::run() {
    // decideTiming must come first because modules take its rate and block; wire needs the nodes
    // and sources; decideOrder needs the feeds that wire records; render needs the order and the
    // writers.
    decideTiming();
    createModules();
    setValues();
    wire();
    decideOrder();
    openOutputs();
    watchViews();
    render();
    RunResult result;
    // WAV paths come first, then any PNGs the views render once the WAV files are closed.
    for (const Output& o : outputs_) result.written.push_back(o.writer->path());
    if (views_)
        for (const std::string& png : views_->render(pack_.get(), options_.libraryDirs, options_.outDir))
            result.written.push_back(png);
    result.samples = total_;
    result.sampleRate = rate_;
    return result;
}

}  // namespace

// A fresh Runner per call, so no state carries over between runs.
RunResult runPatch(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress) {
    Runner runner(definition, options, progress);
    return runner.run();
}

}  // namespace standin
