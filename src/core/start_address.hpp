// SPDX-License-Identifier: MIT
// The system file's start address as the user sets it: the -s option's
// rule, shared by the program's command line and the browser page.
#pragma once

#include <cstdint>

#include "system_file.hpp"

namespace hexsys {

// The first data byte, right behind the header: the start address of a run
// that sets none.
inline constexpr std::uint32_t default_startaddr = header_size;

// The start address that the text of an -s value (NUL-terminated, behind
// the "-s") sets: read_hex's value, of which only the low 16 bits count.
// Text that holds no number sets nothing: `current` stays.
[[nodiscard]] std::uint32_t start_address_from(const char* text, std::uint32_t current = default_startaddr);

}  // namespace hexsys
