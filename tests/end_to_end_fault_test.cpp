// SPDX-License-Identifier: MIT
// The whole program where the system fails it: sources that cannot be
// read, destinations that cannot be written, full devices, file size and
// memory limits, and the table of faults set up for real around it.
#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

TEST_F(EndToEnd, DestinationThatCannotBeOpened)
{
    write_file(dir / "in.s19", record_aa);
    fs::create_directory(dir / "adir");
    expect_located_failure({"in.s19", "adir"}, "Cannot open destination file adir !\n",
                           "hexsys: error: adir is a folder; name a file in it, such as adir/prog.sys\n");
    expect_failure({"in.s19", "nodir/out.sys"}, "Cannot open destination file nodir/out.sys !\n");
    expect_failure({"in.s19", " "}, "Cannot open destination file  !\n");
}

TEST_F(EndToEnd, BadSourceLeavesPartialFile)
{
    write_file(dir / "in.s19", record_aa + "S1040000BB00\r\nS9030000FC\r\n\r\n");
    expect_failure({"in.s19", "out.sys"}, "Incorrect format of source file!\n");
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(partial_file(8, "\xAA\xBB")));

    write_file(dir / "in.s19", record_aa + "S1050000BBXX00\n");
    expect_failure({"in.s19", "out.sys"}, "Incorrect format of source file!\n");
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(partial_file(8, "\xAA")));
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
// at the end. What fit stays on disk, in order; one byte more of room and
// the run succeeds.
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
        const std::string& data;
        std::uint64_t limit;
    };
    const std::uint64_t small_size = 8 + small_data.size();
    const std::uint64_t large_size = 8 + large_data.size();
    for (const Case& c : {Case{"small.s19", small_data, 0}, Case{"small.s19", small_data, 5},
                          Case{"small.s19", small_data, 8}, Case{"small.s19", small_data, small_size - 1},
                          Case{"large.s19", large_data, 40000},
                          Case{"large.s19", large_data, large_size - 1}}) {
        SCOPED_TRACE(std::string(c.source) + " limited to " + std::to_string(c.limit));
        expect_failure({c.source, "out.sys"}, "Error writing!\n", file_size_limit(c.limit));
        EXPECT_TRUE(read_file(dir / "out.sys") == partial_file(8, c.data).substr(0, c.limit));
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
// of 64 KiB, which is read before the destination is created, in the
// second, and right behind the short read of the file's last bytes. The
// output keeps the data of the whole records in the blocks read before the
// failing one: 873 records of 75 characters fit in 64 KiB.
TEST_F(EndToEnd, ReadErrorInAnyBlockOfTheSource)
{
    std::string why_not;
    write_file(dir / "in.s19", records_of(1000 * 32, '\xA5'));  // 75000 characters
    struct Case {
        unsigned failing_read;
        std::optional<std::size_t> records_kept;  // none: no destination created
    };
    for (const Case& c : {Case{1, std::nullopt}, Case{2, 873}, Case{3, 873}}) {
        RunOptions faulty;
        faulty.wrapper = fault_injection("read", dir / "in.s19", c.failing_read, why_not);
        if (faulty.wrapper.empty()) {
            GTEST_SKIP() << why_not;
        }
        SCOPED_TRACE("read " + std::to_string(c.failing_read) + " fails");
        fs::remove(dir / "out.sys");
        // Where reading stopped: at the start, or 61 characters into line 874,
        // the first not whole in the first block.
        const std::string place = c.records_kept ? "874:62" : "1:1";
        expect_located_failure({"in.s19", "out.sys"}, "Error reading source file!\n",
                               "in.s19:" + place + ": error: cannot read the source: "
                                   + std::generic_category().message(EIO) + "\n",
                               faulty);
        if (c.records_kept) {
            EXPECT_TRUE(read_file(dir / "out.sys") == partial_file(8, std::string(*c.records_kept * 32, '\xA5')));
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.sys"));
        }
    }
}

// The system may report a failed write only when the file is closed (a
// full disk on a network file system, say): that too is a write error.
TEST_F(EndToEnd, FailedCloseOfTheDestination)
{
    std::string why_not;
    write_file(dir / "in.s19", record_aa);
    RunOptions faulty;
    faulty.wrapper = fault_injection("close", dir / "out.sys", 1, why_not);
    if (faulty.wrapper.empty()) {
        GTEST_SKIP() << why_not;
    }
    expect_failure({"in.s19", "out.sys"}, "Error writing!\n", faulty);
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, "\xAA")));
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

