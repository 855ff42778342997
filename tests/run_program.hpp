// SPDX-License-Identifier: MIT
// Runs a program as a separate process and collects what it did: the one
// part of the end-to-end tests that differs between POSIX systems and
// Windows (run_program_posix.cpp, run_program_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hexsys_test {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    long max_rss_kib = 0;  // peak resident memory of the run; 0 where not measured
};

// Far beyond any run's time, also in a sanitizer build or under an
// emulator, but short enough that a run that never ends (or a FIFO partner
// left waiting) fails its test at once.
constexpr unsigned hang_limit_seconds = 10;

// Runs `program` with `args` in `directory`, without a shell in between,
// through the build's emulator where there is one (qemu-user for a cross
// build). With a `file_size_limit`, every file the program writes is capped
// at that many bytes and a write past it fails; only POSIX systems have
// such a limit, and elsewhere the run is not started (status -1).
// Standard input reads `standard_input` (relative to `directory`), or
// nothing (the null device) when that is empty.
RunResult run_program(const std::string& program, const std::filesystem::path& directory,
                      const std::vector<std::string>& args,
                      std::optional<std::uint64_t> file_size_limit = std::nullopt,
                      const std::filesystem::path& standard_input = {});

// A new, empty directory under the system's temporary directory.
std::filesystem::path make_scratch_directory();

}  // namespace hexsys_test
