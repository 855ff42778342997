// SPDX-License-Identifier: MIT
// The destination written at chosen offsets, in memory, that the page and
// the placement tests write into, and the sequential writer over it.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/positioned_sink.hpp"

namespace {

const unsigned char* bytes_of(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

std::string text_of(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Writes go where they are asked, a gap reading as zero; reads give back
// what was written, up to the end and no further.
TEST(MemoryPositionedSink, ReadsBackWhatWasWrittenWithinItsEnd)
{
    std::vector<unsigned char> file;
    hexsys::MemoryPositionedSink sink(file);
    ASSERT_TRUE(sink.write_at(2, bytes_of("CD"), 2));
    ASSERT_TRUE(sink.write_at(0, bytes_of("A"), 1));
    EXPECT_EQ(text_of(file), std::string("A\0CD", 4));
    std::array<unsigned char, 8> read{};  // room for every read asked for
    ASSERT_TRUE(sink.read_at(0, read.data(), 4));
    EXPECT_EQ(std::string(read.begin(), read.begin() + 4), std::string("A\0CD", 4));
    ASSERT_TRUE(sink.read_at(3, read.data(), 1));
    EXPECT_EQ(read[0], 'D');
    EXPECT_TRUE(sink.read_at(4, read.data(), 0));
    struct Beyond {
        std::uint64_t offset;
        std::size_t size;
    };
    for (const Beyond beyond : {Beyond{0, 5}, Beyond{3, 2}, Beyond{4, 1}, Beyond{5, 0}}) {
        EXPECT_FALSE(sink.read_at(beyond.offset, read.data(), beyond.size)) << beyond.offset << "+" << beyond.size;
    }
}

// One that cannot seek takes writes at its end only, as a FIFO does, and
// gives nothing back.
TEST(MemoryPositionedSink, ThatCannotSeekTakesBytesInOrderAndGivesNoneBack)
{
    std::vector<unsigned char> file;
    hexsys::MemoryPositionedSink sink(file, false);
    EXPECT_FALSE(sink.can_seek());
    ASSERT_TRUE(sink.write_at(0, bytes_of("AB"), 2));
    EXPECT_FALSE(sink.write_at(0, bytes_of("X"), 1));
    EXPECT_FALSE(sink.write_at(3, bytes_of("X"), 1));
    ASSERT_TRUE(sink.write_at(2, bytes_of("C"), 1));
    EXPECT_EQ(text_of(file), "ABC");
    std::array<unsigned char, 1> read{};
    EXPECT_FALSE(sink.read_at(0, read.data(), 1));
    EXPECT_FALSE(sink.read_at(3, read.data(), 0));
}

// The sequential writer writes on where it left off, from the start again
// after a rewind, and reports a write its sink refuses.
TEST(SequentialSink, WritesInOrderFromItsStart)
{
    std::vector<unsigned char> file;
    hexsys::MemoryPositionedSink memory(file);
    hexsys::SequentialSink sink(memory);
    ASSERT_TRUE(sink.write(bytes_of("ABCD"), 4));
    ASSERT_TRUE(sink.write(bytes_of("EF"), 2));
    ASSERT_TRUE(sink.rewind());
    ASSERT_TRUE(sink.write(bytes_of("xy"), 2));
    EXPECT_EQ(text_of(file), "xyCDEF");
    std::vector<unsigned char> fifo;
    hexsys::MemoryPositionedSink in_order(fifo, false);
    hexsys::SequentialSink over_fifo(in_order);
    ASSERT_TRUE(over_fifo.write(bytes_of("AB"), 2));
    ASSERT_TRUE(over_fifo.rewind());
    EXPECT_FALSE(over_fifo.write(bytes_of("x"), 1));
    EXPECT_EQ(text_of(fifo), "AB");
}

}  // namespace
