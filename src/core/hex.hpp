// SPDX-License-Identifier: MIT
// Reading hexadecimal text: read_hex for the option value and the fields of
// a record, and the digit values the fast decoders (hex_pairs.hpp) use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace hexsys {

// Tab, line feed, vertical tab, form feed, carriage return and space only.
constexpr bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// Reads a hexadecimal number from the NUL-terminated `text`, taking at most
// `limit` characters after any leading white space: an optional sign, an
// optional "0x" prefix behind a leading zero, then hex digits. A value that
// would pass FFFFFFFF saturates to 7FFFFFFF (80000000 with a minus sign); a
// minus sign otherwise negates in 32-bit two's complement. Empty when no
// number can be read.
[[nodiscard]] std::optional<std::uint32_t> read_hex(const char* text, std::size_t limit = no_limit);

// Value of a hex digit, or -1 for any other character.
constexpr int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// hex_digit_value as a table for the decoding loops: any character that is
// not a hex digit has the bit not_a_digit set.
inline constexpr unsigned not_a_digit = 0x10;

namespace detail {
using DigitTable = std::array<std::uint8_t, 256>;

constexpr DigitTable make_digit_values()
{
    DigitTable values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int value = hex_digit_value(static_cast<char>(c));
        values[c] = static_cast<std::uint8_t>(value < 0 ? not_a_digit : static_cast<unsigned>(value));
    }
    return values;
}

inline constexpr DigitTable digit_values = make_digit_values();
}  // namespace detail

// The value of the hex digit `c`, or not_a_digit.
constexpr unsigned digit_value(char c)
{
    return detail::digit_values[static_cast<unsigned char>(c)];
}

}  // namespace hexsys
