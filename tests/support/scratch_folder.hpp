// SPDX-License-Identifier: MIT
// A folder of a unit test's own under the system's temporary folder,
// removed with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace hexsys_test {

class ScratchFolder {
public:
    // Named after the test and made anew, so that neither tests run side by
    // side nor two runs of the suite at once (two build trees, say) ever
    // share one.
    ScratchFolder() : path_(new_folder()) {}
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path new_folder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            std::string("hexsys_file_test_") + test->test_suite_name() + "_" + test->name() + "_";
        std::random_device random;
        std::filesystem::path folder;
        std::error_code error;
        do {
            folder = std::filesystem::temp_directory_path() / (name + std::to_string(random()));
        } while (!std::filesystem::create_directory(folder, error) && !error);
        return folder;
    }

    std::filesystem::path path_;
};

}  // namespace hexsys_test
