// SPDX-License-Identifier: MIT
// The list of digit-pair decoders (hex_pairs.hpp) this build has, and the
// choice among them: which can run on this processor and which is the
// fastest. The conversion takes the decoder as an option (conversion.hpp),
// so tests and benchmarks hold every decoder to the same results by
// passing each in turn.
//
// A new decoder is its type in hex_pairs.hpp (with its PairDecoder value)
// and its entry in BuiltDecoders below.
#pragma once

#include <array>
#include <cstddef>

#include "hex_pairs.hpp"

namespace hexsys {

namespace detail {
template <typename... Decoders>
struct DecoderList {
    static constexpr std::size_t size = sizeof...(Decoders);
    static constexpr std::array<PairDecoder, size> ids = {Decoders::id...};
};
}  // namespace detail

// The decoders this build has, the slowest first.
using BuiltDecoders = detail::DecoderList<pair_decoders::Portable
#if HEXSYS_HAVE_SSE2_DECODER
                                          ,
                                          pair_decoders::Sse2
#endif
#if HEXSYS_HAVE_AVX2_DECODER
                                          ,
                                          pair_decoders::Avx2
#endif
#if HEXSYS_HAVE_SIMD128_DECODER
                                          ,
                                          pair_decoders::Simd128
#endif
                                          >;

// Every decoder this build has, each faster than those in front of it.
inline constexpr auto built_pair_decoders = BuiltDecoders::ids;

namespace detail {
// Calls `work` with the type of `decoder` among `Others`, or with
// `Fallback` (the portable decoder) if it is none of them.
template <typename Fallback, typename Work>
HEXSYS_ALWAYS_INLINE auto dispatch(PairDecoder /*decoder*/, Work& work)
{
    return Fallback::with(work);
}

template <typename Fallback, typename Next, typename... Rest, typename Work>
HEXSYS_ALWAYS_INLINE auto dispatch(PairDecoder decoder, Work& work)
{
    if (decoder == Next::id) {
        return Next::with(work);
    }
    return dispatch<Fallback, Rest...>(decoder, work);
}

template <typename Work, typename... Decoders>
HEXSYS_ALWAYS_INLINE auto dispatch_in(PairDecoder decoder, Work& work, DecoderList<Decoders...> /*list*/)
{
    return dispatch<Decoders...>(decoder, work);
}
}  // namespace detail

// Calls `work` with the decoder type of `decoder` (pair_decoders::Portable,
// say), which must be one that can run, and returns what it gives; a
// decoder this build lacks decodes as the portable one. `work` is compiled
// once for each decoder (for AVX2 as a whole for AVX2), so that a loop over
// a block's records is inlined for the decoder it runs.
template <typename Work>
auto with_pair_decoder(PairDecoder decoder, Work&& work)
{
    return detail::dispatch_in(decoder, work, BuiltDecoders{});
}

// The decoder's name, for tests and benchmarks.
[[nodiscard]] const char* name_of(PairDecoder decoder);

// Whether this build has `decoder` and this processor can run it.
[[nodiscard]] bool can_run(PairDecoder decoder);

// The fastest decoder that can run.
[[nodiscard]] PairDecoder fastest_pair_decoder();

}  // namespace hexsys
