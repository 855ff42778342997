// SPDX-License-Identifier: MIT
// The whole program where the system fails it: sources that cannot be
// read, destinations that cannot be written, full devices, file size and
// memory limits, and the table of faults set up for real around it.
#include <functional>
#include <sstream>

#include "support/end_to_end.hpp"

#ifdef __linux__
#include <sys/sysmacros.h>  // makedev
#endif
#ifndef _WIN32
#include <termios.h>
#endif

namespace hexsys_test {
namespace {

TEST_F(EndToEnd, DestinationThatCannotBeOpened)
{
    write_file(dir / "in.s19", record_aa);
    fs::create_directory(dir / "adir");
    expect_located_failure({"in.s19", "adir"}, "Cannot open destination file adir !\n",
                           "hexsys: error: adir: the destination is a folder; name a file in it, such as adir/prog.sys\n");
    expect_failure({"in.s19", "nodir/out.sys"}, "Cannot open destination file nodir/out.sys !\n");
    expect_failure({"in.s19", " "}, "Cannot open destination file  !\n");
}

// A failed run leaves the destination as it was, byte for byte and with
// its mode, or absent if there was none, and no new file beside it; a
// destination written in place (a FIFO) has the data so far.
TEST_F(EndToEnd, BadSourceLeavesDestinationAsItWas)
{
    const std::string old_destination = system_file(8, "old");
    struct Case {
        const char* name;
        std::string source;
        std::string data;  // received in place before the error
    };
    const Case cases[] = {
        {"ErrorOnLastRecord", record_aa + "S1040000BB00\r\nS9030000FC\r\n\r\n", "\xAA\xBB"},
        {"ErrorOnSecondRecord", record_aa + "S1050000BBXX00\n", "\xAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in.s19", c.source);
        fs::remove(dir / "new.sys");
        expect_failure({"in.s19", "new.sys"}, "Incorrect format of source file!\n");
        EXPECT_FALSE(fs::exists(dir / "new.sys")) << "a destination that did not exist stays absent";

        write_file(dir / "out.sys", old_destination);
#ifndef _WIN32
        ASSERT_EQ(chmod((dir / "out.sys").c_str(), 0640), 0);
#endif
        expect_failure({"in.s19", "out.sys"}, "Incorrect format of source file!\n");
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(old_destination));
        EXPECT_EQ(new_files_left(), std::vector<std::string>{});
#ifndef _WIN32
        EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "out.sys").permissions()), 0640U);
        Result result;
        EXPECT_EQ(hex(received_through_fifo({"in.s19", "pipe"}, result)), hex(partial_file(8, c.data)));
        EXPECT_EQ(result.out, banner + "Incorrect format of source file!\n");
#endif
    }
}

// A source that cannot be read at all is found out before the destination
// is opened: an existing one keeps its bytes, a new one is not created.
TEST_F(EndToEnd, UnreadableSourceLeavesDestinationAlone)
{
    fs::create_directory(dir / "adir");
    const std::string good = system_file(8, "\xAA");
    write_file(dir / "good.sys", good);
    // The system's reason, in the C library's words.
    const std::string is_a_directory = std::generic_category().message(EISDIR);
    expect_located_failure({"adir", "good.sys"}, "Error reading source file!\n",
                           "adir:1:1: error: cannot read the source: " + is_a_directory + "\n");
    EXPECT_EQ(hex(read_file(dir / "good.sys")), hex(good));
    expect_failure({"adir", "new.sys"}, "Error reading source file!\n");
    EXPECT_FALSE(fs::exists(dir / "new.sys"));
}

// Output to a full device: small files fail when the data go out at the
// end, large ones while the data are still being converted.
TEST_F(EndToEnd, FullDeviceIsAWriteError)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";  // Windows has none
    }
    const std::string full = "/dev/full";
    write_file(dir / "small.s19", record_aa);
    std::string large;
    for (int n = 0; n < 5000; ++n) {
        large += "S1230000" + std::string(64, '5') + "00\n";
    }
    write_file(dir / "large.s19", large);
    expect_failure({"small.s19", full}, "Error writing!\n");
    expect_failure({"large.s19", full}, "Error writing!\n");
}

// The writer sends a block out as soon as it holds 128 KiB of the file: to
// a full device, data that fill it exactly fail as they are converted,
// before the bad line behind them is read; one byte less stays queued, and
// the bad line is the error reported.
TEST_F(EndToEnd, WriterBlockGoesOutOnceFull)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";  // Windows has none
    }
    constexpr std::size_t block = 128 * 1024;
    struct Case {
        std::size_t data_bytes;
        const char* message;
    };
    for (const Case& c : {Case{block - 8, "Error writing!\n"}, Case{block - 9, "Incorrect format of source file!\n"}}) {
        SCOPED_TRACE(std::to_string(c.data_bytes) + " data bytes");
        write_file(dir / "in.s19", records_of(c.data_bytes, '\x3C') + "X\n");
        expect_failure({"in.s19", "/dev/full"}, c.message);
    }
}

// A file size limit makes each step of writing fail in turn: the provisional
// header, the data while converting (large source) and the data that go out
// at the end. The destination stays as it was, or absent; one byte more of
// room and the run succeeds.
TEST_F(EndToEnd, WriteFailsAtEachStepUnderFileSizeLimit)
{
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit for a process on Windows";
#else
    const std::string small_data = "\xAA\xBB\xCC";
    write_file(dir / "small.s19", "S1060000AABBCC00\n");
    std::string large_source;
    std::string large_data;
    for (int n = 0; n < 3000; ++n) {
        const std::string bytes(32, static_cast<char>(n));
        large_source += s1_record(0, bytes);
        large_data += bytes;
    }
    write_file(dir / "large.s19", large_source);

    struct Case {
        const char* source;
        std::uint64_t limit;
    };
    const std::uint64_t small_size = 8 + small_data.size();
    const std::uint64_t large_size = 8 + large_data.size();
    const std::string old_destination = "old";
    for (const Case& c : {Case{"small.s19", 0}, Case{"small.s19", 5}, Case{"small.s19", 8},
                          Case{"small.s19", small_size - 1}, Case{"large.s19", 40000},
                          Case{"large.s19", large_size - 1}}) {
        SCOPED_TRACE(std::string(c.source) + " limited to " + std::to_string(c.limit));
        fs::remove(dir / "out.sys");
        expect_failure({c.source, "out.sys"}, "Error writing!\n", file_size_limit(c.limit));
        EXPECT_FALSE(fs::exists(dir / "out.sys"));
        write_file(dir / "out.sys", old_destination);
        expect_failure({c.source, "out.sys"}, "Error writing!\n", file_size_limit(c.limit));
        EXPECT_EQ(read_file(dir / "out.sys"), old_destination);
        EXPECT_EQ(new_files_left(), std::vector<std::string>{});
    }
    ASSERT_EQ(run({"small.s19", "out.sys"}, file_size_limit(small_size)).status, 0);
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, small_data)));
    ASSERT_EQ(run({"large.s19", "out.sys"}, file_size_limit(large_size)).status, 0);
    EXPECT_TRUE(read_file(dir / "out.sys") == system_file(8, large_data));
#endif
}

// A pipe takes the data but cannot be rewound for the final header.
TEST_F(EndToEnd, DestinationThatCannotBeRewound)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs on Windows";
#else
    write_file(dir / "in.s19", record_aa);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(hang_limit_seconds);
        std::ifstream pipe(dir / "pipe", std::ios::binary);
        write_file(dir / "received", {std::istreambuf_iterator<char>(pipe), {}});
        _exit(0);
    }
    expect_failure({"in.s19", "pipe"}, "Error writing!\n");
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(hex(read_file(dir / "received")), hex(partial_file(8, "\xAA")));
#endif
}

TEST_F(EndToEnd, SourceThatFailsOrEndsWhileBeingRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "no /proc and no FIFOs on Windows";
#else
    // Reading a process's memory at address 0 fails with an I/O error.
    expect_failure({"/proc/self/mem", "out.sys"}, "Error reading source file!\n");
    EXPECT_FALSE(fs::exists(dir / "out.sys"));

    // A writer that goes away only ends the text.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        alarm(hang_limit_seconds);
        std::ofstream(dir / "pipe") << "S1040000AA00\n";
        _exit(0);
    }
    const Result result = run({"pipe", "out.sys"});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, "\xAA")));
#endif
}

// A read error is the error reported wherever it comes: in the first block
// of 64 KiB, which is read before the destination is looked at, in the
// second, and right behind the short read of the file's last bytes, where
// reading stopped 61 characters into line 874, the first not whole in the
// first block (873 records of 75 characters fit in 64 KiB). No destination
// is left behind.
TEST_F(EndToEnd, ReadErrorInAnyBlockOfTheSource)
{
    std::string why_not;
    write_file(dir / "in.s19", records_of(1000 * 32, '\xA5'));  // 75000 characters
    struct Case {
        unsigned failing_read;
        const char* place;
    };
    for (const Case& c : {Case{1, "1:1"}, Case{2, "874:62"}, Case{3, "874:62"}}) {
        RunOptions faulty;
        faulty.wrapper = fault_injection("read", dir / "in.s19", c.failing_read, why_not);
        if (faulty.wrapper.empty()) {
            GTEST_SKIP() << why_not;
        }
        SCOPED_TRACE("read " + std::to_string(c.failing_read) + " fails");
        expect_located_failure({"in.s19", "out.sys"}, "Error reading source file!\n",
                               "in.s19:" + std::string(c.place) + ": error: cannot read the source: "
                                   + std::generic_category().message(EIO) + "\n",
                               faulty);
        EXPECT_FALSE(fs::exists(dir / "out.sys"));
        EXPECT_EQ(new_files_left(), std::vector<std::string>{});
    }
}

// A read that fails behind a short one within the same block (a FIFO
// holding one byte less than a block, then an error) fails that block:
// the bytes read before the error are not taken for text.
TEST_F(EndToEnd, ReadErrorBehindAShortReadInOneBlock)
{
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are POSIX-only";
#else
    if (runs_under_emulator()) {
        GTEST_SKIP() << "strace cannot see the system calls of a program run by an emulator";
    }
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    // Open for reading and writing, the FIFO takes its bytes before a
    // reader comes, and stays open for writing while the run reads.
    const int fifo = open((dir / "in.fifo").c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    const std::string text = records_of(1000 * 32, '\xA5').substr(0, std::size_t{64} * 1024 - 1);
    ASSERT_EQ(write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::string why_not;
    RunOptions faulty;
    faulty.wrapper = traced({"-P", (dir / "in.fifo").string(), "-e", "trace=read", "-e",
                             "inject=read:error=EIO:when=2+"},
                            why_not);
    if (faulty.wrapper.empty()) {
        close(fifo);
        GTEST_SKIP() << why_not;
    }
    expect_located_failure({"in.fifo", "out.sys"}, "Error reading source file!\n",
                           "in.fifo:1:1: error: cannot read the source: " + std::generic_category().message(EIO) + "\n",
                           faulty);
    close(fifo);
    EXPECT_FALSE(fs::exists(dir / "out.sys"));
#endif
}

// The system may report a failed write only when the file is closed (a
// full disk on a network file system, say): that too is a write error. A
// destination with a second hard link is written in place, through its
// name, where the close can be made to fail: the second on that name, the
// first ending the look at its start.
TEST_F(EndToEnd, FailedCloseOfTheDestination)
{
    std::string why_not;
    write_file(dir / "in.s19", record_aa);
    write_file(dir / "out.sys", "old");
    fs::create_hard_link(dir / "out.sys", dir / "link.sys");
    RunOptions faulty;
    faulty.wrapper = fault_injection("close", dir / "out.sys", 2, why_not);
    if (faulty.wrapper.empty()) {
        GTEST_SKIP() << why_not;
    }
    expect_failure({"in.s19", (dir / "out.sys").string()}, "Error writing!\n", faulty);
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, "\xAA")));
    EXPECT_EQ(new_files_left(), std::vector<std::string>{});
}

// A terminal as the source: the text ends at the first Ctrl-D at the start
// of a line, and one in a line hands that line over, as the last one.
TEST_F(EndToEnd, TerminalAsTheSource)
{
#ifdef _WIN32
    GTEST_SKIP() << "no pseudo-terminals on Windows";
#else
    struct Case {
        const char* typed;
        std::string data;
    };
    const Case cases[] = {
        {"S1040000AA00\n\x04", "\xAA"},
        {"S1040000AA00\nS1050000BBCC00\n\x04", "\xAA\xBB\xCC"},
        {"S1040000AA00\nS1040000DD00\x04\x04", "\xAA\xDD"},
        {"\x04", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.typed));
        RunOptions terminal;
        terminal.typed_on_terminal = c.typed;
        const Result result = run({"/dev/stdin", "out.sys"}, terminal);
        ASSERT_EQ(result.status, 0);  // not 142: still waiting for input at the hang limit
        EXPECT_EQ(result.out, banner);
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, c.data)));
    }
#endif
}

