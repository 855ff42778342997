// SPDX-License-Identifier: MIT
// The record rules through the library: the finding each rule returns, in
// full (cause, both values, place), also on lines the program never hands
// them, and what an accepted line gives.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/messages.hpp"
#include "core/record_rules.hpp"
#include "core/s1_record.hpp"
#include "core/strict_check.hpp"

namespace {

using hexsys::Reason;

// A finding as the tests expect it.
struct Expected {
    Reason reason;
    std::uint64_t first;
    std::uint64_t second;
    std::size_t position;
    bool at_line_end;
};

void expect_finding(const std::optional<hexsys::Finding>& finding, const Expected& expected, const char* name)
{
    ASSERT_TRUE(finding) << name;
    EXPECT_EQ(finding->cause.reason, expected.reason) << name;
    EXPECT_EQ(finding->cause.values[0], expected.first) << name;
    EXPECT_EQ(finding->cause.values[1], expected.second) << name;
    EXPECT_EQ(finding->position, expected.position) << name;
    EXPECT_EQ(finding->at_line_end, expected.at_line_end) << name;
}

// The short-line rules on every kind of line, those the program never hands
// them among them: the empty text, counts that ask for no data, and a line
// longer than a short line, which the rules read as they read any line (the
// room given holds the largest count's data).
TEST(ReadShortLine, GivesADefinedAnswerForEveryLine)
{
    struct ShortLineCase {
        const char* name;
        std::string line;
        std::optional<Expected> finding;
        std::size_t data_bytes;  // of an accepted line, each AA
    };
    const ShortLineCase cases[] = {
        {"NoCharacterAtAll", "", Expected{Reason::empty_line, 0, 0, 0, true}, 0},
        {"LineFeedAlone", "\n", Expected{Reason::empty_line, 0, 0, 0, true}, 0},
        {"NotAnS", "X1\n", Expected{Reason::not_an_s, 0, 0, 0, false}, 0},
        {"TypeWithoutCount", "S1", Expected{Reason::no_byte_count, 0, 0, 2, true}, 0},
        {"BadCountDigitBehindMinus", "S1-Z0000BB\n", Expected{Reason::not_a_hex_digit, 'Z', 0, 3, false}, 0},
        {"BadCountDigitBehindPlus", "S1+Z0000BB\n", Expected{Reason::not_a_hex_digit, 'Z', 0, 3, false}, 0},
        {"BadCountDigitBehindBlank", "S1 Z0000BB\n", Expected{Reason::not_a_hex_digit, 'Z', 0, 3, false}, 0},
        {"BadFirstCountDigit", "S1Z00000BB00\n", Expected{Reason::not_a_hex_digit, 'Z', 0, 2, false}, 0},
        {"BadDataDigitBehindBlank", "S1060000A- GCC00\n", Expected{Reason::not_a_hex_digit, 'G', 0, 11, false}, 0},
        {"BadDataDigitBehindSignedField", "S1060000-5G0CC00\n", Expected{Reason::not_a_hex_digit, 'G', 0, 10, false},
         0},
        {"DataPastTheLine", "S1050000AAB", Expected{Reason::record_length, 5, 7, 11, true}, 0},
        {"DataPastTheLineOfTwoBytes", "S1060000AABB\n", Expected{Reason::record_length, 6, 8, 12, true}, 0},
        {"DataPastTheLineWithoutAddress", "S105\n", Expected{Reason::record_length, 5, 0, 4, true}, 0},
        {"BadDataDigit", "S1050000BBGC\n", Expected{Reason::not_a_hex_digit, 'G', 0, 10, false}, 0},
        {"BlankAtTheEnd", "S1050000BB  ", Expected{Reason::not_a_hex_digit, ' ', 0, 10, false}, 0},
        {"CountZero", "S100\n", std::nullopt, 0},
        {"CountThree", "S1030000\n", std::nullopt, 0},
        {"NegativeCount", "S1-F\n", std::nullopt, 0},
        {"OtherTypeWhatever", "S5 anything\n", std::nullopt, 0},
        {"SAlone", "S", std::nullopt, 0},
        {"CountOf36OnALongLine", "S1270000" + std::string(600, 'A'), std::nullopt, 36},
        {"LargestCountOnALongLine", "S1FF0000" + std::string(600, 'A'), std::nullopt, 252},
    };
    for (const ShortLineCase& c : cases) {
        std::array<unsigned char, hexsys::s1::max_record_data> data{};
        const hexsys::ShortRecord record = hexsys::read_short_line(c.line.c_str(), c.line.size(), data.data());
        if (c.finding) {
            expect_finding(record.finding, *c.finding, c.name);
            continue;
        }
        ASSERT_FALSE(record.finding) << c.name;
        ASSERT_EQ(record.data_bytes, c.data_bytes) << c.name;
        for (std::size_t n = 0; n < c.data_bytes; ++n) {
            ASSERT_EQ(data[n], 0xAA) << c.name << ", byte " << n;
        }
    }
}

// Placing by address, S2 and S3 records give data by the S1 rules behind
// their wider addresses, each address of a record with data must be hex
// digits, and a record without data is not looked at further.
TEST(ReadShortLine, PlacingByAddressTakesS2AndS3DataAtAnAddressOfHexDigits)
{
    struct PlacedCase {
        const char* name;
        std::string line;
        std::optional<Expected> finding;
        std::size_t data_bytes;  // of an accepted line, each AA
        std::uint32_t address;
    };
    const PlacedCase cases[] = {
        {"S1", "S1041234AA00\n", std::nullopt, 1, 0x1234},
        {"S2", "S206123456AAAA00\n", std::nullopt, 2, 0x123456},
        {"S3", "S30612345678AA00\n", std::nullopt, 1, 0x12345678},
        {"S3WithoutData", "S305123456XX00\n", std::nullopt, 0, 0},
        {"AddressNotHex", "S2051G3456AAAA00\n", Expected{Reason::not_a_hex_digit, 'G', 0, 5, false}, 0, 0},
        {"AddressWithABlank", "S1041 34AA00\n", Expected{Reason::not_a_hex_digit, ' ', 0, 5, false}, 0, 0},
        // The count of an S3 record asks for 14 characters behind it.
        {"S3DataPastTheLine", "S30712345678AA\n", Expected{Reason::record_length, 7, 10, 14, true}, 0, 0},
        {"S9Skipped", "S9030000FC\n", std::nullopt, 0, 0},
    };
    for (const PlacedCase& c : cases) {
        std::array<unsigned char, hexsys::s1::max_record_data> data{};
        const hexsys::ShortRecord record =
            hexsys::read_short_line(c.line.c_str(), c.line.size(), data.data(), hexsys::DataRecords::s1_to_s3);
        if (c.finding) {
            expect_finding(record.finding, *c.finding, c.name);
            continue;
        }
        ASSERT_FALSE(record.finding) << c.name;
        EXPECT_EQ(record.data_bytes, c.data_bytes) << c.name;
        EXPECT_EQ(record.address, c.address) << c.name;
        for (std::size_t n = 0; n < c.data_bytes; ++n) {
            EXPECT_EQ(data[n], 0xAA) << c.name << ", byte " << n;
        }
    }
}

// An empty text is empty whatever stands in memory in front of it.
TEST(ReadShortLine, LooksAtNothingInFrontOfAnEmptyLine)
{
    const char memory[] = "\nX";
    std::array<unsigned char, hexsys::s1::max_record_data> data{};
    expect_finding(hexsys::read_short_line(memory + 1, 0, data.data()).finding,
                   Expected{Reason::empty_line, 0, 0, 0, true}, "empty");
}

struct ScannedLine {
    std::optional<hexsys::Finding> finding;
    char type = '\0';
    std::uint32_t address = 0;
    std::size_t data_bytes = 0;
};

// Scans `line` (no line feed) by `rules`, a character at a time or in one
// part: either gives the same.
ScannedLine scan(const std::string& line, hexsys::Rules rules, std::array<unsigned char, 252>& data)
{
    ScannedLine whole;
    ScannedLine by_character;
    for (ScannedLine* result : {&whole, &by_character}) {
        hexsys::RecordScanner record(rules, data.data());
        const std::size_t step = result == &whole ? line.size() : 1;
        for (std::size_t at = 0; at < line.size() && !result->finding; at += step) {
            result->finding = record.take(line.data() + at, std::min(step, line.size() - at));
        }
        if (!result->finding) {
            result->finding = record.end();
        }
        result->type = record.type();
        result->address = record.address();
        result->data_bytes = record.data_bytes();
    }
    EXPECT_EQ(whole.finding.has_value(), by_character.finding.has_value()) << line;
    if (whole.finding && by_character.finding) {
        EXPECT_EQ(whole.finding->position, by_character.finding->position) << line;
    }
    return whole;
}

// A line read as one record, by either rules: the finding of every rule in
// full, and what an accepted record gives.
TEST(RecordScanner, FindsEachFaultInFullAndGivesTheRecord)
{
    constexpr auto lenient = hexsys::Rules::lenient;
    constexpr auto strict = hexsys::Rules::strict;
    struct ScanCase {
        const char* name;
        hexsys::Rules rules;
        std::string line;
        std::optional<Expected> finding;
        char type;  // of an accepted record
        std::uint32_t address;
        std::size_t data_bytes;
    };
    const ScanCase cases[] = {
        {"Empty", strict, "", Expected{Reason::empty_line, 0, 0, 0, true}, 0, 0, 0},
        {"NotAnS", strict, "X", Expected{Reason::not_an_s, 0, 0, 0, false}, 0, 0, 0},
        {"ReservedType", strict, "S4", Expected{Reason::not_a_record_type, '4', 0, 1, false}, 0, 0, 0},
        {"NoTypeDigit", lenient, "SX", Expected{Reason::not_a_record_type, 'X', 0, 1, false}, 0, 0, 0},
        {"ReservedTypeLeniently", lenient, "S4030000FC", std::nullopt, '4', 0, 2},  // no address: all but the checksum
        {"NoCount", strict, "S1", Expected{Reason::no_byte_count, 0, 0, 2, true}, 0, 0, 0},
        {"HalfACount", strict, "S10", Expected{Reason::no_byte_count, 0, 0, 3, true}, 0, 0, 0},
        {"CountAlone", strict, "S103", Expected{Reason::record_length, 3, 0, 4, true}, 0, 0, 0},
        {"BadCountDigit", strict, "S1G", Expected{Reason::not_a_hex_digit, 'G', 0, 2, false}, 0, 0, 0},
        {"CountTooSmall", strict, "S102", Expected{Reason::count_too_small, 2, '1', 2, false}, 0, 0, 0},
        {"CountTooSmallForS3", strict, "S3040000", Expected{Reason::count_too_small, 4, '3', 2, false}, 0, 0, 0},
        {"SmallCountLeniently", lenient, "S102", Expected{Reason::record_length, 2, 0, 4, true}, 0, 0, 0},
        {"CutShort", strict, "S1030000", Expected{Reason::record_length, 3, 4, 8, true}, 0, 0, 0},
        {"RunsOn", strict, "S1030000FC0", Expected{Reason::record_runs_on, 3, 0, 10, true}, 0, 0, 0},
        {"BadDataDigit", lenient, "S1050010AXBB85", Expected{Reason::not_a_hex_digit, 'X', 0, 9, false}, 0, 0, 0},
        {"WrongChecksum", strict, "S1030000FD", Expected{Reason::checksum, 0xFD, 0xFC, 8, false}, 0, 0, 0},
        {"WrongChecksumLeniently", lenient, "S1030000FD", std::nullopt, '1', 0, 0},
        {"S1Record", strict, "S1050010AABB85", std::nullopt, '1', 0x10, 2},
        {"S3Record", strict, "S30712345678AABB7F", std::nullopt, '3', 0x12345678, 2},
        {"S5Count", strict, "S5030002FA", std::nullopt, '5', 2, 0},
    };
    for (const ScanCase& c : cases) {
        std::array<unsigned char, 252> data{};
        const ScannedLine scanned = scan(c.line, c.rules, data);
        if (c.finding) {
            expect_finding(scanned.finding, *c.finding, c.name);
            continue;
        }
        ASSERT_FALSE(scanned.finding) << c.name;
        EXPECT_EQ(scanned.type, c.type) << c.name;
        EXPECT_EQ(scanned.address, c.address) << c.name;
        EXPECT_EQ(scanned.data_bytes, c.data_bytes) << c.name;
        // Only an S1 record's data go to the room given.
        const bool has_data = c.type == '1' && c.data_bytes == 2;
        EXPECT_EQ(data[0], has_data ? 0xAA : 0) << c.name;
        EXPECT_EQ(data[1], has_data ? 0xBB : 0) << c.name;
    }
}

}  // namespace
