// SPDX-License-Identifier: MIT
// The fast decoders for runs of hex digit pairs, which the conversion's
// fast path uses for every record: one pair at a time anywhere, 32
// characters at a time with SSE2 and 64 at a time with AVX2 where the
// compiler targets x86-64, and 32 at a time with SIMD128 in WebAssembly;
// and byte_sum, the checksum's sum, vectorised where SSE2 is.
//
// Each decoder is a type with the same static members: `id` (its
// PairDecoder), `name`, can_run() (whether this processor runs it),
// decode(text, count, bytes), which decodes `count` pairs of hex digits at
// `text` into `bytes` and is false if any of the characters is not a hex
// digit (`bytes` then holds rubbish), and with(), which calls a piece of
// work with the decoder type, so that a loop over a block's records is
// compiled once for each decoder. The vector decoders read their byte
// constants from memory (pair_decoder.cpp defines them), as operands of the
// instructions that use them. pair_decoder.hpp lists them.
#pragma once

#include <array>
#include <cstddef>

#include "hex.hpp"

// Inlined wherever it is called, whatever the compiler would choose.
#if defined(__GNUC__) || defined(__clang__)
#define HEXSYS_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define HEXSYS_ALWAYS_INLINE inline
#endif

// The SSE2 decoder wherever the compiler targets SSE2: on every x86-64.
#if defined(__SSE2__)
#define HEXSYS_HAVE_SSE2_DECODER 1
#include <emmintrin.h>
#else
#define HEXSYS_HAVE_SSE2_DECODER 0
#endif

// The AVX2 decoder needs a compiler that targets x86-64 and can compile a
// function for AVX2 alone, and a way to learn whether the processor and the
// system support AVX2 that costs nothing: glibc's <sys/platform/x86.h>
// (glibc 2.33 on; see pair_decoder.cpp). Elsewhere, the Windows builds
// among them, SSE2 decodes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#define HEXSYS_HAVE_AVX2_DECODER 1
#include <immintrin.h>
// Compiles a function for AVX2, whatever the rest of the program targets.
#define HEXSYS_AVX2 __attribute__((target("avx2")))
// The same, with every call in it inlined as far as it goes: a loop that
// calls the AVX2 decoder is compiled this way for AVX2 as a whole.
#define HEXSYS_AVX2_FLATTEN __attribute__((target("avx2"), flatten))
#endif
#endif
#ifndef HEXSYS_HAVE_AVX2_DECODER
#define HEXSYS_HAVE_AVX2_DECODER 0
#endif

// The WebAssembly SIMD128 decoder wherever the compiler targets it
// (-msimd128): an engine without SIMD128 refuses the whole module, so a
// build that has it always runs it.
#if defined(__wasm_simd128__)
#define HEXSYS_HAVE_SIMD128_DECODER 1
#include <wasm_simd128.h>
#else
#define HEXSYS_HAVE_SIMD128_DECODER 0
#endif

namespace hexsys {

// The decoders by name, in the order of their speed: a build has some of
// them, each faster than those in front of it.
enum class PairDecoder { portable, sse2, avx2, simd128 };

}  // namespace hexsys

namespace hexsys::pair_decoders {

// The byte constants of the vector decoders, each one byte repeated over a
// vector of `width` bytes. They stand in memory, defined out of sight of
// the loops over records (pair_decoder.cpp), so that each instruction that
// needs one takes it as an operand: known to the compiler, they would be
// built in registers anew for each record, three instructions each.
enum ByteConstant { zero_char, case_bit, letter_a, ten, nine, five, byte_constants };
template <std::size_t width>
struct alignas(width) RepeatedBytes {
    std::array<unsigned char, width> bytes;
};
template <std::size_t width>
using ByteConstants = std::array<RepeatedBytes<width>, byte_constants>;

// Calls `work` with a `Decoder`: the way in for decoders without a target
// of their own.
template <typename Decoder, typename Work>
HEXSYS_ALWAYS_INLINE auto with_decoder(Work& work)
{
    return work(Decoder{});
}

struct Portable {
    static constexpr PairDecoder id = PairDecoder::portable;
    static constexpr const char* name = "portable";
    static constexpr bool can_run() { return true; }
    template <typename Work>
    HEXSYS_ALWAYS_INLINE static auto with(Work& work)
    {
        return with_decoder<Portable>(work);
    }

    static bool decode(const char* text, std::size_t count, unsigned char* bytes) { return decode_inline(text, count, bytes); }

