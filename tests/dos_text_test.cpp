// SPDX-License-Identifier: MIT

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/dos_text.hpp"
#include "core/memory_stream.hpp"
#include "core/s1_record.hpp"
#include "failing_source.hpp"
#include "support/system_file_bytes.hpp"

namespace {

using hexsys::DosTextStream;
using hexsys::TextStatus;

struct Reading {
    std::vector<std::string> parts;
    TextStatus last = TextStatus::line;
};

Reading read_all(hexsys::ByteSource& bytes, std::size_t capacity = (hexsys::s1::max_short_line_length + 2))
{
    DosTextStream stream(bytes);
    std::vector<char> buffer(capacity, '#');
    Reading reading;
    for (;;) {
        const auto part = stream.read_line(buffer.data(), capacity);
        if (part.status != TextStatus::line) {
            reading.last = part.status;
            return reading;
        }
        EXPECT_EQ(buffer[part.length], '\0');
        reading.parts.emplace_back(buffer.data(), part.length);
    }
}

Reading read_all(const std::string& text)
{
    hexsys::MemorySource bytes(text.data(), text.size());
    return read_all(bytes);
}

struct TextCase {
    const char* name;
    std::string input;
    std::vector<std::string> parts;
};

const std::string chars78(78, 'x');
const std::string chars79(79, 'y');

const TextCase text_cases[] = {
    {"LfLines", "S1\nS9\n", {"S1\n", "S9\n"}},
    {"CrLfLines", "S1\r\nS9\r\n", {"S1\n", "S9\n"}},
    {"CrDroppedAnywhere", "A\rB\r\r\n\r", {"AB\n"}},
    {"CrAloneEndsNoLine", "S1\rS9\r", {"S1S9"}},
    {"LastLineWithoutLf", "A\nB", {"A\n", "B"}},
    {"EmptyText", "", {}},
    {"EmptyLinesAreLines", "\n\n", {"\n", "\n"}},
    {"CtrlZEndsText", std::string("A\nB\x1a" "C\n"), {"A\n", "B"}},
    {"CtrlZFirst", std::string("\x1a" "A\n"), {}},
    {"CtrlZAfterLastLf", std::string("A\r\n\x1a"), {"A\n"}},
    {"NulAndHighBytesPass", std::string("A\0\xff\x80\n", 5), {std::string("A\0\xff\x80\n", 5)}},
    {"Line78Whole", chars78 + "\n", {chars78 + "\n"}},
    {"Line79InTwoParts", chars79 + "\n", {chars79, "\n"}},
    {"LongLineInPartsOf79", std::string(160, 'z'), {std::string(79, 'z'), std::string(79, 'z'), "zz"}},
    {"CrNotCounted", "\r" + chars78 + "\r\r\n", {chars78 + "\n"}},
    {"Utf8MarkSkipped", "\xEF\xBB\xBFS1\n", {"S1\n"}},
    {"Utf8MarkAlone", "\xEF\xBB\xBF", {}},
    {"Utf8MarkOnlyAtTheStart", "S1\n\xEF\xBB\xBFS9\n", {"S1\n", "\xEF\xBB\xBFS9\n"}},
    {"PartOfAMarkPasses", "\xEF\xBB" "A\n", {"\xEF\xBB" "A\n"}},
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextReader : public testing::TestWithParam<TextCase> {};

TEST_P(TextReader, DeliversLinesAndParts)
{
    const Reading reading = read_all(GetParam().input);
    EXPECT_EQ(reading.parts, GetParam().parts);
    EXPECT_EQ(reading.last, TextStatus::end_of_text);
}

INSTANTIATE_TEST_SUITE_P(Table, TextReader, testing::ValuesIn(text_cases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TextReader, EndOfTextLeavesBufferUntouched)
{
    hexsys::MemorySource bytes("A", 1);
    DosTextStream stream(bytes);
    std::array<char, (hexsys::s1::max_short_line_length + 2)> buffer{};
    ASSERT_EQ(stream.read_line(buffer.data(), buffer.size()).status, TextStatus::line);
    buffer.fill('#');
    EXPECT_EQ(stream.read_line(buffer.data(), buffer.size()).status, TextStatus::end_of_text);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(buffer[1], '#');
}

// A UTF-8 byte-order mark at the start is skipped whatever the reads that
// bring it, and line 1's columns do not count it; the first bytes of the
// source, where a mark stands, stay at hand for telling a refused file's
// kind.
// The first line of `text`, read `read_size` bytes at a time, and the
// stream that read it.
struct FirstLine {
    FirstLine(const std::string& text, std::size_t read_size)
        : bytes(text.data(), text.size()), stream(bytes, read_size)
    {
        const auto line = stream.read_line(buffer.data(), buffer.size());
        status = line.status;
        read = std::string(buffer.data(), line.length);
    }
    hexsys::MemorySource bytes;
    DosTextStream stream;
    std::array<char, 8> buffer{};
    TextStatus status{};
    std::string read;
};

TEST(TextReader, SkipsAUtf8MarkAndKeepsTheFirstBytes)
{
    const std::string text = "\xEF\xBB\xBF" "A\rB\n";
    for (const std::size_t read_size : std::initializer_list<std::size_t>{1, 2, 3, 4, 64}) {
        SCOPED_TRACE(read_size);
        FirstLine first(text, read_size);
        ASSERT_EQ(first.status, TextStatus::line);
        EXPECT_EQ(first.read, "AB\n");
        EXPECT_EQ(first.stream.column_of(1), 3U);
        EXPECT_TRUE(first.stream.return_dropped_in_front_of(1));
        EXPECT_FALSE(first.stream.return_dropped_in_front_of(0));
        EXPECT_EQ(first.stream.text_start(), "\xEF\xBB\xBF" "A");
    }
    const std::string wide = "\xFF\xFE" "S";
    hexsys::MemorySource wide_bytes(wide.data(), wide.size());
    DosTextStream wide_stream(wide_bytes);
    (void)wide_stream.buffered();
    EXPECT_EQ(wide_stream.text_start(), "\xFF\xFE" "S");
}

// A Ctrl-Z among the first bytes ends the text, also where they come a few
// at a time, as a mark is looked for.
TEST(TextReader, CtrlZInTheFirstBytesOfSmallReads)
{
    const std::string text = "S1\x1a" "X\n";
    for (const std::size_t read_size : std::initializer_list<std::size_t>{1, 2, 3}) {
        SCOPED_TRACE(read_size);
        FirstLine first(text, read_size);
        ASSERT_EQ(first.status, TextStatus::line);
        EXPECT_EQ(first.read, "S1");
        EXPECT_EQ(first.stream.read_line(first.buffer.data(), first.buffer.size()).status, TextStatus::end_of_text);
    }
}

// The source is read in large blocks: lines, a CR LF pair and a Ctrl-Z that
// straddle block boundaries must come out the same as anywhere else.
TEST(TextReader, BlockBoundariesAreInvisible)
{
    // One byte in front puts every 4-byte "S9\r\n" line's CR at an odd offset,
    // so a CR ends up as the last byte of the first 64 KiB block.
    std::string text = "\n";
    std::vector<std::string> expected = {"\n"};
    for (int line = 0; line < 40000; ++line) {
        text += "S9\r\n";
        expected.emplace_back("S9\n");
    }
    text += "tail\x1a" "ignored\n";
    expected.emplace_back("tail");
    ASSERT_EQ(text[65535], '\r');

    const Reading reading = read_all(text);
    EXPECT_EQ(reading.last, TextStatus::end_of_text);
    EXPECT_EQ(reading.parts, expected);
}

// Each line's number, and the columns of its characters as they stand in
// the file: carriage returns in front of a character count towards its
// column, whichever read delivered them and whatever was skipped as whole
// lines, also across block boundaries (one-byte reads put one everywhere).
TEST(TextReader, TellsLineAndColumnAsInTheFile)
{
    const std::string text = "S9\r\n" "\r\rAB\rC\r\n" "skipped\n" + std::string(100, 'x') + "\r\ry\r\n" "last";
    for (const std::size_t read_size : {std::size_t{1}, hexsys::source_block_size}) {
        SCOPED_TRACE(read_size);
        hexsys::MemorySource bytes(text.data(), text.size());
        DosTextStream stream(bytes, read_size);
        std::array<char, (hexsys::s1::max_short_line_length + 2)> buffer{};
        const auto read_line = [&] { return stream.read_line(buffer.data(), buffer.size()); };
        ASSERT_EQ(read_line().length, 3U);  // "S9\n"
        EXPECT_EQ(stream.line_number(), 1U);
        EXPECT_EQ(stream.column_of(2), 4U);  // the line feed, behind the carriage return
        EXPECT_EQ(stream.column_behind(2), 3U);

        ASSERT_EQ(read_line().length, 4U);  // "ABC\n"
        EXPECT_EQ(stream.line_number(), 2U);
        EXPECT_EQ(stream.column_of(0), 3U);
        EXPECT_EQ(stream.column_of(1), 4U);
        EXPECT_EQ(stream.column_of(2), 6U);
        EXPECT_EQ(stream.column_behind(2), 5U);
        EXPECT_EQ(stream.column_of(3), 8U);

        // The fast path passes a whole line that stands in the block; with
        // one-byte reads none does, and read_line takes it.
        const std::size_t skipped = std::string_view("skipped\n").size();
        if (stream.buffered().size() >= skipped) {
            stream.skip_line(skipped);
        } else {
            ASSERT_EQ(read_line().length, skipped);
        }

        // A long line in parts: its columns count on from part to part.
        ASSERT_EQ(read_line().length, buffer.size() - 1);
        EXPECT_EQ(stream.line_number(), 4U);
        ASSERT_EQ(read_line().length, 100 - (buffer.size() - 1) + 2);  // the rest, "y" and the line feed
        EXPECT_EQ(stream.line_number(), 4U);
        EXPECT_EQ(stream.line_length(), 102U);
        EXPECT_EQ(stream.column_of(99), 100U);
        EXPECT_EQ(stream.column_of(100), 103U);
        EXPECT_EQ(stream.column_behind(101), 104U);

        ASSERT_EQ(read_line().length, 4U);  // "last", without a line feed
        EXPECT_EQ(stream.line_number(), 5U);
        EXPECT_EQ(read_line().status, TextStatus::end_of_text);
        EXPECT_EQ(stream.last_line_number(), 5U);
    }
}

// A line longer than any record with a carriage return in front of every
// character (two in front of the first), read whole or in parts: every
// position up to the last one located keeps its exact column.
TEST(TextReader, LocatesEveryPositionOfALongLineFullOfCarriageReturns)
{
    constexpr std::size_t characters = hexsys::max_located_position + 100;
    std::string text = "\r";
    for (std::size_t n = 0; n < characters; ++n) {
        text += "\rX";
    }
    text += "\n";
    for (const std::size_t capacity : {2 * characters, std::size_t{80}}) {
        SCOPED_TRACE(capacity);
        hexsys::MemorySource bytes(text.data(), text.size());
        DosTextStream stream(bytes);
        std::vector<char> buffer(capacity);
        std::size_t delivered = 0;
        while (delivered < characters + 1) {
            const auto part = stream.read_line(buffer.data(), buffer.size());
            ASSERT_EQ(part.status, TextStatus::line);
            delivered += part.length;
        }
        ASSERT_EQ(stream.line_length(), characters + 1);
        for (std::uint64_t position = 0; position <= hexsys::max_located_position; ++position) {
            // In the file, character `position` stands behind 2 + position
            // carriage returns and `position` characters.
            ASSERT_EQ(stream.column_of(position), 2 * position + 3) << position;
            ASSERT_EQ(stream.column_behind(position), position == 0 ? 1 : 2 * position + 2) << position;
        }
    }
}

// A source in memory that notes the largest read asked of it.
class ReadSizeNotingSource final : public hexsys::ByteSource {
public:
    explicit ReadSizeNotingSource(const std::string& text) : memory_(text.data(), text.size()) {}
    std::optional<std::size_t> read(char* buffer, std::size_t size) override
    {
        largest = std::max(largest, size);
        return memory_.read(buffer, size);
    }
    std::size_t largest = 0;

private:
    hexsys::MemorySource memory_;
};

// Reads ask for a block at most, whatever size is asked for, and one byte
// at least: the text of three blocks comes through whole either way.
TEST(TextReader, ReadsABlockAtMost)
{
    const std::string text(3 * hexsys::source_block_size, '\n');
    for (const std::size_t read_size : {std::size_t{0}, hexsys::source_block_size + 1, 4 * hexsys::source_block_size}) {
        SCOPED_TRACE(read_size);
        ReadSizeNotingSource source(text);
        DosTextStream stream(source, read_size);
        std::array<char, 4> buffer{};
        std::size_t lines = 0;
        while (stream.read_line(buffer.data(), buffer.size()).status == TextStatus::line) {
            ++lines;
        }
        EXPECT_EQ(lines, text.size());
        EXPECT_EQ(source.largest, read_size == 0 ? 1 : hexsys::source_block_size);
    }
    ReadSizeNotingSource source(text);
    DosTextStream stream(source);
    EXPECT_TRUE(!stream.buffered().empty());
    EXPECT_EQ(source.largest, hexsys::source_block_size);
}

TEST(TextReader, ReadErrorIsNotEndOfText)
{
    hexsys_test::FailingSource source("S9030000FC\n");
    const Reading reading = read_all(source);
    EXPECT_EQ(reading.last, TextStatus::read_error);
}

// A source that failed is not asked again: a terminal or a pipe would wait
// for more input, a disk would be asked for the bad block once more.
TEST(TextReader, ReadErrorIsReportedAgainWithoutReadingAgain)
{
    hexsys_test::FailingSource source("");
    DosTextStream stream(source);
    std::array<char, (hexsys::s1::max_short_line_length + 2)> buffer{};
    for (int call = 0; call < 2; ++call) {
        EXPECT_TRUE(stream.buffered().empty());
        EXPECT_EQ(stream.read_line(buffer.data(), buffer.size()).status, TextStatus::read_error);
    }
    EXPECT_EQ(source.reads(), 1);
}

}  // namespace
