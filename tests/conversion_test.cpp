// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "core/conversion.hpp"
#include "support/ending.hpp"
#include "support/every_decoder.hpp"
#include "support/stream_io.hpp"
#include "failing_source.hpp"
#include "test_support.hpp"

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
    return hexsys_test::alike_with_every_pair_decoder([&] {
        std::istringstream input(text);
        hexsys::StreamSource bytes(input);
        hexsys::DosTextStream source(bytes, read_size);
        std::ostringstream output;
        hexsys::StreamSink destination(output);
        Conversion run;
        run.outcome = hexsys::convert(source, destination, startaddr);
        run.output = output.str();
        return run;
    });
}

const std::string data16 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10";
const std::string record16 = "S1130000" "0102030405060708090A0B0C0D0E0F10" "64\n";

// Forty bytes of different values, so that a byte out of place shows.
const std::string forty_bytes = [] {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        bytes += static_cast<char>(0x81 + 3 * n);
    }
    return bytes;
}();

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
    // 34 data bytes: the longest S1 record that fits in 78 characters.
    {"LongestRecordThatFits", s1_record(0, std::string(34, '\x5A')), std::string(34, '\x5A')},
    // A line of 79 characters or more is read in pieces of 79, each a line
    // of its own: where the 80th character starts a record, both count, in
    // file order.
    {"OverLongLineContinuedByRecord", "S1040000AA" + std::string(69, '0') + "S1040000CC00\n",
     "\xAA\xCC"},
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

const std::string good_line = "S1040000AA00\n";

