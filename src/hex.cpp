// Reading hexadecimal text: read_hex and the digit-pair decoders.
#include "hex.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 decoder needs a compiler that targets x86-64 and can compile a
// function for AVX2 alone, and a way to learn whether the processor and the
// system support AVX2 that costs nothing: glibc has found that out at
// start-up already (<sys/platform/x86.h>, glibc 2.33 on). Asking the
// processor again (cpuid, or __builtin_cpu_supports, whose set-up runs at
// every start) costs a microsecond a question in a virtual machine, more
// than a small conversion can spare. Elsewhere, the Windows builds among
// them, SSE2 decodes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#define HEXSYS_HAVE_AVX2_DECODER 1
#include <immintrin.h>
#include <sys/platform/x86.h>
#endif
#endif
#ifndef HEXSYS_HAVE_AVX2_DECODER
#define HEXSYS_HAVE_AVX2_DECODER 0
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

bool decode_with_sse2(const char* text, std::size_t count, unsigned char* bytes)
{
    constexpr std::size_t block_pairs = 16;
    for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
        if (!decode_16_hex_pairs(text, bytes)) {
            return false;
        }
    }
    return detail::decode_pairs_one_by_one(text, count, bytes);
}
#endif

#if HEXSYS_HAVE_AVX2_DECODER
// The AVX2 helpers are functions of their own, not lambdas: a lambda does
// not take over the target of the function around it.
#define HEXSYS_AVX2 __attribute__((target("avx2")))

HEXSYS_AVX2 inline __m256i repeat32(unsigned char c)
{
    return _mm256_set1_epi8(static_cast<char>(c));
}

// The digit values and excesses of decode_16_hex_pairs for 32 characters.
struct Digits32 {
    __m256i values;
    __m256i excess;
};

HEXSYS_AVX2 inline Digits32 digits32(const char* text)
{
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    const __m256i digit = _mm256_sub_epi8(chars, repeat32('0'));
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(chars, repeat32(0x20)), repeat32('a'));
    return Digits32{_mm256_min_epu8(digit, _mm256_add_epi8(letter, repeat32(10))),
                    _mm256_min_epu8(_mm256_subs_epu8(digit, repeat32(9)), _mm256_subs_epu8(letter, repeat32(5)))};
}

// decode_16_hex_pairs for 32 pairs, 64 characters at once. The pairs are
// combined by one multiply-add, high digit * 16 + low digit, and the
// packing, which AVX2 does within each 128-bit half, is put back in order by
// one permutation.
HEXSYS_AVX2 inline bool decode_32_hex_pairs(const char* text, unsigned char* bytes)
{
    // Bytes 16, 1, 16, 1, ...: at most 255 * 17 per lane, nothing saturates.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    const Digits32 first = digits32(text);
    const Digits32 second = digits32(text + 32);
    const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(first.values, weights),
                                               _mm256_maddubs_epi16(second.values, weights));
    // packed holds bytes 0-7, 16-23, 8-15, 24-31 in its four quarters.
    constexpr int in_order = 0xD8;  // quarters 0, 2, 1, 3
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), _mm256_permute4x64_epi64(packed, in_order));
    const __m256i not_digits = _mm256_or_si256(first.excess, second.excess);
    return _mm256_testz_si256(not_digits, not_digits) != 0;
}

HEXSYS_AVX2 bool decode_with_avx2(const char* text, std::size_t count, unsigned char* bytes)
{
    constexpr std::size_t block_pairs = 32;
    for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
        if (!decode_32_hex_pairs(text, bytes)) {
            return false;
        }
    }
    constexpr std::size_t half_block_pairs = 16;
    if (count >= half_block_pairs) {
        if (!decode_16_hex_pairs(text, bytes)) {
            return false;
        }
        count -= half_block_pairs;
        text += 2 * half_block_pairs;
        bytes += half_block_pairs;
    }
    return detail::decode_pairs_one_by_one(text, count, bytes);
}
#endif

bool decode_one_by_one(const char* text, std::size_t count, unsigned char* bytes)
{
    return detail::decode_pairs_one_by_one(text, count, bytes);
}

detail::PairDecodingFunction function_of(PairDecoder decoder)
{
    switch (decoder) {
#if defined(__SSE2__)
    case PairDecoder::sse2:
        return decode_with_sse2;
#endif
#if HEXSYS_HAVE_AVX2_DECODER
    case PairDecoder::avx2:
        return decode_with_avx2;
#endif
    default:
        return decode_one_by_one;
    }
}

// Chooses the decoder at the first long run, so that a run that decodes
// none never asks the processor.
bool choose_and_decode(const char* text, std::size_t count, unsigned char* bytes)
{
    (void)use_pair_decoder(fastest_pair_decoder());
    return detail::decode_long_run(text, count, bytes);
}

}  // namespace

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
detail::PairDecodingFunction detail::decode_long_run = choose_and_decode;

bool can_run(PairDecoder decoder)
{
    switch (decoder) {
    case PairDecoder::portable:
        return true;
    case PairDecoder::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case PairDecoder::avx2:
#if HEXSYS_HAVE_AVX2_DECODER
        return CPU_FEATURE_ACTIVE(AVX2);
#else
        return false;
#endif
    }
    return false;
}

PairDecoder fastest_pair_decoder()
{
    for (const PairDecoder decoder : {PairDecoder::avx2, PairDecoder::sse2}) {
        if (can_run(decoder)) {
            return decoder;
        }
    }
    return PairDecoder::portable;
}

bool use_pair_decoder(PairDecoder decoder)
{
    if (!can_run(decoder)) {
        return false;
    }
    detail::decode_long_run = function_of(decoder);
    return true;
}

}  // namespace hexsys
