#pragma once
// A test's folder of its own: made with a unique name (mkdtemp) under the
// temporary folder the suites are given (TMPDIR), and removed with all it
// holds when the object goes. A test may remove the folder itself first.
// When the folder cannot be made the constructor throws, which fails the test
// before its body runs, so no test writes anywhere else.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace temp_folder {

class TempFolder {
public:
    // Makes <temporary folder>/<prefix>_XXXXXX.
    explicit TempFolder(const std::string& prefix) : path_(make(prefix)) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    static std::string make(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(errno));
        return pattern;
    }

    const std::string path_;
};

}  // namespace temp_folder