// Another process shrinks or removes the source while hexsys reads it: it
// starts once the destination exists, that is once the source is open. The
// outcome depends on the timing; any of these is a correct one, a crash or
// any other message is not.
TEST_F(EndToEnd, SourceTruncatedOrRemovedDuringTheRun)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no other process shrink or remove an open file";
#else
    std::string source;
    for (int n = 0; n < 200000; ++n) {
        source += s1_record(0, std::string(32, '\x5A'));
    }
    const fs::path path = dir / "in.s19";
    for (const bool remove : {false, true}) {
        write_file(path, source);
        fs::remove(dir / "out.sys");
        const pid_t mutator = fork();
        if (mutator == 0) {
            alarm(hang_limit_seconds);
            while (!fs::exists(dir / "out.sys")) {
                usleep(100);
            }
            constexpr std::size_t steps = 100;
            for (std::size_t step = 1; step <= steps && !remove; ++step) {
                if (truncate(path.c_str(), static_cast<off_t>(source.size() / steps * (steps - step))) != 0) {
                    break;  // nothing left to shrink
                }
                usleep(100);
            }
            (void)unlink(path.c_str());
            _exit(0);
        }
        const Result result = run({"in.s19", "out.sys"});
        waitpid(mutator, nullptr, 0);
        SCOPED_TRACE(remove ? "removed" : "truncated");
        if (result.status == 0) {
            EXPECT_EQ(result.out, banner);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(result.out == banner + "Error reading source file!\n"
                        || result.out == banner + "Incorrect format of source file!\n")
                << result.out;
        }
    }
#endif
}

// No line is held whole: 10 MB of the longest records cost no more memory
// than a short file. The bound is generous so that sanitizer builds pass it
// too.
TEST_F(EndToEnd, MemoryDoesNotGrowWithLineLength)
{
    write_file(dir / "short.s19", record_aa);
    std::string longest_records;
    while (longest_records.size() < std::size_t{10} * 1000 * 1000) {
        longest_records += "S1FF0000" + std::string(2 * 252, 'A') + "00\r\n";
    }
    write_file(dir / "long.s19", longest_records);
    const Result short_run = run({"short.s19", "short.sys"});
    const Result long_run = run({"long.s19", "long.sys"});
    ASSERT_EQ(short_run.status, 0);
    ASSERT_EQ(long_run.status, 0);
    if (short_run.max_rss_kib == 0) {
        GTEST_SKIP() << "the peak memory of a run is not measured on this system";
    }
    EXPECT_LT(long_run.max_rss_kib - short_run.max_rss_kib, 16 * 1024)
        << "short: " << short_run.max_rss_kib << " KiB, long: " << long_run.max_rss_kib << " KiB";
}

// Memory that runs out while a message is built ends the run with "Out of
// memory!" on standard output. The limits run from too little to start to
// enough to report the name; every run that gets as far as the banner
// gives one of the two messages.
TEST_F(EndToEnd, OutOfMemoryIsReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "no address space limit for a process on Windows";
#else
    if (address_sanitizer || runs_under_emulator()) {
        GTEST_SKIP() << "the limit would hold for the sanitizer's shadow memory or the emulator";
    }
    const std::string name(130000, 'n');  // near the system's limit for one argument
    const std::string cannot_open = banner + "Cannot open source file " + name + " !\n";
    bool out_of_memory_seen = false;
    for (std::uint64_t kib = 256;; kib += 16) {
        ASSERT_LT(kib, 64 * 1024U) << "never enough memory to report the name";
        RunOptions limited;
        limited.address_space_limit = kib * 1024;
        const Result result = run_program(HEXSYS_BINARY, dir, {name}, limited);
        if (result.out.empty()) {
            continue;  // too little memory to start
        }
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 1);
        if (result.out == cannot_open) {
            break;
        }
        EXPECT_EQ(result.out, banner + "Out of memory!\n");
        out_of_memory_seen = true;
    }
    EXPECT_TRUE(out_of_memory_seen);
#endif
}

// The faults that would destroy a file or report success wrongly, each set
// up for real around the built program: the same file through a FUSE or an
// overlay mount or a loop device, a status the system fails to give,
// standard output as the destination or appended to the source, a
// terminal, an S-record destination, names with control characters, a
// source that cannot be read, the signals of a failed write and SIGTERM,
// standard output that takes nothing, one FIFO named twice; and the ways a
// result replaces a destination (a rename, a copy over it in place) or
// leaves it as it was. Each row states the whole outcome: the status, all
// of standard output and standard error, and every file in the scratch
// folder byte for byte (the source above all, and no new file left
// behind). A row that needs what this system lacks is skipped with the
// reason; those that need an ordinary user run hexsys as nobody.
struct FaultScene {
    fs::path dir;
    RunOptions options;
    std::vector<fs::path> mounts;  // undone after the row
    // Done after the files are noted, right before the run: what a look at
    // the files would undo.
    std::function<void()> just_before_run;
    // A folder left out of the files compared: one that shows another
    // again, through a cache that may be stale (the other one holds its
    // files), or one that holds a loop device's backing file, which shows
    // what was written to the device only once the device is flushed.
    std::string alias_folder;
#ifndef _WIN32
    std::vector<pid_t> daemons;  // serve a mount; they end with it
    std::vector<pid_t> partners;  // waited for after the run
    std::vector<std::string> loop_devices;  // detached after the row
    int terminal_controller = -1;  // of a pseudo-terminal, closed after the row
#endif
};

struct FaultRow {
    const char* name;
    // Lays out the scene; gives the reason the row cannot run here, or "".
    std::string (*set_up)(FaultScene& scene);
    std::vector<std::string> args;  // "{dir}" stands for the folder's absolute path
    int status;
    std::string printed;                         // all of standard output
    std::map<std::string, std::string> changed;  // files created or changed: name -> bytes
    std::string diagnostic = "";                 // all of standard error
    std::map<std::string, unsigned> modes = {};  // permission bits of files afterwards (POSIX)
    std::map<std::string, std::string> owners = {};  // "user:group" numbers of files afterwards (POSIX)
};

// The snapshot of `root`, less `folder` and what it holds (none if empty).
std::map<std::string, std::string> snapshot_without(const fs::path& root, const std::string& folder)
{
    auto files = snapshot(root);
    if (!folder.empty()) {
        for (auto entry = files.begin(); entry != files.end();) {
            const bool inside = entry->first == folder || entry->first.rfind(folder + "/", 0) == 0;
            entry = inside ? files.erase(entry) : std::next(entry);
        }
    }
    return files;
}

// Shown by name where a row fails.
void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

const std::string guarded_source = record_aa + "S9030000FC\r\n";
const std::string guarded_result = system_file(8, "\xAA");
const std::string same_file_message = banner + "Source and destination are the same file !\n";

// A source of a little over 4 KiB: 100 records of 16 bytes, the first with
// a carriage return behind its S, which the reader drops but which keeps a
// copy of the source from looking like S-records; and its system file.
std::string long_source_data()
{
    std::string data;
    for (int record = 0; record < 100; ++record) {
        data += std::string(16, static_cast<char>(record));
    }
    return data;
}
std::string long_source_text()
{
    const std::string data = long_source_data();
    std::string text;
    for (std::size_t at = 0; at < data.size(); at += 16) {
        text += s1_record(static_cast<std::uint16_t>(at), data.substr(at, 16));
    }
    return text.insert(1, "\r") + "S9030000FC\n";
}
const std::string long_source = long_source_text();
const std::string long_result = system_file(8, long_source_data());

// `text` with its byte at `index` changed.
std::string with_byte_changed(std::string text, std::size_t index)
{
    text.at(index) = text.at(index) == 'x' ? 'y' : 'x';
    return text;
}
const std::string holds_records_cause =
    "the destination holds S-records: the source comes first (hexsys SOURCE DESTINATION)";
const std::string terminal_cause = "the destination is a terminal, which a binary file would garble; name a file";

// Large enough that its system file fills a pipe: 96000 data bytes.
std::string large_source()
{
    std::string source;
    for (int n = 0; n < 3000; ++n) {
        source += s1_record(0, std::string(32, static_cast<char>(n)));
    }
    return source;
}

std::string expand(const std::string& text, const fs::path& dir)
{
    const std::string placeholder = "{dir}";
    std::string expanded = text;
    for (auto at = expanded.find(placeholder); at != std::string::npos; at = expanded.find(placeholder)) {
        expanded.replace(at, placeholder.size(), fs::absolute(dir).string());
    }
    return expanded;
}

std::string posix_only()
{
#ifdef _WIN32
    return "POSIX only (FIFOs, /dev, /proc, signals, file size limits)";
#else
    return "";
#endif
}

// The source, and a hard link to it as the destination.
std::string hard_link_scene(FaultScene& scene)
{
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_hard_link(scene.dir / "in.s19", scene.dir / "hard.s19");
    return "";
}

// Why strace cannot see the program's system calls here, or "".
std::string strace_cannot_see()
{
    return runs_under_emulator() ? "strace cannot see the system calls of a program run by an emulator" : "";
}

// Each of `calls` that the program makes, on the file at `path` or, with
// none, on any file, is tampered with as strace's `tampering` says
// ("error=EIO:when=2+", "signal=KILL:when=2").
std::string calls_tampered(FaultScene& scene, const std::string& calls, const std::string& tampering,
                           const fs::path& path = {})
{
    if (auto why_not = strace_cannot_see(); !why_not.empty()) {
        return why_not;
    }
    std::vector<std::string> options;
    if (!path.empty()) {
        options = {"-P", fs::absolute(path).string()};
    }
    options.insert(options.end(), {"-e", "trace=" + calls, "-e", "inject=" + calls + ":" + tampering});
    std::string why_not;
    scene.options.wrapper = traced(options, why_not);
    return why_not;
}

// The `when`-th `call` on `path` failing.
std::string call_fails_on(FaultScene& scene, const char* call, const fs::path& path, unsigned when)
{
    return calls_tampered(scene, call, "error=EIO:when=" + std::to_string(when), path);
}

// The source with the `when`-th `call` on `name` failing.
std::string call_fails(FaultScene& scene, const char* call, const char* name, unsigned when)
{
    const std::string why_not = call_fails_on(scene, call, scene.dir / name, when);
    return why_not.empty() ? hard_link_scene(scene) : why_not;
}

std::string stat_fails(FaultScene& scene, const char* name, unsigned when)
{
    return call_fails(scene, "newfstatat", name, when);
}

// An existing destination that cannot be opened, locked, truncated or
// written: one with a second hard link, which is written in place, its
// `when`-th `call` failing.
std::string destination_call_fails(FaultScene& scene, const char* call, unsigned when = 1)
{
    write_file(scene.dir / "old.sys", "old");
    fs::create_hard_link(scene.dir / "old.sys", scene.dir / "old-link.sys");
    return call_fails(scene, call, "old.sys", when);
}

// The run ends by SIGKILL as it removes a name for the `when`-th time.
std::string killed_at_removal(FaultScene& scene, unsigned when)
{
    return calls_tampered(scene, "?unlink,?unlinkat", "signal=KILL:when=" + std::to_string(when));
}

