// SPDX-License-Identifier: MIT
// Placement by address: a table of small cases with hand-checked bytes and
// causes, and shuffled records against a model that maps each address to
// its byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/address_placement.hpp"
#include "core/messages.hpp"
#include "core/system_file.hpp"
#include "support/system_file_bytes.hpp"

namespace {

using hexsys::AddressPlacement;
using hexsys::DataRecord;
using hexsys::MemoryPositionedSink;
using hexsys::Reason;

struct Record {
    char type;
    std::uint64_t address;
    std::string data;  // the data bytes as hex pairs
};

std::vector<unsigned char> bytes_of(const std::string& hex_pairs)
{
    std::vector<unsigned char> bytes;
    for (std::size_t at = 0; at + 1 < hex_pairs.size(); at += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex_pairs.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// What a placement gave: the sink's bytes, or the error's line and cause.
struct Result {
    std::vector<unsigned char> file;
    std::uint64_t line = 0;
    hexsys::Cause cause{};
};

// How the records are handed over: data given by a pointer, or decoded
// into the placement's own room.
enum class Handover { place, commit };

hexsys::Outcome hand_over(AddressPlacement& placement, Handover handover, const DataRecord& record)
{
    if (handover == Handover::place) {
        return placement.place(record);
    }
    std::copy(record.data, record.data + record.count, placement.record_space());
    return placement.commit(record.address, record.count, record.line);
}

// Places `records`, numbered as lines from 1, on a sink in memory.
Result place_all(const std::vector<Record>& records, unsigned char fill, bool can_seek = true,
                 std::uint32_t startaddr = 8, Handover handover = Handover::commit)
{
    Result result;
    MemoryPositionedSink sink(result.file, can_seek);
    AddressPlacement placement(sink, startaddr, hexsys::FillByte{fill});
    std::uint64_t line = 0;
    for (const auto& record : records) {
        const auto data = bytes_of(record.data);
        auto outcome = hand_over(placement, handover, DataRecord{record.address, data.data(), data.size(), ++line});
        if (outcome) {
            EXPECT_EQ(outcome->kind, hexsys::ErrorKind::incorrect_format);
            EXPECT_EQ(outcome->location.column, 5U);
            result.line = outcome->location.line;
            result.cause = outcome->cause;
            return result;
        }
    }
    // The final header goes back to the start, which a sink that cannot
    // seek refuses whatever it holds.
    const auto finished = placement.finish();
    EXPECT_EQ(finished.has_value(), !can_seek);
    return result;
}

struct PlacementCase {
    const char* name;
    std::vector<Record> records;
    unsigned char fill;
    std::string expected;  // the whole file as hex pairs
};

// Header: start address 8, then the length, 8 plus the span.
const std::vector<PlacementCase> placed_cases = {
    {"contiguous records in order", {{'1', 0x1000, "AABB"}, {'1', 0x1002, "CC"}}, 0x00,
     "00000008" "0000000B" "AABBCC"},
    {"a gap takes the fill byte", {{'1', 0x1000, "AA"}, {'1', 0x1003, "BB"}}, 0xFF,
     "00000008" "0000000C" "AAFFFFBB"},
    {"a step back into a gap", {{'1', 0x1000, "AA"}, {'1', 0x1004, "DD"}, {'1', 0x1002, "CC"}}, 0x00,
     "00000008" "0000000D" "AA00CC00DD"},
    {"below the lowest address, with a gap", {{'1', 0x1004, "DDEE"}, {'1', 0x1000, "AA"}}, 0x11,
     "00000008" "0000000E" "AA111111DDEE"},
    {"a record ends exactly where the next begins, in descending order",
     {{'1', 0x1004, "EE"}, {'1', 0x1002, "CCDD"}, {'1', 0x1000, "AABB"}}, 0x00,
     "00000008" "0000000D" "AABBCCDDEE"},
    {"a record without data does not count for the lowest address",
     {{'1', 0x1000, "AA"}, {'1', 0x0000, ""}}, 0x00, "00000008" "00000009" "AA"},
    {"no data at all", {{'1', 0x1000, ""}}, 0x00, "00000008" "00000008"},
    {"an S1 record at FFFF runs on to 10000, where S2 data follows",
     {{'1', 0xFFFF, "AABB"}, {'2', 0x10001, "CC"}}, 0x00, "00000008" "0000000B" "AABBCC"},
    {"the highest S2 address", {{'2', 0xFFFFFF, "EE"}, {'2', 0xFFFFFD, "CC"}}, 0x00,
     "00000008" "0000000B" "CC00EE"},
    {"the highest S3 address", {{'3', 0xFFFFFFFF, "EE"}, {'3', 0xFFFFFFFE, "DD"}}, 0x00,
     "00000008" "0000000A" "DDEE"},
    {"a record below waits in memory while the next goes on above",
     {{'1', 0x2000, "AA"}, {'1', 0x1FF0, "BB"}, {'1', 0x2001, "CC"}}, 0x00,
     "00000008" "0000001A" "BB000000000000000000000000000000" "AACC"},
    {"a step back into a gap between runs that the record then joins",
     {{'3', 0x80000000, "AA"}, {'3', 0x80000002, "CC"}, {'3', 0x80000001, "BB"}}, 0x00,
     "00000008" "0000000B" "AABBCC"},
};

TEST(AddressPlacement, PutsEachRecordAtItsAddressAndFillsTheGaps)
{
    for (const auto handover : {Handover::place, Handover::commit}) {
        for (const auto& test : placed_cases) {
            SCOPED_TRACE(test.name);
            const auto result = place_all(test.records, test.fill, true, 8, handover);
            EXPECT_EQ(result.line, 0U);
            const auto expected = bytes_of(test.expected);
            EXPECT_EQ(hexsys_test::hex(std::string(result.file.begin(), result.file.end())),
                      hexsys_test::hex(std::string(expected.begin(), expected.end())));
        }
    }
}

struct RefusedCase {
    const char* name;
    std::vector<Record> records;
    bool can_seek;
    std::uint64_t line;
    Reason reason;
    std::array<std::uint64_t, 4> values;
    const char* text;
};

const std::vector<RefusedCase> refused_cases = {
    {"overlap with the last record of a run", {{'1', 0x1000, "AABBCC"}, {'1', 0x1002, "DDEE"}}, true, 2,
     Reason::placement_overlap, {0x1002, 0x1002, 1, 1}, "overlap: the record writes 1002 to 1002, as line 1 did"},
    {"overlap with the first record of a run",
     {{'1', 0x1000, "AABB"}, {'1', 0x1002, "CCDD"}, {'1', 0x0FFF, "001122"}}, true, 3,
     Reason::placement_overlap, {0x1000, 0x1001, 1, 1}, "overlap: the record writes 1000 to 1001, as line 1 did"},
    {"overlap inside a run of several records",
     {{'1', 0x1000, "AABB"}, {'1', 0x1002, "CCDD"}, {'1', 0x1004, "EEFF"}, {'1', 0x1003, "00"}}, true, 4,
     Reason::placement_overlap, {0x1003, 0x1003, 1, 3},
     "overlap: the record writes 1003 to 1003, as records of lines 1 to 3 did"},
    {"the same record twice, on a sink that cannot seek", {{'1', 0x1000, "AA"}, {'1', 0x1000, "AA"}}, false, 2,
     Reason::placement_overlap, {0x1000, 0x1000, 1, 1}, "overlap: the record writes 1000 to 1000, as line 1 did"},
    {"a span one byte over 16 MiB", {{'3', 0x0, "AA"}, {'3', 0x1000000, "BB"}}, true, 2, Reason::placement_span,
     {0x0, 0x1000000, 0, 0}, "span: the data would reach from 0000 to 1000000, more than 16 MiB"},
    {"a span over 16 MiB from below", {{'3', 0x81000000, "AABB"}, {'3', 0x80000001, "BB"}}, true, 2,
     Reason::placement_span, {0x80000001, 0x81000001, 0, 0},
     "span: the data would reach from 80000001 to 81000001, more than 16 MiB"},
    {"a step back into a gap on a sink that cannot seek",
     {{'1', 0x1000, "AA"}, {'1', 0x1004, "BB"}, {'1', 0x1002, "CC"}}, false, 3, Reason::placement_step_back,
     {0x1002, 0x1004, 0, 0}, "step back: the record begins at 1002, below the data written up to 1004, and the "
                             "destination cannot seek"},
    // Written in order, only the last run can be met again: a record on an
    // older one is a step back.
    {"a step back onto an older run on a sink that cannot seek",
     {{'1', 0x1000, "AA"}, {'1', 0x1004, "BB"}, {'1', 0x1000, "CC"}}, false, 3, Reason::placement_step_back,
     {0x1000, 0x1004, 0, 0}, "step back: the record begins at 1000, below the data written up to 1004, and the "
                             "destination cannot seek"},
    // A run grown downwards: its first record is the lowest, its last the
    // one it began with.
    {"overlap with the first record of a run grown downwards",
     {{'1', 0x1004, "EE"}, {'1', 0x1002, "CCDD"}, {'1', 0x1000, "AABB"}, {'1', 0x1000, "00"}}, true, 4,
     Reason::placement_overlap, {0x1000, 0x1000, 3, 3}, "overlap: the record writes 1000 to 1000, as line 3 did"},
    {"overlap inside a run grown downwards",
     {{'1', 0x1004, "EE"}, {'1', 0x1002, "CCDD"}, {'1', 0x1000, "AABB"}, {'1', 0x1002, "00"}}, true, 4,
     Reason::placement_overlap, {0x1002, 0x1002, 1, 3},
     "overlap: the record writes 1002 to 1002, as records of lines 1 to 3 did"},
    // Runs joined by the record between them: the lines of both, and the
    // last record of the upper one.
    {"overlap inside runs joined by a record",
     {{'1', 0x1020, "AA"}, {'1', 0x1021, "BB"}, {'1', 0x1010, "CC"}, {'1', 0x1011, "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"},
      {'1', 0x1015, "00"}},
     true, 5, Reason::placement_overlap, {0x1015, 0x1015, 1, 4},
     "overlap: the record writes 1015 to 1015, as records of lines 1 to 4 did"},
    {"overlap inside runs joined by a record, with a run above them",
     {{'1', 0x1020, "AA"}, {'1', 0x1000, "BB"}, {'1', 0x1040, "CC"},
      {'1', 0x1001, "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"}, {'1', 0x1010, "00"}},
     true, 5, Reason::placement_overlap, {0x1010, 0x1010, 1, 4},
     "overlap: the record writes 1010 to 1010, as records of lines 1 to 4 did"},
    {"overlap with the last record of runs joined by a record",
     {{'1', 0x1000, "AA"}, {'1', 0x1002, "CC"}, {'1', 0x1001, "BB"}, {'1', 0x1002, "00"}}, true, 4,
     Reason::placement_overlap, {0x1002, 0x1002, 2, 2}, "overlap: the record writes 1002 to 1002, as line 2 did"},
};

TEST(AddressPlacement, RefusesOverlapsTooLargeSpansAndStepsBackItCannotMake)
{
    for (const auto handover : {Handover::place, Handover::commit}) {
        for (const auto& test : refused_cases) {
            SCOPED_TRACE(test.name);
            const auto result = place_all(test.records, 0x00, test.can_seek, 8, handover);
            EXPECT_EQ(result.line, test.line);
            EXPECT_EQ(result.cause.reason, test.reason);
            EXPECT_EQ(result.cause.values, test.values);
            EXPECT_EQ(hexsys::messages::cause_text(result.cause), test.text);
        }
    }
}

TEST(AddressPlacement, TakesASpanOfExactly16MiB)
{
    const auto result = place_all({{'3', 0xFFFFFF, "BB"}, {'3', 0x0, "AA"}}, 0x00);
    ASSERT_EQ(result.line, 0U);
    ASSERT_EQ(result.file.size(), 8 + hexsys::max_placement_span);
    EXPECT_EQ(result.file[7], 0x08);
    EXPECT_EQ(result.file[4], 0x01);
    EXPECT_EQ(result.file[8], 0xAA);
    EXPECT_EQ(result.file.back(), 0xBB);
}

// In order, behind the provisional header; the final one cannot follow.
TEST(AddressPlacement, WritesInOrderToASinkThatCannotSeekWithTheStartAddress)
{
    const auto result = place_all({{'1', 0x1000, "AA"}, {'1', 0x1002, "BB"}}, 0x00, false, 0x1234);
    EXPECT_EQ(result.file, bytes_of("00001234" "00000000" "AA00BB"));
}

// A sink that fails its writes from the `fail_from`th to the `fail_to`th
// (every one from `fail_from` on, by default).
class FailingSink final : public hexsys::PositionedSink {
public:
    explicit FailingSink(int fail_from, int fail_to = INT_MAX) : fail_from_(fail_from), fail_to_(fail_to) {}
    bool write_at(std::uint64_t, const unsigned char*, std::size_t) override
    {
        ++writes_;
        return writes_ < fail_from_ || writes_ > fail_to_;
    }
    bool read_at(std::uint64_t, unsigned char*, std::size_t) override { return true; }
    [[nodiscard]] bool can_seek() const override { return true; }

private:
    int fail_from_;
    int fail_to_;
    int writes_ = 0;
};

TEST(AddressPlacement, AFailingSinkIsAnErrorWriting)
{
    const std::vector<unsigned char> data{0xAA};
    for (const int fail_from : {1, 2}) {
        SCOPED_TRACE(fail_from);
        // A record far below the first moves it up at once: a flush, a
        // read and a write.
        FailingSink far_sink(fail_from);
        AddressPlacement far(far_sink, 8, hexsys::FillByte{});
        EXPECT_FALSE(far.place(DataRecord{0x200001, data.data(), 1, 1}));
        const auto outcome = far.place(DataRecord{0x0, data.data(), 1, 2});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, hexsys::ErrorKind::error_writing);
        // One close below it waits in memory until the end.
        FailingSink near_sink(fail_from);
        AddressPlacement near(near_sink, 8, hexsys::FillByte{});
        EXPECT_FALSE(near.place(DataRecord{0x1001, data.data(), 1, 1}));
        EXPECT_FALSE(near.place(DataRecord{0x1000, data.data(), 1, 2}));
        const auto finished = near.finish();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->kind, hexsys::ErrorKind::error_writing);
    }
    // A record far below one that waits in memory writes the waiting one
    // out first (the queue, the move and the record: three writes); a
    // failure of any of them is the run's, though the writes after it work.
    for (const int failing : {1, 2, 3}) {
        SCOPED_TRACE(failing);
        FailingSink sink(failing, failing);
        AddressPlacement placement(sink, 8, hexsys::FillByte{});
        EXPECT_FALSE(placement.place(DataRecord{0x200001, data.data(), 1, 1}));
        EXPECT_FALSE(placement.place(DataRecord{0x200000, data.data(), 1, 2}));
        const auto outcome = placement.place(DataRecord{0x0, data.data(), 1, 3});
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, hexsys::ErrorKind::error_writing);
    }
    // A gap wider than the queue is filled through it, a full queue written
    // out at a time: a failure of any of those writes is the run's.
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        FailingSink sink(failing, failing);
        AddressPlacement placement(sink, 8, hexsys::FillByte{});
        EXPECT_FALSE(placement.place(DataRecord{0x0, data.data(), 1, 1}));
        auto outcome = placement.place(DataRecord{0x50000, data.data(), 1, 2});
        if (!outcome) {
            outcome = placement.finish();
        }
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, hexsys::ErrorKind::error_writing);
    }
}

