// SPDX-License-Identifier: MIT
// Building S-record text for the benchmark inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hexsys_bench {

// The same bytes on every run: xorshift64.
class PseudoRandomBytes {
public:
    unsigned char next()
    {
        state_ ^= state_ << 13U;
        state_ ^= state_ >> 7U;
        state_ ^= state_ << 17U;
        return static_cast<unsigned char>(state_ >> 32U);
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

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

}  // namespace hexsys_bench