// Whether the line of strace's log `line` shows one of `calls` (such as
// "?readlink,?readlinkat"), made.
bool shows_call(const std::string& line, const std::string& calls)
{
    std::istringstream names(calls);
    for (std::string name; std::getline(names, name, ',');) {
        if (line.rfind(name.substr(name.front() == '?' ? 1 : 0) + "(", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Which of `calls` (counted from 1) a run of `args` in `dir` makes first
// on a name that holds `marker`, where strace cannot pick it by its name:
// the new file's is random, and strace would resolve a symbolic link. A
// run traced with the name of the file each call is made on (-y), and
// names shown whole, tells; 0 with `why_not` set where it cannot. What the
// run wrote is the caller's to undo.
unsigned marked_call(const fs::path& dir, const std::string& calls, const std::string& marker,
                     const std::vector<std::string>& args, std::string& why_not)
{
    why_not = strace_cannot_see();
    if (!why_not.empty()) {
        return 0;
    }
    const fs::path log = dir / "calls.log";
    RunOptions counted;
    counted.wrapper = traced({"-y", "-s", "8192", "-e", "trace=" + calls}, why_not, log);
    if (!why_not.empty()) {
        return 0;
    }
    (void)run_program(HEXSYS_BINARY, dir, args, counted);
    std::ifstream trace(log);
    unsigned made = 0;
    unsigned marked = 0;
    for (std::string line; marked == 0 && std::getline(trace, line);) {
        if (shows_call(line, calls)) {
            ++made;
            marked = line.find(marker) == std::string::npos ? 0 : made;
        }
    }
    trace.close();
    fs::remove(log);
    if (marked == 0) {
        ADD_FAILURE() << "the run made no " << calls << " on a name with " << marker;
        why_not = "no " + calls + " on a name with " + marker;
    }
    return marked;
}

// The first of `calls` on a name that holds `marker` fails: a first run of
// `args` tells which (marked_call), and the same one of the row's run
// fails. What the first run wrote is the caller's to undo.
std::string marked_call_fails(FaultScene& scene, const std::string& calls, const std::string& marker,
                              const std::vector<std::string>& args)
{
    std::string why_not;
    const unsigned marked = marked_call(scene.dir, calls, marker, args, why_not);
    if (marked == 0) {
        return why_not;
    }
    return calls_tampered(scene, calls, "error=EIO:when=" + std::to_string(marked));
}

// The call that opens the program's files. strace counts each call of an
// injection apart, so the signal tests count this one alone: the
// sanitizers' runtime opens files of /proc with open, which would shift a
// count of both.
const std::string opening_call = "openat";

// SIGTERM while no new file is there removes nothing: not before the run
// makes one (it comes as the source opens), nor while the system refuses
// one whose name (4096 characters, "./." over and over) is too long for
// it or whose folder is missing. The run ends by the signal, makes no
// unlink, and leaves every file as it was.
TEST_F(EndToEnd, SignalWithoutNewFileRemovesNothing)
{
    std::string long_folder = ".";
    while (long_folder.size() < 4096 - std::string("/.hexsys-XXXXXX").size()) {
        long_folder += "/.";
    }
    struct Row {
        const char* name;
        std::string destination;
        const char* marker;  // on the name that the call the signal comes at opens
    };
    const Row rows[] = {
        {"as the source opens", "out.sys", "in.s19"},
        {"as a name of 4096 characters is refused", long_folder + "/out.sys", "/.hexsys-"},
        {"as a new file in a missing folder is refused", "missing/out.sys", "/.hexsys-"},
    };
    write_file(dir / "in.s19", guarded_source);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> args = {"in.s19", row.destination};
        std::string why_not;
        const unsigned marked = marked_call(dir, opening_call, row.marker, args, why_not);
        if (marked == 0) {
            GTEST_SKIP() << why_not;
        }
        fs::remove(dir / "out.sys");
        const auto expected_files = snapshot(dir);
        const fs::path log = fs::temp_directory_path() / ("hexsys_signal_" + dir.filename().string() + ".log");
        RunOptions options;
        options.wrapper = traced({"-e", "trace=openat,?unlink,?unlinkat", "-e",
                                  "inject=openat:signal=TERM:when=" + std::to_string(marked)},
                                 why_not, log);
        const Result result = run_program(HEXSYS_BINARY, dir, args, options);
        EXPECT_EQ(result.status, 128 + SIGTERM);
        std::ifstream trace(log);
        for (std::string line; std::getline(trace, line);) {
            EXPECT_FALSE(shows_call(line, "unlink,unlinkat")) << line.substr(0, 100);
        }
        trace.close();
        fs::remove(log);
        EXPECT_TRUE(snapshot(dir) == expected_files) << "files created, changed or lost";
    }
}

// SIGTERM as the new file is made, at the system call that makes it:
// the run ends by the signal and removes the new file, leaving every file
// as it was.
TEST_F(EndToEnd, SignalAsTheNewFileIsMadeRemovesIt)
{
    write_file(dir / "in.s19", guarded_source);
    const std::vector<std::string> args = {"in.s19", "out.sys"};
    std::string why_not;
    const unsigned marked = marked_call(dir, opening_call, ".hexsys-", args, why_not);
    if (marked == 0) {
        GTEST_SKIP() << why_not;
    }
    fs::remove(dir / "out.sys");
    const auto expected_files = snapshot(dir);
    RunOptions options;
    options.wrapper = traced({"-e", "trace=openat", "-e", "inject=openat:signal=TERM:when=" + std::to_string(marked)},
                             why_not);
    const Result result = run_program(HEXSYS_BINARY, dir, args, options);
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_TRUE(snapshot(dir) == expected_files) << "files created, changed or lost";
    EXPECT_EQ(new_files_left(), std::vector<std::string>{});
}

#ifdef __linux__
// Mounts live in a mount namespace of this test process's own, so that
// they go with it, also when a hung run gets it killed before it unmounts.
std::string mount_privileges()
{
    static const std::string why_not = [] {
        if (geteuid() != 0) {
            return std::string("mounting needs root");
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("no mount namespace of its own here: ") + std::strerror(errno);
        }
        return std::string();
    }();
    return why_not;
}

// o/a.s19, and m, where bindfs shows o again: another device, the same
// inode numbers.
std::string bindfs_scene(FaultScene& scene)
{
    if (auto why_not = mount_privileges(); !why_not.empty()) {
        return why_not;
    }
    if (!fs::exists("/dev/fuse")) {
        return "no /dev/fuse for FUSE mounts";
    }
    fs::create_directories(scene.dir / "o");
    fs::create_directories(scene.dir / "m");
    write_file(scene.dir / "o" / "a.s19", guarded_source);
    // In the foreground, as a child that the test's end ends too.
    const pid_t daemon = fork();
    if (daemon == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null_device = open("/dev/null", O_WRONLY);
        dup2(null_device, STDOUT_FILENO);
        dup2(null_device, STDERR_FILENO);
        execlp("bindfs", "bindfs", "-f", (scene.dir / "o").c_str(), (scene.dir / "m").c_str(), nullptr);
        _exit(127);
    }
    scene.daemons.push_back(daemon);
    scene.mounts.push_back(scene.dir / "m");
    // Mounted once m is on a device of its own.
    for (int wait = 0; wait < 1000; ++wait) {
        struct stat folder {};
        struct stat mounted {};
        if (stat(scene.dir.c_str(), &folder) == 0 && stat((scene.dir / "m").c_str(), &mounted) == 0
            && folder.st_dev != mounted.st_dev) {
            return "";
        }
        if (waitpid(daemon, nullptr, WNOHANG) == daemon) {
            scene.daemons.pop_back();
            break;
        }
        usleep(10000);
    }
    return "bindfs is not installed or cannot mount here (Debian: apt-get install bindfs fuse3)";
}

// The bindfs scene, with m/a.s19 looked at through the mount while o/a.s19
// held `first`, then o/a.s19 rewritten as `source`: FUSE answers for the
// mount from its attribute cache (about a second), so the alias shows the
// old size and time.
std::string bindfs_cached_scene(FaultScene& scene, const std::string& first, const std::string& source)
{
    if (auto why_not = bindfs_scene(scene); !why_not.empty()) {
        return why_not;
    }
    write_file(scene.dir / "o" / "a.s19", source);
    scene.alias_folder = "m";
    // Reading the files through the mount, as noting them does, would
    // refresh the cache: this comes after.
    const fs::path dir = scene.dir;
    scene.just_before_run = [dir, first, source] {
        write_file(dir / "o" / "a.s19", first);
        struct stat cached {};
        (void)stat((dir / "m" / "a.s19").c_str(), &cached);
        write_file(dir / "o" / "a.s19", source);
    };
    return "";
}

// An overlay mount `merged` of `lower` and `upper`, with a.s19 in `layer`.
std::string overlay_scene(FaultScene& scene, const char* layer)
{
    if (auto why_not = mount_privileges(); !why_not.empty()) {
        return why_not;
    }
    for (const char* folder : {"lower", "upper", "work", "merged"}) {
        fs::create_directories(scene.dir / folder);
    }
    write_file(scene.dir / layer / "a.s19", guarded_source);
    const std::string layers = "lowerdir=" + (scene.dir / "lower").string() + ",upperdir="
                               + (scene.dir / "upper").string() + ",workdir=" + (scene.dir / "work").string();
    if (mount("overlay", (scene.dir / "merged").c_str(), "overlay", 0, layers.c_str()) != 0) {
        return std::string("the system cannot mount an overlay here: ") + std::strerror(errno);
    }
    scene.mounts.push_back(scene.dir / "merged");
    return "";
}
// in.s19, and target.sys, a single file bind-mounted over it from
// elsewhere/real.sys: a mount point, which no rename can replace.
std::string bind_mounted_file_scene(FaultScene& scene)
{
    if (auto why_not = mount_privileges(); !why_not.empty()) {
        return why_not;
    }
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directory(scene.dir / "elsewhere");
    write_file(scene.dir / "elsewhere" / "real.sys", "old");
    write_file(scene.dir / "target.sys", "");
    if (mount((scene.dir / "elsewhere" / "real.sys").c_str(), (scene.dir / "target.sys").c_str(), nullptr, MS_BIND,
              nullptr)
        != 0) {
        return std::string("the system cannot bind-mount a file here: ") + std::strerror(errno);
    }
    scene.mounts.push_back(scene.dir / "target.sys");
    return "";
}

// Two fresh tmpfs mounts, a and b, whose first files share an inode number:
// a/in.s19, the source, holding `source`, and b/out.sys, an existing
// destination holding `destination`, modified `seconds_later` and
// `nanoseconds_later` after the source.
std::string two_fresh_tmpfs_mounts(FaultScene& scene)
{
    if (auto why_not = mount_privileges(); !why_not.empty()) {
        return why_not;
    }
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(scene.dir / folder);
        if (mount("tmpfs", (scene.dir / folder).c_str(), "tmpfs", 0, "size=1m") != 0) {
            return std::string("the system cannot mount a tmpfs here: ") + std::strerror(errno);
        }
        scene.mounts.push_back(scene.dir / folder);
    }
    return "";
}

std::string twin_inode_scene(FaultScene& scene, const std::string& source_text, const std::string& destination_text,
                             long seconds_later, long nanoseconds_later)
{
    if (auto why_not = two_fresh_tmpfs_mounts(scene); !why_not.empty()) {
        return why_not;
    }
    write_file(scene.dir / "a" / "in.s19", source_text);
    write_file(scene.dir / "b" / "out.sys", destination_text);
    const long nanoseconds = 5;
    const timespec source_time[2] = {{0, UTIME_OMIT}, {1700000000, nanoseconds}};
    const timespec destination_time[2] = {{0, UTIME_OMIT},
                                          {1700000000 + seconds_later, nanoseconds + nanoseconds_later}};
    struct stat source {};
    struct stat destination {};
    if (utimensat(AT_FDCWD, (scene.dir / "a" / "in.s19").c_str(), source_time, 0) != 0
        || utimensat(AT_FDCWD, (scene.dir / "b" / "out.sys").c_str(), destination_time, 0) != 0
        || stat((scene.dir / "a" / "in.s19").c_str(), &source) != 0
        || stat((scene.dir / "b" / "out.sys").c_str(), &destination) != 0) {
        return std::string("cannot set up the twins: ") + std::strerror(errno);
    }
    if (source.st_ino != destination.st_ino) {
        return "this kernel numbers the files of two tmpfs mounts apart";
    }
    return "";
}

// The same with devices, made as the first files of the two mounts:
// a/in, the zero device, as the source, and b/out.sys, the null device.
std::string twin_device_scene(FaultScene& scene)
{
    if (auto why_not = two_fresh_tmpfs_mounts(scene); !why_not.empty()) {
        return why_not;
    }
    struct stat source {};
    struct stat destination {};
    if (mknod((scene.dir / "a" / "in").c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0
        || mknod((scene.dir / "b" / "out.sys").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        return std::string("the system cannot make a device here: ") + std::strerror(errno);
    }
    if (stat((scene.dir / "a" / "in").c_str(), &source) != 0 || stat((scene.dir / "b" / "out.sys").c_str(), &destination) != 0
        || source.st_ino != destination.st_ino) {
        return "this kernel numbers the files of two tmpfs mounts apart";
    }
    return "";
}
#else
std::string twin_inode_scene(FaultScene& /*scene*/, const std::string& /*source_text*/,
                             const std::string& /*destination_text*/, long /*seconds_later*/,
                             long /*nanoseconds_later*/)
{
    return "tmpfs mounts are made on Linux only";
}

std::string twin_device_scene(FaultScene& /*scene*/)
{
    return "tmpfs mounts are made on Linux only";
}

std::string bindfs_cached_scene(FaultScene& /*scene*/, const std::string& /*first*/, const std::string& /*source*/)
{
    return "bindfs mounts are made on Linux only";
}

std::string bindfs_scene(FaultScene& /*scene*/)
{
    return "bindfs mounts are made on Linux only";
}

std::string overlay_scene(FaultScene& /*scene*/, const char* /*layer*/)
{
    return "overlay mounts are made on Linux only";
}

std::string bind_mounted_file_scene(FaultScene& /*scene*/)
{
    return "bind mounts are made on Linux only";
}
#endif

// The twin scene with long_source as the source and `twin` the file that
// standard output is appended to, as `>> b/out.sys` does.
std::string twin_as_standard_output(FaultScene& scene, const std::string& twin)
{
    scene.options.standard_output = "b/out.sys";
    scene.options.append_output = true;
    return twin_inode_scene(scene, long_source, twin, 0, 0);
}
const std::string twin_differing_in_last_byte_compared = with_byte_changed(long_source, 4095);


#ifndef _WIN32
// Runs `command` through the shell and gives its first line of output.
std::string first_line_of(const std::string& command)
{
    std::string line;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            line = buffer;
        }
        (void)pclose(pipe);
    }
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// `loop`, a symbolic link to a loop device over the file `backing`.
std::string loop_device_over(FaultScene& scene, const fs::path& backing)
{
    if (geteuid() != 0) {
        return "making a loop device needs root";
    }
    const std::string device = first_line_of("losetup -f --show " + backing.string() + " 2>/dev/null");
    if (device.rfind("/dev/loop", 0) != 0) {
        return "this system cannot make a loop device (losetup failed)";
    }
    scene.loop_devices.push_back(device);
    fs::create_symlink(device, scene.dir / "loop");
    return "";
}

// in.s19, and `loop`, a symbolic link to a loop device over it.
std::string loop_device_scene(FaultScene& scene)
{
    write_file(scene.dir / "in.s19", guarded_source + std::string(512 - guarded_source.size(), '\r'));
    return loop_device_over(scene, scene.dir / "in.s19");
}

// in.s19, and `loop`, a symbolic link to a loop device over a sector of
// another file, in a folder left out of the files compared.
std::string loop_device_over_other_file_scene(FaultScene& scene)
{
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directory(scene.dir / "backing");
    write_file(scene.dir / "backing" / "other.img", std::string(512, 'Z'));
    scene.alias_folder = "backing";
    return loop_device_over(scene, scene.dir / "backing" / "other.img");
}

// in.s19, and `tty`, a symbolic link to a pseudo-terminal: unlocked, or
// still locked, which no open takes.
std::string pseudo_terminal_scene(FaultScene& scene, bool unlocked)
{
    write_file(scene.dir / "in.s19", guarded_source);
    scene.terminal_controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (scene.terminal_controller < 0 || grantpt(scene.terminal_controller) != 0
        || (unlocked && unlockpt(scene.terminal_controller) != 0)) {
        return "no pseudo-terminals here";
    }
    fs::create_symlink(ptsname(scene.terminal_controller), scene.dir / "tty");
    return "";
}

std::string terminal_scene(FaultScene& scene)
{
    return pseudo_terminal_scene(scene, true);
}

// The terminal scene as standard output, passing bytes as they are, and a
// FIFO as the destination whose reader opens it only once the banner is on
// the terminal: what it saw there goes to `shown`, what it read from the
// FIFO to `received`. A banner held back until the end would leave both
// waiting for each other.
std::string banner_watched_on_terminal_scene(FaultScene& scene)
{
    if (auto why_not = terminal_scene(scene); !why_not.empty()) {
        return why_not;
    }
    termios settings{};
    if (tcgetattr(scene.terminal_controller, &settings) != 0) {
        return "cannot set the pseudo-terminal's output as it is";
    }
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(scene.terminal_controller, TCSANOW, &settings) != 0) {
        return "cannot set the pseudo-terminal's output as it is";
    }
    if (mkfifo((scene.dir / "pipe").c_str(), 0600) != 0) {
        return "cannot make a FIFO here";
    }
    scene.options.standard_output = "tty";
    const int controller = scene.terminal_controller;
    const fs::path dir = scene.dir;
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(hang_limit_seconds);
        std::string shown;
        char chunk[256];
        while (shown.size() < banner.size()) {
            const ssize_t got = read(controller, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            shown.append(chunk, static_cast<std::size_t>(got));
        }
        write_file(dir / "shown", shown);
        std::ifstream pipe(dir / "pipe", std::ios::binary);
        write_file(dir / "received", std::string(std::istreambuf_iterator<char>(pipe), {}));
        _exit(0);
    }
    scene.partners.push_back(reader);
    return "";
}

bool geteuid_is_root()
{
    return geteuid() == 0;
}

// The run as `nobody`, who may read the scratch folder but owns nothing in
// it; where the tests run as another user, that user already is one.
std::string as_ordinary_user(FaultScene& scene)
{
    if (geteuid() != 0) {
        return "";
    }
    if (hexsys_test::runs_under_emulator()) {
        return "the emulator would run as root";
    }
    if (std::system("setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null") != 0) {
        return "setpriv cannot run a command as nobody here";
    }
    // A build tree in a folder only root may enter (as a package build's
    // scratch folder is) keeps nobody from the program itself.
    const std::string reach = std::string("setpriv --reuid=nobody --regid=nogroup --clear-groups test -x '") + HEXSYS_BINARY
                              + "' 2>/dev/null";
    if (std::system(reach.c_str()) != 0) {
        return "nobody may not run the program where it was built";
    }
    fs::permissions(scene.dir, fs::perms::all, fs::perm_options::replace);
    scene.options.wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    return "";
}

// Standard output or error appended to the source, as `>> in.s19` does.
std::string stream_at_source(FaultScene& scene, bool output)
{
    write_file(scene.dir / "in.s19", guarded_source);
    (output ? scene.options.standard_output : scene.options.standard_error) = "in.s19";
    scene.options.append_output = true;
    return "";
}

// A source from a FIFO whose writer goes on writing until the run ends,
// and a wrapper that sends SIGTERM once the run's new file exists.
std::string terminated_mid_run_scene(FaultScene& scene)
{
    write_file(scene.dir / "old.sys", "old");
    if (mkfifo((scene.dir / "pipe").c_str(), 0600) != 0) {
        return "cannot make a FIFO here";
    }
    const pid_t writer = fork();
    if (writer == 0) {
        alarm(hang_limit_seconds);
        const int pipe = open((scene.dir / "pipe").c_str(), O_WRONLY);
        const std::string record = s1_record(0, std::string(32, '\x5A'));
        while (write(pipe, record.data(), record.size()) > 0) {
            usleep(200);
        }
        _exit(0);  // the run has ended: the pipe has no reader
    }
    scene.partners.push_back(writer);
    scene.options.wrapper = {"sh", "-c",
                             "\"$@\" & run=$!; until ls -A | grep -q '^\\.hexsys-'; do sleep 0.01; done; "
                             "exec 2>/dev/null; kill -TERM $run; wait $run",
                             "sh"};
    return "";
}

// A source from a FIFO, and out.sys, absent when the run looks at it first:
// once the run has its new file, the FIFO's writer gives out.sys to the
// FIFO as a second name, and only then writes the rest of the text. More
// than the first block (64 KiB) comes before, so that the run gets as far
// as its new file.
std::string destination_becomes_source_scene(FaultScene& scene)
{
    if (mkfifo((scene.dir / "pipe").c_str(), 0600) != 0) {
        return "cannot make a FIFO here";
    }
    const fs::path dir = scene.dir;
    const pid_t writer = fork();
    if (writer == 0) {
        alarm(hang_limit_seconds);
        const std::string text = large_source();
        const std::size_t before = 1000 * s1_record(0, std::string(32, '\0')).size();
        std::ofstream pipe(dir / "pipe", std::ios::binary);
        pipe << text.substr(0, before) << std::flush;
        while (new_files_under(dir).empty()) {
            usleep(100);
        }
        (void)link((dir / "pipe").c_str(), (dir / "out.sys").c_str());
        pipe << text.substr(before);
        pipe.close();
        _exit(0);
    }
    scene.partners.push_back(writer);
    return "";
}
#else
std::string loop_device_scene(FaultScene& /*scene*/)
{
    return posix_only();
}

std::string loop_device_over_other_file_scene(FaultScene& /*scene*/)
{
    return posix_only();
}

std::string banner_watched_on_terminal_scene(FaultScene& /*scene*/)
{
    return posix_only();
}

std::string terminal_scene(FaultScene& /*scene*/)
{
    return posix_only();
}

std::string pseudo_terminal_scene(FaultScene& /*scene*/, bool /*unlocked*/)
{
    return posix_only();
}

bool geteuid_is_root()
{
    return false;
}

std::string as_ordinary_user(FaultScene& /*scene*/)
{
    return posix_only();
}

std::string stream_at_source(FaultScene& /*scene*/, bool /*output*/)
{
    return posix_only();
}

std::string terminated_mid_run_scene(FaultScene& /*scene*/)
{
    return posix_only();
}

std::string destination_becomes_source_scene(FaultScene& /*scene*/)
{
    return posix_only();
}
#endif

const fs::perms read_write_for_all = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                     | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
const fs::perms write_only_for_all = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
// A folder every user may look into but make no file in.
const fs::perms read_only_folder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                   | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// in.s19, and ro/old.sys with `mode` in a folder that takes no new file
// from the ordinary user running hexsys, whose new file goes to the
// temporary folder: one in view, or as `tmpdir` gives TMPDIR to env
// ("TMPDIR=...", or "-u" and "TMPDIR").
std::string read_only_folder_scene(FaultScene& scene, fs::perms mode, std::vector<std::string> tmpdir = {})
{
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directory(scene.dir / "ro");
    write_file(scene.dir / "ro" / "old.sys", "old");
    fs::permissions(scene.dir / "ro" / "old.sys", mode);
    auto why_not = as_ordinary_user(scene);
    fs::permissions(scene.dir / "ro", read_only_folder);
    if (tmpdir.empty()) {
        fs::create_directory(scene.dir / "tmp");
        fs::permissions(scene.dir / "tmp", fs::perms::all);
        tmpdir = {"TMPDIR=" + fs::absolute(scene.dir / "tmp").string()};
    }
    scene.options.wrapper.push_back("env");
    scene.options.wrapper.insert(scene.options.wrapper.end(), tmpdir.begin(), tmpdir.end());
    return why_not;
}

// in.s19, and a folder ro/d0 that takes new files, in a folder ro that
// takes none from the ordinary user running hexsys.
std::string folder_ending_in_zero_scene(FaultScene& scene)
{
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directories(scene.dir / "ro" / "d0");
    fs::permissions(scene.dir / "ro" / "d0", fs::perms::all);
    auto why_not = as_ordinary_user(scene);
    fs::permissions(scene.dir / "ro", read_only_folder);
    return why_not;
}

// The read-only folder scene of a writable destination, with TMPDIR as
// `setting` gives it, where the system's temporary folder, /tmp, is the
// one used.
std::string system_temporary_folder_scene(FaultScene& scene, const std::vector<std::string>& setting)
{
    std::error_code failed;
    const fs::perms tmp = fs::status("/tmp", failed).permissions();
    if (failed || (tmp & fs::perms::others_write) == fs::perms::none) {
        return "/tmp is not a folder that every user may write to here";
    }
    return read_only_folder_scene(scene, read_write_for_all, setting);
}

// in.s19, and sticky/old.sys with `mode`, owned by root, in a sticky
// folder: the ordinary user running hexsys may make a new file there but
// not rename it over old.sys.
std::string sticky_folder_scene(FaultScene& scene, fs::perms mode)
{
    if (!geteuid_is_root()) {
        return "needs root, to own a file that the user running hexsys does not";
    }
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directory(scene.dir / "sticky");
    write_file(scene.dir / "sticky" / "old.sys", "old");
    fs::permissions(scene.dir / "sticky" / "old.sys", mode);
    fs::permissions(scene.dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
    return as_ordinary_user(scene);
}

#ifdef __linux__
// in.s19, and target.sys, a single file bind-mounted over it from a tmpfs
// mount, elsewhere/real.sys: another device than its folder. The file is
// write-only, and hexsys runs as an ordinary user.
std::string write_only_file_of_another_device_scene(FaultScene& scene)
{
    if (auto why_not = mount_privileges(); !why_not.empty()) {
        return why_not;
    }
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directory(scene.dir / "elsewhere");
    if (mount("tmpfs", (scene.dir / "elsewhere").c_str(), "tmpfs", 0, "size=1m") != 0) {
        return std::string("the system cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    scene.mounts.push_back(scene.dir / "elsewhere");
    write_file(scene.dir / "elsewhere" / "real.sys", "old");
    fs::permissions(scene.dir / "elsewhere" / "real.sys", write_only_for_all);
    write_file(scene.dir / "target.sys", "");
    if (mount((scene.dir / "elsewhere" / "real.sys").c_str(), (scene.dir / "target.sys").c_str(), nullptr, MS_BIND,
              nullptr)
        != 0) {
        return std::string("the system cannot bind-mount a file here: ") + std::strerror(errno);
    }
    scene.mounts.insert(scene.mounts.begin(), scene.dir / "target.sys");
    return as_ordinary_user(scene);
}
#else
std::string write_only_file_of_another_device_scene(FaultScene& /*scene*/)
{
    return "bind mounts are made on Linux only";
}
#endif

// A folder as the source, over good.sys, its first `call` failing.
std::string folder_call_fails(FaultScene& scene, const char* call)
{
    write_file(scene.dir / "good.sys", guarded_result);
    fs::create_directory(scene.dir / "adir");
    return call_fails_on(scene, call, scene.dir / "adir", 1);
}

// in.s19, and `link`, a symbolic link to `target`, in a folder made for it
// where it names one.
std::string symbolic_link_scene(FaultScene& scene, const fs::path& target, const fs::path& link)
{
    if (auto why_not = posix_only(); !why_not.empty()) {
        return why_not;  // symbolic links need extra rights on Windows
    }
    write_file(scene.dir / "in.s19", guarded_source);
    fs::create_directories((scene.dir / link).parent_path());
    fs::create_symlink(target, scene.dir / link);
    return "";
}

// in.s19, and old.s19 holding `old`.
std::string destination_holding(FaultScene& scene, const std::string& old)
{
    write_file(scene.dir / "in.s19", guarded_source);
    write_file(scene.dir / "old.s19", old);
    return "";
}

#ifdef __linux__
// in.s19, and `dev`, a node of a block device or a character device
// numbered `major_number`:`minor_number`, which no driver serves here.
std::string device_node_scene(FaultScene& scene, bool block, unsigned major_number, unsigned minor_number)
{
    const std::string devices = block ? "/sys/dev/block" : "/sys/dev/char";
    const std::string number = std::to_string(major_number) + ":" + std::to_string(minor_number);
    if (std::error_code error; !fs::exists(devices, error)) {
        return "no " + devices + " to tell that no driver serves device " + number;
    }
    if (std::error_code error; fs::exists(devices + "/" + number, error)) {
        return "a driver serves device " + number + " here";
    }
    write_file(scene.dir / "in.s19", guarded_source);
    if (mknod((scene.dir / "dev").c_str(), (block ? S_IFBLK : S_IFCHR) | 0600, makedev(major_number, minor_number))
        != 0) {
        return std::string("cannot make a device node here: ") + std::strerror(errno);
    }
    return "";
}

// The device node scene of device 60:0, where the system shows what
// `make_backing_file` makes as the loop attribute of block device 60:0:
// the folder of the block devices' attributes is one of the scene's own in
// this test's mount namespace.
std::string loop_attribute_scene(FaultScene& scene, bool block,
                                 const std::function<std::string(const fs::path&)>& make_backing_file)
{
    if (auto why_not = mount_privileges(); !why_not.empty()) {
        return why_not;
    }
    if (auto why_not = device_node_scene(scene, block, 60, 0); !why_not.empty()) {
        return why_not;
    }
    const fs::path loop = scene.dir / "attributes" / "60:0" / "loop";
    fs::create_directories(loop);
    if (auto why_not = make_backing_file(loop / "backing_file"); !why_not.empty()) {
        return why_not;
    }
    if (mount((scene.dir / "attributes").c_str(), "/sys/dev/block", nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot bind-mount a folder over /sys/dev/block: ") + std::strerror(errno);
    }
    scene.mounts.push_back("/sys/dev/block");
    return "";
}

// A FIFO with no writer in place of a block device's loop attribute.
std::string fifo_as_loop_attribute_scene(FaultScene& scene)
{
    return loop_attribute_scene(scene, true, [](const fs::path& attribute) {
        return mkfifo(attribute.c_str(), 0600) == 0 ? "" : "cannot make a FIFO here";
    });
}

// A character device with the numbers of a block device whose loop
// attribute names the source.
std::string character_device_of_loop_numbers_scene(FaultScene& scene)
{
    return loop_attribute_scene(scene, false, [&scene](const fs::path& attribute) {
        write_file(attribute, fs::absolute(scene.dir / "in.s19").string() + "\n");
        return "";
    });
}

// The twin scene with `source` and `twin`, b/out.sys, whose first read
// gives its first `bytes` bytes alone (1024 at most), as a read may: the
// call is not made, and strace puts the bytes in place.
std::string twin_read_short_scene(FaultScene& scene, const std::string& source, const std::string& twin,
                                  std::size_t bytes)
{
    if (auto why_not = twin_inode_scene(scene, source, twin, 0, 0); !why_not.empty()) {
        return why_not;
    }
    if (auto why_not = strace_cannot_see(); !why_not.empty()) {
        return why_not;
    }
    static const bool pokes = std::system("strace -o /dev/null -qq -e inject=pread64:poke_exit=@arg2=00 true") == 0;
    if (!pokes) {
        return "this strace cannot put the bytes of a read in place (no poke_exit)";
    }
    static const char digits[] = "0123456789abcdef";
    std::string poked;
    for (const char c : twin.substr(0, bytes)) {
        poked += digits[static_cast<unsigned char>(c) >> 4U];
        poked += digits[static_cast<unsigned char>(c) & 0xFU];
    }
    std::string why_not;
    scene.options.wrapper =
        traced({"-P", fs::absolute(scene.dir / "b" / "out.sys").string(), "-e", "trace=pread64", "-e",
                "inject=pread64:retval=" + std::to_string(bytes) + ":poke_exit=@arg2=" + poked + ":when=1"},
               why_not);
    return why_not;
}

// The twin scene with long_source as the source and standard output open
// for reading and writing on `twin`, b/out.sys (as `1<> b/out.sys` opens
// it), which the ordinary user running hexsys could not open by its name.
std::string twin_as_read_write_standard_output(FaultScene& scene, const std::string& twin)
{
    if (auto why_not = twin_inode_scene(scene, long_source, twin, 0, 0); !why_not.empty()) {
        return why_not;
    }
    fs::permissions(scene.dir / "b" / "out.sys", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    if (auto why_not = as_ordinary_user(scene); !why_not.empty()) {
        return why_not;
    }
    if (scene.options.wrapper.empty()) {
        return "needs root, to open standard output on a file that hexsys's user may not open";
    }
    scene.options.wrapper.insert(scene.options.wrapper.begin(), {"sh", "-c", "exec \"$@\" 1<>b/out.sys", "sh"});
    return "";
}
#else
std::string device_node_scene(FaultScene& /*scene*/, bool /*block*/, unsigned /*major_number*/,
                              unsigned /*minor_number*/)
{
    return "the device numbers are Linux's";
}

std::string fifo_as_loop_attribute_scene(FaultScene& /*scene*/)
{
    return "loop devices are Linux's";
}

std::string character_device_of_loop_numbers_scene(FaultScene& /*scene*/)
{
    return "loop devices are Linux's";
}

std::string twin_read_short_scene(FaultScene& /*scene*/, const std::string& /*source*/, const std::string& /*twin*/,
                                  std::size_t /*bytes*/)
{
    return "tmpfs mounts are made on Linux only";
}

std::string twin_as_read_write_standard_output(FaultScene& /*scene*/, const std::string& /*twin*/)
{
    return "tmpfs mounts are made on Linux only";
}
#endif

const FaultRow fault_rows[] = {
    // 1: one file through a FUSE mount and an overlay mount, both ways.
    {"BindfsMountAsDestination", bindfs_scene, {"o/a.s19", "m/a.s19"}, 1, same_file_message, {}},
    {"BindfsMountAsSource", bindfs_scene, {"m/a.s19", "o/a.s19"}, 1, same_file_message, {}},
    // Its attributes cached, the alias shows another size and time: the
    // content still tells, for a small source and for one of 3 MB.
    {"BindfsCachedAliasAsDestination",
     [](FaultScene& scene) { return bindfs_cached_scene(scene, record_aa + guarded_source, guarded_source); },
     {"--quiet", "o/a.s19", "m/a.s19"}, 1, "Source and destination are the same file !\n", {}},
    {"BindfsCachedAliasOfLargeSource",
     [](FaultScene& scene) {
         std::string large;
         while (large.size() < 3000000) {
             large += record_aa;
         }
         return bindfs_cached_scene(scene, guarded_source, large);
     },
     {"--quiet", "o/a.s19", "m/a.s19"}, 1, "Source and destination are the same file !\n", {}},
    {"OverlayOverUpperAsDestination", [](FaultScene& scene) { return overlay_scene(scene, "upper"); },
     {"upper/a.s19", "merged/a.s19"}, 1, same_file_message, {}},
    {"OverlayOverUpperAsSource", [](FaultScene& scene) { return overlay_scene(scene, "upper"); },
     {"merged/a.s19", "upper/a.s19"}, 1, same_file_message, {}},
    // The merged file is looked at, never opened for writing: nothing is
    // copied up that a later run could take for another file.
    {"OverlayOverLowerAsDestination", [](FaultScene& scene) { return overlay_scene(scene, "lower"); },
     {"lower/a.s19", "merged/a.s19"}, 1, same_file_message, {}},
    {"OverlayOverLowerAsSource", [](FaultScene& scene) { return overlay_scene(scene, "lower"); },
     {"merged/a.s19", "lower/a.s19"}, 1, same_file_message, {}},
    // One inode number on two file systems is two files unless their
    // content agrees, whatever their sizes and times.
    {"TwinInodesDifferInSizeOnly",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source, std::string(guarded_source.size() + 1, 'x'), 0, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinInodesDifferInSecondsOnly",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source, std::string(guarded_source.size(), 'x'), 1, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinInodesDifferInNanosecondsOnly",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source, std::string(guarded_source.size(), 'x'), 0, 1); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinInodesAlikeInSizeAndTime",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source, std::string(guarded_source.size(), 'x'), 0, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    // Their first 4 KiB decide: a byte that differs within them makes two
    // files, one behind them does not.
    {"TwinInodesDifferInTheLastByteCompared",
     [](FaultScene& scene) { return twin_inode_scene(scene, long_source, with_byte_changed(long_source, 4095), 0, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", long_result}}},
    {"TwinInodesDifferOnlyBehindTheBytesCompared",
     [](FaultScene& scene) { return twin_inode_scene(scene, long_source, with_byte_changed(long_source, 4096), 0, 0); },
     {"a/in.s19", "b/out.sys"}, 1, same_file_message, {}},
    // An empty start and one that is not differ; a start that cannot be
    // read tells nothing, and the twin is taken for the source.
    {"TwinInodesOneEmpty", [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source, "", 0, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinInodesSourceEmpty", [](FaultScene& scene) { return twin_inode_scene(scene, "", "old", 0, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", system_file(8, "")}}},
    // Only the bytes both starts hold are compared: a source of one byte is
    // the twin that begins with it.
    {"TwinInodesOneByteSourceBeginsTheTwin", [](FaultScene& scene) { return twin_inode_scene(scene, "S", "S1", 0, 0); },
     {"a/in.s19", "b/out.sys"}, 1, same_file_message, {}},
    {"TwinInodesStartUnreadable",
     [](FaultScene& scene) {
         const std::string why_not = twin_inode_scene(scene, guarded_source, std::string(guarded_source.size(), 'x'), 0, 0);
         return why_not.empty() ? call_fails_on(scene, "pread64", scene.dir / "b" / "out.sys", 1) : why_not;
     },
     {"a/in.s19", "b/out.sys"}, 1, same_file_message, {}},
    // A read may give fewer bytes than asked for: the rest are read on. The
    // twin's first read gives all but the last of the 1025 bytes compared
    // (the source's whole length, a carriage return behind its S as in
    // long_source), the one in which it differs; or a quarter of the 4 KiB
    // compared of a twin alike.
    {"TwinReadShortOfTheLastByteCompared",
     [](FaultScene& scene) {
         const std::string source =
             std::string(guarded_source).insert(1, "\r") + std::string(1024 - guarded_source.size(), '\r');
         return twin_read_short_scene(scene, source, with_byte_changed(source, 1024), 1024);
     },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinReadShortOfThreeQuartersOfTheBytesCompared",
     [](FaultScene& scene) { return twin_read_short_scene(scene, large_source(), large_source(), 1024); },
     {"a/in.s19", "b/out.sys"}, 1, same_file_message, {}},
    // A device is never read to compare: reading could take its data. Its
    // twin of the same kind is taken for the source.
    {"TwinDevices", twin_device_scene, {"a/in", "b/out.sys"}, 1, same_file_message, {}},
    // 2: a status the system fails to give refuses the run; the
    // destination, a hard link to the source, is never truncated.
    {"StatOfSourceNameFails", [](FaultScene& scene) { return stat_fails(scene, "in.s19", 1); },
     {"{dir}/in.s19", "hard.s19"}, 1, banner + "Cannot open source file {dir}/in.s19 !\n", {}},
    {"StatOfOpenSourceFails", [](FaultScene& scene) { return stat_fails(scene, "in.s19", 2); },
     {"{dir}/in.s19", "hard.s19"}, 1, banner + "Cannot open source file {dir}/in.s19 !\n", {}},
    {"StatOfDestinationNameFails", [](FaultScene& scene) { return stat_fails(scene, "hard.s19", 1); },
     {"in.s19", "{dir}/hard.s19"}, 1, banner + "Cannot open destination file {dir}/hard.s19 !\n", {}},
    // The look once more, just before the rename, fails too, and the new
    // file is not put in place: its second newfstatat, the first being the
    // look before anything is opened.
    {"StatOfDestinationNameFailsAtTheLastLook",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         return call_fails_on(scene, "newfstatat", scene.dir / "new.sys", 2);
     },
     {"in.s19", "{dir}/new.sys"}, 1, banner + "Cannot open destination file {dir}/new.sys !\n", {}},
    // A destination that becomes the source while the run converts, as a
    // second name of the FIFO it reads, is refused at that look.
    {"DestinationBecomesSourceBeforeTheLastLook", destination_becomes_source_scene, {"pipe", "out.sys"}, 1,
     same_file_message, {{"out.sys", "<fifo>"}}},
    // A FIFO as the source is checked by the names first; a destination
    // whose name cannot be looked at may be that FIFO, which would block.
    {"StatOfDestinationNameFailsBehindFifo",
     [](FaultScene& scene) {
#ifdef _WIN32
         (void)scene;
         return posix_only();
#else
         write_file(scene.dir / "old.sys", "old");
         if (mkfifo((scene.dir / "pipe").c_str(), 0600) != 0) {
             return std::string("cannot make a FIFO here");
         }
         return stat_fails(scene, "old.sys", 1);
#endif
     },
     {"pipe", "{dir}/old.sys"}, 1, banner + "Cannot open destination file {dir}/old.sys !\n", {}},
    // The first newfstatat on standard output is the guard's, before a
    // byte is printed.
    {"StatOfStandardOutputFails",
     [](FaultScene& scene) {
         write_file(scene.dir / "old.sys", "old");
         scene.options.standard_output = "printed";
         return stat_fails(scene, "printed", 1);
     },
     {"in.s19", "old.sys"}, 1, "", {{"printed", banner + "Cannot open destination file old.sys !\n"}}},
    // A destination that cannot be locked or truncated keeps its bytes.
    {"LockOfDestinationFails", [](FaultScene& scene) { return destination_call_fails(scene, "flock"); },
     {"in.s19", "old.sys"}, 1, banner + "Cannot open destination file old.sys !\n", {}},
    {"TruncationOfDestinationFails", [](FaultScene& scene) { return destination_call_fails(scene, "ftruncate"); },
     {"in.s19", "old.sys"}, 1, banner + "Cannot open destination file old.sys !\n", {}},
    // Its second open, the first being the look at its start; named whole,
    // as strace matches a name.
    {"OpeningOfDestinationFails", [](FaultScene& scene) { return destination_call_fails(scene, "openat", 2); },
     {"in.s19", "{dir}/old.sys"}, 1, banner + "Cannot open destination file {dir}/old.sys !\n", {}},
    // A write of the copy over it that fails is a write error; truncated by
    // then, it holds none of its old bytes.
    {"WriteOfTheCopyOverTheDestinationFails", [](FaultScene& scene) { return destination_call_fails(scene, "write"); },
     {"in.s19", "old.sys"}, 1, banner + "Error writing!\n", {{"old.sys", ""}, {"old-link.sys", ""}}},
    // The copy rewinds the new file to its start first, its second lseek
    // (the first rewinds it for the header): where that fails, nothing is
    // copied, and the run fails as a failed write does.
    {"RewindOfTheNewFileForTheCopyFails",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::create_hard_link(scene.dir / "old.sys", scene.dir / "old-link.sys");
         std::string why_not;
         const unsigned header_rewind = marked_call(scene.dir, "lseek", "/.hexsys-", {"in.s19", "old.sys"}, why_not);
         write_file(scene.dir / "old.sys", "old");
         return header_rewind == 0 ? why_not
                                   : calls_tampered(scene, "lseek", "error=EIO:when=" + std::to_string(header_rewind + 1));
     },
     {"in.s19", "old.sys"}, 1, banner + "Error writing!\n", {{"old.sys", ""}, {"old-link.sys", ""}}},
    // The system may report a failed write only when a file is closed: the
    // new file, which then is not renamed into place, or a device written
    // in place.
    {"FailedCloseOfTheNewFile",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         const std::string why_not = marked_call_fails(scene, "close", "/.hexsys-", {"in.s19", "old.sys"});
         write_file(scene.dir / "old.sys", "old");
         return why_not;
     },
     {"in.s19", "old.sys"}, 1, banner + "Error writing!\n", {}},
    // A new file that no stream takes (fdopen fails, here at the fcntl it
    // asks the file's flags with) is removed: the run leaves no file.
    {"NewFileThatNoStreamTakes",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         const std::string why_not = posix_only() + marked_call_fails(scene, "fcntl", "F_GETFL", {"in.s19", "out.sys"});
         fs::remove(scene.dir / "out.sys");
         return why_not;
     },
     {"in.s19", "out.sys"}, 1, banner + "Cannot open destination file out.sys !\n", {}},
    // A pipe named by its link in /proc, which names no file ("pipe:[N]"),
    // is written through that link, in place; it cannot be rewound for the
    // header, and its reader has the bytes in front of it.
    {"PipeNamedByItsLinkInProc",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         if (std::error_code error; !fs::exists("/proc/self/fd", error) || std::system("bash -c true") != 0) {
             return std::string("no /proc/self/fd, or no bash to give the program a pipe as descriptor 3");
         }
         scene.options.wrapper = {"bash", "-c",
                                  "set -o pipefail; { \"$0\" \"$@\" 3>&1 1>&4 4>&- | cat > piped.sys; } 4>&1"};
         return posix_only();
     },
     {"in.s19", "/proc/self/fd/3"}, 1, banner + "Error writing!\n",
     {{"piped.sys", std::string("\0\0\0\x08\0\0\0\0\xAA", 9)}}},
    {"FailedCloseOfDeviceWrittenInPlace",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         return posix_only() + call_fails_on(scene, "close", "/dev/null", 1);
     },
     {"in.s19", "/dev/null"}, 1, banner + "Error writing!\n", {}},
    // A rename the system refuses for a destination that did not exist
    // leaves it absent: no copy creates it by another way.
    {"RefusedRenameOfNewDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         return calls_tampered(scene, "?rename,?renameat,?renameat2", "error=EIO:when=1");
     },
     {"in.s19", "new.sys"}, 1, banner + "Cannot open destination file new.sys !\n", {}},
    // A new file's name is removed once, and a renamed one's never: another
    // run may have made its own new file under that name since. The run is
    // killed at the removal that must not come.
    {"RenamedNewFileIsNotRemoved",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         return killed_at_removal(scene, 1);
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}}},
    // SIGTERM as a failed run removes its new file, the removal refused:
    // the guard, still set, removes it before the run ends by the signal.
    {"SignalAsTheNewFileIsRemoved",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", "S1040000AA51\nbad\n");
         return calls_tampered(scene, "?unlink,?unlinkat", "error=EIO:signal=TERM:when=1");
     },
     {"in.s19", "out.sys"}, 128 + SIGTERM, "", {}},
    {"CopiedNewFileIsRemovedOnce",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::create_hard_link(scene.dir / "old.sys", scene.dir / "other.sys");
         return killed_at_removal(scene, 2);
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}, {"other.sys", guarded_result}}},
    // 3: standard output or error as the destination.
    {"DevStdoutAsDestination", [](FaultScene& scene) { return hard_link_scene(scene) + posix_only(); },
     {"in.s19", "/dev/stdout"}, 1, banner + "Cannot open destination file /dev/stdout !\n", {}},
    {"ProcSelfFd1AsDestination", [](FaultScene& scene) { return hard_link_scene(scene) + posix_only(); },
     {"in.s19", "/proc/self/fd/1"}, 1, banner + "Cannot open destination file /proc/self/fd/1 !\n", {}},
    {"DevStderrAsDestination", [](FaultScene& scene) { return hard_link_scene(scene) + posix_only(); },
     {"in.s19", "/dev/stderr"}, 1, banner + "Cannot open destination file /dev/stderr !\n", {}},
    {"DevStdoutRedirectedToAFile",
     [](FaultScene& scene) {
         scene.options.standard_output = "f.sys";
         return hard_link_scene(scene) + posix_only();
     },
     {"in.s19", "/dev/stdout"}, 1, "", {{"f.sys", banner + "Cannot open destination file /dev/stdout !\n"}}},
    {"DestinationRedirectedAsStandardOutput",
     [](FaultScene& scene) {
         scene.options.standard_output = "out.sys";
         return hard_link_scene(scene);
     },
     {"in.s19", "out.sys"}, 1, "", {{"out.sys", banner + "Cannot open destination file out.sys !\n"}}},
    // A device that holds nothing may be both: nothing there can be lost.
    {"NullDeviceAsDestinationAndStandardOutput",
     [](FaultScene& scene) {
         scene.options.standard_output = "/dev/null";
         return hard_link_scene(scene) + posix_only();
     },
     {"in.s19", "/dev/null"}, 0, "", {}},
    // A source that is no regular file holds nothing the messages could
    // change: the null device may be the source and standard output.
    {"NullDeviceAsSourceAndStandardOutput",
     [](FaultScene& scene) {
         scene.options.standard_output = "/dev/null";
         return posix_only();
     },
     {"/dev/null", "out.sys"}, 0, "", {{"out.sys", system_file(8, "")}}},
    // 4: a source that cannot be read at all over an existing destination.
    {"FolderAsSourceOverGoodDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "good.sys", guarded_result);
         return std::string();
     },
     {".", "good.sys"}, 1, banner + "Error reading source file!\n", {},
     ".:1:1: error: cannot read the source: " + std::generic_category().message(EISDIR) + "\n"},
    // A folder that the system will not open (as Windows does not) is the
    // same read error; a folder is never read, whatever a read would give.
    // A file that the system will not open is a source that cannot be
    // opened.
    {"FolderTheSystemWillNotOpenAsSource", [](FaultScene& scene) { return folder_call_fails(scene, "openat"); },
     {"{dir}/adir", "good.sys"}, 1, banner + "Error reading source file!\n", {},
     "{dir}/adir:1:1: error: cannot read the source: " + std::generic_category().message(EISDIR) + "\n"},
    {"FolderAsSourceIsNeverRead", [](FaultScene& scene) { return folder_call_fails(scene, "read"); },
     {"{dir}/adir", "good.sys"}, 1, banner + "Error reading source file!\n", {},
     "{dir}/adir:1:1: error: cannot read the source: " + std::generic_category().message(EISDIR) + "\n"},
    {"SourceTheSystemWillNotOpen",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "good.sys", guarded_result);
         return call_fails_on(scene, "openat", scene.dir / "in.s19", 1);
     },
     {"{dir}/in.s19", "good.sys"}, 1, banner + "Cannot open source file {dir}/in.s19 !\n", {}},
    // A source whose first read fails leaves the destination unopened: a
    // FIFO with no reader is not waited for.
    {"UnreadableSourceBeforeFifoDestination",
     [](FaultScene& scene) {
#ifdef _WIN32
         (void)scene;
         return posix_only();
#else
         if (std::error_code error; !fs::exists("/proc/self/mem", error)) {
             return std::string("no /proc/self/mem to fail a read");
         }
         return mkfifo((scene.dir / "pipe").c_str(), 0600) == 0 ? std::string() : "cannot make a FIFO here";
#endif
     },
     {"/proc/self/mem", "pipe"}, 1, banner + "Error reading source file!\n", {},
     "/proc/self/mem:1:1: error: cannot read the source: " + std::generic_category().message(EIO) + "\n"},
    // 5: the signals of a failed write.
    {"FileSizeLimit",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", large_source());
         scene.options.file_size_limit = 100;
         return posix_only();
     },
     {"in.s19", "out.sys"}, 1, banner + "Error writing!\n", {}},
    {"FifoWhoseReaderQuits",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", large_source());
#ifdef _WIN32
         return posix_only();
#else
         if (mkfifo((scene.dir / "pipe").c_str(), 0600) != 0) {
             return std::string("cannot make a FIFO here");
         }
         // Takes the header's first 8 bytes and goes away.
         const pid_t reader = fork();
         if (reader == 0) {
             alarm(hang_limit_seconds);
             std::ifstream pipe(scene.dir / "pipe", std::ios::binary);
             std::string received(8, '\0');
             pipe.read(received.data(), 8);
             write_file(scene.dir / "received", received.substr(0, static_cast<std::size_t>(pipe.gcount())));
             _exit(0);
         }
         scene.partners.push_back(reader);
         return std::string();
#endif
     },
     {"in.s19", "pipe"}, 1, banner + "Error writing!\n", {{"received", partial_file(8, "")}}},
    // 6: standard output that takes nothing; the run still does its work.
    {"FullStandardOutputForHelp",
     [](FaultScene& scene) {
         scene.options.standard_output = "/dev/full";
         return posix_only();
     },
     {"--help"}, 1, "", {}},
    {"FullStandardOutputForVersion",
     [](FaultScene& scene) {
         scene.options.standard_output = "/dev/full";
         return posix_only();
     },
     {"--version"}, 1, "", {}},
    {"FullStandardOutputForConversion",
     [](FaultScene& scene) {
         scene.options.standard_output = "/dev/full";
         return hard_link_scene(scene) + posix_only();
     },
     {"in.s19", "out.sys"}, 1, "", {{"out.sys", guarded_result}}},
    // The names the wrong way round, or a shell's wildcard over three
    // S-record files: the destination holds S-records, and is refused.
    {"SwappedArguments",
     [](FaultScene& scene) {
         write_file(scene.dir / "blink.sys", guarded_result);
         write_file(scene.dir / "blink.s19", guarded_source);
         return std::string();
     },
     {"blink.sys", "blink.s19"}, 1, banner + "Cannot open destination file blink.s19 !\n", {},
     "hexsys: error: blink.s19: " + holds_records_cause + "\n"},
    {"WildcardOverThreeSourceFiles",
     [](FaultScene& scene) {
         for (const char* name : {"blink.s19", "demo.s19", "sine.s19"}) {
             write_file(scene.dir / name, guarded_source);
         }
         return std::string();
     },
     {"blink.s19", "demo.s19", "sine.s19"}, 1, banner + "Cannot open destination file demo.s19 !\n", {},
     "hexsys: error: demo.s19: " + holds_records_cause + "\n"},
    {"RecordsBehindByteOrderMarkInDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.s19", "\xEF\xBB\xBF" + guarded_source);
         return std::string();
     },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    // Any type digit makes records: S0, a header record, and S9 first, and
    // S1 with a count past 9F; a colon, the character behind 9, makes none.
    {"HeaderRecordFirstInDestination",
     [](FaultScene& scene) { return destination_holding(scene, "S00600004844521B\r\n" + guarded_source); },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    {"TerminationRecordFirstInDestination",
     [](FaultScene& scene) { return destination_holding(scene, "S9030000FC\r\n"); },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    {"LongestRecordFirstInDestination",
     [](FaultScene& scene) { return destination_holding(scene, "S1FF0000" + std::string(2 * 252, 'A') + "00\r\n"); },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    {"ColonBehindTheSInDestination", [](FaultScene& scene) { return destination_holding(scene, "S:1\r\n"); },
     {"in.s19", "old.s19"}, 0, banner, {{"old.s19", guarded_result}}},
    // The five bytes a mark and S with its digit take are read at once: a
    // destination of just those is not read again at its end, where a
    // second read would end the run. Bytes read before a read fails still
    // tell: S1 and a line end, then a read at their end that fails, once or
    // every time it is tried.
    {"ByteOrderMarkAndTypeDigitFillTheStartRead",
     [](FaultScene& scene) {
         (void)destination_holding(scene, "\xEF\xBB\xBFS1");
         return calls_tampered(scene, "pread64", "signal=KILL:when=2", scene.dir / "old.s19");
     },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    {"RecordsReadBeforeAFailedRead",
     [](FaultScene& scene) {
         (void)destination_holding(scene, "S1\r\n");
         return call_fails_on(scene, "pread64", scene.dir / "old.s19", 2);
     },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    {"RecordsReadBeforeReadsThatAllFail",
     [](FaultScene& scene) {
         (void)destination_holding(scene, "S1\r\n");
         return calls_tampered(scene, "pread64", "error=EIO:when=2+", scene.dir / "old.s19");
     },
     {"in.s19", "old.s19"}, 1, banner + "Cannot open destination file old.s19 !\n", {},
     "hexsys: error: old.s19: " + holds_records_cause + "\n"},
    // Standard output or error appended to the source: refused before a
    // byte is printed, the message on the other stream.
    {"StandardOutputAppendedToSource", [](FaultScene& scene) { return stream_at_source(scene, true); },
     {"in.s19", "out.sys"}, 1, "", {},
     "Source and destination are the same file !\nhexsys: error: standard output is the source file: the "
     "messages would be written into it\n"},
    {"StandardErrorAppendedToSource", [](FaultScene& scene) { return stream_at_source(scene, false); },
     {"in.s19", "out.sys"}, 1, same_file_message, {}},
    // Standard output appended to a twin of the source on another mount:
    // their first 4 KiB decide, as for a destination.
    {"TwinAsStandardOutputDiffersInTheLastByteCompared",
     [](FaultScene& scene) { return twin_as_standard_output(scene, twin_differing_in_last_byte_compared); },
     {"a/in.s19", "out.sys"}, 0, "",
     {{"b/out.sys", twin_differing_in_last_byte_compared + banner}, {"out.sys", long_result}}},
    {"TwinAsStandardOutputDiffersOnlyBehindTheBytesCompared",
     [](FaultScene& scene) { return twin_as_standard_output(scene, with_byte_changed(long_source, 4096)); },
     {"a/in.s19", "out.sys"}, 1, "", {},
     "Source and destination are the same file !\nhexsys: error: standard output is the source file: the "
     "messages would be written into it\n"},
    // Standard output open for reading too is read through its descriptor,
    // also where its name would not let hexsys's user open it again: the
    // same 4 KiB decide. The banner goes over the twin's first bytes.
    {"TwinAsReadWriteStandardOutputDiffersInTheLastByteCompared",
     [](FaultScene& scene) { return twin_as_read_write_standard_output(scene, twin_differing_in_last_byte_compared); },
     {"a/in.s19", "out.sys"}, 0, "",
     {{"b/out.sys", banner + twin_differing_in_last_byte_compared.substr(banner.size())}, {"out.sys", long_result}}},
    {"TwinAsReadWriteStandardOutputDiffersOnlyBehindTheBytesCompared",
     [](FaultScene& scene) { return twin_as_read_write_standard_output(scene, with_byte_changed(long_source, 4096)); },
     {"a/in.s19", "out.sys"}, 1, "", {},
     "Source and destination are the same file !\nhexsys: error: standard output is the source file: the "
     "messages would be written into it\n"},
    // Where two checks apply, the first wins: standard output at the source
    // comes before a destination that holds S-records.
    {"StandardOutputAtSourceBeforeRecordsInDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "old.s19", guarded_source);
         return stream_at_source(scene, true);
     },
     {"in.s19", "old.s19"}, 1, "", {},
     "Source and destination are the same file !\nhexsys: error: standard output is the source file: the "
     "messages would be written into it\n"},
    // A loop device shows its backing file.
    {"LoopDeviceOverTheSource", loop_device_scene, {"in.s19", "loop"}, 1, same_file_message, {}},
    // One over another file is a destination like any device.
    {"LoopDeviceOverAnotherFile", loop_device_over_other_file_scene, {"in.s19", "loop"}, 0, banner, {}},
    // A block device that is no loop device has no backing file; where the
    // system shows a FIFO for one, it is read without waiting for a writer.
    // No driver serves this device: it cannot be opened.
    {"BlockDeviceThatIsNoLoopDevice", [](FaultScene& scene) { return device_node_scene(scene, true, 60, 0); },
     {"in.s19", "dev"}, 1, banner + "Cannot open destination file dev !\n", {}},
    {"FifoAsLoopAttribute", fifo_as_loop_attribute_scene, {"in.s19", "dev"}, 1,
     banner + "Cannot open destination file dev !\n", {}},
    // Only a block device is a loop device: a character device of the same
    // numbers is not the file that backs that one, and no driver serves it.
    {"CharacterDeviceOfALoopDevicesNumbers", character_device_of_loop_numbers_scene, {"in.s19", "dev"}, 1,
     banner + "Cannot open destination file dev !\n", {}},
    // A terminal would receive the binary file, escape sequences and all.
    {"TerminalAsDestination", terminal_scene, {"in.s19", "tty"}, 1,
     banner + "Cannot open destination file tty !\n", {},
     "hexsys: error: tty: the destination is a terminal, which a binary file would garble; name a file\n"},
    // The banner reaches a terminal once the streams are known not to be
    // the source, before the destination is opened: a FIFO's reader may
    // wait for it.
    {"BannerOnTerminalBeforeTheDestinationOpens", banner_watched_on_terminal_scene, {"in.s19", "pipe"}, 1, "",
     {{"shown", banner}, {"received", partial_file(8, "\xAA")}}},
    // Where the system tells no class of a device (no /sys), the open file
    // tells a terminal, refused before a byte reaches it.
    {"TerminalThatOnlyTheOpenFileTells",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         const fs::path device_class = "/sys/dev/char/5:2/subsystem";
         if (std::error_code error; !fs::is_character_file("/dev/ptmx", error) || !fs::exists(device_class, error)) {
             return std::string("no /dev/ptmx whose device class /sys tells");
         }
         return marked_call_fails(scene, "?readlink,?readlinkat", device_class.string(), {"in.s19", "/dev/ptmx"});
     },
     {"in.s19", "/dev/ptmx"}, 1, banner + "Cannot open destination file /dev/ptmx !\n", {},
     "hexsys: error: /dev/ptmx: the destination is a terminal, which a binary file would garble; name a file\n"},
    {"DevTtyAsDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         return fs::exists("/sys/dev/char/5:0") ? posix_only() : "no /sys/dev/char to tell a terminal by";
     },
     {"in.s19", "/dev/tty"}, 1, banner + "Cannot open destination file /dev/tty !\n", {},
     "hexsys: error: /dev/tty: the destination is a terminal, which a binary file would garble; name a file\n"},
    // A pseudo-terminal is told by its number, not by opening it: one still
    // locked, which no open takes, is refused as a terminal.
    {"LockedTerminalAsDestination", [](FaultScene& scene) { return pseudo_terminal_scene(scene, false); },
     {"in.s19", "tty"}, 1, banner + "Cannot open destination file tty !\n", {},
     "hexsys: error: tty: " + terminal_cause + "\n"},
    // The pseudo-terminals' numbers, 136 to 143, tell a terminal without
    // asking the system's device classes or opening the device, which for
    // these numbers of no open pseudo-terminal would fail. The numbers below
    // and behind them are asked of the system, and their devices, which no
    // driver serves, cannot be opened.
    {"FirstPseudoTerminalNumber", [](FaultScene& scene) { return device_node_scene(scene, false, 136, 1048575); },
     {"in.s19", "dev"}, 1, banner + "Cannot open destination file dev !\n", {}, "hexsys: error: dev: " + terminal_cause + "\n"},
    {"LastPseudoTerminalNumber", [](FaultScene& scene) { return device_node_scene(scene, false, 143, 0); },
     {"in.s19", "dev"}, 1, banner + "Cannot open destination file dev !\n", {}, "hexsys: error: dev: " + terminal_cause + "\n"},
    {"NumberBelowThePseudoTerminals", [](FaultScene& scene) { return device_node_scene(scene, false, 135, 0); },
     {"in.s19", "dev"}, 1, banner + "Cannot open destination file dev !\n", {}},
    {"NumberBehindThePseudoTerminals", [](FaultScene& scene) { return device_node_scene(scene, false, 144, 0); },
     {"in.s19", "dev"}, 1, banner + "Cannot open destination file dev !\n", {}},
    // Only a character device is a terminal: a block device of a
    // pseudo-terminal's number is none.
    {"BlockDeviceOfAPseudoTerminalsNumber", [](FaultScene& scene) { return device_node_scene(scene, true, 136, 0); },
     {"in.s19", "dev"}, 1, banner + "Cannot open destination file dev !\n", {}},
    // Control characters in names are shown escaped, in the message and in
    // the located cause; a forged diagnostic line cannot begin.
    {"ControlCharactersInSourceName", [](FaultScene& /*scene*/) { return posix_only(); },
     {"x\x1B]0;T\a\nfake.c:1:1: error: forged", "o.sys"}, 1,
     banner + "Cannot open source file x\\x1B]0;T\\x07\\x0Afake.c:1:1: error: forged !\n", {}},
    {"ControlCharactersInDiagnostic",
     [](FaultScene& scene) {
         write_file(scene.dir / "in\x1B[2J.s19", "S1\n");
         return posix_only();
     },
     {"in\x1B[2J.s19", "o.sys"}, 1, banner + "Incorrect format of source file!\n", {},
     "in\\x1B[2J.s19:1:3: error: line ends before its byte count\n"},
    {"ControlCharactersInDestinationCause",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "d\x7F.s19", guarded_source);
         return posix_only();
     },
     {"in.s19", "d\x7F.s19"}, 1, banner + "Cannot open destination file d\\x7F.s19 !\n", {},
     "hexsys: error: d\\x7F.s19: " + holds_records_cause + "\n"},
    // A failed run leaves the destination as it was, or absent.
    {"ErrorOnLastRecordOverExistingDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source + "S1\r\n");
         write_file(scene.dir / "old.sys", guarded_result + "old");
         return std::string();
     },
     {"in.s19", "old.sys"}, 1, banner + "Incorrect format of source file!\n", {},
     "in.s19:3:3: error: line ends before its byte count\n"},
    {"ErrorWithNoDestinationBefore",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source + "S1\r\n");
         return std::string();
     },
     {"in.s19", "new.sys"}, 1, banner + "Incorrect format of source file!\n", {},
     "in.s19:3:3: error: line ends before its byte count\n"},
    {"TerminatedMidRun", terminated_mid_run_scene, {"pipe", "old.sys"}, 128 + 15, "", {}},
    // A replaced destination: by one rename, keeping its mode; through a
    // symbolic link, whose target is replaced (a dangling one's made); with
    // other hard links, copied over in place so that each name shows it.
    {"ReplacesExistingDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         return std::string();
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}}},
    // The new file is made 0600: it is given the mode it replaces.
    {"Mode0640DestinationKeepsItsMode",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::permissions(scene.dir / "old.sys", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                         fs::perm_options::replace);
         return posix_only();
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}}, "", {{"old.sys", 0640}}},
    {"Mode0600DestinationKeepsItsMode",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::permissions(scene.dir / "old.sys", fs::perms::owner_read | fs::perms::owner_write);
         return posix_only();
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}}, "", {{"old.sys", 0600}}},
    // The owner is given first: a change of owner clears the set-user-ID
    // and set-group-ID bits, which the mode then puts back.
    {"SetIdDestinationKeepsItsMode",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::permissions(scene.dir / "old.sys",
                         fs::perms::set_uid | fs::perms::set_gid | fs::perms::owner_all | fs::perms::group_read
                             | fs::perms::group_exec,
                         fs::perm_options::replace);
         return posix_only();
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}}, "", {{"old.sys", 06750}}},
    // Root replacing another user's file gives the result the file's owner
    // and group.
    {"DestinationOfAnotherUserKeepsItsOwnerAndGroup",
     [](FaultScene& scene) {
         if (auto why_not = posix_only(); !why_not.empty() || !geteuid_is_root()) {
             return why_not.empty() ? "needs root, to give a file another owner" : why_not;
         }
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
#ifndef _WIN32
         if (chown((scene.dir / "old.sys").c_str(), 4321, 8765) != 0) {
             return std::string("cannot give a file another owner here: ") + std::strerror(errno);
         }
#endif
         return std::string();
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}}, "", {}, {{"old.sys", "4321:8765"}}},
    {"SymbolicLinkDestination",
     [](FaultScene& scene) {
         fs::create_directory(scene.dir / "real");
         write_file(scene.dir / "real" / "old.sys", "old");
         return symbolic_link_scene(scene, "real/old.sys", "link.sys");
     },
     {"in.s19", "link.sys"}, 0, banner, {{"real/old.sys", guarded_result}, {"link.sys", "<link to real/old.sys>"}}},
    {"DanglingSymbolicLinkDestination",
     [](FaultScene& scene) {
         fs::create_directory(scene.dir / "real");
         return symbolic_link_scene(scene, "real/new.sys", "link.sys");
     },
     {"in.s19", "link.sys"}, 0, banner, {{"real/new.sys", guarded_result}}},
    // A link in a folder leads to a name in that folder, here one of a
    // single character; an absolute one to the name it holds, wherever the
    // link is; a chain of 40 links, as many as Linux follows in a name, to
    // its last name. A link that cannot be read (a bad block) is refused.
    {"SymbolicLinkInAFolder", [](FaultScene& scene) { return symbolic_link_scene(scene, "x", "sub/link.sys"); },
     {"in.s19", "sub/link.sys"}, 0, banner, {{"sub/x", guarded_result}}},
    {"AbsoluteSymbolicLinkInAFolder",
     [](FaultScene& scene) {
         write_file(scene.dir / "old.sys", "old");
         return symbolic_link_scene(scene, fs::absolute(scene.dir / "old.sys"), "sub/link.sys");
     },
     {"in.s19", "sub/link.sys"}, 0, banner, {{"old.sys", guarded_result}}},
    {"ChainOfFortySymbolicLinks",
     [](FaultScene& scene) {
         write_file(scene.dir / "end.sys", "old");
         std::string why_not = symbolic_link_scene(scene, "end.sys", "link40");
         for (int link = 39; why_not.empty() && link >= 1; --link) {
             fs::create_symlink("link" + std::to_string(link + 1), scene.dir / ("link" + std::to_string(link)));
         }
         if (std::error_code error; why_not.empty() && !fs::exists(scene.dir / "link1", error)) {
             why_not = "this system follows fewer than 40 links in a name: " + error.message();
         }
         return why_not;
     },
     {"in.s19", "link1"}, 0, banner, {{"end.sys", guarded_result}}},
    {"SymbolicLinkThatCannotBeRead",
     [](FaultScene& scene) {
         write_file(scene.dir / "old.sys", "old");
         std::string why_not = symbolic_link_scene(scene, "old.sys", "link.sys");
         if (why_not.empty()) {
             why_not = marked_call_fails(scene, "?readlink,?readlinkat", "link.sys", {"in.s19", "link.sys"});
             write_file(scene.dir / "old.sys", "old");  // as it was before the run that counted the calls
         }
         return why_not;
     },
     {"in.s19", "link.sys"}, 1, banner + "Cannot open destination file link.sys !\n", {}},
    {"HardLinkedDestinationIsCopiedOver",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::create_hard_link(scene.dir / "old.sys", scene.dir / "other.sys");
         return std::string();
     },
     {"in.s19", "old.sys"}, 0, banner, {{"old.sys", guarded_result}, {"other.sys", guarded_result}}},
    // As an ordinary user: a folder that takes no new file, its writable
    // destination written in place; a destination the user may not write,
    // refused although the folder would let a rename replace it.
    {"ReadOnlyFolderWithWritableDestination",
     [](FaultScene& scene) { return read_only_folder_scene(scene, read_write_for_all); },
     {"in.s19", "ro/old.sys"}, 0, banner, {{"ro/old.sys", guarded_result}}, "", {{"ro/old.sys", 0666}}},
    // The new file is read back through the handle that wrote it: it has
    // the destination's mode only once it is renamed, and a write-only one
    // would keep the user from opening it again.
    {"ReadOnlyFolderWithWriteOnlyDestination",
     [](FaultScene& scene) { return read_only_folder_scene(scene, write_only_for_all); },
     {"in.s19", "ro/old.sys"}, 0, banner, {{"ro/old.sys", guarded_result}}, "", {{"ro/old.sys", 0222}}},
    // The new file is made in the destination's folder, whatever its name
    // ends in.
    {"FolderNameEndingInZero", folder_ending_in_zero_scene, {"in.s19", "ro/d0/out.sys"}, 0, banner,
     {{"ro/d0/out.sys", guarded_result}}},
    // The new file goes to the folder TMPDIR names, where it is set and not
    // empty, and to /tmp otherwise; a folder that takes none fails the run.
    {"TemporaryFolderThatTakesNoFile",
     [](FaultScene& scene) {
         return read_only_folder_scene(scene, read_write_for_all,
                                       {"TMPDIR=" + fs::absolute(scene.dir / "missing").string()});
     },
     {"in.s19", "ro/old.sys"}, 1, banner + "Cannot open destination file ro/old.sys !\n", {}},
    {"EmptyTemporaryFolderName", [](FaultScene& scene) { return system_temporary_folder_scene(scene, {"TMPDIR="}); },
     {"in.s19", "ro/old.sys"}, 0, banner, {{"ro/old.sys", guarded_result}}},
    {"NoTemporaryFolderName",
     [](FaultScene& scene) { return system_temporary_folder_scene(scene, {"-u", "TMPDIR"}); },
     {"in.s19", "ro/old.sys"}, 0, banner, {{"ro/old.sys", guarded_result}}},
    // A file on another device than its folder is copied over at once, not
    // first given its mode for a rename that cannot replace it.
    {"WriteOnlyFileOfAnotherDevice", write_only_file_of_another_device_scene, {"in.s19", "target.sys"}, 0, banner,
     {{"target.sys", guarded_result}, {"elsewhere/real.sys", guarded_result}}, "", {{"elsewhere/real.sys", 0222}}},
    // A rename the system refuses: over a mount point, and in a sticky
    // folder over another user's file. The result is copied over in place.
    {"BindMountedFileIsCopiedOver", bind_mounted_file_scene, {"in.s19", "target.sys"}, 0, banner,
     {{"target.sys", guarded_result}, {"elsewhere/real.sys", guarded_result}}},
    {"StickyFolderFileOfAnotherUser", [](FaultScene& scene) { return sticky_folder_scene(scene, read_write_for_all); },
     {"in.s19", "sticky/old.sys"}, 0, banner, {{"sticky/old.sys", guarded_result}}, "", {{"sticky/old.sys", 0666}}},
    // The new file the rename left, with the write-only mode it was given,
    // cannot be read back for the copy: the destination stays as it was.
    {"StickyFolderWriteOnlyFileOfAnotherUser",
     [](FaultScene& scene) { return sticky_folder_scene(scene, write_only_for_all); }, {"in.s19", "sticky/old.sys"}, 1,
     banner + "Cannot open destination file sticky/old.sys !\n", {}, "", {{"sticky/old.sys", 0222}}},
    {"UnwritableDestinationInWritableFolder",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", guarded_source);
         write_file(scene.dir / "old.sys", "old");
         fs::permissions(scene.dir / "old.sys", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return as_ordinary_user(scene);
     },
     {"in.s19", "old.sys"}, 1, banner + "Cannot open destination file old.sys !\n", {}},
    // 7: one FIFO named twice, with no writer: refused at once.
    {"OneFifoAsBothFiles",
     [](FaultScene& scene) {
#ifdef _WIN32
         (void)scene;
         return posix_only();
#else
         return mkfifo((scene.dir / "pipe").c_str(), 0600) == 0 ? std::string() : "cannot make a FIFO here";
#endif
     },
     {"pipe", "pipe"}, 1, same_file_message, {}},
    // "-" is standard input, even beside a FIFO of that name: that FIFO,
    // the destination under another name, is written up to the header's
    // rewind, which it cannot do.
    {"FifoNamedLikeStandardInput",
     [](FaultScene& scene) {
#ifdef _WIN32
         (void)scene;
         return posix_only();
#else
         write_file(scene.dir / "in.s19", guarded_source);
         scene.options.standard_input = "in.s19";
         if (mkfifo((scene.dir / "-").c_str(), 0600) != 0) {
             return std::string("cannot make a FIFO here");
         }
         fs::create_hard_link(scene.dir / "-", scene.dir / "out.sys");
         const pid_t reader = fork();
         if (reader == 0) {
             alarm(hang_limit_seconds);
             std::ifstream pipe(scene.dir / "out.sys", std::ios::binary);
             write_file(scene.dir / "received", std::string(std::istreambuf_iterator<char>(pipe), {}));
             _exit(0);
         }
         scene.partners.push_back(reader);
         return std::string();
#endif
     },
     {"-", "out.sys"}, 1, banner + "Error writing!\n", {{"received", partial_file(8, "\xAA")}}},
};

