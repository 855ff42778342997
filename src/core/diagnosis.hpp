// SPDX-License-Identifier: MIT
// Why a short line broke the record rules, and where: worked out only once
// the conversion has refused the line, so that finding the cause costs the
// lines that pass nothing.
#pragma once

#include <cstddef>

#include "strict_check.hpp"

namespace hexsys {

// The first fault of the short line `line` (NUL-terminated, `length`
// characters, a trailing line feed included), which the record rules have
// refused: a line that does not begin with "S", or an S1 record whose byte
// count or a data field is not hex, or whose count asks for more data than
// the line holds.
[[nodiscard]] Finding explain_short_line(const char* line, std::size_t length);

}  // namespace hexsys
