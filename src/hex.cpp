// Reading hexadecimal text: read_hex and the digit-pair decoders.
#include "hex.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)
// Decodes 16 pairs of hex digits at `text` into `bytes`, 32 characters at
// once. False if any of them is not a hex digit.
bool decode_16_hex_pairs(const char* text, unsigned char* bytes)
{
    const auto repeat = [](unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); };
    // c - '0' is the value of a digit, (c | 0x20) - 'a' + 10 that of a letter
    // of either case, and for either the other one is larger, so the smaller
    // is the value. A character is a digit when c - '0' <= 9 and a letter
    // when (c | 0x20) - 'a' <= 5: the smaller excess is 0 for both.
    struct Digits {
        __m128i values;
        __m128i excess;
    };
    const auto digits = [&](__m128i chars) {
        const __m128i digit = _mm_sub_epi8(chars, repeat('0'));
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, repeat(0x20)), repeat('a'));
        return Digits{_mm_min_epu8(digit, _mm_add_epi8(letter, repeat(10))),
                      _mm_min_epu8(_mm_subs_epu8(digit, repeat(9)), _mm_subs_epu8(letter, repeat(5)))};
    };
    // Each 16-bit lane holds a high and a low digit value, low byte first.
    const auto pairs = [](__m128i values) {
        const __m128i combined = _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8));
        return _mm_and_si128(combined, _mm_set1_epi16(0xFF));
    };
    const Digits first = digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    const Digits second = digits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes),
                     _mm_packus_epi16(pairs(first.values), pairs(second.values)));
    const __m128i not_digits = _mm_or_si128(first.excess, second.excess);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(not_digits, _mm_setzero_si128())) == 0xFFFF;
}
#endif

}  // namespace

bool decode_hex_pairs(const char* text, std::size_t count, unsigned char* bytes)
{
#if defined(__SSE2__)
    constexpr std::size_t block_pairs = 16;
    for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
        if (!decode_16_hex_pairs(text, bytes)) {
            return false;
        }
    }
#endif
    unsigned not_digits = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned high = digit_value(text[2 * n]);
        const unsigned low = digit_value(text[2 * n + 1]);
        not_digits |= high | low;
        bytes[n] = static_cast<unsigned char>(high << 4U | low);
    }
    return (not_digits & not_a_digit) == 0;
}

}  // namespace hexsys
