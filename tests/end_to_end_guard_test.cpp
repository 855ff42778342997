// SPDX-License-Identifier: MIT
// The whole program guarding its files: source and destination that are
// one file under two names are refused, two files that look alike are not,
// and runs at once on one destination each give a whole result.
#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

TEST_F(EndToEnd, SourceAndDestinationTheSameFile)
{
    const std::string source = record_aa + "S9030000FC\r\n";
    write_file(dir / "in.s19", source);
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "in.s19", dir / "hard.s19");
    for (const char* destination : {"in.s19", "./in.s19", "sub/../in.s19", "hard.s19"}) {
        expect_failure({"in.s19", destination}, "Source and destination are the same file !\n");
        EXPECT_EQ(read_file(dir / "in.s19"), source) << destination;
    }
}

TEST_F(EndToEnd, SourceAndDestinationTheSameFileThroughSymbolicLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need extra rights on Windows";
#else
    const std::string source = record_aa + "S9030000FC\r\n";
    write_file(dir / "in.s19", source);
    fs::create_symlink("in.s19", dir / "soft.s19");
    for (const auto& args : {std::vector<std::string>{"in.s19", "soft.s19"}, {"soft.s19", "in.s19"}}) {
        expect_failure(args, "Source and destination are the same file !\n");
        EXPECT_EQ(read_file(dir / "in.s19"), source) << args[1];
    }
#endif
}

// A deleted file that is still open has a name in /proc/self/fd that leads
// to "NAME (deleted)": a file of that very name is another file.
TEST_F(EndToEnd, OpenDeletedFileIsNotTheFileNamedLikeIt)
{
#ifdef _WIN32
    GTEST_SKIP() << "no /proc on Windows";
#else
    write_file(dir / "x", record_aa);
    const int deleted = open((dir / "x").c_str(), O_RDONLY);  // inherited by hexsys
    ASSERT_GE(deleted, 0);
    fs::remove(dir / "x");
    write_file(dir / "x (deleted)", "");
    const Result result = run({"/proc/self/fd/" + std::to_string(deleted), "x (deleted)"});
    close(deleted);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(hex(read_file(dir / "x (deleted)")), hex(system_file(8, "\xAA")));
#endif
}

// The same FIFO on both sides would make hexsys wait for ever in opening
// it, for a writer that is hexsys itself: it is refused with no writer
// there, before anything is opened.
TEST_F(EndToEnd, SameFifoOnBothSides)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs on Windows";
#else
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "link");
    for (const char* destination : {"pipe", "./pipe", "link"}) {
        expect_failure({"pipe", destination}, "Source and destination are the same file !\n");
    }
    // A FIFO and a device are two files: the record goes to /dev/null.
    const pid_t writer = fork();
    if (writer == 0) {
        alarm(hang_limit_seconds);
        std::ofstream(fifo) << "S1040000AA00\n";
        _exit(0);
    }
    const Result result = run({"pipe", "/dev/null"});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);
#endif
}

// Two runs writing one destination at once: both succeed and the file is
// the whole result of one of them, never one run's header over the other's
// data.
TEST_F(EndToEnd, ConcurrentRunsOnOneDestination)
{
    expect_whole_results_of_concurrent_runs("out.sys", "out.sys", "out.sys");
}

// Written in place, a destination with a second hard link is locked for
// the run: the second run waits.
TEST_F(EndToEnd, ConcurrentRunsOnHardLinkedDestination)
{
    write_file(dir / "out.sys", "old");
    fs::create_hard_link(dir / "out.sys", dir / "link.sys");
    expect_whole_results_of_concurrent_runs("out.sys", "link.sys", "out.sys");
}

}  // namespace
}  // namespace hexsys_test
