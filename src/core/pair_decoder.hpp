// SPDX-License-Identifier: MIT
// The one place that chooses the digit-pair decoder (hex_pairs.hpp) for the
// conversion's fast path: which decoders this build has and this processor
// can run, the fastest of them, and the one in use.
//
// A new decoder is a local change: its type in hex_pairs.hpp, its name in
// PairDecoder, every_pair_decoder and name_of, its test in can_run, and its
// case in with_pair_decoder. The conversion and the tests take it from here.
#pragma once

#include <array>

#include "hex_pairs.hpp"

namespace hexsys {

enum class PairDecoder { portable, sse2, avx2, simd128 };

// Every decoder there is. A build has some of them, each faster than those
// in front of it.
inline constexpr std::array<PairDecoder, 4> every_pair_decoder = {PairDecoder::portable, PairDecoder::sse2,
                                                                  PairDecoder::avx2, PairDecoder::simd128};

// The decoder's name, for tests and benchmarks.
[[nodiscard]] const char* name_of(PairDecoder decoder);

// Whether this build has `decoder` and this processor can run it.
[[nodiscard]] bool can_run(PairDecoder decoder);

// The fastest decoder that can run.
[[nodiscard]] PairDecoder fastest_pair_decoder();

// The decoder the conversion uses: the fastest, unless use_pair_decoder()
// chose another.
[[nodiscard]] PairDecoder pair_decoder_in_use();

// Makes the conversion use `decoder` from now on, so that tests can hold
// every decoder to the same results. False, changing nothing, if it cannot
// run here.
bool use_pair_decoder(PairDecoder decoder);

namespace detail {
#if HEXSYS_HAVE_AVX2_DECODER
template <typename Work>
HEXSYS_AVX2_FLATTEN auto with_avx2(Work& work)
{
    return work(pair_decoders::Avx2{});
}
#endif
}  // namespace detail

// Calls `work` with the decoder type of `decoder` (pair_decoders::Portable,
// say), which must be one that can run, and returns what it gives. `work`
// is compiled once for each decoder, for AVX2 with every call in it inlined
// and compiled for AVX2 as a whole, so that a loop over a block's records
// keeps the decoder's constants in registers from record to record.
template <typename Work>
auto with_pair_decoder(PairDecoder decoder, Work&& work)
{
    switch (decoder) {
#if HEXSYS_HAVE_AVX2_DECODER
    case PairDecoder::avx2:
        return detail::with_avx2(work);
#endif
#if HEXSYS_HAVE_SSE2_DECODER
    case PairDecoder::sse2:
        return work(pair_decoders::Sse2{});
#endif
#if HEXSYS_HAVE_SIMD128_DECODER
    case PairDecoder::simd128:
        return work(pair_decoders::Simd128{});
#endif
    default:
        return work(pair_decoders::Portable{});
    }
}

}  // namespace hexsys
