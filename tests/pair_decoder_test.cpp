// SPDX-License-Identifier: MIT
// The choice of digit-pair decoder: what can run, the fastest, and that the
// one named is the one that decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/conversion.hpp"
#include "core/pair_decoder.hpp"
#include "support/every_decoder.hpp"

namespace {

using hexsys::PairDecoder;

// Whether AVX2 is hidden from glibc's record of the processor
// (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2, as CTest runs these tests once more).
bool avx2_hidden()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, "glibc.cpu.hwcaps=-AVX2") != nullptr;
}

TEST(PairDecoders, EveryBuildHasThePortableDecoderAndTheFastestCanRun)
{
    EXPECT_TRUE(hexsys::can_run(PairDecoder::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(hexsys::can_run(PairDecoder::sse2));
#endif
#if defined(__wasm_simd128__)
    EXPECT_EQ(hexsys::fastest_pair_decoder(), PairDecoder::simd128);
#endif
    EXPECT_EQ(hexsys::ConvertOptions{}.decoder, hexsys::fastest_pair_decoder());
    const PairDecoder fastest = hexsys::fastest_pair_decoder();
    EXPECT_TRUE(hexsys::can_run(fastest));
    for (const PairDecoder decoder : hexsys::built_pair_decoders) {
        if (decoder > fastest) {
            EXPECT_FALSE(hexsys::can_run(decoder)) << name_of(decoder);
        }
    }
    // A decoder this build lacks cannot run and says so by its name.
    for (const PairDecoder decoder : {PairDecoder::portable, PairDecoder::sse2, PairDecoder::avx2, PairDecoder::simd128}) {
        const auto& built = hexsys::built_pair_decoders;
        if (std::find(built.begin(), built.end(), decoder) == built.end()) {
            EXPECT_FALSE(hexsys::can_run(decoder));
            EXPECT_STREQ(name_of(decoder), "not built");
        }
    }
#if HEXSYS_HAVE_AVX2_DECODER
    // The processor asked directly, the slow way the program avoids.
    const bool has_avx2 = __builtin_cpu_supports("avx2") != 0 && !avx2_hidden();
    EXPECT_EQ(hexsys::can_run(PairDecoder::avx2), has_avx2);
    if (has_avx2) {
        EXPECT_EQ(fastest, PairDecoder::avx2);
    }
#endif
}

// glibc's record of the processor decides whether AVX2 may run: with AVX2
// hidden from it, only the other decoders can run.
TEST(PairDecoders, Avx2HiddenFromTheCLibraryIsNotRun)
{
    if (!avx2_hidden()) {
        GTEST_SKIP() << "AVX2 is not hidden in this run";
    }
    EXPECT_FALSE(hexsys::can_run(PairDecoder::avx2));
    EXPECT_TRUE(hexsys::can_run(PairDecoder::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(hexsys::can_run(PairDecoder::sse2));
    EXPECT_EQ(hexsys::fastest_pair_decoder(), PairDecoder::sse2);
#endif
}

// A decoder this build lacks cannot run, whatever the processor, and the
// work for it runs with the portable decoder.
TEST(PairDecoders, OneThisBuildLacksCannotRun)
{
    const PairDecoder every_decoder[] = {PairDecoder::portable, PairDecoder::sse2, PairDecoder::avx2,
                                         PairDecoder::simd128};
    std::size_t built = 0;
    for (const PairDecoder decoder : every_decoder) {
        const auto* const end = hexsys::built_pair_decoders.end();
        if (std::find(hexsys::built_pair_decoders.begin(), end, decoder) != end) {
            ++built;
            continue;
        }
        EXPECT_FALSE(hexsys::can_run(decoder)) << static_cast<int>(decoder);
        EXPECT_EQ(hexsys::with_pair_decoder(decoder, [](auto type) { return decltype(type)::id; }),
                  PairDecoder::portable);
    }
    EXPECT_EQ(built, hexsys::built_pair_decoders.size());
}

PairDecoder decoder_of(hexsys::pair_decoders::Portable /*type*/)
{
    return PairDecoder::portable;
}
#if HEXSYS_HAVE_SSE2_DECODER
PairDecoder decoder_of(hexsys::pair_decoders::Sse2 /*type*/)
{
    return PairDecoder::sse2;
}
#endif
#if HEXSYS_HAVE_AVX2_DECODER
PairDecoder decoder_of(hexsys::pair_decoders::Avx2 /*type*/)
{
    return PairDecoder::avx2;
}
#endif
#if HEXSYS_HAVE_SIMD128_DECODER
PairDecoder decoder_of(hexsys::pair_decoders::Simd128 /*type*/)
{
    return PairDecoder::simd128;
}
#endif

// Each decoder has a name of its own, which test messages show.
TEST(PairDecoders, EachHasANameOfItsOwn)
{
    std::set<std::string> names;
    for (const PairDecoder decoder : hexsys::built_pair_decoders) {
        EXPECT_FALSE(std::string(name_of(decoder)).empty());
        names.insert(name_of(decoder));
    }
    EXPECT_EQ(names.size(), hexsys::built_pair_decoders.size());
}

// The decoder named is the one that decodes.
TEST(PairDecoders, TheOneNamedDecodes)
{
    hexsys_test::with_every_pair_decoder([](PairDecoder decoder) {
        const PairDecoder decoding = hexsys::with_pair_decoder(decoder, [](auto type) { return decoder_of(type); });
        EXPECT_EQ(decoding, decoder) << name_of(decoder);
    });
}

}  // namespace
