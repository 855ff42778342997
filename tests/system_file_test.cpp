// SPDX-License-Identifier: MIT
// The system file writer: failing destinations and the length limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/conversion.hpp"
#include "core/memory_stream.hpp"
#include "support/ending.hpp"
#include "support/every_decoder.hpp"
#include "core/system_file.hpp"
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

constexpr auto error_writing = hexsys::ErrorKind::error_writing;
const std::string good_line = "S1040000AA00\n";

// Every byte in its place, most significant first: the header's length
// has a top byte other than 0 from 16 MiB on, and its bit 23 set at 8 MiB.
TEST(HeaderBytes, StartAddressThenLengthMostSignificantByteFirst)
{
    const auto header = hexsys::header_bytes(0x12345678U, 0x89ABCDEFU);
    EXPECT_EQ(hex(std::string(header.begin(), header.end())), "12 34 56 78 89 AB CD EF ");
}

// ---- Failing destinations ----------------------------------------------------

// A destination that takes `capacity` bytes, and can be made to refuse a
// rewind or every write after one, as a full disk or a pipe would. A write
// that does not fit keeps what fits and fails, as a full disk does.
class FaultyDestination final : public hexsys::ByteSink {
public:
    std::size_t capacity = std::string::npos;
    bool seekable = true;
    bool fail_after_seek = false;
    std::string data;

    [[nodiscard]] bool write(const unsigned char* bytes, std::size_t size) override
    {
        if (rewound_ && fail_after_seek) {
            return false;
        }
        const std::size_t taken = std::min(size, position_ < capacity ? capacity - position_ : 0);
        data.replace(position_, taken, reinterpret_cast<const char*>(bytes), taken);
        position_ += taken;
        return taken == size;
    }

    [[nodiscard]] bool rewind() override
    {
        if (!seekable) {
            return false;
        }
        rewound_ = true;
        position_ = 0;
        return true;
    }

private:
    std::size_t position_ = 0;
    bool rewound_ = false;
};

Outcome convert_into(FaultyDestination& destination, const std::string& text, hexsys::PairDecoder decoder)
{
    hexsys::MemorySource source(text.data(), text.size());
    return hexsys::convert(source, destination, 8, hexsys::ConvertOptions{hexsys::Rules::lenient, decoder});
}

TEST(ConvertToFaultyDestination, EveryFailedWriteIsReported)
{
    // A MiB of data, more than the writer holds in one block, then a bad
    // line: the failed write comes first and is the error to report. A
    // carriage return inside each record's data makes the second kind go
    // the general way.
    std::string large;
    std::string large_read_generally;
    for (int n = 0; n < 32 * 1024; ++n) {
        const std::string record = s1_record(0, std::string(32, '\x42'));
        large += record;
        large_read_generally += std::string(record).insert(20, "\r");
    }
    large += "bad\n";
    large_read_generally += "bad\n";
    // The record that fills the first block (with the 8-byte header, 4096
    // records of 32 bytes) is the last before a bad line: the failed write
    // is still the error to report.
    std::string one_block;
    for (int n = 0; n < 4096; ++n) {
        one_block += s1_record(0, std::string(32, '\x42'));
    }
    one_block += "bad\n";
    struct FaultCase {
        const char* name;
        std::size_t capacity;
        bool seekable;
        bool fail_after_seek;
        const std::string& input;
    };
    const FaultCase fault_cases[] = {
        {"HeaderDoesNotFit", 4, true, false, good_line},
        {"DataDoesNotFit", 8, true, false, good_line},
        {"FullDuringLargeFile", 40000, true, false, large},
        {"FullDuringLargeFileReadGenerally", 40000, true, false, large_read_generally},
        {"FullAtTheLastRecordBeforeABadLine", 40000, true, false, one_block},
        {"CannotRewind", std::string::npos, false, false, good_line},
        {"FinalHeaderRefused", std::string::npos, true, true, good_line},
    };
    for (const auto& c : fault_cases) {
        const auto ending = hexsys_test::alike_with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
            FaultyDestination destination;
            destination.capacity = c.capacity;
            destination.seekable = c.seekable;
            destination.fail_after_seek = c.fail_after_seek;
            return ending_of(convert_into(destination, c.input, decoder));
        });
        EXPECT_EQ(ending, error_writing) << c.name;
    }
    // No line is at fault: the error names no place in the source, line
    // and column 0, which the page's result hands on as they are.
    FaultyDestination full;
    full.capacity = 4;
    const Outcome refused = convert_into(full, good_line, hexsys::fastest_pair_decoder());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->location.line, 0U);
    EXPECT_EQ(refused->location.column, 0U);
}

