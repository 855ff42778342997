// SPDX-License-Identifier: MIT
// The system file a run should leave behind, built here on its own and not
// by hexsys's writer, for the tests, the fuzz targets and the benchmarks;
// and byte strings shown readably when a comparison fails.
#pragma once

#include <cstdint>
#include <string>

namespace hexsys_test {

// Appends `value` as four bytes, most significant first.
inline void append_big_endian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xFFU);
    }
}

// The system file a run should produce: header with the start address and
// exact length, then `data`.
inline std::string system_file(std::uint32_t startaddr, const std::string& data)
{
    std::string file;
    append_big_endian(file, startaddr);
    append_big_endian(file, static_cast<std::uint32_t>(8 + data.size()));
    return file + data;
}

// What a run that failed leaves behind: the provisional header (length 0)
// and the data written before the failure.
inline std::string partial_file(std::uint32_t startaddr, const std::string& data)
{
    std::string file;
    append_big_endian(file, startaddr);
    append_big_endian(file, 0);
    return file + data;
}

// Hex dump, so that failed comparisons of binary data can be read.
inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4U];
        text += digits[byte & 0xFU];
        text += ' ';
    }
    return text;
}

}  // namespace hexsys_test
