// SPDX-License-Identifier: MIT
// The digit-pair decoders: each one this machine can run against the digit
// values on every character, at every place of runs of every length the
// fast path decodes; and the choice of decoder.
//
// HEXSYS_PAIR_DECODER=portable|sse2|avx2 makes the whole conversion use
// that decoder for this run of the tests (CTest runs the conversion tests
// once with each); a decoder this machine cannot run skips the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/hex_pairs.hpp"
#include "core/s1_record.hpp"

namespace {

using hexsys::PairDecoder;

const char* name_of(PairDecoder decoder)
{
    switch (decoder) {
    case PairDecoder::portable:
        return "portable";
    case PairDecoder::sse2:
        return "sse2";
    case PairDecoder::avx2:
        return "avx2";
    }
    return "?";
}

const PairDecoder all_decoders[] = {PairDecoder::portable, PairDecoder::sse2, PairDecoder::avx2};

class DecoderFromEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        const char* wanted = std::getenv("HEXSYS_PAIR_DECODER");
        if (wanted == nullptr) {
            return;
        }
        for (const PairDecoder decoder : all_decoders) {
            if (std::strcmp(wanted, name_of(decoder)) == 0) {
                if (!hexsys::use_pair_decoder(decoder)) {
                    GTEST_SKIP() << "the " << wanted << " decoder is not in this build or not for this processor";
                }
                return;
            }
        }
        FAIL() << "HEXSYS_PAIR_DECODER names no decoder: " << wanted;
    }
};

const testing::Environment* const decoder_from_environment =
    testing::AddGlobalTestEnvironment(new DecoderFromEnvironment);

// Puts the decoder in use back when a test that changes it ends.
class KeepDecoderInUse {
public:
    KeepDecoderInUse() : in_use_(hexsys::pair_decoder_in_use()) {}
    KeepDecoderInUse(const KeepDecoderInUse&) = delete;
    KeepDecoderInUse& operator=(const KeepDecoderInUse&) = delete;
    ~KeepDecoderInUse() { (void)hexsys::use_pair_decoder(in_use_); }

private:
    PairDecoder in_use_;
};

TEST(PairDecoders, EveryBuildHasThePortableDecoderAndTheFastestIsInUse)
{
    EXPECT_TRUE(hexsys::can_run(PairDecoder::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(hexsys::can_run(PairDecoder::sse2));
#endif
    if (std::getenv("HEXSYS_PAIR_DECODER") == nullptr) {
        EXPECT_EQ(hexsys::pair_decoder_in_use(), hexsys::fastest_pair_decoder());
    }
    const PairDecoder fastest = hexsys::fastest_pair_decoder();
    EXPECT_TRUE(hexsys::can_run(fastest));
    for (const PairDecoder decoder : all_decoders) {
        if (decoder > fastest) {
            EXPECT_FALSE(hexsys::can_run(decoder)) << name_of(decoder);
        }
    }
}

// glibc's record of the processor decides whether AVX2 may run: with AVX2
// hidden from it (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2, as CTest runs
// these tests once more), only the other decoders can run.
TEST(PairDecoders, Avx2HiddenFromTheCLibraryIsNotRun)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::strstr(tunables, "glibc.cpu.hwcaps=-AVX2") == nullptr) {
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
    const KeepDecoderInUse keep;
    ASSERT_TRUE(hexsys::use_pair_decoder(PairDecoder::portable));
    for (const PairDecoder decoder : all_decoders) {
        if (!hexsys::can_run(decoder)) {
            EXPECT_FALSE(hexsys::use_pair_decoder(decoder)) << name_of(decoder);
            EXPECT_EQ(hexsys::pair_decoder_in_use(), PairDecoder::portable);
        }
    }
}

bool decode_with(PairDecoder decoder, const char* text, std::size_t count, unsigned char* bytes)
{
    switch (decoder) {
#if HEXSYS_HAVE_AVX2_DECODER
    case PairDecoder::avx2:
        return hexsys::pair_decoders::Avx2::decode(text, count, bytes);
#endif
#if defined(__SSE2__)
    case PairDecoder::sse2:
        return hexsys::pair_decoders::Sse2::decode(text, count, bytes);
#endif
    default:
        return hexsys::pair_decoders::Portable::decode(text, count, bytes);
    }
}

// What a correct decoder gives: the bytes of the pairs, or a refusal when
// any character is not a hex digit.
bool reference_decode(const std::string& text, std::size_t count, std::vector<unsigned char>& bytes)
{
    bool all_digits = true;
    for (std::size_t n = 0; n < count; ++n) {
        const int high = hexsys::hex_digit_value(text[2 * n]);
        const int low = hexsys::hex_digit_value(text[2 * n + 1]);
        all_digits = all_digits && high >= 0 && low >= 0;
        bytes[n] = static_cast<unsigned char>(high * 16 + low);
    }
    return all_digits;
}

// Runs of every length up to the longest record plus one vector block, so
// that every mix of 32-, 16- and single-pair steps is taken, with every byte
// value at every character: digits of both cases, the characters next to
// them ('/', ':', '@', 'G', '`', 'g') and bytes from 80 hex up.
TEST(PairDecoders, AgreeWithTheDigitValuesOnEveryCharacterOfEveryRunLength)
{
    const std::string digits = "0123456789abcdefABCDEF";
    constexpr std::size_t longest_run = hexsys::s1::max_record_data + 32;
    for (const PairDecoder decoder : all_decoders) {
        if (!hexsys::can_run(decoder)) {
            continue;
        }
        for (std::size_t count = 0; count <= longest_run; ++count) {
            std::string text(2 * count, '0');
            for (std::size_t i = 0; i < text.size(); ++i) {
                text[i] = digits[(i * 7 + count) % digits.size()];
            }
            std::vector<unsigned char> expected(count);
            std::vector<unsigned char> got(count);
            ASSERT_TRUE(reference_decode(text, count, expected));
            ASSERT_TRUE(decode_with(decoder, text.data(), count, got.data())) << name_of(decoder);
            ASSERT_EQ(got, expected) << name_of(decoder) << " run of " << count;
            for (std::size_t position = 0; position < text.size(); ++position) {
                for (int code = 0; code < 256; ++code) {
                    std::string changed = text;
                    changed[position] = static_cast<char>(code);
                    const bool valid = reference_decode(changed, count, expected);
                    ASSERT_EQ(decode_with(decoder, changed.data(), count, got.data()), valid)
                        << name_of(decoder) << " run of " << count << ", character " << code << " at "
                        << position;
                    if (valid) {
                        ASSERT_EQ(got, expected) << name_of(decoder) << " run of " << count << ", character "
                                                 << code << " at " << position;
                    }
                }
            }
        }
    }
}

}  // namespace
