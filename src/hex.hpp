// Reading hexadecimal text: read_hex for the option value and the fields of
// a record, and the fast decoders for runs of hex digit pairs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Value of a hex digit, or -1 for any other character.
constexpr int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// hex_digit_value as a table for the decoding loops: any character that is
// not a hex digit has the bit not_a_digit set.
inline constexpr unsigned not_a_digit = 0x10;

namespace detail {
using DigitTable = std::array<std::uint8_t, 256>;

constexpr DigitTable make_digit_values()
{
    DigitTable values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int value = hex_digit_value(static_cast<char>(c));
        values[c] = static_cast<std::uint8_t>(value < 0 ? not_a_digit : static_cast<unsigned>(value));
    }
    return values;
}

inline constexpr DigitTable digit_values = make_digit_values();
}  // namespace detail

// The value of the hex digit `c`, or not_a_digit.
constexpr unsigned digit_value(char c)
{
    return detail::digit_values[static_cast<unsigned char>(c)];
}

namespace detail {

#if defined(__SSE2__)
// Decodes 16 pairs of hex digits at `text` into `bytes`, 32 characters at
// once. False if any of them is not a hex digit.
inline bool decode_16_hex_pairs(const char* text, unsigned char* bytes)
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

}  // namespace detail

// Decodes `count` pairs of hex digits at `text` into `bytes`, 32 characters
// at a time with SSE2 where the processor has it. False if any of the
// characters is not a hex digit; `bytes` then holds rubbish. Inline, as it
// runs twice for every record of the conversion's fast path.
inline bool decode_hex_pairs(const char* text, std::size_t count, unsigned char* bytes)
{
#if defined(__SSE2__)
    constexpr std::size_t block_pairs = 16;
    for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
        if (!detail::decode_16_hex_pairs(text, bytes)) {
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
