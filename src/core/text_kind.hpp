// SPDX-License-Identifier: MIT
// What kind of text a source is, where a refused line shows that it is no
// S-record text at all: a byte-order mark of UTF-16 or UTF-32, control
// characters of a binary file.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace hexsys::text_kind {

// The wide_text cause for a text that begins with the byte-order mark of
// UTF-16 or UTF-32 (either byte order); empty for any other beginning.
[[nodiscard]] std::optional<Cause> wide_text_mark(std::string_view start);

// The position of the first control character in `line`, as no text holds
// one: 00 to 1F and 7F, but for tab, line feed, vertical tab, form feed and
// carriage return; empty if there is none.
[[nodiscard]] std::optional<std::size_t> first_control_character(std::string_view line);

}  // namespace hexsys::text_kind
