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

namespace fs = std::filesystem;

namespace {

using hexsys::FileHandle;

class ScratchFolder {
public:
    // Named after the test, so that tests run side by side never share one.
    ScratchFolder()
        : path_(fs::temp_directory_path()
                / (std::string("hexsys_file_test_")
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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

// Without a file (a folder on Windows, which will not open one as a file)
// every read fails.
TEST(FileSource, WithoutAFileEveryReadFails)
{
    hexsys::FileSource source(nullptr);
    std::array<char, 64> buffer{};
    EXPECT_FALSE(source.failed());
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), std::nullopt);
    EXPECT_TRUE(source.failed()) << "the run tells an unreadable source by it";
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), std::nullopt);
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

// Writes land at their offsets, a hole reads as zero, reads give back what
// was written (also straight after a write, and a write after a read);
// unbuffered, as the program opens its files.
TEST(FilePositionedSink, WritesAndReadsAtOffsets)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    {
        const FileHandle file = hexsys::unbuffered(FileHandle(std::fopen(name.string().c_str(), "wb+")));
        ASSERT_TRUE(file);
        hexsys::FilePositionedSink sink(file.get(), true);
        const std::array<unsigned char, 4> body = {'a', 'b', 'c', 'd'};
        ASSERT_TRUE(sink.write_at(2, body.data(), body.size()));
        std::array<unsigned char, 3> back{};
        ASSERT_TRUE(sink.read_at(3, back.data(), back.size()));
        EXPECT_EQ(std::string(back.begin(), back.end()), "bcd");
        ASSERT_TRUE(sink.write_at(6, body.data(), 1));
        ASSERT_TRUE(sink.write_at(9, body.data(), 1));
        EXPECT_FALSE(sink.read_at(9, back.data(), back.size())) << "past the end";
    }
    std::ifstream written(name, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("\0\0abcda\0\0a", 10));
}

// One that cannot seek gives nothing back.
TEST(FilePositionedSink, ReadsNothingWhereItCannotSeek)
{
    const ScratchFolder folder;
    const FileHandle file(std::fopen((folder.path() / "out.sys").string().c_str(), "wb+"));
    ASSERT_TRUE(file);
    hexsys::FilePositionedSink sink(file.get(), false);
    const std::array<unsigned char, 2> body = {'a', 'b'};
    ASSERT_TRUE(sink.write_at(0, body.data(), body.size()));
    std::array<unsigned char, 1> back{};
    EXPECT_FALSE(sink.read_at(0, back.data(), back.size()));
}

}  // namespace
