// SPDX-License-Identifier: MIT
// A folder of a unit test's own under the system's temporary folder,
// removed with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace hexsys_test {

class ScratchFolder {
public:
    // Named after the test, so that tests run side by side never share one.
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path()
                / (std::string("hexsys_file_test_")
                   + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace hexsys_test
