// SPDX-License-Identifier: MIT
// test_util.h - temporary folders and files for the tests.

#ifndef D88_TESTS_TEST_UTIL_H
#define D88_TESTS_TEST_UTIL_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/d88_builder.h"

namespace d88test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "d88test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace d88test

#endif
