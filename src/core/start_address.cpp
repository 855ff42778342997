// SPDX-License-Identifier: MIT
#include "start_address.hpp"

#include "hex.hpp"

namespace hexsys {

// Masks the number read_hex returns to 16 bits, so 12345 gives 2345 and -1 gives FFFF.
std::uint32_t start_address_from(const char* text, std::uint32_t current)
{
    constexpr std::uint32_t low_16_bits = 0xFFFFU;
    const auto value = read_hex(text);
    return value ? *value & low_16_bits : current;
}

}  // namespace hexsys
