// SPDX-License-Identifier: MIT
// Runs stored inputs through a fuzz target without libFuzzer, so that every
// build (other compilers, other systems, emulators) replays the seed corpus
// and the regressions under CTest:
//
//   TARGET_replay FILE_OR_FOLDER...
//
// Each file, and each file in each folder (in name order, not descending
// into subfolders), is read whole and handed to LLVMFuzzerTestOneInput
// once. A target that finds a fault stops the run itself (see
// fuzz_support.hpp), after the name of the input has been printed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// The files `argument` names: itself, or the regular files in it.
std::vector<fs::path> inputs_of(const fs::path& argument, std::error_code& error)
{
    if (!fs::is_directory(argument, error)) {
        return {argument};
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(argument, error)) {
        if (entry.is_regular_file(error)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool replay(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::cout << file.string() << " (" << bytes.size() << " bytes)" << std::endl;
    (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
        return 2;
    }
    std::size_t replayed = 0;
    for (int n = 1; n < argc; ++n) {
        std::error_code error;
        const std::vector<fs::path> files = inputs_of(argv[n], error);
        if (error) {
            std::cerr << "cannot list " << argv[n] << ": " << error.message() << "\n";
            return 1;
        }
        for (const fs::path& file : files) {
            if (!replay(file)) {
                std::cerr << "cannot read " << file.string() << "\n";
                return 1;
            }
            ++replayed;
        }
    }
    std::cout << replayed << " inputs replayed\n";
    // No input at all is a fault of the set-up, not a pass.
    return replayed == 0 ? 1 : 0;
}