// The model: the file from the lowest address to the highest, the fill
// byte where no record wrote.
std::vector<unsigned char> modelled_file(const std::vector<Record>& records, unsigned char fill)
{
    std::uint64_t lowest = UINT64_MAX;
    std::uint64_t end = 0;
    for (const auto& record : records) {
        lowest = std::min(lowest, record.address);
        end = std::max<std::uint64_t>(end, record.address + record.data.size() / 2);
    }
    std::string header;
    hexsys_test::append_big_endian(header, 8);
    hexsys_test::append_big_endian(header, static_cast<std::uint32_t>(8 + end - lowest));
    std::vector<unsigned char> file(header.begin(), header.end());
    file.resize(static_cast<std::size_t>(8 + (end - lowest)), fill);
    for (const auto& record : records) {
        const auto data = bytes_of(record.data);
        std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(8 + record.address - lowest));
    }
    return file;
}

// Records of 1 to `longest` bytes with gaps of 0 to 3 bytes from `address`
// over `span` bytes.
std::vector<Record> records_over(std::mt19937& random, std::uint64_t address, std::uint64_t span,
                                 std::size_t longest)
{
    std::vector<Record> records;
    const std::uint64_t end = address + span;
    while (address < end) {
        const auto size = 1 + random() % longest;
        std::string data;
        for (std::size_t n = 0; n < size; ++n) {
            data += hexsys::messages::hex_text(random() % 256, 2);
        }
        records.push_back({'2', address, data});
        address += size + random() % 4;
    }
    return records;
}