    // The same, inlined wherever it stands: the tail of a vector decoder.
    HEXSYS_ALWAYS_INLINE static bool decode_inline(const char* text, std::size_t count, unsigned char* bytes)
    {
        unsigned not_digits = 0;
        for (std::size_t n = 0; n < count; ++n) {
            const unsigned high = digit_value(text[2 * n]);
            const unsigned low = digit_value(text[2 * n + 1]);
            not_digits |= high | low;
            bytes[n] = static_cast<unsigned char>(high << 4U | low);
        }
        return (not_digits & not_a_digit) == 0;
    }
};

// `count` pairs, 16 at a time with `decode_16` and the rest one at a time.
// Inlined into the decoder's caller, so that the vector constants are set
// up once for a run of records rather than once for each.
template <bool (*decode_16)(const char*, unsigned char*)>
HEXSYS_ALWAYS_INLINE bool decode_by_16(const char* text, std::size_t count, unsigned char* bytes)
{
    constexpr std::size_t block_pairs = 16;
    for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
        if (!decode_16(text, bytes)) {
            return false;
        }
    }
    return Portable::decode_inline(text, count, bytes);
}

#if HEXSYS_HAVE_SSE2_DECODER
struct Sse2 {
    static constexpr PairDecoder id = PairDecoder::sse2;
    static constexpr const char* name = "sse2";
    static constexpr bool can_run() { return true; }
    template <typename Work>
    HEXSYS_ALWAYS_INLINE static auto with(Work& work)
    {
        return with_decoder<Sse2>(work);
    }

    static const ByteConstants<16> repeated;

    // 16 pairs, 32 characters at once.
    HEXSYS_ALWAYS_INLINE static bool decode_16(const char* text, unsigned char* bytes)
    {
        const auto repeat = [](ByteConstant constant) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(repeated[constant].bytes.data()));
        };
        // c - '0' is the value of a digit, (c | 0x20) - 'a' + 10 that of a
        // letter of either case, and for either the other one is larger, so
        // the smaller is the value. A character is a digit when c - '0' <= 9
        // and a letter when (c | 0x20) - 'a' <= 5: the smaller excess is 0
        // for both.
        struct Digits {
            __m128i values;
            __m128i excess;
        };
        const auto digits = [&](__m128i chars) {
            const __m128i digit = _mm_sub_epi8(chars, repeat(zero_char));
            const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, repeat(case_bit)), repeat(letter_a));
            return Digits{_mm_min_epu8(digit, _mm_add_epi8(letter, repeat(ten))),
                          _mm_min_epu8(_mm_subs_epu8(digit, repeat(nine)), _mm_subs_epu8(letter, repeat(five)))};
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

    HEXSYS_ALWAYS_INLINE static bool decode(const char* text, std::size_t count, unsigned char* bytes)
    {
        return decode_by_16<decode_16>(text, count, bytes);
    }
};
#endif

#if HEXSYS_HAVE_AVX2_DECODER
struct Avx2 {
    static constexpr PairDecoder id = PairDecoder::avx2;
    static constexpr const char* name = "avx2";
    // Whether the processor and the system run AVX2 (pair_decoder.cpp).
    static bool can_run();
    // `work` compiled for AVX2 as a whole, every call in it inlined.
    template <typename Work>
    HEXSYS_AVX2_FLATTEN static auto with(Work& work)
    {
        return work(Avx2{});
    }

