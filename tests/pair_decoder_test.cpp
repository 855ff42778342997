// SPDX-License-Identifier: MIT
// The choice of digit-pair decoder: what can run, the fastest, the one in
// use, and that the one chosen is the one that decodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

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

TEST(PairDecoders, EveryBuildHasThePortableDecoderAndTheFastestIsInUse)
{
    EXPECT_TRUE(hexsys::can_run(PairDecoder::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(hexsys::can_run(PairDecoder::sse2));
#endif
#if defined(__wasm_simd128__)
    EXPECT_EQ(hexsys::fastest_pair_decoder(), PairDecoder::simd128);
#endif
    EXPECT_EQ(hexsys::pair_decoder_in_use(), hexsys::fastest_pair_decoder());
    const PairDecoder fastest = hexsys::fastest_pair_decoder();
    EXPECT_TRUE(hexsys::can_run(fastest));
    for (const PairDecoder decoder : hexsys::every_pair_decoder) {
        if (decoder > fastest) {
            EXPECT_FALSE(hexsys::can_run(decoder)) << name_of(decoder);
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
    EXPECT_FALSE(hexsys::use_pair_decoder(PairDecoder::avx2));
    EXPECT_TRUE(hexsys::can_run(PairDecoder::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(hexsys::can_run(PairDecoder::sse2));
    EXPECT_EQ(hexsys::fastest_pair_decoder(), PairDecoder::sse2);
#endif
}

TEST(PairDecoders, OneThatCannotRunIsRefusedAndChangesNothing)
{
    hexsys_test::with_every_pair_decoder([&](PairDecoder in_use) {
        for (const PairDecoder decoder : hexsys::every_pair_decoder) {
            if (!hexsys::can_run(decoder)) {
                EXPECT_FALSE(hexsys::use_pair_decoder(decoder)) << name_of(decoder);
                EXPECT_EQ(hexsys::pair_decoder_in_use(), in_use) << name_of(decoder);
            }
        }
    });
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
    for (const PairDecoder decoder : hexsys::every_pair_decoder) {
        EXPECT_FALSE(std::string(name_of(decoder)).empty());
        names.insert(name_of(decoder));
    }
    EXPECT_EQ(names.size(), hexsys::every_pair_decoder.size());
}

// The decoder chosen is the one in use, and the one that decodes.
TEST(PairDecoders, TheOneInUseDecodes)
{
    hexsys_test::with_every_pair_decoder([](PairDecoder decoder) {
        EXPECT_EQ(hexsys::pair_decoder_in_use(), decoder) << name_of(decoder);
        const PairDecoder decoding =
            hexsys::with_pair_decoder(hexsys::pair_decoder_in_use(), [](auto type) { return decoder_of(type); });
        EXPECT_EQ(decoding, decoder) << name_of(decoder);
    });
}

}  // namespace
