#pragma once
// The replay program of a fuzz target built without libFuzzer: runs every
// file of the corpus directories given, then `count` inputs made from a fixed
// seed (each a corpus input with random bytes changed, inserted and cut, or
// random bytes when the corpus is empty). The test suites run it under the
// sanitizers; a libFuzzer build (QSM_LIBFUZZER) has libFuzzer's own main.
//
//   <target> [count] [seed] [corpus-dir]...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/folder_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#if !defined(QSM_LIBFUZZER)
inline int replayMain(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 20261216u;
    std::vector<std::vector<uint8_t>> corpus;
    for (int a = 3; a < argc; ++a) {
        std::vector<std::string> entries;
        if (!folderEntries(argv[a], entries)) {
            std::fprintf(stderr, "corpus directory %s cannot be read\n", argv[a]);
            return 2;
        }
        std::vector<std::string> names;
        for (const std::string& entry : entries)
            if (entry[0] != '.') names.push_back(std::string(argv[a]) + "/" + entry);
        for (const std::string& name : names) {
            std::ifstream in(name, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(corpus.back().data(), corpus.back().size());
        }
    }
    std::mt19937 rng(seed);
    std::vector<uint8_t> input;
    for (int i = 0; i < count; ++i) {
        if (corpus.empty()) {
            input.resize(1 + rng() % 512);
            for (auto& b : input) b = uint8_t(rng());
        } else {
            input = corpus[rng() % corpus.size()];
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
                switch (rng() % 3) {
                    case 0: if (at < input.size()) input[at] = uint8_t(rng()); break;
                    case 1: input.insert(input.begin() + long(at), uint8_t(rng())); break;
                    default: if (at < input.size()) input.erase(input.begin() + long(at)); break;
                }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu corpus inputs and %d made inputs (seed %u)\n", corpus.size(), count, seed);
    return 0;
}
#endif