// A scene of mounts, devices and partners, undone after the test.
class SceneTest : public EndToEnd {
protected:
    void TearDown() override
    {
#ifdef __linux__
        for (const auto& point : scene.mounts) {
            (void)umount2(point.c_str(), MNT_DETACH);
        }
        for (const pid_t daemon : scene.daemons) {
            waitpid(daemon, nullptr, 0);
        }
        for (const auto& device : scene.loop_devices) {
            (void)std::system(("losetup -d " + device).c_str());
        }
#endif
#ifndef _WIN32
        if (scene.terminal_controller >= 0) {
            close(scene.terminal_controller);
        }
#endif
        EndToEnd::TearDown();
    }

    FaultScene scene;
};

class FaultTable : public SceneTest, public testing::WithParamInterface<FaultRow> {};

// Two runs at once through two names of one file, on a FUSE mount: each
// renames a whole result into place, whichever name it was given.
TEST_F(SceneTest, ConcurrentRunsThroughTwoNamesOfOneFile)
{
    scene.dir = dir;
    if (const std::string why_not = bindfs_scene(scene); !why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
    expect_whole_results_of_concurrent_runs("o/x.sys", "m/x.sys", "o/x.sys");
}

TEST_P(FaultTable, SoundOutcome)
{
    const FaultRow& row = GetParam();
    scene.dir = dir;
    const std::string why_not = row.set_up(scene);
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
    auto expected_files = snapshot_without(dir, scene.alias_folder);
    for (const auto& [name, bytes] : row.changed) {
        expected_files[name] = bytes;
#ifdef _WIN32
        if (name == scene.options.standard_output.generic_string()) {
            expected_files[name] = windows_text(bytes);  // standard output is text there
        }
#endif
    }
    std::vector<std::string> args;
    for (const auto& arg : row.args) {
        args.push_back(expand(arg, dir));
    }
    if (scene.just_before_run) {
        scene.just_before_run();
    }
    Result result = run_program(HEXSYS_BINARY, dir, args, scene.options);
#ifndef _WIN32
    for (const pid_t partner : scene.partners) {
        waitpid(partner, nullptr, 0);
    }
#endif
    check_output_form(result);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, expand(row.printed, dir));
    EXPECT_EQ(result.err, expand(row.diagnostic, dir));
#ifndef _WIN32
    for (const auto& [name, mode] : row.modes) {
        EXPECT_EQ(static_cast<unsigned>(fs::status(dir / name).permissions()), mode) << name;
    }
    for (const auto& [name, owner] : row.owners) {
        struct stat status {};
        EXPECT_EQ(stat((dir / name).c_str(), &status), 0) << name;
        EXPECT_EQ(std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid), owner) << name;
    }
#endif
    const auto files = snapshot_without(dir, scene.alias_folder);
    EXPECT_TRUE(files == expected_files) << "files created, changed or lost";
    for (const auto& [name, bytes] : expected_files) {
        const auto found = files.find(name);
        EXPECT_TRUE(found != files.end() && hex(found->second) == hex(bytes))
            << name << (found == files.end() ? " is gone" : " is " + hex(found->second));
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FaultTable, testing::ValuesIn(fault_rows),
                         [](const testing::TestParamInfo<FaultRow>& row) { return row.param.name; });

}  // namespace
}  // namespace hexsys_test