// Under --strict too: the records that fill the first block are followed by
// no termination record, and the failed write is still the error to report.
TEST(ConvertToFaultyDestination, FailedWriteUnderStrictComesFirst)
{
    std::string text;
    for (int n = 0; n < 4096; ++n) {
        text += s1_record(static_cast<std::uint16_t>(32 * n), std::string(32, '\x42'));
    }
    hexsys_test::with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
        FaultyDestination destination;
        destination.capacity = 40000;
        hexsys::MemorySource source(text.data(), text.size());
        const Outcome outcome = hexsys::convert(source, destination, 8, hexsys::ConvertOptions{hexsys::Rules::strict, decoder});
        EXPECT_EQ(ending_of(outcome), error_writing) << name_of(decoder);
    });
}

TEST(ConvertToFaultyDestination, HealthyDestinationGetsFinalHeader)
{
    FaultyDestination destination;
    EXPECT_EQ(ending_of(convert_into(destination, good_line, hexsys::fastest_pair_decoder())), success);
    EXPECT_EQ(hex(destination.data), hex(system_file(8, "\xAA")));
}

// Bytes appended at once that fill a block the destination refuses: the
// failed write is the outcome, though more bytes follow it.
TEST(ConvertToFaultyDestination, AppendThatFillsARefusedBlockFails)
{
    FaultyDestination destination;
    destination.capacity = 100;
    hexsys::SystemFileWriter writer(destination, 8);
    const std::string data(std::size_t{128} * 1024 + 100, '\x42');
    EXPECT_EQ(ending_of(writer.append(reinterpret_cast<const unsigned char*>(data.data()), data.size())), error_writing);
}

// ---- The length limit --------------------------------------------------------

// A file may not grow past the largest length the header can hold. With room
// for three data bytes, a record that exactly fills it is taken and one that
// would pass it is refused whole, whichever way the record is read.
TEST(SystemFileWriter, RefusesToPassMaximumLength)
{
    const std::string first = "S1050000AABB00\n";
    struct LimitCase {
        const char* name;
        std::string input;
        std::string data;  // what is in the file when the limit is reached
    };
    const LimitCase limit_cases[] = {
        {"PlainRecords", first + "S1040000CC00\nS1040000DD00\n", "\xAA\xBB\xCC"},
        // A carriage return inside the data takes the record the general way.
        {"RecordsWithCarriageReturns", first + "S1040000C\rC00\nS1040000D\rD00\n", "\xAA\xBB\xCC"},
        // A long record is read in place, or in parts when a carriage
        // return stands inside.
        {"LongRecord", first + "S1260000" + std::string(70, 'C') + "00\n", "\xAA\xBB"},
        {"LongRecordWithCarriageReturn", first + "S1260000" + std::string(70, 'C') + "\r00\n", "\xAA\xBB"},
    };
    for (const LimitCase& c : limit_cases) {
        hexsys_test::with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
            std::vector<unsigned char> output;
            hexsys::MemorySink destination(output);
            hexsys::SystemFileWriter writer(destination, 8, hexsys::LengthLimit{8 + 3});
            hexsys::MemorySource bytes(c.input.data(), c.input.size());
            hexsys::DosTextStream source(bytes);
            EXPECT_EQ(ending_of(hexsys::convert_records(source, writer, hexsys::ConvertOptions{hexsys::Rules::lenient, decoder})), error_writing) << c.name << ", " << name_of(decoder);
            EXPECT_EQ(writer.len(), 8 + c.data.size()) << c.name << ", " << name_of(decoder);
            ASSERT_FALSE(writer.flush_data());
            EXPECT_EQ(hex(std::string(output.begin(), output.end())), hex(partial_file(8, c.data))) << c.name << ", " << name_of(decoder);
        });
    }
}

// A destination that counts the bytes written to it and keeps none.
class CountingSink final : public hexsys::ByteSink {
public:
    bool write(const unsigned char* /*bytes*/, std::size_t size) override
    {
        written += size;
        return true;
    }
    bool rewind() override { return true; }
    std::uint64_t written = 0;
};