// The faults that once destroyed a file or reported success wrongly, each
// set up for real around the built program: the same file through a FUSE
// or an overlay mount, a status the system fails to give, standard output
// as the destination, a source that cannot be read, the signals of a failed
// write, standard output that takes nothing, one FIFO named twice. Each row
// states the whole outcome: the status, all of standard output, and every
// file in the scratch folder byte for byte (the source above all). A row
// that needs what this system lacks is skipped with the reason.
struct FaultScene {
    fs::path dir;
    RunOptions options;
    std::vector<fs::path> mounts;  // undone after the row
#ifndef _WIN32
    std::vector<pid_t> daemons;  // serve a mount; they end with it
    std::vector<pid_t> partners;  // waited for after the run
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
};

// Shown by name where a row fails.
void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

const std::string guarded_source = record_aa + "S9030000FC\r\n";
const std::string guarded_result = system_file(8, "\xAA");
const std::string same_file_message = banner + "Source and destination are the same file !\n";

// Large enough that its system file fills a pipe: 96000 data bytes.
std::string large_source()
{
    std::string source;
    for (int n = 0; n < 3000; ++n) {
        source += s1_record(0, std::string(32, static_cast<char>(n)));
    }
    return source;
}

std::string large_data()
{
    std::string data;
    for (int n = 0; n < 3000; ++n) {
        data += std::string(32, static_cast<char>(n));
    }
    return data;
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

// The source with the `when`-th `call` on `name` failing.
std::string call_fails(FaultScene& scene, const char* call, const char* name, unsigned when)
{
    if (runs_under_emulator()) {
        return "strace cannot see the system calls of a program run by an emulator";
    }
    std::string why_not;
    scene.options.wrapper = fault_injection(call, scene.dir / name, when, why_not);
    return why_not.empty() ? hard_link_scene(scene) : why_not;
}

std::string stat_fails(FaultScene& scene, const char* name, unsigned when)
{
    return call_fails(scene, "newfstatat", name, when);
}

// An existing destination that cannot be locked or truncated.
std::string destination_call_fails(FaultScene& scene, const char* call)
{
    write_file(scene.dir / "old.sys", "old");
    return call_fails(scene, call, "old.sys", 1);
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
// Two fresh tmpfs mounts, a and b, whose first files share an inode number:
// a/in.s19, the source, and b/out.sys, an existing destination `bytes`
// long, modified `seconds_later` and `nanoseconds_later` after the source.
// Two files, however alike, unless size and time agree to the nanosecond.
std::string twin_inode_scene(FaultScene& scene, std::size_t bytes, long seconds_later, long nanoseconds_later)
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
    write_file(scene.dir / "a" / "in.s19", guarded_source);
    write_file(scene.dir / "b" / "out.sys", std::string(bytes, 'x'));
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
#else
std::string twin_inode_scene(FaultScene& /*scene*/, std::size_t /*bytes*/, long /*seconds_later*/,
                             long /*nanoseconds_later*/)
{
    return "tmpfs mounts are made on Linux only";
}

std::string bindfs_scene(FaultScene& /*scene*/)
{
    return "bindfs mounts are made on Linux only";
}

std::string overlay_scene(FaultScene& /*scene*/, const char* /*layer*/)
{
    return "overlay mounts are made on Linux only";
}
#endif

const FaultRow fault_rows[] = {
    // 1: one file through a FUSE mount and an overlay mount, both ways.
    {"BindfsMountAsDestination", bindfs_scene, {"o/a.s19", "m/a.s19"}, 1, same_file_message, {}},
    {"BindfsMountAsSource", bindfs_scene, {"m/a.s19", "o/a.s19"}, 1, same_file_message, {}},
    {"OverlayOverUpperAsDestination", [](FaultScene& scene) { return overlay_scene(scene, "upper"); },
     {"upper/a.s19", "merged/a.s19"}, 1, same_file_message, {}},
    {"OverlayOverUpperAsSource", [](FaultScene& scene) { return overlay_scene(scene, "upper"); },
     {"merged/a.s19", "upper/a.s19"}, 1, same_file_message, {}},
    // Opening the merged file for writing copies it up, unchanged.
    {"OverlayOverLowerAsDestination", [](FaultScene& scene) { return overlay_scene(scene, "lower"); },
     {"lower/a.s19", "merged/a.s19"}, 1, same_file_message, {{"upper/a.s19", guarded_source}}},
    {"OverlayOverLowerAsSource", [](FaultScene& scene) { return overlay_scene(scene, "lower"); },
     {"merged/a.s19", "lower/a.s19"}, 1, same_file_message, {}},
    // One inode number on two file systems is two files, unless size and
    // modification time agree too.
    {"TwinInodesDifferInSizeOnly",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source.size() + 1, 0, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinInodesDifferInSecondsOnly",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source.size(), 1, 0); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    {"TwinInodesDifferInNanosecondsOnly",
     [](FaultScene& scene) { return twin_inode_scene(scene, guarded_source.size(), 0, 1); },
     {"a/in.s19", "b/out.sys"}, 0, banner, {{"b/out.sys", guarded_result}}},
    // 2: a status the system fails to give refuses the run; the
    // destination, a hard link to the source, is never truncated.
    {"StatOfSourceNameFails", [](FaultScene& scene) { return stat_fails(scene, "in.s19", 1); },
     {"{dir}/in.s19", "hard.s19"}, 1, banner + "Cannot open source file {dir}/in.s19 !\n", {}},
    {"StatOfOpenSourceFails", [](FaultScene& scene) { return stat_fails(scene, "in.s19", 2); },
     {"{dir}/in.s19", "hard.s19"}, 1, banner + "Cannot open source file {dir}/in.s19 !\n", {}},
    {"StatOfOpenDestinationFails", [](FaultScene& scene) { return stat_fails(scene, "hard.s19", 1); },
     {"in.s19", "hard.s19"}, 1, banner + "Cannot open destination file hard.s19 !\n", {}},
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
    // The first newfstatat on standard output is the C library's, as it
    // sets up the stream's buffer; the second is the guard's.
    {"StatOfStandardOutputFails",
     [](FaultScene& scene) {
         write_file(scene.dir / "old.sys", "old");
         scene.options.standard_output = "printed";
         return stat_fails(scene, "printed", 2);
     },
     {"in.s19", "old.sys"}, 1, "", {{"printed", banner + "Cannot open destination file old.sys !\n"}}},
    // A destination that cannot be locked or truncated keeps its bytes.
    {"LockOfDestinationFails", [](FaultScene& scene) { return destination_call_fails(scene, "flock"); },
     {"in.s19", "old.sys"}, 1, banner + "Cannot open destination file old.sys !\n", {}},
    {"TruncationOfDestinationFails", [](FaultScene& scene) { return destination_call_fails(scene, "ftruncate"); },
     {"in.s19", "old.sys"}, 1, banner + "Cannot open destination file old.sys !\n", {}},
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
    // 4: a source that cannot be read at all over an existing destination.
    {"FolderAsSourceOverGoodDestination",
     [](FaultScene& scene) {
         write_file(scene.dir / "good.sys", guarded_result);
         return std::string();
     },
     {".", "good.sys"}, 1, banner + "Error reading source file!\n", {}},
    // 5: the signals of a failed write.
    {"FileSizeLimit",
     [](FaultScene& scene) {
         write_file(scene.dir / "in.s19", large_source());
         scene.options.file_size_limit = 100;
         return posix_only();
     },
     {"in.s19", "out.sys"}, 1, banner + "Error writing!\n", {{"out.sys", partial_file(8, large_data()).substr(0, 100)}}},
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
};

class FaultTable : public EndToEnd, public testing::WithParamInterface<FaultRow> {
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
#endif
        EndToEnd::TearDown();
    }

    FaultScene scene;
};

TEST_P(FaultTable, SoundOutcome)
{
    const FaultRow& row = GetParam();
    scene.dir = dir;
    const std::string why_not = row.set_up(scene);
    if (!why_not.empty()) {
        GTEST_SKIP() << why_not;
    }
    auto expected_files = snapshot(dir);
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
    Result result = run_program(HEXSYS_BINARY, dir, args, scene.options);
#ifndef _WIN32
    for (const pid_t partner : scene.partners) {
        waitpid(partner, nullptr, 0);
    }
#endif
    check_output_form(result);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, expand(row.printed, dir));
    const auto files = snapshot(dir);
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
