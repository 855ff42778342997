// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "core/hex.hpp"

namespace {

using hexsys::no_limit;
using hexsys::read_hex;

struct HexCase {
    const char* text;
    std::size_t limit;
    std::optional<std::uint32_t> expected;
};

constexpr std::optional<std::uint32_t> fails = std::nullopt;

const HexCase hex_cases[] = {
    // Plain fields, either case, limit respected, the rest left alone.
    {"1F", 2, 0x1F},
    {"ab", 2, 0xAB},
    {"C0FFEE", no_limit, 0xC0FFEE},
    {"12345", 2, 0x12},
    {"7g", 2, 0x7},
    {"1 2", no_limit, 0x1},
    // White space is skipped without counting; exactly the six characters.
    {" 7F", 2, 0x7F},
    {"\t\n\v\f\r 5", 2, 0x5},
    {"\x08" "5", 2, fails},
    {"\x0e" "5", 2, fails},
    {"\x85" "5", 2, fails},
    {"\xA0" "5", 2, fails},
    // Signs count toward the limit; minus negates in 32 bits.
    {"-F", 2, 0xFFFFFFF1},
    {"+5", 2, 0x5},
    {"-1", no_limit, 0xFFFFFFFF},
    {" -F", 2, 0xFFFFFFF1},
    // "0x" prefix only behind a leading zero, counted, and a read of 0 alone.
    {"0x", 2, 0x0},
    {"0x1", 3, 0x1},
    {"0X1", 2, 0x0},
    {"0x1F", no_limit, 0x1F},
    {"0X1F", no_limit, 0x1F},
    {"0xg", no_limit, 0x0},
    {"0", 2, 0x0},
    {"0g", 2, 0x0},
    {"-0x", 2, 0x0},
    {"-0x10", no_limit, 0xFFFFFFF0},
    {"x10", no_limit, fails},
    // Nothing to read, also where no character may be taken.
    {"", 2, fails},
    {"-0x1", 0, fails},
    {"   ", no_limit, fails},
    {"+", 2, fails},
    {"-", no_limit, fails},
    {"- 5", no_limit, fails},
    {"+-5", no_limit, fails},
    {"G1", 2, fails},
    // Saturation past FFFFFFFF; leading zeros are not significant.
    {"FFFFFFFF", no_limit, 0xFFFFFFFF},
    {"100000000", no_limit, 0x7FFFFFFF},
    {"-100000000", no_limit, 0x80000000},
    {"-FFFFFFFF", no_limit, 0x00000001},
    {"0000000000001234", no_limit, 0x1234},
};

void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.text) << " limit " << c.limit;
}

class ReadHex : public testing::TestWithParam<HexCase> {};

TEST_P(ReadHex, ReadsAsSpecified)
{
    const HexCase& c = GetParam();
    EXPECT_EQ(read_hex(c.text, c.limit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadHex, testing::ValuesIn(hex_cases));

// Every character: a hex digit of either case gives its value, any other
// character not_a_digit.
TEST(DigitValue, DigitsGiveTheirValueEveryOtherCharacterNotADigit)
{
    const std::string digits = "0123456789abcdef";
    for (int code = 0; code < 256; ++code) {
        const auto position = digits.find(static_cast<char>(std::tolower(code)));
        const unsigned expected = position == std::string::npos ? hexsys::not_a_digit : static_cast<unsigned>(position);
        EXPECT_EQ(hexsys::digit_value(static_cast<char>(code)), expected) << "character " << code;
    }
}

}  // namespace
