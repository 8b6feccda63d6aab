#pragma once
// The files a run writes, each once: every output's name (WAV outputs and
// view PNGs alike) is taken as the file it reaches in the output folder, and
// two outputs that reach one file are refused before anything is written.
// Two names reach one file when they differ only in "." parts, repeated
// slashes, "x/.." parts or the links they pass: the folders that exist are
// followed as the system follows them (their identity is their device and
// inode, so a folder link and its target are one folder), the parts that do
// not exist yet are taken lexically.
#include <map>
#include <string>

namespace standin {

class OutputNames {
public:
    explicit OutputNames(std::string outDir) : outDir_(std::move(outDir)) {}

    // `name`: in the output folder; `what`: the output, for the message.
    // Throws PatchError naming both files when another output reaches it.
    void add(const std::string& name, const std::string& what);

private:
    std::string outDir_;
    std::map<std::string, std::string> taken_;  // the file reached -> its output's description
};

}  // namespace standin
