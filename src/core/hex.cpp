// SPDX-License-Identifier: MIT
// Reading hexadecimal text: read_hex, and the choice of digit-pair decoder.
#include "hex.hpp"
#include "hex_pairs.hpp"

#include <algorithm>
#include <array>

#if HEXSYS_HAVE_AVX2_DECODER
// The header is written for C: its functions return _Bool, which C++ knows
// as bool (glibc before 2.37).
#define _Bool bool  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <sys/platform/x86.h>
#undef _Bool
#endif

namespace hexsys {

std::optional<std::uint32_t> read_hex(const char* text, std::size_t limit)
{
    // The end of the text needs no test of its own: a NUL is neither a
    // sign nor a digit, so a read that meets it without a digit fails.
    const char* next = text;
    while (is_white_space(*next)) {
        ++next;
    }

    std::size_t taken = 0;
    const bool has_sign = (*next == '+' || *next == '-') && limit > 0;
    const bool negative = has_sign && *next == '-';
    if (has_sign) {
        ++next;
        ++taken;
    }

    // A "0x" prefix counts as the first digit, so "0x" alone reads as 0.
    bool have_digit = false;
    if (next[0] == '0' && limit - taken >= 2 && (next[1] == 'x' || next[1] == 'X')) {
        next += 2;
        taken += 2;
        have_digit = true;
    }

    constexpr std::uint32_t max_value = 0xFFFFFFFFU;
    constexpr std::uint32_t saturated = 0x7FFFFFFFU;
    constexpr std::uint32_t saturated_negative = 0x80000000U;
    constexpr std::uint32_t radix = 16;
    std::uint32_t value = 0;
    for (; taken < limit; ++next, ++taken) {
        const int digit = hex_digit_value(*next);
        if (digit < 0) {
            break;
        }
        if (value > (max_value - static_cast<std::uint32_t>(digit)) / radix) {
            return negative ? saturated_negative : saturated;
        }
        value = value * radix + static_cast<std::uint32_t>(digit);
        have_digit = true;
    }
    if (!have_digit) {
        return std::nullopt;
    }
    return negative ? 0U - value : value;
}

namespace {

// Until use_pair_decoder() chooses, the first conversion takes the fastest.
// Only tests change it, between conversions.
std::optional<PairDecoder> chosen;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

bool can_run(PairDecoder decoder)
{
    if (decoder == PairDecoder::avx2) {
#if HEXSYS_HAVE_AVX2_DECODER
        return CPU_FEATURE_ACTIVE(AVX2);
#else
        return false;
#endif
    }
#if defined(__SSE2__)
    return true;
#else
    return decoder == PairDecoder::portable;
#endif
}

PairDecoder fastest_pair_decoder()
{
#if HEXSYS_PORTABLE_DECODER_ONLY
    // A test-only build of the program, whose whole runs show what the
    // portable decoder costs on a processor that could run the others.
    return PairDecoder::portable;
#else
    // The portable decoder runs everywhere, so the search always succeeds.
    constexpr std::array<PairDecoder, 3> fastest_first = {PairDecoder::avx2, PairDecoder::sse2,
                                                          PairDecoder::portable};
    return *std::find_if(fastest_first.begin(), fastest_first.end(), can_run);
#endif
}

PairDecoder pair_decoder_in_use()
{
    if (!chosen) {
        chosen = fastest_pair_decoder();
    }
    return *chosen;
}

// Only the tests and the benchmarks choose.
// cppcheck-suppress unusedFunction
bool use_pair_decoder(PairDecoder decoder)
{
    if (!can_run(decoder)) {
        return false;
    }
    chosen = decoder;
    return true;
}

}  // namespace hexsys
