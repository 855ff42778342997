// SPDX-License-Identifier: MIT
// The kinds of text a refused source is told by: wide byte-order marks and
// control characters.
#include "core/text_kind.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/messages.hpp"

namespace {

using hexsys::text_kind::first_control_character;
using hexsys::text_kind::wide_text_mark;

TEST(TextKind, WideMarksNameTheirEncoding)
{
    const auto cause_of = [](const std::string& start) {
        const auto cause = wide_text_mark(start);
        return cause ? hexsys::messages::cause_text(*cause) : std::string("none");
    };
    const std::string saving = " text; save it as plain text, ASCII or UTF-8 (PowerShell: Out-File -Encoding ascii)";
    EXPECT_EQ(cause_of("\xFF\xFES\0"), "the file is UTF-16 (little-endian)" + saving);
    EXPECT_EQ(cause_of("\xFE\xFF\0S"), "the file is UTF-16 (big-endian)" + saving);
    EXPECT_EQ(cause_of(std::string("\xFF\xFE\0\0S\0\0\0", 8)), "the file is UTF-32 (little-endian)" + saving);
    EXPECT_EQ(cause_of(std::string("\0\0\xFE\xFF\0\0\0S", 8)), "the file is UTF-32 (big-endian)" + saving);
    // UTF-16 whose first character has a low byte of 0 (U+0100) begins as
    // UTF-32's mark does, but for its fourth byte.
    EXPECT_EQ(cause_of(std::string("\xFF\xFE\0\x01", 4)), "the file is UTF-16 (little-endian)" + saving);
    // Neither the UTF-8 mark, nor a part of a mark, nor text.
    for (const std::string& start : {std::string("\xEF\xBB\xBFS1"), std::string("\xFF"), std::string("\0\0\xFE", 3),
                                     std::string("S1130000")}) {
        EXPECT_EQ(cause_of(start), "none") << start;
    }
}

TEST(TextKind, ControlCharactersButThoseOfText)
{
    EXPECT_EQ(first_control_character("S1\t04\v00\f00\rAA\n"), std::nullopt);
    EXPECT_EQ(first_control_character(std::string("S1\0", 3)), 2U);
    EXPECT_EQ(first_control_character("S\x08"), 1U);
    EXPECT_EQ(first_control_character("S1\x0E"), 2U);
    EXPECT_EQ(first_control_character("\x1FS"), 0U);
    EXPECT_EQ(first_control_character("S\x7F"), 1U);
    EXPECT_EQ(first_control_character("S\x80\xFF"), std::nullopt);
}

}  // namespace
