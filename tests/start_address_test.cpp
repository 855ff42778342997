// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <cstdint>

#include "core/start_address.hpp"

namespace {

using hexsys::default_startaddr;
using hexsys::start_address_from;

struct StartCase {
    const char* text;
    std::uint32_t expected;
};

// The values behind -s (and in the page's field), from an earlier start
// address of 1234; the expected values follow read_hex's rule by hand.
const StartCase start_cases[] = {
    {"10", 0x10},
    {" 1f", 0x1F},        // leading white space, either case
    {"0x1F", 0x1F},
    {"0x", 0},            // the 0 is read, the x ends the number
    {"12345", 0x2345},    // only the low 16 bits count
    {"123456789", 0xFFFF},  // saturated to 7FFFFFFF
    {"-1", 0xFFFF},       // two's complement
    {"-123456789", 0},    // saturated to 80000000
    {"100 and more", 0x100},
    // No number: the earlier value stays.
    {"", 0x1234},
    {"   ", 0x1234},
    {"xyz", 0x1234},
    {"x10", 0x1234},
};

TEST(StartAddress, TakesTheLow16BitsOfTheHexValueOrKeepsTheEarlierOne)
{
    for (const auto& c : start_cases) {
        EXPECT_EQ(start_address_from(c.text, 0x1234), c.expected) << '"' << c.text << '"';
    }
}

TEST(StartAddress, DefaultsToTheFirstDataByteBehindTheHeader)
{
    EXPECT_EQ(default_startaddr, 8U);
    EXPECT_EQ(start_address_from("zz"), 8U);
}

}  // namespace