// Across more than a queue's worth of data in ascending order, shuffled and
// in descending order, the last across more than the window of records
// gathered below the data, with one record far below the rest (above 0,
// so that the distance the data moves up differs from where it began).
TEST(AddressPlacement, AnyOrderOfRecordsGivesTheModelsFile)
{
    std::mt19937 random(28);
    auto records = records_over(random, 0x7FFF0, 300000, 40);
    const auto expected = modelled_file(records, 0x5A);
    EXPECT_EQ(place_all(records, 0x5A).file, expected);
    EXPECT_EQ(place_all(records, 0x5A, true, 8, Handover::place).file, expected);
    for (int round = 0; round < 2; ++round) {
        std::shuffle(records.begin(), records.end(), random);
        EXPECT_EQ(place_all(records, 0x5A).file, expected);
    }
    // Records close below the data wait in memory over a window of 1 MiB
    // below it; one just past the window, or right at its end, meets them,
    // from where the data began and from the lowest record.
    for (const std::uint64_t far : {0x1FFFEFU, 0x1FFFF0U, 0x1FFFFFU, 0x200000U, 0x200001U}) {
        SCOPED_TRACE(far);
        const std::vector<Record> edge{{'3', 0x300000, "AA"}, {'3', 0x2FFFF0, "BB"}, {'3', far, "CC"}};
        EXPECT_EQ(place_all(edge, 0x5A).file, modelled_file(edge, 0x5A));
    }
    auto descending = records_over(random, 0x400000, 2500000, 252);
    descending.push_back({'3', 0x10, "77"});
    std::reverse(descending.begin(), descending.end() - 1);
    EXPECT_EQ(place_all(descending, 0xC3).file, modelled_file(descending, 0xC3));
}

