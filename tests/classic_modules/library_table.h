#pragma once
// The classic suites' tables are meant to hold a row for every classic
// library. This program is built with every deliverable of the opcode family
// (qsm_deliverables(... FAMILY opcode) in this folder's CMakeLists.txt), so
// its map of built libraries is the list each table is checked against: a
// library added to the build without a row fails, naming the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"

namespace classic_test {

// Fails once for each built library that `rows` (the library names of the
// table in `table`) lacks, each row naming no built library and each library
// named twice.
inline void ExpectOneRowPerBuiltLibrary(const char* table, const std::vector<std::string>& rows) {
    const auto& built = standin::builtLibraryMap();
    for (const auto& entry : built) {
        if (std::count(rows.begin(), rows.end(), entry.first) == 0)
            ADD_FAILURE() << table << " has no row for the classic library \"" << entry.first
                          << "\", which the build makes: add one";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto same = [&](const auto& entry) { return entry.first == rows[i]; };
        if (std::none_of(built.begin(), built.end(), same))
            ADD_FAILURE() << table << " has a row for \"" << rows[i] << "\", which the build does not make";
        if (std::count(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(i), rows[i]) != 0)
            ADD_FAILURE() << table << " has two rows for \"" << rows[i] << "\"";
    }
}

// A library name as a test name: characters other than letters and digits
// become '_' ("Plim-wavemodifier" -> "Plim_wavemodifier").
inline std::string TestNameOf(const std::string& library) {
    std::string name = library;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace classic_test
