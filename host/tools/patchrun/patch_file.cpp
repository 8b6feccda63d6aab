/*
 * Turns a patch file's JSON text into a PatchDefinition while checking its structure.
 * readPatchFile reads the file whole and hands its text and folder to parsePatch, which parses it
 * with nlohmann::json and then reads the top-level numbers, modules, inputs, connections, outputs
 * and views in that order. Every check goes through a Reader, whose fail() throws a one-line
 * PatchError naming the file, the place ("module 2", "view 1") and the problem, so the first
 * problem found ends the parse. Pins of inputs, connections and outputs are checked here only for
 * their <module>.<pin> form; view modules are checked against the module names gathered first.
 */
#include "host/tools/patchrun/patch_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

#include "host/core/quoted_text.h"
#include "host/factory/factory_library.h"

namespace standin {

namespace {

using nlohmann::json;

// Examples: "a/b/p.json" gives "a/b", "/p.json" gives "/" (a slash at 0 is kept), and "p.json"
// gives ".".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// An empty or absolute path is returned as is; "voice.wav" with folder "a" becomes "a/voice.wav".
std::string resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return folder + "/" + path;
}

// Typed member access with one-line errors naming where the problem is.
class Reader {
public:
    Reader(std::string file, std::string folder) : file_(std::move(file)), folder_(std::move(folder)) {}

    const std::string& folder() const { return folder_; }

    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw PatchError(quoted(file_) + ": " + where + ": " + what);
    }
    // Returns nullptr for an absent key, so callers can tell a missing member from one of the
    // wrong type.
    const json* member(const json& object, const char* key) const {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
    // An absent optional member and an empty one both come back empty, which is why callers check
    // member() again where the two must differ (see "png" and "wav").
    std::string text(const json& object, const char* key, const std::string& where, bool required = true) const {
        const json* v = member(object, key);
        if (!v) {
            if (required) fail(where, std::string("missing \"") + key + "\"");
            return {};
        }
        if (!v->is_string()) fail(where, std::string("\"") + key + "\" must be text");
        std::string t = v->get<std::string>();
        // The system takes a name up to its first NUL: "t.wav\u0000" would
        // open "t.wav", and a library or module name the same way.
        if (t.find('\0') != std::string::npos)
            fail(where, std::string("\"") + key + "\" holds a NUL byte, which no name in a patch may hold");
        return t;
    }
    // The fallback applies only when the key is absent; a present non-number fails.
    double number(const json& object, const char* key, const std::string& where, double fallback) const {
        const json* v = member(object, key);
        if (!v) return fallback;
        if (!v->is_number()) fail(where, std::string("\"") + key + "\" must be a number");
        return v->get<double>();
    }
    // The static empty list lets an absent key return a reference that outlives the call.
    const json& array(const json& object, const char* key, const std::string& where) const {
        static const json empty = json::array();
        const json* v = member(object, key);
        if (!v) return empty;
        if (!v->is_array()) fail(where, std::string("\"") + key + "\" must be a list");
        return *v;
    }
    // Splits at the first dot: "fft.Audio In" gives module "fft" and pin "Audio In", "a.b.c" gives
    // "a" and "b.c". "x", ".x" and "x." fail.
    PinRef pin(const json& object, const char* key, const std::string& where) const {
        const std::string t = text(object, key, where);
        const size_t dot = t.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == t.size())
            fail(where, "pin " + quoted(t) + " is not of the form <module>.<pin>");
        return {t.substr(0, dot), t.substr(dot + 1)};
    }

private:
    std::string file_;
    std::string folder_;
};

// Every field is read with its default whatever the type; only a chirp's frequencies are checked,
// so 0 or a negative "from" fails for a chirp alone.
SignalDefinition readSignal(const Reader& r, const json& s, const std::string& where) {
    if (!s.is_object()) r.fail(where, "\"signal\" must be an object");
    SignalDefinition out;
    out.type = r.text(s, "type", where);
    if (out.type != "chirp" && out.type != "sine" && out.type != "noise" && out.type != "impulse")
        r.fail(where, "unknown signal type " + quoted(out.type) + " (chirp, sine, noise or impulse)");
    out.amplitude = r.number(s, "amplitude", where, 0.5);
    out.from = r.number(s, "from", where, 20.0);
    out.to = r.number(s, "to", where, 20000.0);
    out.frequency = r.number(s, "frequency", where, 440.0);
    const double seed = r.number(s, "seed", where, 1.0);
    const double period = r.number(s, "period", where, 0.0);
    // The ranges are checked on the double before the casts, so the casts stay in range; fractions
    // are truncated, so a seed of 2.7 becomes 2.
    if (seed < 0 || seed > 4294967295.0) r.fail(where, "\"seed\" must be 0..4294967295");
    if (period < 0 || period > 1e12) r.fail(where, "\"period\" must be a sample count");
    out.seed = static_cast<uint32_t>(seed);
    out.period = static_cast<int64_t>(period);
    if (out.type == "chirp" && (!(out.from > 0) || !(out.to > 0)))
        r.fail(where, "a chirp needs frequencies above 0 Hz");
    return out;
}