// A sink in memory that counts the bytes read back from it and notes
// each write's offset and size.
class CountingSink final : public hexsys::PositionedSink {
public:
    explicit CountingSink(std::vector<unsigned char>& bytes) : memory_(bytes) {}
    bool write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override
    {
        writes.emplace_back(offset, size);
        return memory_.write_at(offset, bytes, size);
    }
    bool read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override
    {
        bytes_read += size;
        return memory_.read_at(offset, bytes, size);
    }
    [[nodiscard]] bool can_seek() const override { return true; }
    std::uint64_t bytes_read = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;

private:
    MemoryPositionedSink memory_;
};

// 4 MiB in descending order moves the data up once a MiB (a little over
// 1 + 2 + 3 MiB read back), not once a record (about 32 GB).
TEST(AddressPlacement, RecordsInDescendingOrderMoveTheDataOnceAWindow)
{
    std::vector<unsigned char> file;
    CountingSink sink(file);
    AddressPlacement placement(sink, 8, hexsys::FillByte{});
    const std::vector<unsigned char> data(256, 0x11);
    for (std::uint64_t address = 4 * 1024 * 1024; address > 0;) {
        address -= data.size();
        ASSERT_FALSE(placement.place(DataRecord{address, data.data(), data.size(), 1}));
    }
    ASSERT_FALSE(placement.finish());
    EXPECT_EQ(file.size(), 8U + 4 * 1024 * 1024);
    EXPECT_LE(sink.bytes_read, 7U * 1024 * 1024);
}