// Without a limit of its own, a file may reach the largest length the
// header can hold, FFFFFFFF bytes, and not a byte more. The data is
// committed where it stands in the writer's block, so 4 GiB go through it
// without being made, to a destination that looks at no byte.
TEST(SystemFileWriter, TakesAFileOfTheLargestLengthTheHeaderHolds)
{
    CountingSink destination;
    hexsys::SystemFileWriter writer(destination, 8);
    constexpr std::uint64_t largest = 0xFFFFFFFFU;
    for (std::uint64_t length = 8; length < largest;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(largest - length, hexsys::s1::max_record_data));
        ASSERT_FALSE(writer.commit(count)) << length;
        length += count;
    }
    EXPECT_EQ(writer.len(), largest);
    EXPECT_EQ(ending_of(writer.commit(1)), error_writing);
    ASSERT_FALSE(writer.complete());
    EXPECT_EQ(destination.written, largest + 8);  // and the final header
}

// append takes any number of bytes, in their order, or none of them when
// they would pass the limit: here more than one record's data, which it
// queues in parts, the first across the end of the writer's 128 KiB block.
// Bytes that fill the limit exactly are taken. Each flush writes what was
// queued since the last one, and completing again writes the same header
// once more. Each call of one byte or more counts as one record, a refused
// one too; a call of none counts for nothing.
TEST(SystemFileWriter, AppendsInOrderAndFlushesEachByteOnce)
{
    const auto pattern = [](std::size_t size, unsigned step) {
        std::string text;
        for (std::size_t n = 0; n < size; ++n) {
            text += static_cast<char>(n * step + 1);
        }
        return text;
    };
    const std::string data = pattern(hexsys::s1::max_record_data + 15, 7);
    const std::string last = pattern(hexsys::s1::max_record_data + 5, 3);  // fills the limit
    const std::string filler(std::size_t{128} * 1024 - 8 - 1, '\x5A');  // one byte short of a block
    const std::string expected = filler + data + "\x33";
    const auto bytes = [](const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); };
    std::vector<unsigned char> output;
    hexsys::MemorySink destination(output);
    // Room for these bytes and `last`: `data` again would pass it.
    const auto room = static_cast<std::uint32_t>(8 + expected.size() + last.size());
    hexsys::SystemFileWriter writer(destination, 8, hexsys::LengthLimit{room});
    ASSERT_FALSE(writer.append(bytes(filler), filler.size()));
    ASSERT_FALSE(writer.append(bytes(data), data.size()));
    ASSERT_FALSE(writer.append(bytes(data), 0));
    ASSERT_FALSE(writer.append(bytes(expected) + expected.size() - 1, 1));
    EXPECT_EQ(writer.data_records(), 3U);
    ASSERT_FALSE(writer.flush_data());
    EXPECT_TRUE(std::string(output.begin(), output.end()) == partial_file(8, expected));
    EXPECT_EQ(ending_of(writer.append(bytes(data), data.size())), error_writing);
    EXPECT_EQ(writer.len(), 8 + expected.size());
    EXPECT_EQ(writer.data_records(), 4U);
    ASSERT_FALSE(writer.append(bytes(last), last.size()));
    EXPECT_EQ(writer.data_records(), 5U);
    ASSERT_FALSE(writer.flush_data());
    ASSERT_FALSE(writer.complete());
    ASSERT_FALSE(writer.complete());
    EXPECT_TRUE(std::string(output.begin(), output.end()) == system_file(8, expected + last));
}

}  // namespace

// The writer counts the S1 records whose data the conversion queued, one
// each by every path a record takes: short lines on the fast path, one with
// a carriage return inside (the general reader), a long record, under both
// rule sets; an S1 record without data and the other types count for nothing.
TEST(SystemFileWriter, CountsEveryS1DataRecordOnce)
{
    const std::string long_data(40, '\x11');
    const std::string records = "S00600004844521B\n" + s1_record(0, "\x01\x02") + s1_record(2, "") + "S1050002A\r1B2A5\n"
                                + s1_record(4, long_data) + s1_record(0x2C, "\x7F")
                                + "S9030000FC\n";
    for (const auto rules : {hexsys::Rules::lenient, hexsys::Rules::strict}) {
        hexsys_test::with_every_pair_decoder([&](hexsys::PairDecoder decoder) {
            hexsys::MemorySource bytes(records.data(), records.size());
            hexsys::DosTextStream source(bytes);
            std::vector<unsigned char> output;
            hexsys::MemorySink destination(output);
            hexsys::SystemFileWriter writer(destination, 8);
            ASSERT_FALSE(hexsys::convert(source, writer, rules)) << name_of(decoder);
            EXPECT_EQ(writer.data_records(), 4U) << name_of(decoder);
        });
    }
}
