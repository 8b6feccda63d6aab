#pragma once
// Reads the module index (docs/modules.md) and compares its Sources column
// with the code: every table whose header has a "Sources" column is read, one
// row per module (or classic library). A row's sources are its own files
// (backticked paths before the first ';'), then groups of pieces it is built
// on: "core: `x`, `y`" for spectral/core/x.{h,cpp}, "displays: `x`" for
// displays/x.{h,cpp}, "files: `x`" for displays/files/x.{h,cpp}, with
// "as <row>" repeating that row's pieces of the group. One line of the
// index, starting "Shared by every module, not repeated in the rows:", lists
// the pieces in the same form that no row needs to name.
//
// The check: a row names every piece its own files #include (unless shared),
// and names no piece that neither its own files nor the pieces they include
// (header and source, transitively) include. Each difference is one message
// naming the module, the piece and the file, so a failure says which line of
// the index to edit.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace module_index {

// A piece of a module: its group ("core", "displays", "files") and name.
using Piece = std::pair<std::string, std::string>;

// The text of a file of the source tree by its path from the root, or
// nothing when there is no such file.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;

struct Row {
    std::string name;                    // module id or library
    std::vector<std::string> ownFiles;   // paths from the root
    std::set<Piece> pieces;              // as listed, "as" references resolved
};

namespace detail {

inline const std::map<std::string, std::string>& groupFolders() {
    static const std::map<std::string, std::string> folders = {
        {"core", "spectral/core/"}, {"displays", "displays/"}, {"files", "displays/files/"}};
    return folders;
}

inline std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

inline std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = s.find(separator); at != std::string::npos; at = s.find(separator, start)) {
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

inline std::vector<std::string> backticked(const std::string& s) {
    std::vector<std::string> out;
    for (size_t open = s.find('`'); open != std::string::npos; open = s.find('`', open)) {
        const size_t close = s.find('`', open + 1);
        if (close == std::string::npos) break;
        out.push_back(s.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return out;
}

inline std::string pieceText(const Piece& p) { return p.first + ": `" + p.second + "`"; }

// The piece a path from the root belongs to ("spectral/core/fft.h" -> core
// fft), or nothing outside the three folders.
inline std::optional<Piece> pieceOfPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || slash == std::string::npos || dot < slash) return std::nullopt;
    const std::string folder = path.substr(0, slash + 1);
    for (const auto& [group, groupFolder] : groupFolders())
        if (folder == groupFolder) return Piece{group, path.substr(slash + 1, dot - slash - 1)};
    return std::nullopt;
}

inline std::vector<std::string> includesOf(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : split(text, '\n')) {
        const std::string t = trim(line);
        if (t.rfind("#include \"", 0) != 0) continue;
        const size_t close = t.find('"', 10);
        if (close != std::string::npos) out.push_back(t.substr(10, close - 10));
    }
    return out;
}

// One "group: `a`, as Row, `b`" segment into pieces (references kept aside).
inline void readGroup(const std::string& rowName, const std::string& segment, std::set<Piece>& pieces,
                      std::vector<std::pair<std::string, std::string>>& references,
                      std::vector<std::string>& problems) {
    const size_t colon = segment.find(':');
    const std::string group = colon == std::string::npos ? std::string() : trim(segment.substr(0, colon));
    if (groupFolders().count(group) == 0) {
        problems.push_back(rowName + ": docs/modules.md: cannot read \"" + trim(segment) +
                           "\" (a group is core:, displays: or files:)");
        return;
    }
    for (const std::string& raw : split(segment.substr(colon + 1), ',')) {
        const std::string item = trim(raw);
        if (item.rfind("as ", 0) == 0) {
            references.emplace_back(group, trim(item.substr(3)));
        } else if (item.size() > 2 && item.front() == '`' && item.back() == '`') {
            pieces.insert({group, item.substr(1, item.size() - 2)});
        } else {
            problems.push_back(rowName + ": docs/modules.md: cannot read \"" + item + "\" in " + group + ":");
        }
    }
}

}  // namespace detail

// The rows of every table with a Sources column, and the shared pieces.
struct Index {
    std::vector<Row> rows;
    std::set<Piece> shared;
};

