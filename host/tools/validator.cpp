#include "host/tools/validator.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "host/core/pin_types.h"
#include "host/tools/module_catalog.h"
#include "host/tools/wall_clock.h"

// Each cell of the matrix: a fresh module at one sample rate with one block
// size (or a random size per call), run for a number of blocks with one kind
// of input signal on every audio input, its pins changed to random values at
// random positions inside blocks. Values are either "sane" (list entries of
// the list, small finite numbers, short texts, valid frames) or "hostile"
// (out-of-range entries, NaN, infinities, huge and subnormal numbers, extreme
// ints, random UTF-16 with unpaired surrogates, blobs of random size and
// bytes). After every block: nothing written outside the host's buffers, no
// host-contract check failed; with sane values at a real sample rate, also
// no output NaN or infinite, and none subnormal unless the input was. Each cell runs twice on fresh
// modules and must give bit-identical output (the wall clock the libraries
// see is held still: see wall_clock.h).

namespace standin {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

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

class Rng {
public:
    explicit Rng(uint32_t seed) : g_(seed) {}
    uint32_t next() { return g_(); }
    int32_t below(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(g_() % static_cast<uint32_t>(n)); }
    double unit() { return (g_() & 0xFFFFFF) / double(0x1000000); }

private:
    std::mt19937 g_;
};

float inputSample(int kind, Rng& rng) {
    switch (kind) {
        case Noise: return static_cast<float>(rng.unit() * 2.0 - 1.0) * 0.5f;
        case Silence: return 0.0f;
        case Denormal: return (rng.next() & 1 ? 1.0f : -1.0f) * 1e-40f;
        case FullScale: return rng.next() & 1 ? 1.0f : -1.0f;
        default: return (rng.next() & 1 ? 1.0f : -1.0f) * 1e30f;
    }
}

std::vector<uint8_t> frameBlob(Rng& rng) {
    const int32_t n = 256 << rng.below(7);  // 256 .. 16384
    const int32_t bytes = (n / 2 + 1) * 8 + rng.below(8);
    std::vector<uint8_t> out(static_cast<size_t>(bytes), 0);
    for (int32_t i = 0; i + 3 < (n / 2 + 1) * 8; i += 4) {
        const float v = static_cast<float>(rng.unit() * 2.0 - 1.0);
        std::memcpy(&out[static_cast<size_t>(i)], &v, 4);
    }
    return out;
}

double hostileNumber(Rng& rng) {
    const double values[] = {kNaN, INFINITY, -INFINITY, 3.4e38, -3.4e38, 1e300, 1e-40, -1e-45, 2147483647.0,
                             -2147483648.0, 4294967296.0, -1, 1e9, 65536, 32768};
    return values[rng.below(sizeof(values) / sizeof(values[0]))];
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
        case datatype::Text: {
            std::u16string text;
            const int32_t len = rng.below(hostile ? 300 : 12);
            for (int32_t i = 0; i < len; ++i)
                text.push_back(hostile ? char16_t(rng.next()) : char16_t(u'0' + rng.below(10)));  // unpaired surrogates too
            m.setText(p.index, text, offset);
            return;
        }
        case datatype::Blob: {
            if (!hostile) {
                m.setBlob(p.index, frameBlob(rng), offset);
                return;
            }
            std::vector<uint8_t> bytes(static_cast<size_t>(rng.below(70001)));
            for (auto& b : bytes) b = static_cast<uint8_t>(rng.next());
            m.setBlob(p.index, bytes, offset);
            return;
        }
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
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t n = cell.block ? cell.block : 1 + rng.below(4096);
        for (const PinDescription& p : pins) {
            if (p.datatype != datatype::Audio || p.direction == direction::Out) continue;
            float* buffer = m->audio(p.index);
            if (buffer)
                for (int32_t i = 0; i < n; ++i) buffer[i] = inputSample(cell.input, rng);
        }
        if (!pins.empty() && rng.below(4) == 0) {
            const int changes = 1 + rng.below(3);
            for (int c = 0; c < changes; ++c)
                changePin(*m, pins[static_cast<size_t>(rng.below(int32_t(pins.size())))], cell.hostile, rng.below(n), rng);
        }
        m->run(n);
        const std::string at = "block " + std::to_string(b) + " (" + std::to_string(n) + " samples): ";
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

// Runs every cell of one module; returns 0 when it passes.
int validateModule(const OfferedModule& module, const ValidateOptions& options, std::ostream& out) {
    ModuleCatalog catalog;
    int failed = 0;
    const std::string who = module.library + " " + module.id;
    std::vector<std::string> findings;
    try {
        runLifecycle(catalog, module, findings);
    } catch (const std::exception& e) {
        findings.push_back(std::string("lifecycle: ") + e.what());
    }
    for (const std::string& f : findings) out << "FAIL " << who << ": " << f << "\n";
    failed += findings.empty() ? 0 : 1;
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
        for (const std::string& f : first)
            out << "FAIL " << who << " [" << describe(cells[c]) << ", seed " << seed << "]: " << f << "\n";
        failed += first.empty() ? 0 : 1;
        out.flush();
    }
    return failed;
}

}  // namespace

int validate(const ValidateOptions& options, std::ostream& out) {
    // Modules that seed from the time of day stay reproducible.
    holdWallClock(true);
    ModuleCatalog catalog;
    int passed = 0, failed = 0;
    for (const std::string& library : options.libraries) {
        std::vector<OfferedModule> modules;
        try {
            modules = catalog.modules(library);
        } catch (const std::exception& e) {
            out << "FAIL " << library << ": " << e.what() << "\n";
            ++failed;
            continue;
        }
        for (const OfferedModule& module : modules) {
            if (!options.module.empty() && module.id != options.module) continue;
            const std::string who = module.library + " " + module.id;
            if (!ModuleCatalog::driven(module)) {
                out << "skip " << who << " (subtype " << module.subtype << ": no adapter drives it yet)\n";
                continue;
            }
            out.flush();
            std::fflush(nullptr);
            // A child process per module, so one crash cannot hide the rest.
            const pid_t child = fork();
            if (child == 0) {
                const int cellsFailed = validateModule(module, options, out);
                out.flush();
                std::fflush(nullptr);
                _exit(cellsFailed == 0 ? 0 : 1);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child) {
                out << "FAIL " << who << ": could not run a child process\n";
                ++failed;
                continue;
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                out << "ok   " << who << "\n";
                ++passed;
            } else {
                if (WIFSIGNALED(status))
                    out << "FAIL " << who << ": crashed (signal " << WTERMSIG(status) << "), seed " << options.seed << "\n";
                else
                    out << "FAIL " << who << "\n";
                ++failed;
            }
        }
    }
    out << passed << " passed, " << failed << " failed\n";
    return failed;
}

}  // namespace standin
