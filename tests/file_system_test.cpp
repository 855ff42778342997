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
    return identity;
}

TEST(CompareFiles, Rule)
{
    using hexsys::Sameness;
    const FileIdentity file = regular_file(1, 42);
    struct Row {
        const char* name;
        FileIdentity other;
        Sameness sameness;
    };
    FileIdentity relinked = file;
    relinked.links = 2;
    relinked.mode = 0600;
    FileIdentity fifo = regular_file(2, 42);
    fifo.kind = FileKind::fifo;
    FileIdentity unknown = file;
    unknown.comparable = false;
    // Another device with the same inode number, as a FUSE or overlay mount
    // shows a file and two tmpfs mounts number theirs: the content decides.
    const Row rows[] = {
        {"itself", file, Sameness::same},
        {"other links and mode, same device and inode", relinked, Sameness::same},
        {"another inode", regular_file(1, 43), Sameness::different},
        {"another volume and inode", regular_file(2, 43), Sameness::different},
        {"no identity", unknown, Sameness::different},
        {"same inode on another device", regular_file(2, 42), Sameness::same_inode_elsewhere},
        {"another kind on another device", fifo, Sameness::different},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hexsys::compare_files(file, row.other), row.sameness) << row.name;
        EXPECT_EQ(hexsys::compare_files(row.other, file), row.sameness) << row.name << ", the other way";
    }
}

TEST(FolderOf, Names)
{
    EXPECT_EQ(hexsys::folder_of("out.sys"), ".");
    EXPECT_EQ(hexsys::folder_of("build/out.sys"), "build");
    EXPECT_EQ(hexsys::folder_of("/out.sys"), "/");
    EXPECT_EQ(hexsys::folder_of("a/b/out.sys"), "a/b");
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
