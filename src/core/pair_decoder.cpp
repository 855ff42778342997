// SPDX-License-Identifier: MIT
// The choice of digit-pair decoder: what this build and processor can run.
#include "pair_decoder.hpp"

#include <algorithm>
#include <array>

// The one header of the system the core includes. Whether the processor and
// the system run AVX2 is known only at run time; glibc settles it at start-up
// and CPU_FEATURE_ACTIVE reads that answer, so choosing a decoder asks the
// processor nothing. hex_pairs.hpp builds the AVX2 decoder only where
// __has_include finds this header; other systems decode with SSE2.
#if HEXSYS_HAVE_AVX2_DECODER
// The header is written for C: its functions return _Bool, which C++ knows
// as bool (glibc before 2.37).
#define _Bool bool  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <sys/platform/x86.h>
#undef _Bool
#endif

namespace hexsys {

namespace {

// The byte constants of a vector decoder of `width` bytes, at the places
// ByteConstant gives them.
template <std::size_t width>
constexpr pair_decoders::ByteConstants<width> byte_constants_of() noexcept
{
    pair_decoders::ByteConstants<width> constants{};
    const auto set = [&constants](pair_decoders::ByteConstant constant, unsigned char c) {
        // A loop, as std::fill is constexpr only from C++20 on.
        for (auto& byte : constants[constant].bytes) {
            byte = c;  // cppcheck-suppress useStlAlgorithm
        }
    };
    set(pair_decoders::zero_char, '0');
    set(pair_decoders::case_bit, 0x20);
    set(pair_decoders::letter_a, 'a');
    set(pair_decoders::ten, 10);
    set(pair_decoders::nine, 9);
    set(pair_decoders::five, 5);
    return constants;
}

}  // namespace

#if HEXSYS_HAVE_AVX2_DECODER
const pair_decoders::ByteConstants<32> pair_decoders::Avx2::repeated = byte_constants_of<32>();
#endif

#if HEXSYS_HAVE_SSE2_DECODER
const pair_decoders::ByteConstants<16> pair_decoders::Sse2::repeated = byte_constants_of<16>();
#endif

#if HEXSYS_HAVE_AVX2_DECODER
bool pair_decoders::Avx2::can_run()
{
    return CPU_FEATURE_ACTIVE(AVX2);
}
#endif

namespace {

// What the decoder named `decoder` is, among those this build has: its
// name and whether it can run; nullptr and false for one it lacks.
struct DecoderFacts {
    const char* name = nullptr;
    bool can_run = false;
};

template <typename... Decoders>
DecoderFacts facts_of(PairDecoder decoder, detail::DecoderList<Decoders...> /*list*/)
{
    DecoderFacts facts;
    (void)((decoder == Decoders::id ? (facts = DecoderFacts{Decoders::name, Decoders::can_run()}, true) : false)
           || ...);
    return facts;
}

}  // namespace

// Only the tests and the benchmarks ask.
// cppcheck-suppress unusedFunction
const char* name_of(PairDecoder decoder)
{
    const char* name = facts_of(decoder, BuiltDecoders{}).name;
    return name != nullptr ? name : "not built";
}

bool can_run(PairDecoder decoder)
{
    return facts_of(decoder, BuiltDecoders{}).can_run;
}

PairDecoder fastest_pair_decoder()
{
#if HEXSYS_PORTABLE_DECODER_ONLY
    // A test-only build of the program (the instruction budgets): it decodes
    // with the portable decoder alone, whatever the processor could run.
    return PairDecoder::portable;
#else
    // The portable decoder runs everywhere, so the search always succeeds.
    return *std::find_if(built_pair_decoders.rbegin(), built_pair_decoders.rend(), can_run);
#endif
}

}  // namespace hexsys
