// SPDX-License-Identifier: MIT
// How a result reaches its destination: the placement each kind of file
// gets, and that a result not put in place leaves neither a new file nor a
// changed destination, while one put in place replaces it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "cli/destination.hpp"
#include "support/scratch_folder.hpp"

namespace fs = std::filesystem;

namespace {

using hexsys::Placement;
using hexsys_test::ScratchFolder;

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

hexsys::DestinationLook looked_at(const fs::path& path)
{
    const std::string name = path.string();
    const hexsys::LinkEnd end = hexsys::look_at_link_end(name);
    return {name, end.target, end.look};
}

// Names of the files in `folder`.
std::vector<std::string> files_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

#ifdef _WIN32
// Names of the new files of hexsys's own in `folder`.
std::vector<std::string> new_files_in(const fs::path& folder)
{
    std::vector<std::string> names = files_in(folder);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name.rfind(".hexsys-", 0) != 0; }),
                names.end());
    return names;
}
#endif

// Lets every file through, and counts how often it was asked.
class PassingGuard final : public hexsys::DestinationGuard {
public:
    [[nodiscard]] hexsys::Outcome check_open_file(const hexsys::FileIdentity& /*identity*/) const override
    {
        ++asked;
        return std::nullopt;
    }
    [[nodiscard]] hexsys::Outcome check_name_again() const override
    {
        ++asked;
        return std::nullopt;
    }
    mutable int asked = 0;
};

TEST(PlacementFor, EachKindOfDestination)
{
    const ScratchFolder folder;
    const fs::path single = folder.path() / "single.sys";
    const fs::path linked = folder.path() / "linked.sys";
    std::ofstream(single) << "old";
    std::ofstream(linked) << "old";
    fs::create_hard_link(linked, folder.path() / "other.sys");
    EXPECT_EQ(hexsys::placement_for(looked_at(folder.path() / "new.sys")), Placement::rename_new_file);
    EXPECT_EQ(hexsys::placement_for(looked_at(single)), Placement::rename_new_file);
    EXPECT_EQ(hexsys::placement_for(looked_at(linked)), Placement::copy_over_in_place) << "its other name keeps it";
#ifndef _WIN32
    const fs::path fifo = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(hexsys::placement_for(looked_at(fifo)), Placement::write_in_place);
    EXPECT_EQ(hexsys::placement_for(looked_at("/dev/null")), Placement::write_in_place);
#endif
}

// Whatever the placement, a result that is not put in place changes
// nothing; one that is replaces the destination whole, and no new file
// stays behind.
TEST(Destination, CompleteOrUntouched)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    for (const Placement placement : {Placement::rename_new_file, Placement::copy_over_in_place}) {
        SCOPED_TRACE(placement == Placement::rename_new_file ? "rename" : "copy over");
        std::ofstream(name, std::ios::binary) << "old bytes, longer than the result";
        const PassingGuard guard;
        {
            hexsys::Destination abandoned;
            ASSERT_EQ(abandoned.open(looked_at(name), placement, guard), std::nullopt);
            ASSERT_GE(std::fputs("half", abandoned.file()), 0);
        }
        EXPECT_EQ(read_file(name), "old bytes, longer than the result");
        EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"out.sys"});

        hexsys::Destination finished;
        ASSERT_EQ(finished.open(looked_at(name), placement, guard), std::nullopt);
        ASSERT_GE(std::fputs("new", finished.file()), 0);
        EXPECT_EQ(finished.put_in_place(), std::nullopt);
        EXPECT_EQ(read_file(name), "new");
        EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"out.sys"});
        EXPECT_GE(guard.asked, 1) << "the name is guarded once more before the result goes there";
    }
}

// The copy over the destination goes in blocks of 128 KiB: a result of
// one byte, and one a byte longer than a block, arrive whole.
TEST(Destination, CopyOverTakesEveryByte)
{
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    constexpr std::size_t block = 128 * 1024;
    for (const std::size_t size : {std::size_t{1}, block - 1, block, block + 1}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::ofstream(name, std::ios::binary) << "old";
        std::string result;
        for (std::size_t at = 0; at < size; ++at) {
            result += static_cast<char>(at % 251);
        }
        const PassingGuard guard;
        hexsys::Destination destination;
        ASSERT_EQ(destination.open(looked_at(name), Placement::copy_over_in_place, guard), std::nullopt);
        ASSERT_EQ(std::fwrite(result.data(), 1, result.size(), destination.file()), result.size());
        EXPECT_EQ(destination.put_in_place(), std::nullopt);
        EXPECT_TRUE(read_file(name) == result) << read_file(name).size() << " bytes";
    }
}

// Writes "new" for `name` through a new file that `guard` refuses as the
// same file once it is written.
void expect_same_file_refusal(const fs::path& name, const hexsys::DestinationGuard& guard)
{
    hexsys::Destination destination;
    ASSERT_EQ(destination.open(looked_at(name), Placement::rename_new_file, guard), std::nullopt);
    ASSERT_GE(std::fputs("new", destination.file()), 0);
    const auto refusal = destination.put_in_place();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, hexsys::ErrorKind::same_file);
}

// A guard that refuses the name at the last look keeps the destination.
TEST(Destination, RefusedAtTheLastLookChangesNothing)
{
    class RefusingGuard final : public hexsys::DestinationGuard {
    public:
        [[nodiscard]] hexsys::Outcome check_open_file(const hexsys::FileIdentity& /*identity*/) const override
        {
            return hexsys::Error{hexsys::ErrorKind::same_file};
        }
        [[nodiscard]] hexsys::Outcome check_name_again() const override
        {
            return hexsys::Error{hexsys::ErrorKind::same_file};
        }
    };
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    std::ofstream(name, std::ios::binary) << "old";
    const RefusingGuard guard;
    expect_same_file_refusal(name, guard);
    EXPECT_EQ(read_file(name), "old");
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{"out.sys"});
}

#ifdef _WIN32
// Another program holds the destination open, sharing it for writing but
// not for deleting: Windows refuses the rename, and the result is copied
// over in place from the new file, read back through a handle of its own.
// Windows removes no file that such a handle holds: the new file goes only
// once it is closed, after a copy and where the guard refuses the
// destination as opened. (Wine's ReplaceFileW leaves files of its own
// when it fails: only hexsys's new files count.)
TEST(Destination, RenameThatWindowsRefuses)
{
    class RefusingOpenFileGuard final : public hexsys::DestinationGuard {
    public:
        [[nodiscard]] hexsys::Outcome check_open_file(const hexsys::FileIdentity& /*identity*/) const override
        {
            return hexsys::Error{hexsys::ErrorKind::same_file};
        }
        [[nodiscard]] hexsys::Outcome check_name_again() const override { return std::nullopt; }
    };
    const ScratchFolder folder;
    const fs::path name = folder.path() / "out.sys";
    std::ofstream(name, std::ios::binary) << "old";
    const HANDLE held = CreateFileW(name.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    expect_same_file_refusal(name, RefusingOpenFileGuard{});
    EXPECT_EQ(read_file(name), "old");
    EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
    {
        const PassingGuard guard;
        hexsys::Destination finished;
        ASSERT_EQ(finished.open(looked_at(name), Placement::rename_new_file, guard), std::nullopt);
        ASSERT_GE(std::fputs("new", finished.file()), 0);
        EXPECT_EQ(finished.put_in_place(), std::nullopt);
    }
    (void)CloseHandle(held);
    EXPECT_EQ(read_file(name), "new");
    EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}
#endif

}  // namespace
