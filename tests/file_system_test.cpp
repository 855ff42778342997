// SPDX-License-Identifier: MIT
// The same-file rule on identities as the system gives them, and what a
// look at a name tells.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "cli/file_system.hpp"

namespace {

using hexsys::FileIdentity;
using hexsys::FileKind;

FileIdentity regular_file(std::uint64_t device, std::uint64_t inode)
{
    FileIdentity identity;
    identity.kind = FileKind::regular;
    identity.comparable = true;
    identity.device = device;
    identity.inode = inode;
    identity.size = 114;
    identity.modified_seconds = 1767225600;
    identity.modified_nanoseconds = 123456789;
    return identity;
}

TEST(SameFile, Rule)
{
    const FileIdentity file = regular_file(1, 42);
    struct Row {
        const char* name;
        FileIdentity other;
        bool same;
    };
    FileIdentity grown = file;
    grown.size += 1;
    grown.modified_nanoseconds += 1;
    FileIdentity elsewhere = file;
    elsewhere.device = 2;
    FileIdentity touched = elsewhere;
    touched.modified_nanoseconds += 1;
    FileIdentity touched_a_second_later = elsewhere;
    touched_a_second_later.modified_seconds += 1;
    FileIdentity longer = elsewhere;
    longer.size += 1;
    FileIdentity fifo = elsewhere;
    fifo.kind = FileKind::fifo;
    FileIdentity unknown = file;
    unknown.comparable = false;
    // Another device, as a FUSE or overlay mount shows a file (and Wine a
    // standard stream): the inode, size and time to the nanosecond decide.
    const Row rows[] = {
        {"itself", file, true},
        {"changed since, same device and inode", grown, true},
        {"another inode", regular_file(1, 43), false},
        {"another volume", regular_file(2, 43), false},
        {"no identity", unknown, false},
        {"same inode, size and time on another device", elsewhere, true},
        {"a nanosecond apart on another device", touched, false},
        {"a second apart on another device", touched_a_second_later, false},
        {"another size on another device", longer, false},
        {"another kind on another device", fifo, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hexsys::same_file(file, row.other), row.same) << row.name;
        EXPECT_EQ(hexsys::same_file(row.other, file), row.same) << row.name << ", the other way";
    }
}

TEST(LookAtName, MissingFileIsAbsent)
{
    EXPECT_EQ(hexsys::look_at_name("no such folder/no such file").status, hexsys::LookStatus::absent);
}

// A file counts, a folder does not, nor a name that leads nowhere.
TEST(NamesExistingFile, FilesButNoFolders)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("hexsys_names_existing_" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(folder));
    const fs::path file = folder / "in.s19";
    std::ofstream(file) << "S9030000FC\n";
    EXPECT_TRUE(hexsys::names_existing_file(file.string()));
    EXPECT_FALSE(hexsys::names_existing_file(folder.string()));
    EXPECT_FALSE(hexsys::names_existing_file((folder / "missing.s19").string()));
    EXPECT_FALSE(hexsys::names_existing_file((file / "below.s19").string()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
