// SPDX-License-Identifier: MIT
// Converting one named file into another: opening both, guarding the source
// and the messages against being overwritten, converting and closing, with
// every step checked.
#pragma once

#include <cstdint>
#include <string>

#include "core/conversion.hpp"
#include "core/error.hpp"

namespace hexsys {

// The source name that stands for standard input. As the destination it is
// refused: standard output carries the messages.
inline constexpr const char* standard_input_name = "-";

// Reads the source's first block, then opens the destination, refuses it
// if it is the source or the file of standard output or standard error,
// locks it for the run, truncates it and converts. A source that cannot be
// read at all leaves the destination as it was; after a later error the
// destination keeps what was written up to it. A read error carries the
// system's reason (the error number in its cause). One conversion at a
// time: its blocks are static.
[[nodiscard]] Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                                    std::uint32_t startaddr, Rules rules = Rules::lenient);

}  // namespace hexsys
