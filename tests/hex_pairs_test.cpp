// SPDX-License-Identifier: MIT
// The digit-pair decoders: each one this machine can run against the digit
// values on every character, at every place of runs of every length the
// fast path decodes; and the checksum's byte sum.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/hex_pairs.hpp"
#include "core/pair_decoder.hpp"
#include "core/s1_record.hpp"
#include "support/every_decoder.hpp"

namespace {

using hexsys::PairDecoder;

bool decode_with(PairDecoder decoder, const char* text, std::size_t count, unsigned char* bytes)
{
    return hexsys::with_pair_decoder(decoder, [&](auto type) { return decltype(type)::decode(text, count, bytes); });
}

// What a correct decoder gives: the bytes of the pairs, or a refusal when
// any character is not a hex digit.
bool reference_decode(const std::string& text, std::size_t count, std::vector<unsigned char>& bytes)
{
    bool all_digits = true;
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned high = hexsys::digit_value(text[2 * n]);
        const unsigned low = hexsys::digit_value(text[2 * n + 1]);
        all_digits = all_digits && high != hexsys::not_a_digit && low != hexsys::not_a_digit;
        bytes[n] = static_cast<unsigned char>(high * 16 + low);
    }
    return all_digits;
}

// Runs of every length up to the longest record of a short line plus one
// vector block, so that every mix of 32-, 16- and single-pair steps is
// taken (longer runs repeat the same steps), with every byte value at every
// character: digits of both cases, the characters next to them ('/', ':',
// '@', 'G', '`', 'g') and bytes from 80 hex up.
TEST(PairDecoders, AgreeWithTheDigitValuesOnEveryCharacterOfEveryRunLength)
{
    const std::string digits = "0123456789abcdefABCDEF";
    constexpr std::size_t longest_run = hexsys::s1::max_short_record_data + 32;
    hexsys_test::with_every_pair_decoder([&](PairDecoder decoder) {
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
    });
}

// The sum of exactly `count` bytes, for every count across three 16-byte
// blocks and their tails, with bytes behind them that would change it: a
// sum that reads a byte too many, or drops a block or a tail, differs.
TEST(ByteSum, AddsExactlyTheBytesItIsGiven)
{
    constexpr std::size_t longest = 3 * 16 + 15;
    std::vector<unsigned char> bytes(longest + 16);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        bytes[n] = static_cast<unsigned char>(0xFF - n * 3);
    }
    for (std::size_t count = 0; count <= longest; ++count) {
        const unsigned expected = std::accumulate(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), 0U);
        EXPECT_EQ(hexsys::byte_sum(bytes.data(), count), expected) << count << " bytes";
    }
}

}  // namespace
