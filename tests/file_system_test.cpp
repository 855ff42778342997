// SPDX-License-Identifier: MIT
// The same-file rule on identities as the system gives them, and what a
// look at a name tells.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/file_system.hpp"
#include "support/scratch_folder.hpp"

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
    // Two files the system tells nothing of, as Windows tells nothing of
    // pipes, consoles and NUL, are never the same.
    EXPECT_EQ(hexsys::compare_files(FileIdentity{}, FileIdentity{}), Sameness::different);
}

TEST(FolderOf, Names)
{
    EXPECT_EQ(hexsys::folder_of("out.sys"), ".");
    EXPECT_EQ(hexsys::folder_of("build/out.sys"), "build");
    EXPECT_EQ(hexsys::folder_of("/out.sys"), "/");
    EXPECT_EQ(hexsys::folder_of("a/b/out.sys"), "a/b");
    // On Windows "C:out.sys" is out.sys in drive C's current folder, "C:";
    // elsewhere the colon is a character of the name.
#ifdef _WIN32
    EXPECT_EQ(hexsys::folder_of("C:out.sys"), "C:");
#else
    EXPECT_EQ(hexsys::folder_of("C:out.sys"), ".");
#endif
}

TEST(LookAtName, MissingFileIsAbsent)
{
    EXPECT_EQ(hexsys::look_at_name("no such folder/no such file").status, hexsys::LookStatus::absent);
}

// A file counts, a folder does not, nor a name that leads nowhere.
TEST(NamesExistingFile, FilesButNoFolders)
{
    const hexsys_test::ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::filesystem::path file = folder / "in.s19";
    std::ofstream(file) << "S9030000FC\n";
    EXPECT_TRUE(hexsys::names_existing_file(file.string()));
    EXPECT_FALSE(hexsys::names_existing_file(folder.string()));
    EXPECT_FALSE(hexsys::names_existing_file((folder / "missing.s19").string()));
    EXPECT_FALSE(hexsys::names_existing_file((file / "below.s19").string()));
}

#ifndef _WIN32
// The name of a folder under `root` that is `length` characters long in
// all, in parts of at most 200 (a part may have 255).
std::string folder_name_of_length(const std::string& root, std::size_t length)
{
    std::string name = root;
    while (name.size() < length) {
        name += "/" + std::string(std::min<std::size_t>(200, length - name.size() - 1), 'f');
    }
    return name;
}

// Whether `folder` holds a new file of hexsys's.
bool holds_new_file(const std::string& folder)
{
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".hexsys-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// SIGTERM while a new file exists removes it before it ends the run: a
// name as long as the system takes (4095 characters), and a short name
// after a longer one that was removed, whose guard holds none of the
// longer name's end.
TEST(NewFileGuard, SignalRemovesTheNewFile)
{
    namespace fs = std::filesystem;
    const hexsys_test::ScratchFolder scratch;
    const fs::path& root = scratch.path();
    const std::string new_file_name = "/.hexsys-XXXXXX";
    const std::string longest = folder_name_of_length(root.string(), 4095 - new_file_name.size());
    struct Row {
        const char* name;
        std::string earlier;  // the folder of a new file removed before, or ""
        std::string folder;
    };
    const Row rows[] = {
        {"a name of 4095 characters", "", longest},
        {"after a longer name", (root / std::string(100, 'l')).string(), (root / "s").string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code failed;
        for (const std::string& folder : {row.earlier, row.folder}) {
            if (!folder.empty()) {
                fs::create_directories(folder, failed);
            }
        }
        const std::string probe = row.folder + new_file_name;
        const bool takes_name = !failed && std::ofstream(probe).good();
        fs::remove(probe, failed);
        if (!takes_name) {
            GTEST_SKIP() << "the temporary folder takes no name of " << probe.size() << " characters";
        }
        EXPECT_EXIT(
            {
                hexsys::install_signal_handling();
                if (!row.earlier.empty()) {
                    hexsys::remove_new_file(hexsys::create_new_file(row.earlier).path);
                }
                const hexsys::NewFile made = hexsys::create_new_file(row.folder);
                if (made.handle) {
                    (void)std::raise(SIGTERM);
                }
                std::exit(made.handle ? 0 : 1);
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_FALSE(holds_new_file(row.folder));
    }
}

// A new file put in place or removed is no longer guarded: SIGTERM then
// spares the file that another run has since made under its name.
TEST(NewFileGuard, SignalSparesTheNameOfAFileDoneWith)
{
    namespace fs = std::filesystem;
    const hexsys_test::ScratchFolder scratch;
    const fs::path& folder = scratch.path();
    const std::string destination = (folder / "out.sys").string();
    struct Row {
        const char* name;
        bool put_in_place;
    };
    for (const Row& row : {Row{"put in place", true}, Row{"removed", false}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                hexsys::install_signal_handling();
                hexsys::NewFile made = hexsys::create_new_file(folder.string());
                const bool made_it = static_cast<bool>(made.handle);
                made.handle.reset();
                const bool done = made_it
                                  && (row.put_in_place ? hexsys::rename_into_place(made.path, destination, false)
                                                       : (hexsys::remove_new_file(made.path), true));
                // Another run's new file under the same name.
                if (done && std::ofstream(made.path).good()) {
                    (void)std::raise(SIGTERM);
                }
                std::exit(1);
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_TRUE(holds_new_file(folder.string()));
        EXPECT_EQ(fs::exists(destination), row.put_in_place);
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove(entry.path());
        }
    }
}

// An ending signal that the caller ignores, as nohup ignores SIGHUP, stays
// ignored: the run goes on, and its new file stays.
TEST(NewFileGuard, SignalTheCallerIgnoresStaysIgnored)
{
    const hexsys_test::ScratchFolder scratch;
    const std::string folder = scratch.path().string();
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        EXPECT_EXIT(
            {
                (void)std::signal(signal_number, SIG_IGN);
                hexsys::install_signal_handling();
                const hexsys::NewFile made = hexsys::create_new_file(folder);
                (void)std::raise(signal_number);
                std::exit(made.handle && holds_new_file(folder) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
#endif

}  // namespace
