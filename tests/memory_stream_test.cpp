// SPDX-License-Identifier: MIT
// The source and the destination in memory that the other core tests
// convert with.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_stream.hpp"

namespace {

TEST(MemorySource, HandsOutItsBytesInOrderThenEnds)
{
    const std::string text = "ABCDE";
    hexsys::MemorySource source(text.data(), text.size());
    std::array<char, 3> buffer{};
    ASSERT_EQ(source.read(buffer.data(), 3), std::optional<std::size_t>(3));
    EXPECT_EQ(std::string(buffer.data(), 3), "ABC");
    ASSERT_EQ(source.read(buffer.data(), 3), std::optional<std::size_t>(2));
    EXPECT_EQ(std::string(buffer.data(), 2), "DE");
    EXPECT_EQ(source.read(buffer.data(), 3), std::optional<std::size_t>(0));
    hexsys::MemorySource empty(nullptr, 0);
    EXPECT_EQ(empty.read(buffer.data(), 3), std::optional<std::size_t>(0));
}

// A rewind moves the write position to the start: the next bytes overwrite
// those there, and what passes the end is appended, as in a file.
TEST(MemorySink, RewindOverwritesFromTheStartAndAppendsBehind)
{
    const auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
    std::vector<unsigned char> file;
    hexsys::MemorySink sink(file);
    ASSERT_TRUE(sink.write(bytes(""), 0));
    EXPECT_TRUE(file.empty());
    ASSERT_TRUE(sink.write(bytes("ABCD"), 4));
    ASSERT_TRUE(sink.rewind());
    ASSERT_TRUE(sink.write(bytes("xy"), 2));
    EXPECT_EQ(std::string(file.begin(), file.end()), "xyCD");
    ASSERT_TRUE(sink.write(bytes("123"), 3));
    EXPECT_EQ(std::string(file.begin(), file.end()), "xy123");
    ASSERT_TRUE(sink.rewind());
    ASSERT_TRUE(sink.write(bytes("z"), 1));
    EXPECT_EQ(std::string(file.begin(), file.end()), "zy123");
}

}  // namespace
