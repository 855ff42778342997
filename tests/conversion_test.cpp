// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/memory_stream.hpp"
#include "core/positioned_sink.hpp"
#include "core/start_address.hpp"
#include "support/ending.hpp"
#include "support/reference_model.hpp"
#include "support/every_decoder.hpp"
#include "failing_source.hpp"
#include "support/system_file_bytes.hpp"
#include "support/srec_text.hpp"

namespace {

using hexsys::Outcome;
using hexsys_test::hex;
using hexsys_test::ending_of;
using hexsys_test::success;
using hexsys_test::partial_file;
using hexsys_test::s1_record;
using hexsys_test::system_file;

constexpr auto incorrect_format = hexsys::ErrorKind::incorrect_format;

struct Conversion {
    Outcome outcome;
    std::string output;
};

bool operator==(const Conversion& first, const Conversion& second)
{
    return ending_of(first.outcome) == ending_of(second.outcome) && first.output == second.output;
}

// Converts `text`, read from the source `read_size` bytes at a time, with
// every decoder: all must give the same.
Conversion convert_text(const std::string& text, std::uint32_t startaddr = hexsys::default_startaddr,
                        std::size_t read_size = hexsys::source_block_size)
{
    return hexsys_test::alike_with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
        hexsys::MemorySource bytes(text.data(), text.size());
        hexsys::DosTextStream source(bytes, read_size);
        std::vector<unsigned char> output;
        hexsys::MemorySink destination(output);
        hexsys::SystemFileWriter writer(destination, startaddr);
        Conversion run;
        run.outcome = hexsys::convert(source, writer, hexsys::ConvertOptions{hexsys::Rules::lenient, decoder});
        run.output.assign(output.begin(), output.end());
        return run;
    });
}

// Converts `before_error` from a source that fails behind it, read a byte
// at a time, with every decoder: all must give the same.
Conversion convert_until_read_error(const std::string& before_error)
{
    return hexsys_test::alike_with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
        hexsys_test::FailingSource failing(before_error);
        hexsys::DosTextStream source(failing, 1);
        std::vector<unsigned char> output;
        hexsys::MemorySink destination(output);
        hexsys::SystemFileWriter writer(destination, 8);
        const Outcome outcome = hexsys::convert(source, writer, hexsys::ConvertOptions{hexsys::Rules::lenient, decoder});
        return Conversion{outcome, std::string(output.begin(), output.end())};
    });
}

const std::string data16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
const std::string record16 = "S1130000" "0102030405060708090A0B0C0D0E0F10" "64\n";
const std::string good_line_aa = "S1040000AA00\n";

// Forty bytes of different values, so that a byte out of place shows.
const std::string forty_bytes = [] {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        bytes += static_cast<char>(0x81 + 3 * n);
    }
    return bytes;
}();

// `count` bytes of different values (up to 256), so that a byte out of
// place shows.
std::string distinct_bytes(std::size_t count)
{
    std::string bytes;
    for (std::size_t n = 0; n < count; ++n) {
        bytes += static_cast<char>((n * 37 + 11) & 0xFFU);
    }
    return bytes;
}

// The bytes as hex digit pairs, as a record holds them.
std::string hex_digits(const std::string& bytes)
{
    std::string digits = hex(bytes);
    digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
    return digits;
}

// `line` with its record type changed.
std::string with_type(std::string line, char type)
{
    line[1] = type;
    return line;
}

// `line` without its line feed.
std::string unended(const std::string& line)
{
    return line.substr(0, line.size() - 1);
}

// ---- Successful conversions -------------------------------------------------

struct GoodCase {
    const char* name;
    std::string input;
    std::string data;  // the data bytes the system file must carry
};

const GoodCase good_cases[] = {
    {"EmptySource", "", ""},
    {"NoS1Records", "S0030000FC\nS9030000FC\n", ""},
    {"SixteenBytesAddressIgnored", record16, data16},
    {"ThreeBytes", "S1060000AABBCC00\n", "\xAA\xBB\xCC"},
    {"FileOrderNotAddressOrder", "S1041000AA00\nS1040000BB00\n", "\xAA\xBB"},
    {"OnlyS1DataAmongOtherTypes",
     "S00600004844521B\nS1040000AA00\nS2050000001100\nS306000000002200\nS5030001FB\n"
     "S1040001BB00\nS9030000FC\n",
     "\xAA\xBB"},
    {"UnknownTypeAndBareSSkipped", "SX\nS\nS1040000AA00\n", "\xAA"},
    {"CrLfLines", "S1040000AA00\r\nS1040001BB00\r\n", "\xAA\xBB"},
    {"CtrlZBehindLastLine", "S1040000AA00\r\n\x1a\r\n\r\n", "\xAA"},
    {"LastRecordWithoutLineFeed", "S1040000AA00\nS1040001BB00", "\xAA\xBB"},
    // 78 characters are a short line, also without a line feed.
    {"LongestShortRecordWithoutLineFeed", unended(s1_record(0, std::string(34, '\x5A'))), std::string(34, '\x5A')},
    {"LowerCaseDigitsWrongChecksum", "S1050000abcd77\n", "\xAB\xCD"},
    {"ByteFFAndControlValues", "S10700000D0A1AFF00\n", "\x0D\x0A\x1A\xFF"},
    // Also on a line too short to hold an address.
    {"CountBelowFourGivesNothing", "S1030000FC\nS100\nS1-F\nS103\n", ""},
    {"ChecksumMayBeMissing", "S1050000AABB\n", "\xAA\xBB"},
    {"QuirksOfSuccessfulReads", "S1060000-F0x+500\n", std::string("\xF1\x00\x05", 3)},
    // CRs dropped: two CR-ended records make one short line; the count of
    // the first decides how much of it is data.
    {"CrOnlyShortFileIsOneLine", "S1050000AABB00\rS9030000FC\r", "\xAA\xBB"},
    // 20 data bytes: 16 decoded at once and 4 one by one, in front of
    // another record.
    {"RecordsOfTwentyBytes", s1_record(0, forty_bytes.substr(0, 20)) + s1_record(20, forty_bytes.substr(20)),
     forty_bytes},
    // 34 data bytes: the longest S1 record with a checksum on a short line,
    // 78 characters.
    {"LongestShortRecord", s1_record(0, std::string(34, '\x5A')), std::string(34, '\x5A')},
    // 35 data bytes and no checksum also fill 78 characters.
    {"ShortLineWithoutChecksumFull", "S1260000" + hex_digits(forty_bytes.substr(0, 35)) + "\n",
     forty_bytes.substr(0, 35)},
};