// Records in ascending order, with gaps, are written once and never read
// back.
TEST(AddressPlacement, RecordsInAscendingOrderAreNotReadBack)
{
    std::vector<unsigned char> file;
    CountingSink sink(file);
    AddressPlacement placement(sink, 8, hexsys::FillByte{});
    const std::vector<unsigned char> data(200, 0x11);
    for (std::uint64_t address = 0x1000; address < 0x300000; address += 256) {
        ASSERT_FALSE(placement.place(DataRecord{address, data.data(), data.size(), 1}));
    }
    ASSERT_FALSE(placement.finish());
    EXPECT_EQ(sink.bytes_read, 0U);
}

// Records in ascending order go out in whole blocks of 128 KiB, the
// header's 8 bytes in the first, whatever the size of a record: here one
// byte each, the size that meets every block's end. Then the rest, and the
// final header.
TEST(AddressPlacement, RecordsInAscendingOrderGoOutInWholeBlocks)
{
    constexpr std::size_t block = std::size_t{128} * 1024;
    std::vector<unsigned char> file;
    CountingSink sink(file);
    AddressPlacement placement(sink, 8, hexsys::FillByte{});
    for (std::uint64_t address = 0; address < 3 * block; ++address) {
        *placement.record_space() = static_cast<unsigned char>(address);
        ASSERT_FALSE(placement.commit(address, 1, 1));
    }
    ASSERT_FALSE(placement.finish());
    const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {
        {0, block}, {block, block}, {2 * block, block}, {3 * block, 8}, {0, 8}};
    EXPECT_EQ(sink.writes, expected);
    EXPECT_EQ(file.size(), 8 + 3 * block);
}

