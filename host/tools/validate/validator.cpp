#include "host/tools/validate/validator.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "host/core/allocation_probe.h"
#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"
#include "host/core/sanitizer_build.h"
#include "host/factory/module_description.h"
#include "host/tools/common/library_paths.h"
#include "host/tools/common/module_catalog.h"
#include "host/tools/validate/event_sweep.h"
#include "host/tools/validate/factory_sweep.h"
#include "host/tools/validate/gui_sweep.h"
#include "host/tools/validate/scratch_folder.h"
#include "host/tools/validate/tail_cost.h"
#include "host/tools/validate/validate_arguments.h"
#include "host/tools/validate/value_generator.h"
#include "host/tools/validate/wall_clock.h"
#if defined(QSM_PE_LOADER)
#include "host/pe/windows_build.h"
#endif

// Each cell of the matrix: a fresh module at one sample rate with one block
// size (or a random size per call), run for a number of blocks with one kind
// of input signal on every audio input, its pins changed to random values at
// random positions inside blocks. Values are either "sane" (list entries of
// the list, small finite numbers, short texts, valid frames) or "hostile"
// (out-of-range entries, NaN, infinities, huge and subnormal numbers, extreme
// ints, random UTF-16 with unpaired surrogates, blobs of random size and
// bytes). After every block: nothing written outside the host's buffers, no
// host-contract check failed, no allocation inside the call unless a size
// changed (see kWarmUpBlocks); with sane values at a real sample rate, also
// no output NaN or infinite, and none subnormal unless the input was. Each
// cell runs twice on fresh modules and must give bit-identical output (the
// wall clock the libraries see is held still: see wall_clock.h). Besides the
// cells, every module gets the event sweep (event_sweep.h) and, natively, the
// silent-tail cost (tail_cost.h); each spectral library its factory's entry
// points (factory_sweep.h); GUI objects their own sweep (gui_sweep.h).

