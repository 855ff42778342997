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

// What a run needs beyond its arguments. Only POSIX systems have any of
// these; elsewhere a run that asks for one is not started (status -1).
struct RunOptions {
    // Every file the program writes is capped at this many bytes, and a
    // write past it fails.
    std::optional<std::uint64_t> file_size_limit;
    // The program may map at most this many bytes of memory.
    std::optional<std::uint64_t> address_space_limit;
    // A command the program runs under, such as fault_injection() gives.
    std::vector<std::string> wrapper;
    // Standard input reads this file (relative to the run's directory), or
    // nothing (the null device) when it is empty...
    std::filesystem::path standard_input;
    // ...unless it is a terminal (a pseudo-terminal, echo off) that has
    // been typed these characters.
    std::optional<std::string> typed_on_terminal;
    // Standard output goes to this file (relative to the run's directory),
    // created or truncated first as a shell's ">" does, and RunResult::out
    // stays empty; when it is empty, to a pipe that RunResult::out collects.
    // Windows has this one too.
    std::filesystem::path standard_output;
    // Standard error goes to this file in the same way (POSIX only).
    std::filesystem::path standard_error;
    // Both files are opened for appending, as a shell's ">>" does, and
    // keep what they held (POSIX only).
    bool append_output = false;
};

// Far beyond any run's time, also in a sanitizer build or under an
// emulator, but short enough that a run that never ends (or a FIFO partner
// left waiting) fails its test at once.
constexpr unsigned hang_limit_seconds = 10;

// Runs `program` with `args` in `directory`, without a shell in between,
// through the build's emulator where there is one (qemu-user for a cross
// build) or the one HEXSYS_TEST_EMULATOR names (words split at blanks,
// such as "qemu-x86_64 -cpu Nehalem" for a processor without AVX2).
RunResult run_program(const std::string& program, const std::filesystem::path& directory,
                      const std::vector<std::string>& args, const RunOptions& options = {});

// Whether programs run through an emulator.
bool runs_under_emulator();

// The `when`-th `call` (a system call: "read", "close", ...) that the
// program makes on the file at `path` fails with EIO without being made:
// strace as a wrapper (RunOptions::wrapper). Sets `why_not` and gives an
// empty command where that cannot be done here.
std::vector<std::string> fault_injection(const std::string& call, const std::filesystem::path& path,
                                         unsigned when, std::string& why_not);

// strace as a wrapper (RunOptions::wrapper), with `options` such as
// "-e", "trace=close", "-e", "inject=close:error=EIO:when=2", its log
// written to `log`. Sets `why_not` and gives an empty command where strace
// cannot trace here.
std::vector<std::string> traced(const std::vector<std::string>& options, std::string& why_not,
                                const std::filesystem::path& log = "/dev/null");

// A new, empty directory under the system's temporary directory.
std::filesystem::path make_scratch_directory();

}  // namespace hexsys_test
