// SPDX-License-Identifier: MIT
// Writing S-records with their counts and checksums, for the tests, the fuzz
// targets and the benchmark inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hexsys_test {

// Appends an S`type` record of `count` data bytes at `address`, with its
// count and checksum, ended by `line_end`.
inline void append_record(std::string& text, char type, std::uint16_t address, const unsigned char* data,
                          std::size_t count, const char* line_end)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto put = [&](unsigned byte) {
        text += digits[(byte >> 4U) & 0xFU];
        text += digits[byte & 0xFU];
    };
    const auto length = static_cast<unsigned>(count + 3);
    unsigned sum = length + (address >> 8U) + (address & 0xFFU);
    text += 'S';
    text += type;
    put(length);
    put(address >> 8U);
    put(address & 0xFFU);
    for (std::size_t i = 0; i < count; ++i) {
        put(data[i]);
        sum += data[i];
    }
    put(~sum & 0xFFU);
    text += line_end;
}

// An S1 record holding `data` at `address`, ended by a line feed.
inline std::string s1_record(std::uint16_t address, const std::string& data)
{
    std::string line;
    append_record(line, '1', address, reinterpret_cast<const unsigned char*>(data.data()), data.size(), "\n");
    return line;
}

// An S`type` data record (S1, S2 or S3) holding `data` at `address`, its
// address as wide as the type asks, ended by a line feed.
inline std::string data_record(char type, std::uint32_t address, const std::string& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "S";
    line += type;
    const auto put = [&](unsigned byte) {
        line += digits[(byte >> 4U) & 0xFU];
        line += digits[byte & 0xFU];
    };
    const int address_bytes = type - '0' + 1;
    unsigned sum = static_cast<unsigned>(data.size()) + static_cast<unsigned>(address_bytes) + 1;
    put(sum);
    for (int shift = 8 * (address_bytes - 1); shift >= 0; shift -= 8) {
        const unsigned byte = (address >> static_cast<unsigned>(shift)) & 0xFFU;
        put(byte);
        sum += byte;
    }
    for (const char c : data) {
        put(static_cast<unsigned char>(c));
        sum += static_cast<unsigned char>(c);
    }
    put(~sum & 0xFFU);
    return line + "\n";
}

}  // namespace hexsys_test