// Records that go on where the data ends join the queue, across the
// writes of a full queue too: each part of the file is written once, where
// it belongs.
TEST(AddressPlacement, RecordsThatGoOnPastAFullQueue)
{
    std::vector<unsigned char> file;
    MemoryPositionedSink sink(file);
    AddressPlacement placement(sink, 8, hexsys::FillByte{});
    std::vector<unsigned char> expected = bytes_of("00000008" "00000000");
    std::uint64_t address = 0x1000;
    for (unsigned line = 1; line <= 1500; ++line) {
        const auto byte = static_cast<unsigned char>(line);
        std::fill_n(placement.record_space(), 250, byte);
        expected.insert(expected.end(), 250, byte);
        ASSERT_FALSE(placement.commit(address, 250, line));
        address += 250;
    }
    ASSERT_FALSE(placement.finish());
    hexsys::put_big_endian(static_cast<std::uint32_t>(expected.size()), expected.data() + 4);
    EXPECT_EQ(file, expected);
}

TEST(AddressPlacement, KeepsOneRunForContiguousRecordsInAnyOrder)
{
    std::vector<unsigned char> file;
    MemoryPositionedSink sink(file);
    AddressPlacement placement(sink, 8, hexsys::FillByte{});
    const std::vector<unsigned char> data(32, 0x11);
    for (const std::uint64_t address : {0x1040U, 0x1060U, 0x1000U, 0x1020U}) {
        ASSERT_FALSE(placement.place(DataRecord{address, data.data(), data.size(), 1}));
    }
    ASSERT_EQ(placement.runs().size(), 1U);
    EXPECT_EQ(placement.runs()[0].begin, 0x1000U);
    EXPECT_EQ(placement.runs()[0].end, 0x1080U);
}

}  // namespace
