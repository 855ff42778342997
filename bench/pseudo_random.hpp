// SPDX-License-Identifier: MIT
// Pseudo-random data for the benchmark inputs.
#pragma once

#include <cstdint>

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

}  // namespace hexsys_bench
