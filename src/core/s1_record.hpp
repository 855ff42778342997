// SPDX-License-Identifier: MIT
// Where the fields of an S1 record stand in its line, and the sizes that
// follow from the 80-character line buffer.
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

// The line buffer: a line, or a piece of a longer one, holds at most
// max_line_length characters and a NUL.
inline constexpr std::size_t line_capacity = 80;
inline constexpr std::size_t max_line_length = line_capacity - 1;

// Largest number of data bytes one piece of max_line_length characters can hold.
inline constexpr std::size_t max_record_data = (max_line_length - data_position) / field_width;

}  // namespace hexsys::s1