std::vector<uint8_t> bytesOf(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// A fixed GUI pin value: {"float": x}, {"int": n}, {"bool": b} or {"text": "..."}.
std::vector<uint8_t> readGuiValue(const Reader& r, const json& v, const std::string& where) {
    // Exactly one member, whose key picks the kind; the bytes returned are the value's in-memory
    // representation.
    if (!v.is_object() || v.size() != 1)
        r.fail(where, "a GUI pin takes \"<module>.<pin>\" or one of {\"float\": x}, {\"int\": n}, {\"bool\": b}, {\"text\": t}");
    const std::string kind = v.begin().key();
    const json& x = v.begin().value();
    if (kind == "float" && x.is_number()) {
        const float f = x.get<float>();
        return bytesOf(&f, 4);
    }
    // A number written with a fraction (3.0 included) is not an integer to the JSON library, so it
    // fails here as an int.
    if (kind == "int" && x.is_number_integer() && x.get<int64_t>() >= INT32_MIN && x.get<int64_t>() <= INT32_MAX) {
        const int32_t n = static_cast<int32_t>(x.get<int64_t>());
        return bytesOf(&n, 4);
    }
    if (kind == "bool" && x.is_boolean()) return {static_cast<uint8_t>(x.get<bool>() ? 1 : 0)};
    if (kind == "text" && x.is_string()) {
        const std::u16string t = standin::toUtf16(x.get<std::string>());
        // UTF-16 code units, two bytes each, with no terminator.
        return bytesOf(t.data(), 2 * t.size());
    }
    // fail() does not return, so no return follows.
    r.fail(where, "bad value {" + quoted(kind) +
                      ": ...}: float takes a number, int a 32-bit integer, bool true/false, text text");
}

// A given output or view file name: one name in the output folder, which
// "." and ".." are not (nor an empty name).
bool isFileNameInFolder(const std::string& name) {
    // "a.png" passes; "", ".", "..", "sub/a.png" fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

ViewDefinition readView(const Reader& r, const json& v, const std::string& where, const std::set<std::string>& names) {
    ViewDefinition view;
    view.module = r.text(v, "module", where, false);
    view.guiId = r.text(v, "gui", where, false);
    view.library = r.text(v, "library", where, false);
    // A library containing '/' is a path and is taken from the patch's folder; a bare name is left
    // as is.
    if (!view.library.empty() && view.library.find('/') != std::string::npos)
        view.library = resolve(r.folder(), view.library);
    if (view.module.empty() && view.guiId.empty()) r.fail(where, "give \"gui\" (a GUI id) or \"module\" (a module of the patch)");
    // Views are read after all modules, so names already holds every module name.
    if (!view.module.empty() && !names.count(view.module)) r.fail(where, "no module named " + quoted(view.module));
    view.pngName = r.text(v, "png", where, false);
    // Checked only when present: an absent "png" stays empty for the default, while an explicit ""
    // fails.
    if (r.member(v, "png") && !isFileNameInFolder(view.pngName))
        r.fail(where, "\"png\" is a file name inside the output folder");
    for (const char* side : {"width", "height"}) {
        const double n = r.number(v, side, where, std::string(side) == "width" ? 400 : 300);
        // Whole pixel counts only, so 400.5 fails; the negated test also rejects any value outside
        // the range.
        if (!(n >= 1 && n <= kMaxViewSide) || n != std::floor(n))
            r.fail(where, std::string("\"") + side + "\" takes 1 to " + std::to_string(kMaxViewSide) + " pixels");
        (std::string(side) == "width" ? view.width : view.height) = static_cast<int32_t>(n);
    }
    if (const json* pins = r.member(v, "pins")) {
        if (!pins->is_object()) r.fail(where, "\"pins\" must be an object of GUI pin index: value");
        for (auto it = pins->begin(); it != pins->end(); ++it) {
            const std::string& key = it.key();
            // At most six digits keeps stoi within range, so the largest index is 999999.
            if (key.empty() || key.size() > 6 || key.find_first_not_of("0123456789") != std::string::npos)
                r.fail(where, "GUI pin " + quoted(key) + " is not an index");
            ViewPinDefinition pin;
            pin.guiPin = std::stoi(key);
            // A text value is a DSP output; wrapping it under "from" lets pin() parse it with its
            // usual messages.
            if (it.value().is_string()) {
                pin.fromDsp = true;
                json holder = {{"from", it.value()}};
                pin.from = r.pin(holder, "from", where);
            } else {
                pin.bytes = readGuiValue(r, it.value(), where + ", GUI pin " + key);
            }
            view.pins.push_back(std::move(pin));
        }
        // The JSON object's keys come in text order ("10" before "2"), so the pins are sorted by
        // number; keys such as "2" and "02" both give 2 and keep their relative order.
        std::stable_sort(view.pins.begin(), view.pins.end(),
                         [](const ViewPinDefinition& a, const ViewPinDefinition& b) { return a.guiPin < b.guiPin; });
    }
    return view;
}

}  // namespace

PatchDefinition parsePatch(const std::string& text, const std::string& folder, const std::string& fileName) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        // A syntax error, or a number too large for a double.
        std::string what = e.what();
        // Example: "[json.exception.parse_error.101] parse error at ..." keeps only "parse error
        // at ...".
        const size_t cut = what.find("] ");  // drop the library's "[json.exception...]" prefix
        if (cut != std::string::npos) what = what.substr(cut + 2);
        throw PatchError(quoted(fileName) + ": bad JSON: " + what);
    }
    const Reader r(fileName, folder);
    if (!root.is_object()) r.fail("top level", "a patch must be a JSON object");

    PatchDefinition definition;
    definition.folder = folder;
    // For these four numbers 0 (or absence) stands for not given.
    definition.sampleRate = r.number(root, "sampleRate", "top level", 0.0);
    definition.durationSeconds = r.number(root, "duration", "top level", 0.0);
    const double samples = r.number(root, "samples", "top level", 0.0);
    const double block = r.number(root, "block", "top level", 0.0);
    if (definition.sampleRate != 0.0 && !(definition.sampleRate >= 1000.0 && definition.sampleRate <= 768000.0))
        r.fail("top level", "\"sampleRate\" must be 1000..768000");
    if (!(definition.durationSeconds >= 0.0 && definition.durationSeconds <= 86400.0))
        r.fail("top level", "\"duration\" must be 0..86400 seconds");
    if (!(samples >= 0.0 && samples <= 1e11)) r.fail("top level", "\"samples\" must be a sample count");
    if (!(block >= 0.0 && block <= 8192.0)) r.fail("top level", "\"block\" must be 1..8192");
    // Fractions are dropped: 110250.7 samples become 110250.
    definition.samples = static_cast<int64_t>(samples);
    definition.block = static_cast<int32_t>(block);

    std::set<std::string> names;
    const json& modules = r.array(root, "modules", "top level");
    if (modules.empty()) r.fail("top level", "the patch has no \"modules\"");
    for (size_t i = 0; i < modules.size(); ++i) {
        const json& m = modules[i];
        const std::string where = "module " + std::to_string(i + 1);
        if (!m.is_object()) r.fail(where, "must be an object");
        ModuleDefinition ms;
        const bool spectral = r.member(m, "module") != nullptr;
        const bool classic = r.member(m, "library") != nullptr;
        // Exactly one of the two keys: both or neither fails.
        if (spectral == classic) r.fail(where, "give either \"module\" (a spectral module id) or \"library\" (a classic library)");
        ms.classic = classic;
        ms.id = r.text(m, classic ? "library" : "module", where);
        ms.name = r.text(m, "name", where, false);
        // Example: "libs/Plim-wavemodifier.so" becomes "Plim-wavemodifier", and an id "a.b"
        // becomes "a_b".
        if (ms.name.empty()) {
            // The id, or a library path's file name without its extension
            // (a name must not contain the '.' that separates it from a pin).
            ms.name = ms.id;
            const size_t slash = ms.name.find_last_of('/');
            if (slash != std::string::npos) ms.name = ms.name.substr(slash + 1);
            // Both suffixes are tried in turn, so "x.dll.so" loses ".so" and then ".dll" and
            // becomes "x"; a name of exactly ".so" is kept and becomes "_so".
            for (const char* ext : {".so", ".dll"}) {
                const std::string e = ext;
                if (ms.name.size() > e.size() && ms.name.compare(ms.name.size() - e.size(), e.size(), e) == 0)
                    ms.name.resize(ms.name.size() - e.size());
            }
            for (char& ch : ms.name)
                if (ch == '.') ch = '_';
        }
        // Only a given name is refused for a dot; a derived one already had its dots replaced.
        if (ms.name.find('.') != std::string::npos && r.member(m, "name"))
            r.fail(where, "module name " + quoted(ms.name) + " must not contain '.'");
        // Names are unique across given and derived ones alike: a given "fft" next to a module id
        // "fft" with no name fails here.
        if (!names.insert(ms.name).second) r.fail(where, "module name " + quoted(ms.name) + " is used twice");
        if (const json* values = r.member(m, "values")) {
            if (!values->is_object()) r.fail(where, "\"values\" must be an object of pin: value");
            for (auto it = values->begin(); it != values->end(); ++it) {
                // A pin's name: refused with a NUL as every text() of the patch is.
                if (it.key().find('\0') != std::string::npos)
                    r.fail(where, "pin " + quoted(it.key()) +
                                      " of \"values\" holds a NUL byte, which no name in a patch may hold");
                if (!it.value().is_number() && !it.value().is_boolean() && !it.value().is_string())
                    r.fail(where, "value of pin " + quoted(it.key()) + " must be a number, true/false or text");
                // The value is kept as JSON; it is matched to the pin's datatype only later.
                ms.values.emplace_back(it.key(), it.value());
            }
        }
        definition.modules.push_back(std::move(ms));
    }

    const json& inputs = r.array(root, "inputs", "top level");
    for (size_t i = 0; i < inputs.size(); ++i) {
        const json& in = inputs[i];
        const std::string where = "input " + std::to_string(i + 1);
        if (!in.is_object()) r.fail(where, "must be an object");
        InputDefinition is;
        is.to = r.pin(in, "to", where);
        const json* signal = r.member(in, "signal");
        const json* wav = r.member(in, "wav");
        // Exactly one source per input, as for modules.
        if ((signal != nullptr) == (wav != nullptr)) r.fail(where, "give either \"signal\" or \"wav\"");
        if (wav) {
            is.isWav = true;
            is.wavPath = resolve(folder, r.text(in, "wav", where));
        } else {
            is.signal = readSignal(r, *signal, where);
        }
        const double length = r.number(in, "samples", where, 0.0);
        // A whole count from 0 (not given) to kMaxBlobInputSamples.
        if (!(length >= 0.0 && length <= double(kMaxBlobInputSamples)) || length != std::floor(length))
            r.fail(where, "\"samples\" must be a whole count up to " + std::to_string(kMaxBlobInputSamples));
        is.samples = static_cast<int64_t>(length);
        definition.inputs.push_back(std::move(is));
    }

    const json& connections = r.array(root, "connections", "top level");
    for (size_t i = 0; i < connections.size(); ++i) {
        const std::string where = "connection " + std::to_string(i + 1);
        if (!connections[i].is_object()) r.fail(where, "must be an object");
        // A braced list is evaluated left to right, so a bad "from" is reported before a bad "to".
        definition.connections.push_back({r.pin(connections[i], "from", where), r.pin(connections[i], "to", where)});
    }

    const json& outputs = r.array(root, "outputs", "top level");
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string where = "output " + std::to_string(i + 1);
        if (!outputs[i].is_object()) r.fail(where, "must be an object");
        OutputDefinition os;
        os.from = r.pin(outputs[i], "from", where);
        os.wavName = r.text(outputs[i], "wav", where, false);
        // As for "png": a present but empty or foldered name fails, an absent one gets the default
        // below.
        if (r.member(outputs[i], "wav") && !isFileNameInFolder(os.wavName))
            r.fail(where, "\"wav\" is a file name inside the output folder");
        // Example: the pin "ifft.Audio Out" gives "ifft.Audio Out.wav".
        if (os.wavName.empty()) os.wavName = os.from.text() + ".wav";
        definition.outputs.push_back(std::move(os));
    }

    const json& views = r.array(root, "views", "top level");
    for (size_t i = 0; i < views.size(); ++i) {
        const std::string where = "view " + std::to_string(i + 1);
        if (!views[i].is_object()) r.fail(where, "must be an object");
        // Views come last so every module name is known to readView.
        definition.views.push_back(readView(r, views[i], where, names));
    }
    return definition;
}

PatchDefinition readPatchFile(const std::string& path) {
    // Read in binary so the text reaches the parser byte for byte.
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PatchError("cannot open patch file " + quoted(path));
    std::stringstream text;
    text << file.rdbuf();
    // bad() reports a failed read, which a partial text would otherwise hide.
    if (file.bad()) throw PatchError("cannot read patch file " + quoted(path));
    // The file's own folder is passed on, so relative paths in the patch resolve from where the
    // patch lies.
    return parsePatch(text.str(), folderOf(path), path);
}

}  // namespace standin
