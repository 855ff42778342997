// SPDX-License-Identifier: MIT
// Files as byte sources and sinks: a read error must never pass for the end
// of the file, whatever the C and C++ libraries underneath.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/file_streams.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;

namespace {

using hexsys::FileHandle;
using hexsys_test::ScratchFolder;

TEST(FileSource, GivesTheBytesThenTheEnd)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "in.s19";
    std::ofstream(name, std::ios::binary) << "S9030000FC\r\n";
    const FileHandle file(std::fopen(name.string().c_str(), "rb"));
    ASSERT_TRUE(file);
    hexsys::FileSource source(file.get());
    std::array<char, 64> buffer{};
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), std::optional<std::size_t>{12});
    EXPECT_EQ(std::string(buffer.data(), 12), "S9030000FC\r\n");
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), std::optional<std::size_t>{0});
}

TEST(FileSource, ReadErrorIsNotTheEnd)
{
    const ScratchFolder folder;
    // A folder opens like a file where the system allows it, but reading
    // it fails: that must show as an error, not as an empty source.
    const FileHandle file(std::fopen(folder.path().string().c_str(), "rb"));
    if (!file) {
        GTEST_SKIP() << "this system does not open a folder as a file";
    }
    hexsys::FileSource source(file.get());
    std::array<char, 64> buffer{};
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), std::nullopt);
    EXPECT_TRUE(source.failed());
}

TEST(FileSink, RewindsToOverwriteTheStart)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    {
        const FileHandle file(std::fopen(name.string().c_str(), "wb"));
        ASSERT_TRUE(file);
        hexsys::FileSink sink(file.get());
        const std::array<unsigned char, 4> body = {'a', 'b', 'c', 'd'};
        const std::array<unsigned char, 2> start = {'X', 'Y'};
        ASSERT_TRUE(sink.write(body.data(), body.size()));
        ASSERT_TRUE(sink.rewind());
        ASSERT_TRUE(sink.write(start.data(), start.size()));
    }
    std::ifstream written(name, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "XYcd");
}

// A sink over a file that can seek writes anywhere in it, also past its
// end (the gap reads as zeros); one taken not to seek, as a sink is unless
// told otherwise, refuses every positioned write and writes nothing.
TEST(FileSink, WritesAtAPositionOnlyWhereItCanSeek)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    const std::array<unsigned char, 2> bytes = {'P', 'Q'};
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "not seekable");
        {
            const FileHandle file(std::fopen(name.string().c_str(), "wb"));
            ASSERT_TRUE(file);
            hexsys::FileSink sink = seekable ? hexsys::FileSink(file.get(), true) : hexsys::FileSink(file.get());
            EXPECT_EQ(sink.seekable(), seekable);
            const std::array<unsigned char, 3> body = {'a', 'b', 'c'};
            ASSERT_TRUE(sink.write(body.data(), body.size()));
            EXPECT_EQ(sink.write_at(1, bytes.data(), bytes.size()), seekable);
            EXPECT_EQ(sink.write_at(5, bytes.data(), 1), seekable);
        }
        std::ifstream written(name, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, seekable ? std::string("aPQ\0\0P", 6) : "abc");
    }
}

// Placing by address reads back what it wrote: also straight after a
// write, and a write after a read, on an unbuffered file as the program
// opens it. One taken not to seek reads nothing, goes on at its end, and
// back to its start only as a rewind does.
TEST(FileSink, ReadsBackWhatItWroteWhereItCanSeek)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "not seekable");
        {
            const FileHandle file = hexsys::unbuffered(FileHandle(std::fopen(name.string().c_str(), "wb+")));
            ASSERT_TRUE(file);
            hexsys::FileSink sink(file.get(), seekable);
            const std::array<unsigned char, 4> body = {'a', 'b', 'c', 'd'};
            ASSERT_TRUE(sink.write_at(0, body.data(), body.size()));
            std::array<unsigned char, 2> start{};
            EXPECT_EQ(sink.read_at(0, start.data(), start.size()), seekable) << "bytes behind what is read";
            EXPECT_EQ(std::string(start.begin(), start.end()), seekable ? "ab" : std::string(2, '\0'));
            std::array<unsigned char, 3> back{};
            EXPECT_EQ(sink.read_at(1, back.data(), back.size()), seekable);
            EXPECT_EQ(std::string(back.begin(), back.end()), seekable ? "bcd" : std::string(3, '\0'));
            EXPECT_TRUE(sink.write(body.data(), 1)) << "behind what was read";
            EXPECT_EQ(sink.write_at(2, body.data() + 3, 1), seekable);
            EXPECT_TRUE(sink.write_at(0, body.data() + 2, 1));
            EXPECT_FALSE(sink.read_at(4, back.data(), back.size())) << "past the end";
        }
        std::ifstream written(name, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, seekable ? "cbdda" : "cbcda");
    }
}

}  // namespace