inline Index readIndex(const std::string& doc, std::vector<std::string>& problems) {
    using namespace detail;
    Index index;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> references;
    const std::string sharedMark = "Shared by every module, not repeated in the rows:";
    bool sharedSeen = false;
    int sourcesColumn = -1;
    for (const std::string& line : split(doc, '\n')) {
        if (line.rfind(sharedMark, 0) == 0) {
            sharedSeen = true;
            std::string rest = trim(line.substr(sharedMark.size()));
            if (!rest.empty() && rest.back() == '.') rest.pop_back();
            std::vector<std::pair<std::string, std::string>> none;
            for (const std::string& segment : split(rest, ';'))
                readGroup("shared pieces", segment, index.shared, none, problems);
            continue;
        }
        if (line.rfind("|", 0) != 0) {
            sourcesColumn = -1;
            continue;
        }
        std::vector<std::string> cells = split(line, '|');
        cells = std::vector<std::string>(cells.begin() + 1, cells.end() - (cells.size() > 1 ? 1 : 0));
        for (std::string& c : cells) c = trim(c);
        if (sourcesColumn < 0) {  // a header row
            const auto at = std::find(cells.begin(), cells.end(), "Sources");
            sourcesColumn = at == cells.end() ? -2 : static_cast<int>(at - cells.begin());
            continue;
        }
        if (sourcesColumn == -2 || cells.empty() || cells[0].rfind("---", 0) == 0) continue;
        if (static_cast<size_t>(sourcesColumn) >= cells.size()) {
            problems.push_back(cells[0] + ": docs/modules.md: the row has no Sources cell");
            continue;
        }
        Row row;
        row.name = cells[0];
        const std::vector<std::string> segments = split(cells[static_cast<size_t>(sourcesColumn)], ';');
        for (const std::string& path : backticked(segments[0]))
            if (path.find('/') != std::string::npos) row.ownFiles.push_back(path);
        if (row.ownFiles.empty()) problems.push_back(row.name + ": docs/modules.md names no source file of its own");
        for (size_t s = 1; s < segments.size(); ++s)
            readGroup(row.name, segments[s], row.pieces, references[row.name], problems);
        index.rows.push_back(row);
    }
    if (!sharedSeen) problems.push_back("docs/modules.md has no line starting \"" + sharedMark + "\"");
    for (Row& row : index.rows) {
        for (const auto& [group, other] : references[row.name]) {
            const auto found = std::find_if(index.rows.begin(), index.rows.end(),
                                            [&](const Row& r) { return r.name == other; });
            if (found == index.rows.end()) {
                problems.push_back(row.name + ": docs/modules.md: \"" + group + ": as " + other + "\" names no row");
                continue;
            }
            for (const Piece& p : found->pieces)
                if (p.first == group) row.pieces.insert(p);
        }
    }
    return index;
}

// Every difference between the index and the code, one message each; empty
// when they agree.
inline std::vector<std::string> checkSources(const std::string& doc, const ReadFile& read) {
    using namespace detail;
    std::vector<std::string> problems;
    const Index index = readIndex(doc, problems);
    for (const Row& row : index.rows) {
        // What the own files include directly, and every piece reachable.
        std::map<Piece, std::string> direct;  // piece -> the own file including it
        std::set<Piece> reachable;
        // The own files with their headers (x.cpp's x.h), which count as the module's own.
        std::vector<std::string> ownFiles;
        for (const std::string& file : row.ownFiles) {
            if (!read(file)) {
                problems.push_back(row.name + ": docs/modules.md names " + file + ", which does not exist");
                continue;
            }
            ownFiles.push_back(file);
            const std::string header = file.substr(0, file.rfind('.')) + ".h";
            if (header != file && read(header)) ownFiles.push_back(header);
        }
        const std::set<std::string> own(ownFiles.begin(), ownFiles.end());
        std::vector<std::string> queue;
        std::set<std::string> seen(own.begin(), own.end());
        for (const std::string& file : ownFiles) {
            for (const std::string& inc : includesOf(read(file).value_or(""))) {
                if (own.count(inc)) continue;
                if (const std::optional<Piece> p = pieceOfPath(inc)) direct.emplace(*p, file);
                queue.push_back(inc);
            }
        }
        while (!queue.empty()) {
            const std::string path = queue.back();
            queue.pop_back();
            if (!seen.insert(path).second) continue;
            const std::optional<Piece> piece = pieceOfPath(path);
            if (piece) reachable.insert(*piece);
            const std::optional<std::string> text = read(path);
            if (text)
                for (const std::string& inc : includesOf(*text)) queue.push_back(inc);
            if (piece) {  // a piece is its header and its source
                const std::string base = groupFolders().at(piece->first) + piece->second;
                queue.push_back(base + ".h");
                queue.push_back(base + ".cpp");
            }
        }
        for (const auto& [piece, file] : direct) {
            if (row.pieces.count(piece) || index.shared.count(piece)) continue;
            problems.push_back(row.name + ": " + file + " includes " + groupFolders().at(piece.first) +
                               piece.second + ".h, but docs/modules.md does not list " + pieceText(piece) +
                               " in its Sources");
        }
        for (const Piece& piece : row.pieces) {
            if (reachable.count(piece)) continue;
            problems.push_back(row.name + ": docs/modules.md lists " + pieceText(piece) +
                               " in its Sources, but neither its own files nor the pieces they include include " +
                               groupFolders().at(piece.first) + piece.second + ".h");
        }
    }
    return problems;
}

}  // namespace module_index