namespace standin {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Blocks in which a module may still allocate: the first carries every
// pin's first value.
constexpr int32_t kWarmUpBlocks = 2;
// A size change lets a module allocate in the block of the change and in one
// later block (a frame of the new size is sent first when its hop is done:
// the output blob grows then). Every other allocation in the process path
// is a finding.

struct Cell {
    double rate;
    int32_t block;  // 0: random per call
    int input;      // InputKind
    bool hostile;
};

enum InputKind { Noise, Silence, Denormal, FullScale, Huge, kInputKinds };
const char* inputName(int k) {
    static const char* names[] = {"noise", "silence", "denormal", "full-scale", "huge"};
    return names[k];
}

std::string describe(const Cell& c) {
    std::ostringstream s;
    s << "rate " << c.rate << ", block " << (c.block ? std::to_string(c.block) : std::string("random")) << ", "
      << inputName(c.input) << " input, " << (c.hostile ? "hostile" : "sane") << " values";
    return s.str();
}

bool realRate(double rate) { return std::isfinite(rate) && rate >= 1.0; }

std::vector<Cell> matrix(bool quick) {
    const double rates[] = {44100, 8000, 22050, 48000, 96000, 192000, 12345.678, 1, 0, -44100, kNaN, 2147483647.0};
    const int32_t blocks[] = {64, 1, 10, 17, 1024, 2027, 4096, 0};
    std::vector<Cell> cells;
    if (quick) {
        // Every rate and every block size once, inputs and value kinds in turn.
        int k = 0;
        for (double r : rates) cells.push_back({r, blocks[k % 8], k % kInputKinds, (k % 2) == 1}), ++k;
        for (int32_t b : blocks) cells.push_back({44100, b, k % kInputKinds, (k % 2) == 1}), ++k;
        return cells;
    }
    for (double r : rates)
        for (int32_t b : blocks)
            for (int in = 0; in < kInputKinds; ++in)
                for (bool hostile : {false, true}) cells.push_back({r, b, in, hostile});
    return cells;
}

float inputSample(int kind, Rng& rng) {
    switch (kind) {
        case Noise: return static_cast<float>(rng.unit() * 2.0 - 1.0) * 0.5f;
        case Silence: return 0.0f;
        case Denormal: return (rng.next() & 1 ? 1.0f : -1.0f) * 1e-40f;
        case FullScale: return rng.next() & 1 ? 1.0f : -1.0f;
        default: return (rng.next() & 1 ? 1.0f : -1.0f) * 1e30f;
    }
}

// Whether a new value of the pin may make a module allocate: text and blob
// pins keep a copy of each value (reallocated when its size changes; a frame
// of a new size resizes what is made from it), and size, overlap, impulse
// and buffer-length pins resize a module's buffers.
bool resizes(const PinDescription& p) {
    if (p.datatype == datatype::Text || p.datatype == datatype::Blob) return true;
    std::string name;
    for (char c : p.name) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"size", "overlap", "impulse", "buffer"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

void changePin(ModuleDriver& m, const PinDescription& p, bool hostile, int32_t offset, Rng& rng) {
    if (p.direction == direction::Out) return;
    switch (p.datatype) {
        case datatype::Audio:
            m.setStreaming(p.index, rng.next() & 1, offset);
            return;
        case datatype::List: {
            const auto entries = parseListText(p.listText);
            if (hostile || entries.empty())
                m.setNumber(p.index, rng.next() & 1 ? hostileNumber(rng) : double(rng.below(200) - 100), offset);
            else
                m.setNumber(p.index, entries[static_cast<size_t>(rng.below(int32_t(entries.size())))].value, offset);
            return;
        }
        case datatype::Bool:
        case datatype::Int:
        case datatype::Float:
            m.setNumber(p.index, hostile ? hostileNumber(rng) : (p.datatype == datatype::Float ? rng.unit() : rng.below(2)),
                        offset);
            return;
        case datatype::Text:
            m.setText(p.index, randomText(rng, hostile), offset);
            return;
        case datatype::Blob:
            m.setBlob(p.index, hostile ? randomBytes(rng, 70000) : frameBlob(rng), offset);
            return;
        default:
            return;
    }
}

// Runs one cell; appends what it finds to `findings` and the outputs to `trace`.
void runCell(ModuleCatalog& catalog, const OfferedModule& module, const Cell& cell, uint32_t seed, int32_t blocks,
             std::vector<std::string>& findings, std::vector<float>& trace) {
    Rng rng(seed);
    DriverOptions options;
    options.sampleRate = static_cast<float>(cell.rate);
    options.maxBlockSize = cell.block ? cell.block : 4096;
    std::unique_ptr<ModuleDriver> m = catalog.create(module, options);
    const std::vector<PinDescription> pins = m->pins();
    const bool checkValues = !cell.hostile && realRate(cell.rate) && cell.input != Huge;
    for (const PinDescription& p : pins)
        if (p.direction != direction::Out && p.datatype == datatype::Audio) m->setStreaming(p.index, true, 0);
    bool deferredResize = true;  // the first values are a size change too
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t n = cell.block ? cell.block : 1 + rng.below(4096);
        for (const PinDescription& p : pins) {
            if (p.datatype != datatype::Audio || p.direction == direction::Out) continue;
            float* buffer = m->audio(p.index);
            if (buffer)
                for (int32_t i = 0; i < n; ++i) buffer[i] = inputSample(cell.input, rng);
        }
        bool resized = false;
        if (!pins.empty() && rng.below(4) == 0) {
            const int changes = 1 + rng.below(3);
            for (int c = 0; c < changes; ++c) {
                const PinDescription& p = pins[static_cast<size_t>(rng.below(int32_t(pins.size())))];
                changePin(*m, p, cell.hostile, rng.below(n), rng);
                resized = resized || resizes(p);
            }
        }
        const int64_t allocationsBefore = allocation_probe::count();
        {
            allocation_probe::Armed armed;
            m->run(n);
        }
        const int64_t allocations = allocation_probe::count() - allocationsBefore;
        const std::string at = "block " + std::to_string(b) + " (" + std::to_string(n) + " samples): ";
        if (resized) deferredResize = true;
        else if (allocations != 0 && b >= kWarmUpBlocks && deferredResize) deferredResize = false;
        else if (allocations != 0 && b >= kWarmUpBlocks) {
            findings.push_back(at + "allocated " + std::to_string(allocations) +
                               " time(s) in the process path with no size change");
            return;
        }
        if (m->guardViolations() != 0) {
            findings.push_back(at + "wrote outside the host's audio buffers");
            return;
        }
        for (const std::string& f : m->takeContractFailures()) findings.push_back(at + "host-contract check failed: " + f);
        for (const PinDescription& p : pins) {
            if (p.datatype != datatype::Audio || p.direction != direction::Out) continue;
            const float* out = m->audio(p.index);
            if (!out) continue;
            for (int32_t i = 0; i < n; ++i) {
                trace.push_back(out[i]);
                if (!checkValues) continue;
                const int cls = std::fpclassify(out[i]);
                // A subnormal input may come out as it went in; a module makes none.
                if (cls == FP_NAN || cls == FP_INFINITE || (cls == FP_SUBNORMAL && cell.input != Denormal)) {
                    findings.push_back(at + "output pin " + std::to_string(p.index) + " sample " + std::to_string(i) +
                                       " is " + (cls == FP_NAN ? "NaN" : cls == FP_INFINITE ? "infinite" : "subnormal"));
                    return;
                }
            }
        }
        if (!findings.empty()) return;
    }
}

// Lifecycle: create and destroy twice, then two instances side by side.
void runLifecycle(ModuleCatalog& catalog, const OfferedModule& module, std::vector<std::string>& findings) {
    DriverOptions options;
    options.maxBlockSize = 64;
    for (int round = 0; round < 2; ++round) catalog.create(module, options)->run(64);
    auto a = catalog.create(module, options);
    auto b = catalog.create(module, options);
    for (int i = 0; i < 4; ++i) {
        a->run(64);
        b->run(32);
    }
    if (a->guardViolations() || b->guardViolations()) findings.push_back("lifecycle: wrote outside the host's audio buffers");
}

// A module as every result line names it: its library's path and its id,
// each quoted (the path is the user's, the id the library's).
std::string moduleName(const OfferedModule& module) { return quoted(module.library) + " " + quoted(module.id); }

// Prints each finding under `who`; returns 1 when there is any.
int report(const std::string& who, const std::string& where, const std::vector<std::string>& findings,
           std::ostream& out) {
    for (const std::string& f : findings) out << "FAIL " << who << where << ": " << f << "\n";
    out.flush();
    return findings.empty() ? 0 : 1;
}

constexpr bool kSanitized = QSM_ADDRESS_SANITIZER != 0;

// Runs every check of one DSP or classic module; returns 0 when it passes.
int validateModule(const OfferedModule& module, const ValidateOptions& options, std::ostream& out) {
    ModuleCatalog catalog;
    int failed = 0;
    const std::string who = moduleName(module);
    const std::string seedText = ", seed " + std::to_string(options.seed);
    std::vector<std::string> findings;
    try {
        runLifecycle(catalog, module, findings);
    } catch (const std::exception& e) {
        findings.push_back(std::string("lifecycle: ") + e.what());
    }
    failed += report(who, "", findings, out);

    // Events of every kind, to every pin, sorted and not.
    findings.clear();
    try {
        DriverOptions eventOptions;
        eventOptions.maxBlockSize = 64;
        sweepEvents(*catalog.create(module, eventOptions), options.seed, options.quick ? 200 : 2000, findings);
    } catch (const std::exception& e) {
        findings.push_back(std::string("events: ") + e.what());
    }
    failed += report(who, " [rate 44100, block random up to 64" + seedText + "]", findings, out);

    // The silent tail's cost: CPU time means nothing under the sanitizers.
    if (!kSanitized) {
        findings.clear();
        try {
            DriverOptions tailOptions;
            tailOptions.maxBlockSize = 64;
            const TailCost cost = measureTailCost(*catalog.create(module, tailOptions), options.quick ? 3.0 : 30.0);
            if (cost.tooCostly()) findings.push_back("a block of the silent tail costs more than twice a steady one: " + cost.text());
        } catch (const std::exception& e) {
            findings.push_back(std::string("tail cost: ") + e.what());
        }
        failed += report(who, " [rate 44100, block 64]", findings, out);
    }

    const std::vector<Cell> cells = matrix(options.quick);
    const int32_t blocks = options.quick ? 24 : 400;
    for (size_t c = 0; c < cells.size(); ++c) {
        const uint32_t seed = options.seed + static_cast<uint32_t>(c) * 7919u;
        std::vector<std::string> first, second;
        std::vector<float> traceA, traceB;
        try {
            runCell(catalog, module, cells[c], seed, blocks, first, traceA);
            if (first.empty()) runCell(catalog, module, cells[c], seed, blocks, second, traceB);
            const bool same = traceA.size() == traceB.size() &&
                              (traceA.empty() || std::memcmp(traceA.data(), traceB.data(), traceA.size() * 4) == 0);
            if (first.empty() && !same)
                first.push_back("two runs on fresh modules differ (not deterministic)");
        } catch (const std::exception& e) {
            first.push_back(e.what());
        }
        failed += report(who, " [" + describe(cells[c]) + ", seed " + std::to_string(seed) + "]", first, out);
    }
    return failed;
}

// Runs `check` in a child process of its own, so one crash cannot hide the
// rest; prints "ok" or "FAIL" for `who` and counts it. The child works in a
// scratch folder of its own, which is also where dumps go: modules that write
// files named by their text pins (random texts here) write them there, and
// the folder is removed afterwards, or on an interrupt (scratch_folder.h).
template <class Check>
void inChild(const std::string& who, uint32_t seed, std::ostream& out, int& passed, int& failed, Check check) {
    out.flush();
    std::fflush(nullptr);
    std::optional<ScratchFolder> scratch;
    try {
        scratch.emplace();
    } catch (const std::exception& e) {
        out << "FAIL " << who << ": " << e.what() << "\n";
        ++failed;
        return;
    }
    const pid_t child = startChild();
    if (child == 0) {
        const char* folder = scratch->path().c_str();
        if (chdir(folder) != 0 || setenv("QSM_DUMP_DIR", folder, 1) != 0) _exit(1);
        int cellsFailed = 1;
        try {
            cellsFailed = check();
        } catch (const std::exception& e) {
            out << "FAIL " << who << ": " << e.what() << "\n";
        }
        out.flush();
        std::fflush(nullptr);
        _exit(cellsFailed == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || !waitChild(child, status)) {
        out << "FAIL " << who << ": could not run a child process\n";
        ++failed;
        return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out << "ok   " << who << "\n";
        ++passed;
        return;
    }
    if (WIFSIGNALED(status))
        out << "FAIL " << who << ": crashed (signal " << WTERMSIG(status) << "), seed " << seed << "\n";
    else
        out << "FAIL " << who << "\n";
    ++failed;
}

#if defined(QSM_PE_LOADER)
// A win32 run's DLL folder named relative to the working folder, made
// absolute in the environment before any check: each check runs in a scratch
// folder of its own, and the children inherit the variable.
void absoluteWin32DllFolder() {
    const char* dir = std::getenv(pe::kWin32DllDirVariable);
    if (dir == nullptr || dir[0] == 0 || dir[0] == '/') return;
    const std::string absolute = std::filesystem::absolute(dir).string();
    if (setenv(pe::kWin32DllDirVariable, absolute.c_str(), 1) != 0)
        throw std::runtime_error(std::string("cannot set ") + pe::kWin32DllDirVariable + " to " + quoted(absolute));
}
#endif

}  // namespace

int validate(const ValidateOptions& options, std::ostream& out) {
#if defined(QSM_PE_LOADER)
    absoluteWin32DllFolder();
#endif
    // Modules that seed from the time of day stay reproducible.
    holdWallClock(true);
    // Every library's modules first: a --module that names none of them is a
    // usage error, before anything runs (where a library cannot be loaded,
    // the run reports that and fails instead).
    struct Library {
        std::string path;
        std::vector<OfferedModule> modules;
        std::string note;   // what it runs as, in a win32 run
        std::string error;  // why it could not be loaded
    };
    ModuleCatalog catalog;
    std::vector<Library> libraries;
    bool moduleFound = false, allLoaded = true;
    for (const std::string& path : options.libraries) {
        Library& library = libraries.emplace_back();
        library.path = path;
        try {
            library.modules = catalog.modules(path);
#if defined(QSM_PE_LOADER)
            // After the load, which fails (its message quoted) where a win32
            // run has no Windows build of the library.
            if (const std::string dll = pe::windowsBuildFor(path); dll != path)
                library.note = "note: " + quoted(path) + " runs as its Windows build " + quoted(dll) + "\n";
#endif
        } catch (const std::exception& e) {
            library.error = e.what();
            allLoaded = false;
        }
        for (const OfferedModule& module : library.modules) moduleFound = moduleFound || module.id == options.module;
    }
    if (!options.module.empty() && !moduleFound && allLoaded)
        throw ValidateUsageError("--module " + quoted(options.module) + ": no library validated has a module of that id"
                                 " (ids are case-sensitive)");

    if (!allocation_probe::hooked()) out << "note: no allocator hook in this program; allocations are not counted\n";
    if (kSanitized) out << "note: the silent-tail cost is not measured under the sanitizers\n";
    const InterruptedValidation interrupts;
    int passed = 0, failed = 0;
    for (const Library& entry : libraries) {
        const std::string& library = entry.path;
        const std::string shown = quoted(library);
        const std::vector<OfferedModule>& modules = entry.modules;
        out << entry.note;
        if (!entry.error.empty()) {
            out << "FAIL " << shown << ": " << entry.error << "\n";
            ++failed;
            continue;
        }
        if (options.module.empty() && !modules.empty() && modules.front().family == "factory") {
            inChild(shown + " (factory entry points)", options.seed, out, passed, failed, [&] {
                std::vector<std::string> findings;
                sweepFactory(library, modules, options.seed, options.quick ? 2000 : 20000, findings);
                return report(shown, " (factory entry points) [seed " + std::to_string(options.seed) + "]", findings, out);
            });
        }
        for (const OfferedModule& module : modules) {
            if (!options.module.empty() && module.id != options.module) continue;
            const std::string who = moduleName(module);
            if (ModuleCatalog::isGui(module)) {
                const std::string guiWho = who + " (GUI, subtype " + std::to_string(module.subtype) + ")";
                inChild(guiWho, options.seed, out, passed, failed, [&] {
                    std::vector<std::string> findings;
                    sweepGui(catalog.factory(module.library), module, options.seed, options.quick ? 400 : 8000,
                             findings);
                    return report(guiWho, " [seed " + std::to_string(options.seed) + "]", findings, out);
                });
                continue;
            }
            if (!ModuleCatalog::driven(module)) {
                out << "skip " << who << " (subtype " << module.subtype << ": no adapter drives it yet)\n";
                continue;
            }
            if (module.family == "factory" && isBuiltLibrary(module.library) &&
                !findModuleDescription(module.id, module.subtype)) {
                // Without its description the matrix knows no pin's name, list or size: a size change
                // would count as a forbidden allocation and list pins would get random numbers.
                out << "FAIL " << who << ": this program has no description of the module (host/factory/modules/), "
                    << "so it would drive the pins without their names, lists and sizes\n";
                ++failed;
                continue;
            }
            inChild(who, options.seed, out, passed, failed, [&] { return validateModule(module, options, out); });
        }
    }
    out << passed << " passed, " << failed << " failed\n";
    return failed;
}

}  // namespace standin