    // Each helper carries the AVX2 target itself, so that it compiles to
    // AVX2 instructions; a lambda inside decode_32 would not inherit it.
    static const ByteConstants<32> repeated;
    HEXSYS_AVX2 static __m256i repeat(ByteConstant constant)
    {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(repeated[constant].bytes.data()));
    }

    // The digit values and excesses of Sse2::decode_16, for 32 characters.
    struct Digits {
        __m256i values;
        __m256i excess;
    };

    HEXSYS_AVX2 static Digits digits(const char* text)
    {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
        const __m256i digit = _mm256_sub_epi8(chars, repeat(zero_char));
        const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(chars, repeat(case_bit)), repeat(letter_a));
        return Digits{_mm256_min_epu8(digit, _mm256_add_epi8(letter, repeat(ten))),
                      _mm256_min_epu8(_mm256_subs_epu8(digit, repeat(nine)), _mm256_subs_epu8(letter, repeat(five)))};
    }

    // 32 pairs, 64 characters at once. The pairs are combined by one
    // multiply-add, high digit * 16 + low digit, and the packing, which
    // AVX2 does within each 128-bit half, is put back in order by one
    // permutation.
    HEXSYS_AVX2 static bool decode_32(const char* text, unsigned char* bytes)
    {
        // Bytes 16, 1, 16, 1, ...: at most 255 * 17 a lane, nothing saturates.
        const __m256i weights = _mm256_set1_epi16(0x0110);
        const Digits first = digits(text);
        const Digits second = digits(text + 32);
        const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(first.values, weights),
                                                   _mm256_maddubs_epi16(second.values, weights));
        // packed holds bytes 0-7, 16-23, 8-15, 24-31 in its four quarters.
        constexpr int in_order = 0xD8;  // quarters 0, 2, 1, 3
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), _mm256_permute4x64_epi64(packed, in_order));
        const __m256i not_digits = _mm256_or_si256(first.excess, second.excess);
        return _mm256_testz_si256(not_digits, not_digits) != 0;
    }

    HEXSYS_AVX2 static bool decode(const char* text, std::size_t count, unsigned char* bytes)
    {
        constexpr std::size_t block_pairs = 32;
        // The common 32-byte record, straight.
        if (count == block_pairs) {
            return decode_32(text, bytes);
        }
        for (; count >= block_pairs; count -= block_pairs, text += 2 * block_pairs, bytes += block_pairs) {
            if (!decode_32(text, bytes)) {
                return false;
            }
        }
        constexpr std::size_t half_block_pairs = 16;
        if (count >= half_block_pairs) {
            if (!Sse2::decode_16(text, bytes)) {
                return false;
            }
            count -= half_block_pairs;
            text += 2 * half_block_pairs;
            bytes += half_block_pairs;
        }
        return Portable::decode_inline(text, count, bytes);
    }
};
#endif

#if HEXSYS_HAVE_SIMD128_DECODER
struct Simd128 {
    static constexpr PairDecoder id = PairDecoder::simd128;
    static constexpr const char* name = "simd128";
    // An engine without SIMD128 refuses the whole module.
    static constexpr bool can_run() { return true; }
    template <typename Work>
    HEXSYS_ALWAYS_INLINE static auto with(Work& work)
    {
        return with_decoder<Simd128>(work);
    }

    // The digit values and excesses of Sse2::decode_16, for 16 characters.
    struct Digits {
        v128_t values;
        v128_t excess;
    };

    static Digits digits(const char* text)
    {
        const v128_t chars = wasm_v128_load(text);
        const v128_t digit = wasm_i8x16_sub(chars, wasm_i8x16_splat('0'));
        const v128_t letter = wasm_i8x16_sub(wasm_v128_or(chars, wasm_i8x16_splat(0x20)), wasm_i8x16_splat('a'));
        return Digits{wasm_u8x16_min(digit, wasm_i8x16_add(letter, wasm_i8x16_splat(10))),
                      wasm_u8x16_min(wasm_u8x16_sub_sat(digit, wasm_i8x16_splat(9)),
                                     wasm_u8x16_sub_sat(letter, wasm_i8x16_splat(5)))};
    }

    // 16 pairs, 32 characters at once: one shuffle each gathers the high
    // and the low digits, which a shift and an or combine.
    HEXSYS_ALWAYS_INLINE static bool decode_16(const char* text, unsigned char* bytes)
    {
        const Digits first = digits(text);
        const Digits second = digits(text + 16);
        const v128_t high = wasm_i8x16_shuffle(first.values, second.values, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18,
                                               20, 22, 24, 26, 28, 30);
        const v128_t low = wasm_i8x16_shuffle(first.values, second.values, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19,
                                              21, 23, 25, 27, 29, 31);
        wasm_v128_store(bytes, wasm_v128_or(wasm_i8x16_shl(high, 4), low));
        return !wasm_v128_any_true(wasm_v128_or(first.excess, second.excess));
    }

    HEXSYS_ALWAYS_INLINE static bool decode(const char* text, std::size_t count, unsigned char* bytes)
    {
        return decode_by_16<decode_16>(text, count, bytes);
    }
};
#endif

}  // namespace hexsys::pair_decoders

namespace hexsys {

// The sum of `count` bytes, as a checksum takes it: only its low 8 bits
// count. With SSE2, 16 bytes are summed at a time.
[[nodiscard]] HEXSYS_ALWAYS_INLINE unsigned byte_sum(const unsigned char* bytes, std::size_t count)
{
    unsigned sum = 0;
    std::size_t n = 0;
#if HEXSYS_HAVE_SSE2_DECODER
    constexpr std::size_t block = 16;
    __m128i sums = _mm_setzero_si128();
    for (; n + block <= count; n += block) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(chunk, _mm_setzero_si128()));
    }
    sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#endif
    for (; n < count; ++n) {
        sum += bytes[n];
    }
    return sum;
}

}  // namespace hexsys
