// SPDX-License-Identifier: MIT
// Converting one named file into another: opening both, guarding the source
// and the messages against being overwritten, converting and closing, with
// every step checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/conversion.hpp"
#include "core/error.hpp"
#include "core/warnings.hpp"

namespace hexsys {

// The source name that stands for standard input. As the destination it is
// refused: standard output carries the messages.
inline constexpr const char* standard_input_name = "-";

// Reads the source's first block, refuses a run whose standard output or
// error is the source, then calls `streams_checked` (which may print the
// banner: before it nothing is printed). Refuses a destination that is the
// source, the file of standard output or standard error, a terminal, or an
// existing file that holds S-records, all before anything is opened for
// writing; then converts. The result replaces the destination only once it
// is complete (destination.hpp): a failed run leaves it as it was, or
// absent. A read error carries the system's reason (the error number in
// its cause). `warnings` gains what the records show that is probably not
// what was meant. One conversion at a time: its blocks are static.
[[nodiscard]] Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                                    std::uint32_t startaddr, const ConvertOptions& options, Warnings& warnings,
                                    const std::function<void()>& streams_checked = {});

}  // namespace hexsys
