// Converting one named file into another: opening, guarding the source,
// converting and closing, with every step checked.
#pragma once

#include <cstdint>
#include <string>

#include "messages.hpp"

namespace hexsys {

// True when both names lead to one existing file: through other paths, hard
// or symbolic links, and for FIFOs and devices through other paths.
[[nodiscard]] bool is_same_file(const std::string& first, const std::string& second);

// Opens the source, refuses a destination that is the source itself, opens
// (creates or truncates) the destination and converts. After an error the
// destination keeps what was written up to it.
[[nodiscard]] Outcome convert_files(const std::string& infile_name, const std::string& outfile_name,
                                    std::uint32_t startaddr);

}  // namespace hexsys
