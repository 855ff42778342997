// SPDX-License-Identifier: MIT
// Reading hexadecimal text: read_hex for the option value and the fields of
// a record, and the digit values it and the fast decoders (hex_pairs.hpp) use.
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

// What digit_value gives for a character that is not a hex digit: a bit no
// digit's value has, so that the decoding loops can collect it from many
// characters with one OR.
inline constexpr unsigned not_a_digit = 0x10;

namespace detail {
using DigitTable = std::array<std::uint8_t, 256>;

constexpr DigitTable make_digit_values()
{
    DigitTable values{};
    // std::fill and array::fill are constexpr only from C++20.
    for (auto& value : values) {
        value = not_a_digit;  // cppcheck-suppress useStlAlgorithm
    }
    for (char c = '0'; c <= '9'; ++c) {
        values[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(c - '0');
    }
    for (char c = 'a'; c <= 'f'; ++c) {
        const auto value = static_cast<std::uint8_t>(c - 'a' + 10);
        values[static_cast<unsigned char>(c)] = value;
        values[static_cast<unsigned char>(c - 'a' + 'A')] = value;
    }
    return values;
}

inline constexpr DigitTable digit_values = make_digit_values();
}  // namespace detail

// The value of the hex digit `c` (0-9, a-f, A-F), or not_a_digit: a table,
// as the decoding loops look up every character of a record.
constexpr unsigned digit_value(char c)
{
    return detail::digit_values[static_cast<unsigned char>(c)];
}

}  // namespace hexsys