const BadCase bad_cases[] = {
    {"EmptyLineAtEnd", good_line + "S9030000FC\n\n", "\xAA"},
    {"TextBehindLastRecord", good_line + "S9030000FC\nend\n", "\xAA"},
    {"LeadingBlank", good_line + " S1040000BB00\n", "\xAA"},
    {"LowerCaseS", "s1040000BB00\n", ""},
    {"CrOnlyFileOfSeveralRecords",
     "S1130000000102030405060708090A0B0C0D0E0F74\rS1130010000102030405060708090A0B0C0D0E0F64\r", ""},
    {"CountNotHex", good_line + "S1ZZ0000BB00\n", "\xAA"},
    {"CountMissing", good_line + "S1\n", "\xAA"},
    {"DataFieldNotHex", good_line + "S1060000BBG0CC00\n", "\xAA"},
    {"DataFieldNul", good_line + std::string("S1060000BB\0CC00\n", 16), "\xAA"},
    {"CountPastLine", good_line + "S1FF0000BB\n", "\xAA"},
    {"CountOneCharacterShort", good_line + "S1050000AAB\n", "\xAA"},
    {"RecordCutShortAtEndOfText", good_line + "S1050000BB", "\xAA"},
    // 79 characters: the record arrives in two pieces and none of it counts.
    {"OverLongRecord", good_line + s1_record(0, std::string(35, '\x11')), "\xAA"},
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

// Called directly on a line longer than any piece, the decoder must refuse a
// count whose data would not fit, not write past its bytes: 36 data bytes
// need 80 characters.
TEST(DecodeS1Record, RefusesMoreDataThanALineHolds)
{
    const std::string line = "S1270000" + std::string(600, 'A');
    EXPECT_FALSE(hexsys::decode_s1_record(line.c_str(), line.size()));
    const std::string fits = "S1260000" + std::string(70, 'A') + "00";
    const auto decoded = hexsys::decode_s1_record(fits.c_str(), fits.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->count, 35U);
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
        {"InsideALine", good_line + "S1050000BB", "\xAA"},
    };
    for (const ReadErrorCase& c : read_error_cases) {
        const Conversion run = hexsys_test::alike_with_every_pair_decoder([&] {
            hexsys_test::FailingSource failing(c.before_error);
            hexsys::DosTextStream source(failing, 1);
            std::ostringstream output;
            hexsys::StreamSink destination(output);
            return Conversion{hexsys::convert(source, destination, 8), output.str()};
        });
        EXPECT_EQ(ending_of(run.outcome), hexsys::ErrorKind::error_reading) << c.name;
        EXPECT_EQ(hex(run.output), hex(partial_file(8, c.data_before))) << c.name;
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
    // 78 characters, CR and LF: 80 bytes in the source, one piece of 79.
    {"LongestRecordWithCrLf", s1_record(0, std::string(34, '\x5A')).insert(78, "\r"),
     std::string(34, '\x5A')},
    // The same with the CR inside the data instead.
    {"LongestRecordWithCrInData", s1_record(0, std::string(34, '\x5A')).insert(20, "\r"),
     std::string(34, '\x5A')},
    // 81 bytes with two CRs are still one piece of 79.
    {"LongestRecordWithTwoCrs", s1_record(0, std::string(34, '\x5A')).insert(78, "\r").insert(9, "\r"),
     std::string(34, '\x5A')},
};

INSTANTIATE_TEST_SUITE_P(AwkwardLines, ConvertGood, testing::ValuesIn(awkward_line_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

const BadCase awkward_bad_cases[] = {
    // 79 characters and a line feed, no CR: two pieces, the second a bare
    // line feed, whatever follows.
    {"SeventyNineCharactersAndLineFeed",
     good_line + s1_record(0, std::string(34, '\x5A')).insert(78, "0") + "S1\r040000BB00\n", "\xAA"},
    // The record ends inside its address, whatever follows.
    {"LineFeedInsideAddress", good_line + "S1050\n00AABB00\n", "\xAA"},
    {"NotHexAmongSixteenBytes", good_line + std::string(record16).replace(20, 1, "G"), "\xAA"},
};

INSTANTIATE_TEST_SUITE_P(AwkwardLines, ConvertBad, testing::ValuesIn(awkward_bad_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Whatever character stands in a field, converting a record gives what the
// record decoder makes of it: the same data, or a refusal.
TEST(Convert, AgreesWithRecordDecoderOnEveryCharacter)
{
    const std::string records[] = {
        s1_record(0x1234, "\x01\x02\x03"),
        record16,
        s1_record(0, std::string(20, '\x7E')),
        s1_record(0, std::string(34, '\x5A')),
    };
    for (const std::string& record : records) {
        for (std::size_t position = 2; position + 1 < record.size(); ++position) {
            for (int code = 0; code < 256; ++code) {
                const char c = static_cast<char>(code);
                if (c == '\r' || c == '\n' || c == '\x1a') {
                    continue;  // they change the line itself; see the tables
                }
                std::string line = record;
                line[position] = c;
                const auto decoded = hexsys::decode_s1_record(line.c_str(), line.size());
                const Conversion run = convert_text(line);
                const std::string expected = decoded
                    ? system_file(8, std::string(decoded->bytes.begin(), decoded->bytes.begin() + decoded->count))
                    : partial_file(8, "");
                ASSERT_EQ(hex(run.output), hex(expected)) << line;
                ASSERT_EQ(ending_of(run.outcome), decoded ? success : hexsys_test::Ending{incorrect_format}) << line;
            }
        }
    }
}

// Lines that start `before_boundary` bytes short of the end of the first
// source block, in front of `text`: skipped S lines that add no data.
std::string behind_filler(std::size_t before_boundary, const std::string& text)
{
    const std::size_t filler = hexsys::source_block_size - before_boundary;
    constexpr std::size_t line_length = 64;
    std::string lines = "S" + std::string((filler - 2) % line_length, 'x') + "\n";
    while (lines.size() < filler) {
        lines += "S9" + std::string(line_length - 3, 'x') + "\n";
    }
    return lines + text;
}

// Runs every case of the tables through `convert_case` and checks that it
// gives the result the tables give.
template <typename ConvertCase>
void expect_table_results(ConvertCase convert_case, const std::string& where)
{
    std::vector<GoodCase> good(std::begin(good_cases), std::end(good_cases));
    good.insert(good.end(), std::begin(awkward_line_cases), std::end(awkward_line_cases));
    std::vector<BadCase> bad(std::begin(bad_cases), std::end(bad_cases));
    bad.insert(bad.end(), std::begin(awkward_bad_cases), std::end(awkward_bad_cases));
    for (const GoodCase& c : good) {
        const Conversion run = convert_case(c.input);
        EXPECT_EQ(ending_of(run.outcome), success) << c.name << where;
        EXPECT_EQ(hex(run.output), hex(system_file(8, c.data))) << c.name << where;
    }
    for (const BadCase& c : bad) {
        const Conversion run = convert_case(c.input);
        EXPECT_EQ(ending_of(run.outcome), incorrect_format) << c.name << where;
        EXPECT_EQ(hex(run.output), hex(partial_file(8, c.data_before))) << c.name << where;
    }
}

// Every case comes out the same wherever the source block boundary cuts it.
TEST(Convert, BlockBoundaryNeverChangesTheResult)
{
    for (std::size_t before = 0; before <= hexsys::s1::line_capacity + 2; ++before) {
        expect_table_results([&](const std::string& input) { return convert_text(behind_filler(before, input)); },
                             " at " + std::to_string(before));
    }
}

// Nor does reading the source in small blocks, which puts a boundary in
// every line or between every few lines; a read size of 0 is taken as 1.
TEST(Convert, SmallReadsNeverChangeTheResult)
{
    for (std::size_t read_size = 0; read_size <= hexsys::s1::line_capacity + 17; ++read_size) {
        expect_table_results(
            [&](const std::string& input) { return convert_text(input, hexsys::default_startaddr, read_size); },
            " reading " + std::to_string(read_size));
    }
}

}  // namespace
