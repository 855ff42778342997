// SPDX-License-Identifier: MIT
// Where the fields of an S1 record stand in its line, and the sizes of
// lines and records that follow from them.
//
//   S 1 c c a a a a d d d d ... d d k k     type, count, address, data, checksum
//   0 1 2   4       8           2c+2        position of each field (c: the count)
//
// The count covers the address, the data and the checksum, two characters
// a byte, so a record holds count - 3 data bytes.
#pragma once

#include <cstddef>

namespace hexsys::s1 {

inline constexpr std::size_t type_position = 1;
inline constexpr std::size_t count_position = 2;
inline constexpr std::size_t address_position = 4;
inline constexpr std::size_t data_position = 8;

// Characters of one byte's field: a pair of hex digits.
inline constexpr std::size_t field_width = 2;
inline constexpr std::size_t checksum_bytes = 1;
// The count and the address, in front of the data.
inline constexpr std::size_t count_and_address_bytes = (data_position - count_position) / field_width;
// The bytes a count covers besides the data: the address and the checksum.
inline constexpr std::size_t bytes_besides_data = (data_position - address_position) / field_width
                                                  + checksum_bytes;

// One past the last data character of a record with `byte_count`.
constexpr int data_end(int byte_count)
{
    constexpr int width = static_cast<int>(field_width);
    return static_cast<int>(address_position) + width * (byte_count - static_cast<int>(checksum_bytes));
}

// A record's line: the type, the count and count bytes, two characters
// each. The largest count, FF, gives the longest line.
constexpr std::size_t record_length(std::size_t byte_count)
{
    return count_position + field_width * (1 + byte_count);
}
inline constexpr std::size_t max_byte_count = 0xFF;
inline constexpr std::size_t max_record_data = max_byte_count - bytes_besides_data;

// Short lines, those of at most max_short_line_length characters in front of
// their line feed, keep the lenient field rules. A longer line must be
// exactly one record of hex digit pairs.
inline constexpr std::size_t max_short_line_length = 78;

// Largest number of data bytes a short line can hold (its checksum may be
// missing).
inline constexpr std::size_t max_short_record_data = (max_short_line_length - data_position) / field_width;

}  // namespace hexsys::s1