void PrintTo(const GoodCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvertGood : public testing::TestWithParam<GoodCase> {};

TEST_P(ConvertGood, WritesHeaderAndS1Data)
{
    const Conversion run = convert_text(GetParam().input);
    EXPECT_EQ(ending_of(run.outcome), success);
    EXPECT_EQ(hex(run.output), hex(system_file(8, GetParam().data)));
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertGood, testing::ValuesIn(good_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(Convert, StartAddressGoesIntoHeader)
{
    EXPECT_EQ(hex(convert_text("S1040000AA00\n", 0x1234).output), hex(system_file(0x1234, "\xAA")));
    EXPECT_EQ(hex(convert_text("", 0xFFFF).output), hex(system_file(0xFFFF, "")));
}

// Past 32767 and past 65535 bytes the header still holds the exact size, and
// data that crosses the writer's block boundaries arrives intact: 1.25 MB,
// many blocks of any size up to 1 MiB.
TEST(Convert, LargeFileHasExactLength)
{
    std::string text;
    std::string data;
    for (int n = 0; n < 40000; ++n) {
        std::string chunk(32, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<char>((static_cast<std::size_t>(n) * 7 + i) & 0xFFU);
        }
        text += s1_record(static_cast<std::uint16_t>(n * 32), chunk);
        data += chunk;
    }
    const Conversion run = convert_text(text);
    ASSERT_EQ(ending_of(run.outcome), success);
    ASSERT_EQ(run.output.size(), 8 + data.size());
    EXPECT_EQ(hex(run.output.substr(0, 8)), "00 00 00 08 00 13 88 08 ");
    EXPECT_TRUE(run.output.substr(8) == data);
}

// ---- Rejected sources ---------------------------------------------------------

struct BadCase {
    const char* name;
    std::string input;
    std::string data_before;  // bytes of the records in front of the bad line
};


const BadCase bad_cases[] = {
    {"EmptyLineAtEnd", good_line_aa + "S9030000FC\n\n", "\xAA"},
    {"TextBehindLastRecord", good_line_aa + "S9030000FC\nend\n", "\xAA"},
    {"LeadingBlank", good_line_aa + " S1040000BB00\n", "\xAA"},
    {"LowerCaseS", "s1040000BB00\n", ""},
    {"CrOnlyFileOfSeveralRecords",
     "S1130000000102030405060708090A0B0C0D0E0F74\rS1130010000102030405060708090A0B0C0D0E0F64\r", ""},
    {"CountNotHex", good_line_aa + "S1ZZ0000BB00\n", "\xAA"},
    {"CountMissing", good_line_aa + "S1\n", "\xAA"},
    {"DataFieldNotHex", good_line_aa + "S1060000BBG0CC00\n", "\xAA"},
    {"DataFieldNul", good_line_aa + std::string("S1060000BB\0CC00\n", 16), "\xAA"},
    {"CountPastLine", good_line_aa + "S1FF0000BB\n", "\xAA"},
    {"CountOneCharacterShort", good_line_aa + "S1050000AAB\n", "\xAA"},
    {"RecordCutShortAtEndOfText", good_line_aa + "S1050000BB", "\xAA"},
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvertBad : public testing::TestWithParam<BadCase> {};

TEST_P(ConvertBad, RejectsRecordAndKeepsEarlierRecords)
{
    const Conversion run = convert_text(GetParam().input);
    EXPECT_EQ(ending_of(run.outcome), incorrect_format);
    EXPECT_EQ(hex(run.output), hex(partial_file(8, GetParam().data_before)));
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertBad, testing::ValuesIn(bad_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- Lines of more than 78 characters -----------------------------------------

// A long line is exactly one record: "S", a type digit, hex digit pairs for
// the count and for each byte it counts, and nothing else.
const std::string data35 = distinct_bytes(35);
const std::string data64 = distinct_bytes(64);
const std::string data252 = distinct_bytes(252);
const std::string record35 = s1_record(0x0100, data35);    // 80 characters: the shortest long record
const std::string record64 = s1_record(0x1000, data64);    // 138 characters
const std::string record252 = s1_record(0x2000, data252);  // 514 characters: the longest
// An S0 header as objcopy writes it for a long absolute path.
const std::string long_s0 = with_type(s1_record(0, "/home/me/projects/sampler/build/firmware/prog.s19"), '0');

// The record with its hex digits in lower case.
std::string lower_case(std::string record)
{
    std::transform(record.begin() + 2, record.end(), record.begin() + 2,
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return record;
}

const GoodCase long_line_cases[] = {
    {"EightyCharacters", record35, data35},
    {"SixtyFourBytes", record64, data64},
    {"FiveHundredFourteenCharacters", record252, data252},
    {"LongAndShortRecordsInFileOrder", good_line_aa + record64 + record252 + "S1040000BB00\n",
     "\xAA" + data64 + data252 + "\xBB"},
    {"LongS0AndOtherTypesSkipped",
     long_s0 + with_type(record64, '3') + with_type(record252, '2') + with_type(record35, '9') + good_line_aa,
     "\xAA"},
    {"LowerCaseDigits", lower_case(record64), data64},
    {"WrongChecksumIgnored", std::string(record64).replace(136, 2, "00"), data64},
    // Carriage returns are dropped wherever they stand, as on short lines.
    {"CarriageReturnsInside", std::string(record64).insert(138, "\r").insert(60, "\r\r").insert(1, "\r"), data64},
    {"LastLineWithoutLineFeed", good_line_aa + unended(record64), "\xAA" + data64},
    {"LastLineEndsInCarriageReturn", good_line_aa + unended(record64) + "\r", "\xAA" + data64},
    {"EndedByCtrlZ", unended(record252) + "\x1a" + "not read\n", data252},
};

INSTANTIATE_TEST_SUITE_P(LongLines, ConvertGood, testing::ValuesIn(long_line_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

const BadCase long_bad_cases[] = {
    {"SeventyNineCharacters", good_line_aa + std::string(s1_record(0, std::string(34, '\x5A'))).insert(78, "0"),
     "\xAA"},
    // 79 characters whose last is a control character next to a carriage
    // return, which is no carriage return: a long line, and no record.
    {"SeventyNineEndingInFormFeed", good_line_aa + "S1050000AABB" + std::string(66, 'x') + "\x0c\n", "\xAA"},
    {"SeventyNineEndingInShiftOut", good_line_aa + "S1050000AABB" + std::string(66, 'x') + "\x0e\n", "\xAA"},
    {"OneDigitTooMany", good_line_aa + std::string(record64).insert(138, "0"), "\xAA"},
    {"OneDigitTooFew", good_line_aa + std::string(record64).erase(137, 1), "\xAA"},
    {"FiveHundredFifteenCharacters", good_line_aa + std::string(record252).insert(514, "0"), "\xAA"},
    {"TenThousandCharacters", good_line_aa + "S1FF" + std::string(10000, '0') + "\n", "\xAA"},
    {"NotHexInData", good_line_aa + std::string(record64).replace(60, 1, "G"), "\xAA"},
    {"NotHexInAddress", good_line_aa + std::string(record64).replace(5, 1, "x"), "\xAA"},
    {"NotHexInChecksum", good_line_aa + std::string(record64).replace(137, 1, "Z"), "\xAA"},
    {"NotHexInSkippedRecord", good_line_aa + std::string(long_s0).replace(40, 1, "g"), "\xAA"},
    // The leniency of short lines' fields does not reach long ones.
    {"SignInField", good_line_aa + std::string(record64).replace(40, 2, "-F"), "\xAA"},
    {"BlankInField", good_line_aa + std::string(record64).replace(40, 1, " "), "\xAA"},
    {"NulInData", good_line_aa + std::string(record64).replace(100, 1, std::string(1, '\0')), "\xAA"},
    {"LetterType", good_line_aa + with_type(record64, 'X'), "\xAA"},
    {"LowerCaseS", good_line_aa + "s" + record64.substr(1), "\xAA"},
    {"TrailingBlank", good_line_aa + std::string(record64).insert(138, " "), "\xAA"},
    // A count of a short record on a long line: no record.
    {"LineLongerThanItsCount", good_line_aa + unended(record16) + std::string(40, '0') + "\n", "\xAA"},
    // Lines that end in CR alone are one long line once the CRs are dropped.
    {"CrOnlyLineEnds", good_line_aa + unended(record64) + "\r" + unended(record64) + "\r", "\xAA"},
    {"CutShortAtEndOfText", good_line_aa + record64.substr(0, 120), "\xAA"},
    {"CutShortByCtrlZ", good_line_aa + record64.substr(0, 120) + "\x1a" + record64.substr(120), "\xAA"},
    // A bad line behind a long header keeps the data of the records between.
    {"LongS0BeforeBadLine", long_s0 + record64 + good_line_aa + "\n", data64 + "\xAA"},
};

INSTANTIATE_TEST_SUITE_P(LongLines, ConvertBad, testing::ValuesIn(long_bad_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A long line that runs on is refused as soon as it has passed the length
// it can have: the source here fails right behind the character that
// decides, so reading on would report the read error instead.
TEST(Convert, LongLineIsRefusedWithoutReadingOn)
{
    const BadCase cases[] = {
        {"PastTheLongestRecord", good_line_aa + unended(record252) + "0", "\xAA"},
        {"PastItsCount", good_line_aa + unended(record64) + "0", "\xAA"},
        {"ShortCountOnALongLine", good_line_aa + unended(record16) + std::string(79 - 42, '0'), "\xAA"},
    };
    for (const BadCase& c : cases) {
        const Conversion run = convert_until_read_error(c.input);
        EXPECT_EQ(ending_of(run.outcome), incorrect_format) << c.name;
        EXPECT_EQ(hex(run.output), hex(partial_file(8, c.data_before))) << c.name;
    }
}

// A read error is reported as such wherever it strikes, also inside a line:
// what was read of that line is no line. Reading a byte at a time hands the
// reader every byte in front of the error.
TEST(Convert, ReadErrorIsReported)
{
    struct ReadErrorCase {
        const char* name;
        std::string before_error;
        std::string data_before;
    };
    const ReadErrorCase read_error_cases[] = {
        {"BeforeAnything", "", ""},
        {"InsideALine", good_line_aa + "S1050000BB", "\xAA"},
        {"InsideALongLine", good_line_aa + record64.substr(0, 100), "\xAA"},
        // The record is whole, but where its line ends is not known.
        {"BehindALongRecord", good_line_aa + unended(record64), "\xAA"},
    };
    for (const ReadErrorCase& c : read_error_cases) {
        const Conversion run = convert_until_read_error(c.before_error);
        EXPECT_EQ(ending_of(run.outcome), hexsys::ErrorKind::error_reading) << c.name;
        EXPECT_EQ(hex(run.output), hex(partial_file(8, c.data_before))) << c.name;
        // The library knows no system error: the caller adds it, and a
        // caller that cannot shows the cause without one.
        ASSERT_TRUE(run.outcome) << c.name;
        EXPECT_EQ(run.outcome->cause.reason, hexsys::Reason::read_failed) << c.name;
        EXPECT_EQ(run.outcome->cause.values, (decltype(hexsys::Cause::values){0, 0})) << c.name;
    }
}

// The longest short line, as the last line of the text without a line feed,
// keeps the short-line rules: what stands behind its record is not looked at.
TEST(Convert, LongestShortLineAtTheEndKeepsTheShortLineRules)
{
    const std::string last = "S1050000AABB" + std::string(hexsys::s1::max_short_line_length - 12, 'x');
    ASSERT_EQ(last.size(), hexsys::s1::max_short_line_length);
    const Conversion run = convert_text(good_line_aa + last);
    EXPECT_EQ(ending_of(run.outcome), success);
    EXPECT_EQ(hex(run.output), hex(system_file(8, "\xAA\xAA\xBB")));
}

// The entry point that takes the rules alone holds the source to them.
TEST(Convert, TheRulesAloneAreHeldToo)
{
    for (const hexsys::Rules rules : {hexsys::Rules::lenient, hexsys::Rules::strict}) {
        hexsys::MemorySource source(good_line_aa.data(), good_line_aa.size());
        std::vector<unsigned char> output;
        hexsys::MemorySink destination(output);
        const Outcome outcome = hexsys::convert(source, destination, 8, rules);
        if (rules == hexsys::Rules::strict) {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->cause.reason, hexsys::Reason::checksum);  // AA 00 sums to 0xAE
        } else {
            EXPECT_FALSE(outcome);
            EXPECT_EQ(hex(std::string(output.begin(), output.end())), hex(system_file(8, "\xAA")));
        }
    }
}

// ---- Lines the fast path must hand to the general one ------------------------

// Records are normally decoded where they stand in the source block, CRs and
// all; each of these needs the full DOS text rules to come out right.
const GoodCase awkward_line_cases[] = {
    {"CrInsideCount", "S1\r040000AA00\n", "\xAA"},
    {"CrInsideAddress", "S10400\r00AA00\r\n", "\xAA"},
    {"CrInsideData", "S1050000AA\rBB00\n", "\xAA\xBB"},
    {"CrBeforeType", "S\r1040000AA00\n", "\xAA"},
    // A blank in front of a field lets the field run on into the next one.
    {"BlankField", "S1050000 ABB00\n", "\xAB\xBB"},
    // A record that ends right behind its address, and the line behind it.
    {"LineEndRightBehindTheAddress", "S1030000\n" "S1040000AA00\n", "\xAA"},
    // 78 characters, CR and LF: 80 bytes in the source, a short line.
    {"LongestRecordWithCrLf", s1_record(0, std::string(34, '\x5A')).insert(78, "\r"),
     std::string(34, '\x5A')},
    // The same with the CR inside the data instead.
    {"LongestRecordWithCrInData", s1_record(0, std::string(34, '\x5A')).insert(20, "\r"),
     std::string(34, '\x5A')},
    // 81 bytes with two CRs are still a short line.
    {"LongestRecordWithTwoCrs", s1_record(0, std::string(34, '\x5A')).insert(78, "\r").insert(9, "\r"),
     std::string(34, '\x5A')},
};

INSTANTIATE_TEST_SUITE_P(AwkwardLines, ConvertGood, testing::ValuesIn(awkward_line_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

const BadCase awkward_bad_cases[] = {
    // 79 characters and a line feed, no CR: one character too many for a
    // short line, and no long record, whatever follows.
    {"SeventyNineCharactersAndLineFeed",
     good_line_aa + s1_record(0, std::string(34, '\x5A')).insert(78, "0") + "S1\r040000BB00\n", "\xAA"},
    // The record ends inside its address, whatever follows.
    {"LineFeedInsideAddress", good_line_aa + "S1050\n00AABB00\n", "\xAA"},
    {"NotHexAmongSixteenBytes", good_line_aa + std::string(record16).replace(20, 1, "G"), "\xAA"},
};

INSTANTIATE_TEST_SUITE_P(AwkwardLines, ConvertBad, testing::ValuesIn(awkward_bad_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Converts each copy of `record` with one character, from position `first`
// on, replaced by any byte that leaves the line one line (no CR, LF or
// Ctrl-Z; the tables cover those), and checks the result against the data
// `expected_data` gives for that line, or a refusal where it gives none.
template <typename ExpectedData>
void expect_every_character_agrees(const std::string& record, std::size_t first, ExpectedData expected_data)
{
    for (std::size_t position = first; position + 1 < record.size(); ++position) {
        for (int code = 0; code < 256; ++code) {
            const char c = static_cast<char>(code);
            if (c == '\r' || c == '\n' || c == '\x1a') {
                continue;
            }
            std::string line = record;
            line[position] = c;
            const std::optional<std::string> data = expected_data(line);
            const Conversion run = convert_text(line);
            ASSERT_EQ(hex(run.output), hex(data ? system_file(8, *data) : partial_file(8, ""))) << line;
            ASSERT_EQ(ending_of(run.outcome), data ? success : hexsys_test::Ending{incorrect_format}) << line;
        }
    }
}

// Whatever character stands in a field, converting a record gives what the
// reference model's short-line rule makes of it: the same data, or a refusal.
TEST(Convert, AgreesWithTheShortLineRuleOnEveryCharacter)
{
    const std::string records[] = {
        s1_record(0x1234, "\x01\x02\x03"),
        record16,
        s1_record(0, std::string(20, '\x7E')),
        s1_record(0, std::string(34, '\x5A')),
    };
    for (const std::string& record : records) {
        expect_every_character_agrees(record, 2, [](const std::string& line) -> std::optional<std::string> {
            return hexsys_model::model_short_record(line);
        });
    }
}

// The long-line rule of the reference model: the data of the long line
// `line` (its line feed included), or nothing when it is no record of hex
// digit pairs.
std::optional<std::string> long_line_data(const std::string& line)
{
    return hexsys_model::model_long_record(unended(line));
}

// Whatever character stands anywhere in a long record, converting it gives
// what the long-line rule gives: the same data or other data, or a refusal.
TEST(Convert, AgreesWithTheLongLineRuleOnEveryCharacter)
{
    for (const std::string& record : {record35, record64, s1_record(0x3000, distinct_bytes(128)), record252}) {
        expect_every_character_agrees(record, 1, long_line_data);
    }
}

// The first source block of the block-boundary test: large enough for any
// line, small enough that filling it costs little.
constexpr std::size_t first_block_size = 4096;

// Lines that start `before_boundary` bytes short of the end of the first
// source block, in front of `text`: skipped S lines that add no data.
std::string behind_filler(std::size_t before_boundary, const std::string& text)
{
    const std::size_t filler = first_block_size - before_boundary;
    constexpr std::size_t line_length = 64;
    std::string lines = "S" + std::string((filler - 2) % line_length, 'x') + "\n";
    while (lines.size() < filler) {
        lines += "S9" + std::string(line_length - 3, 'x') + "\n";
    }
    return lines + text;
}

// Every case of the tables: its name, its input and the result it must give.
struct TableCase {
    std::string name;
    std::string input;
    hexsys_test::Ending ending;
    std::string file;
};

std::vector<TableCase> table_cases()
{
    std::vector<TableCase> cases;
    for (const auto& table : {std::vector<GoodCase>(std::begin(good_cases), std::end(good_cases)),
                              std::vector<GoodCase>(std::begin(awkward_line_cases), std::end(awkward_line_cases)),
                              std::vector<GoodCase>(std::begin(long_line_cases), std::end(long_line_cases))}) {
        for (const GoodCase& c : table) {
            cases.push_back({c.name, c.input, success, system_file(8, c.data)});
        }
    }
    for (const auto& table : {std::vector<BadCase>(std::begin(bad_cases), std::end(bad_cases)),
                              std::vector<BadCase>(std::begin(awkward_bad_cases), std::end(awkward_bad_cases)),
                              std::vector<BadCase>(std::begin(long_bad_cases), std::end(long_bad_cases))}) {
        for (const BadCase& c : table) {
            cases.push_back({c.name, c.input, incorrect_format, partial_file(8, c.data_before)});
        }
    }
    return cases;
}

void expect_result(const TableCase& c, const Conversion& run, const std::string& where)
{
    EXPECT_EQ(ending_of(run.outcome), c.ending) << c.name << where;
    EXPECT_EQ(hex(run.output), hex(c.file)) << c.name << where;
}

// Every case comes out the same wherever the source block boundary cuts it:
// at every character of the case (up to well past the longest line) and
// just behind it.
TEST(Convert, BlockBoundaryNeverChangesTheResult)
{
    for (const TableCase& c : table_cases()) {
        const std::size_t last = std::min(c.input.size() + 1, first_block_size / 2);
        for (std::size_t before = 0; before <= last; ++before) {
            expect_result(c, convert_text(behind_filler(before, c.input), hexsys::default_startaddr, first_block_size),
                          " at " + std::to_string(before));
        }
    }
}

// Nor does reading the source in small blocks, which puts a boundary in
// every line or between every few lines (a read size of 0 is taken as 1),
// nor blocks just around the size of a long line, which the fast path can
// take whole.
TEST(Convert, SmallReadsNeverChangeTheResult)
{
    std::vector<std::size_t> read_sizes;
    for (std::size_t read_size = 0; read_size <= (hexsys::s1::max_short_line_length + 2) + 17; ++read_size) {
        read_sizes.push_back(read_size);
    }
    read_sizes.insert(read_sizes.end(), {138, 139, 140, 141, 255, 256, 513, 514, 515, 516, 517});
    for (const TableCase& c : table_cases()) {
        for (const std::size_t read_size : read_sizes) {
            expect_result(c, convert_text(c.input, hexsys::default_startaddr, read_size),
                          " reading " + std::to_string(read_size));
        }
    }
}

// The last block of a source is shorter than those in front of it, and
// behind its end the block still holds what the block before left there:
// here a line feed, right where the last line would have its own. A last
// line that ends the source right behind its record, in a carriage return
// or in nothing, is read as it stands, not as ended by that leftover.
TEST(Convert, LastLineEndsWhereTheSourceDoesWhateverTheBlockBeforeLeftBehindIt)
{
    struct Layout {
        const char* name;
        std::size_t data_bytes;
        const char* line_end;
        const char* last_line_end;
    };
    for (const Layout& layout : {Layout{"short records, the last ending in a carriage return", 16, "\r\n", "\r"},
                                 Layout{"long records, the last ending in nothing", 48, "\n", ""}}) {
        const std::string data = distinct_bytes(layout.data_bytes);
        constexpr std::size_t records_in_first_block = 3;
        std::string text;
        std::string expected;
        for (std::size_t record = 0; record <= records_in_first_block; ++record) {
            const auto address = static_cast<std::uint16_t>(record * data.size());
            hexsys_test::append_record(text, '1', address, reinterpret_cast<const unsigned char*>(data.data()),
                                       data.size(),
                                       record == records_in_first_block ? layout.last_line_end : layout.line_end);
            expected += data;
        }
        const std::size_t line_length = (text.size() + 1) / (records_in_first_block + 1);
        const Conversion run = convert_text(text, hexsys::default_startaddr, line_length * records_in_first_block);
        EXPECT_EQ(ending_of(run.outcome), success) << layout.name;
        EXPECT_EQ(hex(run.output), hex(system_file(8, expected))) << layout.name;
    }
}

// A long record whose carriage return ends the block, its line feed
// beginning the next, is one line, also behind a record the fast path
// took: the fast path leaves it to the general path, which reads on.
TEST(Convert, LongRecordWhoseLineEndIsCutByTheBlockBoundary)
{
    const std::string data = distinct_bytes(48);
    std::string text;
    std::size_t first_block = 0;
    for (std::uint16_t record = 0; record < 3; ++record) {
        hexsys_test::append_record(text, '1', static_cast<std::uint16_t>(record * data.size()),
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size(), "\r\n");
        if (record == 1) {
            first_block = text.size() - 1;
        }
    }
    const Conversion run = convert_text(text, hexsys::default_startaddr, first_block);
    EXPECT_EQ(ending_of(run.outcome), success);
    EXPECT_EQ(hex(run.output), hex(system_file(8, data + data + data)));
}

// The whole conversion into a destination written at offsets takes the
// placement of its options: records out of order are packed in file
// order, or placed at their addresses with the fill byte between them,
// 00 where the options give none.
TEST(Convert, IntoAPositionedSinkByThePlacementOfItsOptions)
{
    const std::string text = s1_record(0x0002, "\xBB") + s1_record(0x0000, "\xAA") + "S9030000FC\n";
    struct Placed {
        hexsys::DataPlacement placement;
        std::optional<unsigned char> fill;
        std::string file;
    };
    const Placed rows[] = {
        {hexsys::DataPlacement::file_order, 0x77, system_file(0x100, "\xBB\xAA")},
        {hexsys::DataPlacement::by_address, 0x77, system_file(0x100, "\xAA\x77\xBB")},
        {hexsys::DataPlacement::by_address, std::nullopt, system_file(0x100, std::string("\xAA\x00\xBB", 3))},
    };
    for (const auto& [placement, fill, file] : rows) {
        hexsys::MemorySource bytes(text.data(), text.size());
        std::vector<unsigned char> output;
        hexsys::MemoryPositionedSink destination(output);
        hexsys::ConvertOptions options;
        options.placement = placement;
        if (fill) {
            options.fill = hexsys::FillByte{*fill};
        }
        EXPECT_EQ(ending_of(hexsys::convert(bytes, destination, 0x100, options)), success);
        EXPECT_EQ(hex(std::string(output.begin(), output.end())), hex(file));
    }
}

// ---- Where and why, and --strict ---------------------------------------------

// An outcome as text, place and cause included, `lines_in_front` lines
// taken off the place, so that two runs can be compared in one go.
std::string outcome_text(const Outcome& outcome, std::uint64_t lines_in_front = 0)
{
    if (!outcome) {
        return "success";
    }
    const auto& [line, column] = outcome->location;
    return std::to_string(static_cast<int>(outcome->kind)) + " at " + std::to_string(line - lines_in_front) + ":"
           + std::to_string(column) + " for " + std::to_string(static_cast<int>(outcome->cause.reason)) + " ("
           + std::to_string(outcome->cause.values[0]) + ", " + std::to_string(outcome->cause.values[1]) + ")";
}

// Converts `text` by `rules`, read `read_size` bytes at a time, with every
// decoder: all must give the same, place and cause included. Reads of one
// byte leave the fast path nothing it could take, so every line then goes
// through the general path.
Conversion convert_by(hexsys::Rules rules, const std::string& text, std::size_t read_size = hexsys::source_block_size)
{
    const auto convert_once = [&](hexsys::PairDecoder decoder) {
        hexsys::MemorySource bytes(text.data(), text.size());
        hexsys::DosTextStream source(bytes, read_size);
        std::vector<unsigned char> output;
        hexsys::MemorySink destination(output);
        hexsys::SystemFileWriter writer(destination, hexsys::default_startaddr);
        Conversion run;
        run.outcome = hexsys::convert(source, writer, hexsys::ConvertOptions{rules, decoder});
        run.output.assign(output.begin(), output.end());
        return run;
    };
    if (read_size == 1) {
        return convert_once(hexsys::PairDecoder::portable);  // no decoder is ever used
    }
    std::optional<Conversion> first;
    hexsys_test::with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
        const Conversion run = convert_once(decoder);
        if (!first) {
            first = run;
        } else {
            EXPECT_EQ(outcome_text(run.outcome), outcome_text(first->outcome)) << hexsys::name_of(decoder);
            EXPECT_TRUE(run.output == first->output) << hexsys::name_of(decoder);
        }
    });
    return *first;
}

const std::string s9_record = "S9030000FC\n";

// Sources with a finding of --strict or of the record rules, and clean ones;
// the exact texts and places are the end-to-end tests' table.
const std::vector<std::string> strict_sources = {
    s1_record(0, data16) + s1_record(0x10, forty_bytes.substr(0, 20)) + "S5030002FA\n" + s9_record,
    "S00600004844521B\r\n" + s1_record(0x100, data16) + s9_record,
    s1_record(0, data16) + "S1060010010203F4\n" + s9_record,  // checksum
    s1_record(0, data16) + "S1060010010203F3\n",                // no termination
    s1_record(0, data16) + s1_record(0x14, data16) + s9_record,   // gap
    s1_record(0, data16) + s1_record(0x08, data16) + s9_record,   // overlap
    s1_record(0x100, data16) + s1_record(0, data16) + s9_record,  // step back
    s1_record(0, data16) + s9_record + s1_record(0x10, data16),   // behind the termination
    s1_record(0, data16) + "S2080100000102030AE3\n" + s9_record,  // data in S2
    s1_record(0, data16) + "S1060010010203F300\n" + s9_record,   // runs on
    s1_record(0, data16) + "S1060010\r010203\r\n" + s9_record,    // cut short
    s1_record(0, data16) + "S5030002FA\n" + s9_record,            // record count
    s1_record(0, data16) + "S1020010\n" + s9_record,               // count too small
    s1_record(0, data16) + "S4030000FC\n" + s9_record,            // no record type
    s1_record(0, data16) + "S10600G0010203F3\n" + s9_record,      // not hex
    s1_record(0, data16) + "\r\n" + s9_record,                   // empty line
};

// An S0 record of `data`.
std::string s0_record(const std::string& data)
{
    std::string line;
    hexsys_test::append_record(line, '0', 0, reinterpret_cast<const unsigned char*>(data.data()), data.size(), "\n");
    return line;
}

// Lines of S0 records that fill the first `filler` bytes of the source.
std::string strict_filler(std::size_t filler)
{
    std::string lines;
    while (filler - lines.size() >= 2 * 13) {
        lines += s0_record(std::string(4, 'f'));
    }
    const std::size_t left = filler - lines.size();  // 0 to 25 bytes
    if (left >= 11) {
        std::string last = s0_record(std::string((left - 11) / 2, 'f'));
        if (last.size() < left) {
            last.insert(last.size() - 1, "\r");
        }
        lines += last;
    } else if (left > 0) {
        // Too little room for a record: the line in front takes it up, as
        // carriage returns in front of its line feed.
        lines.insert(lines.size() - 1, std::string(left, '\r'));
    }
    return lines;
}

// The fast path of --strict takes a line only when the general path would
// take it too, with the same data, and declines every other one: whatever
// stands in any place of a record, both paths come to the same outcome,
// the same place and cause included.
TEST(ConvertStrictly, FastPathAgreesWithGeneralPathOnEveryCharacter)
{
    const std::string records[] = {
        s1_record(0x1234, "\x01\x02\x03"),
        record16,
        s1_record(0, forty_bytes.substr(0, 32)),
        "S1060000AABBCC9B\r\n",
    };
    for (const std::string& record : records) {
        for (std::size_t position = 0; position < record.size(); ++position) {
            for (int code = 0; code < 256; ++code) {
                std::string line = record;
                line[position] = static_cast<char>(code);
                const std::string text = s1_record(0x1230, "\x01\x02\x03\x04") + line + s9_record;
                const Conversion fast = convert_by(hexsys::Rules::strict, text);
                const Conversion general = convert_by(hexsys::Rules::strict, text, 1);
                ASSERT_EQ(outcome_text(fast.outcome), outcome_text(general.outcome)) << line;
                ASSERT_EQ(hex(fast.output), hex(general.output)) << line;
            }
        }
    }
}

// Each data record must start where the one before ended, whatever its
// length, odd or even; one without data moves nothing.
// A record that ends exactly where the text ends, with no line end, in a
// block shorter than the one before: what the block held behind it before
// (here a line feed) is no part of the text.
TEST(ConvertStrictly, LastRecordWithoutALineEndAtTheEndOfAShortBlock)
{
    const std::string first = "S1050000AABB95\n";
    const std::string text = first + "S1050002CCDD4F";
    const Conversion run = convert_by(hexsys::Rules::strict, text, first.size());
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->cause.reason, hexsys::Reason::no_termination);
    EXPECT_EQ(run.outcome->location.line, 2U);
    EXPECT_EQ(hex(run.output), hex(partial_file(8, "\xAA\xBB\xCC\xDD")));
}

TEST(ConvertStrictly, RecordsOfAnyLengthFollowOneAnother)
{
    const std::string text = s1_record(0, "\x01") + s1_record(1, "\x02\x03\x04") + s1_record(0x50, "")
                             + s1_record(4, "\x05") + s1_record(5, "\x06\x07") + s9_record;
    for (const std::size_t read_size : {hexsys::source_block_size, std::size_t{1}}) {
        const Conversion run = convert_by(hexsys::Rules::strict, text, read_size);
        EXPECT_EQ(outcome_text(run.outcome), outcome_text(std::nullopt)) << read_size;
        EXPECT_EQ(hex(run.output), hex(hexsys_test::system_file(8, "\x01\x02\x03\x04\x05\x06\x07"))) << read_size;
    }
}

// A decoder gives some value for a character that is no hex digit; the
// fast path must refuse such a line even when that value makes the sum come
// out right, so every checksum is tried behind each bad digit.
TEST(ConvertStrictly, FastPathTakesNoBadDigitWhateverTheChecksum)
{
    const std::string bad_digits("G:g\0\x80 /", 7);
    for (const char bad : bad_digits) {
        for (int checksum = 0; checksum < 256; ++checksum) {
            static const char digits[] = "0123456789ABCDEF";
            std::string record = "S1060000AABBCC";
            record += digits[checksum >> 4];
            record += digits[checksum & 0xF];
            record += '\n';
            record[10] = bad;
            const std::string text = record + s9_record;
            const Conversion fast = convert_by(hexsys::Rules::strict, text);
            const Conversion general = convert_by(hexsys::Rules::strict, text, 1);
            ASSERT_TRUE(fast.outcome.has_value()) << record;
            ASSERT_EQ(outcome_text(fast.outcome), outcome_text(general.outcome)) << record;
            ASSERT_EQ(hex(fast.output), hex(general.output)) << record;
        }
    }
}

// Neither where a block of the source ends nor how little is read at a time
// changes an outcome or the place it names; the lines in front only move it.
TEST(ConvertStrictly, BlocksNeverChangeOutcomeOrPlace)
{
    for (const std::string& source : strict_sources) {
        const Conversion alone = convert_by(hexsys::Rules::strict, source, 1);
        for (std::size_t before = 0; before <= 2 * (hexsys::s1::max_short_line_length + 2); before += 3) {
            const std::string filler = strict_filler(hexsys::source_block_size - before);
            ASSERT_EQ(filler.size(), hexsys::source_block_size - before);
            const auto filler_lines = static_cast<std::uint64_t>(std::count(filler.begin(), filler.end(), '\n'));
            const Conversion run = convert_by(hexsys::Rules::strict, filler + source);
            ASSERT_EQ(outcome_text(run.outcome, filler_lines), outcome_text(alone.outcome)) << source << before;
            ASSERT_EQ(hex(run.output), hex(alone.output)) << source << before;
        }
        for (std::size_t read_size = 2; read_size <= (hexsys::s1::max_short_line_length + 2) + 17; read_size += 5) {
            const Conversion run = convert_by(hexsys::Rules::strict, source, read_size);
            ASSERT_EQ(outcome_text(run.outcome), outcome_text(alone.outcome)) << source << read_size;
            ASSERT_EQ(hex(run.output), hex(alone.output)) << source << read_size;
        }
    }
}

// The record rules alone give the same places wherever the blocks end.
TEST(Convert, BlocksNeverChangeThePlaceOfAnError)
{
    for (const BadCase& c : bad_cases) {
        const Conversion alone = convert_by(hexsys::Rules::lenient, c.input, 1);
        ASSERT_NE(alone.outcome->location.line, 0U) << c.name;
        for (std::size_t before = 0; before <= 2 * (hexsys::s1::max_short_line_length + 2); before += 7) {
            const std::string filler = strict_filler(hexsys::source_block_size - before);
            const auto filler_lines = static_cast<std::uint64_t>(std::count(filler.begin(), filler.end(), '\n'));
            const Conversion run = convert_by(hexsys::Rules::lenient, filler + c.input);
            ASSERT_EQ(outcome_text(run.outcome, filler_lines), outcome_text(alone.outcome)) << c.name << before;
        }
    }
}

}  // namespace
