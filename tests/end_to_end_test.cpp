// SPDX-License-Identifier: MIT
// Runs the built hexsys binary in scratch directories and checks its exit
// status, its exact standard output, an empty standard error and the exact
// bytes it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// The cases that need FIFOs, /dev/full, symbolic links, /proc or a file
// size limit are POSIX-only; on Windows they say so when they are skipped.
#ifndef _WIN32
#include <fcntl.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

#include "run_program.hpp"
#include "support/system_file_bytes.hpp"
#include "support/srec_text.hpp"

namespace fs = std::filesystem;
using hexsys_test::hex;
using hexsys_test::partial_file;
using hexsys_test::s1_record;
using hexsys_test::system_file;

namespace {

const std::string banner =
    "\nMotorola hex to TX16W system file converter. (1993)\nWritten by the hexsys authors.\n\n";
const std::string usage =
    "\nUsage:\n"
    "hexsys [source file] [[dest. file]] [[[-options]]]\n"
    "Default source file is aout.a10, default dest. file is t8wsys.sys\n"
    "Option -sHHHH sets start address to HHHH (hex) relative to beginning of file\n"
    "Options -h, -H and -? displays this text.\n";
const std::string long_options =
    "Option --help displays this text with the long options.\n"
    "Option --version displays the version of hexsys.\n"
    "Option --quiet leaves out the banner; errors are still displayed.\n"
    "Option --strict checks every record in full: checksum, length, address, type.\n"
    "Option -- ends the options: every later argument is a file name.\n";

using hexsys_test::hang_limit_seconds;
using Result = hexsys_test::RunResult;
using hexsys_test::RunOptions;

#ifndef _WIN32  // no file size limit for a process there
RunOptions file_size_limit(std::uint64_t bytes)
{
    RunOptions options;
    options.file_size_limit = bytes;
    return options;
}
#endif

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifdef _WIN32
// `text` with every line feed as CR LF, as Windows writes text.
std::string windows_text(const std::string& text)
{
    std::string converted;
    for (const char c : text) {
        converted += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return converted;
}

// `text` with every CR LF as a line feed alone.
std::string unix_text(const std::string& text)
{
    std::string converted;
    for (std::size_t n = 0; n < text.size(); ++n) {
        if (text.compare(n, 2, "\r\n") != 0) {
            converted += text[n];
        }
    }
    return converted;
}
#endif

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        dir = hexsys_test::make_scratch_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir, ignored);
    }

    // Runs hexsys with `args`, standard input reading `standard_input`
    // (nothing if empty), and checks the form of what it printed.
    Result run_with_input(const std::vector<std::string>& args, const fs::path& standard_input)
    {
        RunOptions options;
        options.standard_input = standard_input;
        const auto option_names = absent_names_in_root(args);
        Result result = hexsys_test::run_program(HEXSYS_BINARY, dir, args, options);
        expect_still_absent(option_names);
        check_output_form(result);
        return result;
    }

    // The same for a run that prints the banner first.
    Result run(const std::vector<std::string>& args, const RunOptions& options = {})
    {
        const auto option_names = absent_names_in_root(args);
        Result result = hexsys_test::run_program(HEXSYS_BINARY, dir, args, options);
        expect_still_absent(option_names);
        check_output_form(result);
        EXPECT_EQ(result.out.substr(0, banner.size()), banner) << "the banner comes first";
        return result;
    }

    // The arguments that name no file right in the root folder (/h, /s100):
    // options, which a run must not take for names and create.
    static std::vector<fs::path> absent_names_in_root(const std::vector<std::string>& args)
    {
        std::vector<fs::path> names;
        for (const std::string& arg : args) {
            if (arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos && !fs::exists(arg)) {
                names.emplace_back(arg);
            }
        }
        return names;
    }

    // One that a run created anyway is removed again, so that it cannot
    // turn the option into a name for every later run.
    static void expect_still_absent(const std::vector<fs::path>& names)
    {
        for (const fs::path& name : names) {
            std::error_code ignored;
            EXPECT_FALSE(fs::remove(name, ignored)) << name << " was created: the option was taken for a name";
        }
    }

    // Standard error holds one located diagnostic after an error in the
    // source, at most one cause after another error, and warnings alone
    // after a success; on Windows every line of both streams ends in CR LF,
    // and the result holds the Unix form.
    static void check_output_form(Result& result)
    {
#ifdef _WIN32
        // Both are text there: every line feed, and nothing else, goes out
        // as CR LF. The tests compare the Unix form.
        for (std::string* text : {&result.out, &result.err}) {
            const std::string lines = unix_text(*text);
            EXPECT_EQ(hex(*text), hex(windows_text(lines))) << "line ends must be CR LF";
            *text = lines;
        }
#endif
        const bool source_error = result.out.find("Incorrect format of source file!\n") != std::string::npos
                                  || result.out.find("Error reading source file!\n") != std::string::npos;
        if (source_error) {
            static const std::regex diagnostic("[^\n]*:[1-9][0-9]*:[1-9][0-9]*: error: [^\n]+\n");
            EXPECT_TRUE(std::regex_match(result.err, diagnostic)) << "not one diagnostic: " << result.err;
        } else if (result.status == 0) {
            static const std::regex warnings("(([^\n]*:[1-9][0-9]*:[1-9][0-9]*|hexsys): warning: [^\n]+\n)*");
            EXPECT_TRUE(std::regex_match(result.err, warnings)) << "not warnings alone: " << result.err;
        } else {
            static const std::regex cause("(hexsys: error: [^\n]+\n)?");
            EXPECT_TRUE(std::regex_match(result.err, cause)) << "not one cause at most: " << result.err;
        }
    }

    // Expects a failed run with `message` behind the banner.
    void expect_failure(const std::vector<std::string>& args, const std::string& message,
                        const RunOptions& options = {})
    {
        const Result result = run(args, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner + message);
    }

    // The same for an error in the source, with its `diagnostic` on
    // standard error.
    void expect_located_failure(const std::vector<std::string>& args, const std::string& message,
                                const std::string& diagnostic, const RunOptions& options = {})
    {
        const Result result = run(args, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner + message);
        EXPECT_EQ(result.err, diagnostic);
    }

    // A source that a run refuses as malformed: the place and cause it
    // reports, and the data the partial destination holds behind the header.
    struct Refusal {
        const char* name;
        std::string source;
        std::string diagnostic;  // on standard error, behind "in.s19:"
        std::string data;
    };

    // Runs `options` on the refusal's source as in.s19 into out.sys.
    void expect_refusal(const std::vector<std::string>& options, const Refusal& refusal)
    {
        write_file(dir / "in.s19", refusal.source);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"in.s19", "out.sys"});
        expect_located_failure(args, "Incorrect format of source file!\n", "in.s19:" + refusal.diagnostic + "\n");
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(partial_file(8, refusal.data)));
    }

    fs::path dir;
};

// Address space limits do not work with AddressSanitizer's shadow memory,
// and a traced process cannot check for leaks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// `data_bytes` bytes of `value` in S1 records of 32 data bytes, the last
// one shorter where needed.
std::string records_of(std::size_t data_bytes, char value)
{
    std::string text;
    for (std::size_t left = data_bytes; left > 0;) {
        const std::size_t count = std::min<std::size_t>(left, 32);
        text += s1_record(0, std::string(count, value));
        left -= count;
    }
    return text;
}

const std::string fixture_program = std::string(FIXTURE_DIR) + "/program.s19";
const std::string fixture_program_bin = std::string(FIXTURE_DIR) + "/program.bin";
const std::string record_aa = "S1040000AA00\r\n";


TEST_F(EndToEnd, ConvertsProgramImageMadeByObjcopy)
{
    fs::copy_file(fixture_program, dir / "program.s19");
    const Result result = run({"program.s19", "program.sys"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);
    EXPECT_TRUE(read_file(dir / "program.sys") == system_file(8, read_file(fixture_program_bin)));
#ifndef _WIN32
    // A new destination gets the permissions any program's new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "program.sys").permissions()), 0666U & ~mask);
#endif
}

// Files as real toolchains write them (tests/fixtures/toolchain/make-fixtures.sh):
// long S0 headers, records of 16 to 252 data bytes, CR LF and LF line ends.
// Each converts to the system file made from objcopy's reading of it.
TEST_F(EndToEnd, ConvertsToolchainOutputAsObjcopyReadsIt)
{
    for (const char* name : {"objcopy-16", "objcopy-64", "objcopy-252", "srec_cat-64", "srec_cat-252",
                             "long-header-crlf"}) {
        SCOPED_TRACE(name);
        const std::string fixture = std::string(FIXTURE_DIR) + "/toolchain/" + name;
        fs::copy_file(fixture + ".s19", dir / "in.s19", fs::copy_options::overwrite_existing);
        const Result result = run({"in.s19", "out.sys"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner);
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(read_file(fixture + ".sys")));
    }
}

TEST_F(EndToEnd, DefaultsAndStartAddress)
{
    write_file(dir / "aout.a10", record_aa);
    ASSERT_EQ(run({}).status, 0);
    EXPECT_EQ(hex(read_file(dir / "t8wsys.sys")), hex(system_file(8, "\xAA")));

    // One name is the source; -s may stand anywhere.
    write_file(dir / "in.s19", "S1050000BBCC00\n\x1a");
    ASSERT_EQ(run({"-s1234", "in.s19"}).status, 0);
    EXPECT_EQ(hex(read_file(dir / "t8wsys.sys")), hex(system_file(0x1234, "\xBB\xCC")));
    const Result third_name = run({"in.s19", "/s0x20", "out.sys", "ignored"});
    ASSERT_EQ(third_name.status, 0);
    EXPECT_EQ(third_name.err, "hexsys: warning: ignored is ignored: only a source and a destination are taken\n");
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(0x20, "\xBB\xCC")));
}

TEST_F(EndToEnd, LargeOutputHasExactLength)
{
    const std::string line = "S1230000" + std::string(64, 'A') + "00\n";
    std::string text;
    for (int n = 0; n < 3000; ++n) {
        text += line;
    }
    write_file(dir / "big.s19", text);
    ASSERT_EQ(run({"big.s19", "big.sys"}).status, 0);
    EXPECT_TRUE(read_file(dir / "big.sys") == system_file(8, std::string(3000 * 32, '\xAA')));
}

TEST_F(EndToEnd, HelpPrintsUsageAndOpensNothing)
{
    write_file(dir / "aout.a10", record_aa);
    for (const auto& args : {std::vector<std::string>{"-h"}, {"-H"}, {"-?"}, {"/?"},
                                                {"-help"}, {"in", "out", "/h", "-x"}}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.out, banner + usage) << args[0];
    }
    EXPECT_FALSE(fs::exists(dir / "t8wsys.sys"));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(EndToEnd, RefusalsBeforeOpeningLeaveFilesAlone)
{
    write_file(dir / "aout.a10", record_aa);
    write_file(dir / "keep.sys", "precious");
    expect_failure({"-x", "-h"}, "Unknown option -x\n -? for help\n");
    expect_failure({"aout.a10", "keep.sys", "-S1"}, "Unknown option -S\n -? for help\n");
    expect_failure({"/"}, std::string("Unknown option -\0\n -? for help\n", 31));
    expect_failure({"missing.s19", "keep.sys"}, "Cannot open source file missing.s19 !\n");
    expect_failure({"", "keep.sys"}, "Cannot open source file  !\n");
    EXPECT_EQ(read_file(dir / "keep.sys"), "precious");
    EXPECT_FALSE(fs::exists(dir / "t8wsys.sys"));
}

// Every file under `root` with its bytes, and every directory (as "<dir>"),
// by its path relative to `root`.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        files[name] = entry.is_directory() ? "<dir>" : entry.is_fifo() ? "<fifo>" : read_file(entry.path());
    }
    return files;
}

// Argument forms that shells and build systems pass every day: absolute
// paths, names with blanks, long names and the long options. Each row runs
// in a fresh scratch folder and states the whole outcome: the status, the
// exact output and the files written; every other file stays byte for byte
// as it was and nothing else appears.
TEST_F(EndToEnd, ArgumentFormsFromShellsAndBuildSystems)
{
    const std::string deep_folder = std::string(47, 'a') + "/" + std::string(47, 'b') + "/"
                                    + std::string(47, 'c') + "/" + std::string(47, 'd');
    const auto lay_out_folder = [&] {
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove_all(entry.path());
        }
        write_file(dir / "aout.a10", "S1040000CC00\n");  // what a default run would convert
        write_file(dir / "in.s19", record_aa);
        write_file(dir / "my song.s19", "S1040000BB00\n");
        write_file(dir / "my", "S1040000EE00\n");  // the first word of the names with a blank
        fs::create_directories(dir / deep_folder);
        write_file(dir / deep_folder / "in.s19", record_aa);
    };
    const std::string root = fs::absolute(dir).string();
    const std::string deep_source = deep_folder + "/in.s19";
    const std::string deep_destination = deep_folder + "/out.sys";
    std::string past_path_limit = root;  // short parts, over 4096 characters in all
    while (past_path_limit.size() <= 5000) {
        past_path_limit += "/sub";
    }
    past_path_limit += "/in.s19";
    const std::string past_part_limit = root + "/" + std::string(300, 'n');  // one part over 255

    const std::string converted = system_file(8, "\xAA");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string message;                         // behind the banner
        std::map<std::string, std::string> written;  // created or changed: name -> bytes
    };
    const Row rows[] = {
        // Absolute paths are file names; "//" in front is one too.
        {{root + "/in.s19", root + "/out.sys"}, 0, "", {{"out.sys", converted}}},
        {{"in.s19", root + "/out.sys"}, 0, "", {{"out.sys", converted}}},
#ifndef _WIN32  // on Windows, "//" begins the name of a network share
        {{"/" + root + "/in.s19", "-s10", "/" + root + "/out.sys"}, 0, "",
         {{"out.sys", system_file(0x10, "\xAA")}}},
#endif
        // The slash options are as they were.
        {{"in.s19", "out.sys", "/s100"}, 0, "", {{"out.sys", system_file(0x100, "\xAA")}}},
        {{root + "/in.s19", "/h", root + "/out.sys"}, 0, usage, {}},
        {{"/tmp", "in.s19"}, 1, "Unknown option -t\n -? for help\n", {}},
        // Names with blanks, with the file of their first word beside them.
        {{"my song.s19", "out.sys"}, 0, "", {{"out.sys", system_file(8, "\xBB")}}},
        {{"my song.s19"}, 0, "", {{"t8wsys.sys", system_file(8, "\xBB")}}},
        {{"in.s19", "my os.sys"}, 0, "", {{"my os.sys", converted}}},
        {{root + "/my song.s19", root + "/my os.sys"}, 0, "", {{"my os.sys", system_file(8, "\xBB")}}},
        // White space is trimmed at both ends only.
        {{" in.s19 ", "\tout.sys\n"}, 0, "", {{"out.sys", converted}}},
        {{" in.s19 extra", "out.sys"}, 1, "Cannot open source file in.s19 extra !\n", {}},
        // Long names: as long as the system takes, refused by it with the
        // open messages, the source before anything is created.
        {{deep_source, deep_destination}, 0, "", {{deep_destination, converted}}},
        {{past_path_limit, "out.sys"}, 1, "Cannot open source file " + past_path_limit + " !\n", {}},
        {{"in.s19", past_path_limit}, 1, "Cannot open destination file " + past_path_limit + " !\n", {}},
        {{"in.s19", past_part_limit}, 1, "Cannot open destination file " + past_part_limit + " !\n", {}},
        // The long options are whole words, decided where they stand.
        {{"--help"}, 0, usage + long_options, {}},
        {{"in.s19", "out.sys", "--help", "-x"}, 0, usage + long_options, {}},
        {{"--version"}, 0, "hexsys " HEXSYS_VERSION "\n", {}},
        {{"in.s19", "out.sys", "--version", "--help"}, 0, "hexsys " HEXSYS_VERSION "\n", {}},
        {{"-x", "--version"}, 1, "Unknown option -x\n -? for help\n", {}},
        {{"--x", "in.s19"}, 1, "Unknown option --x\n -? for help\n", {}},
        {{"--helpme"}, 1, "Unknown option --helpme\n -? for help\n", {}},
        // The same file, once absolute and once relative, blanks or not.
        {{root + "/in.s19", "in.s19"}, 1, "Source and destination are the same file !\n", {}},
        {{"my song.s19", root + "/" + deep_folder + "/../../../../my song.s19"}, 1,
         "Source and destination are the same file !\n", {}},
    };
    for (const Row& row : rows) {
        std::string trace;
        for (const auto& arg : row.args) {
            trace += "[" + (arg.size() > 60 ? arg.substr(0, 60) + "..." : arg) + "] ";
        }
        SCOPED_TRACE(trace);
        lay_out_folder();
        auto expected_files = snapshot(dir);
        for (const auto& [name, bytes] : row.written) {
            expected_files[name] = bytes;
        }
        const Result result = run(row.args);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, banner + row.message);
        EXPECT_TRUE(snapshot(dir) == expected_files) << "files created, changed or lost";
    }
}

// The conventions scripts rely on: --quiet, "--", "-" for standard input
// and the long options, each row stating the whole outcome: the status,
// the exact standard output and the files written, every other file
// staying as it was.
TEST_F(EndToEnd, ConventionsOfScripts)
{
    const auto lay_out_folder = [&] {
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove_all(entry.path());
        }
        write_file(dir / "in.s19", record_aa);
        write_file(dir / "-h", "S1040000BB00\n");  // names that look like options
        write_file(dir / "--quiet", "S1040000CC00\n");
    };
    const std::string converted = system_file(8, "\xAA");
    struct Row {
        std::vector<std::string> args;
        fs::path standard_input;  // empty: nothing
        int status;
        std::string out;                             // all of standard output
        std::map<std::string, std::string> written;  // created or changed: name -> bytes
    };
    const Row rows[] = {
        // --quiet leaves out the banner wherever it stands; errors still print.
        {{"--quiet", "in.s19", "out.sys"}, "", 0, "", {{"out.sys", converted}}},
        {{"in.s19", "out.sys", "--quiet"}, "", 0, "", {{"out.sys", converted}}},
        {{"-h", "--quiet"}, "", 0, usage, {}},
        {{"--quiet", "-x"}, "", 1, "Unknown option -x\n -? for help\n", {}},
        {{"--quiet", "missing.s19"}, "", 1, "Cannot open source file missing.s19 !\n", {}},
        // "--" ends the options, so names may begin with "-".
        {{"-s10", "--", "-h", "-x.sys"}, "", 0, banner, {{"-x.sys", system_file(0x10, "\xBB")}}},
        {{"--", "--quiet", "--"}, "", 0, banner, {{"--", system_file(8, "\xCC")}}},
        {{"--", "-s10"}, "", 1, banner + "Cannot open source file -s10 !\n", {}},
        // "-" as the source is standard input, also behind "--".
        {{"-", "out.sys"}, "in.s19", 0, banner, {{"out.sys", converted}}},
        {{"--quiet", "--", "-", "out.sys"}, "in.s19", 0, "", {{"out.sys", converted}}},
        {{"-"}, "", 0, banner, {{"t8wsys.sys", system_file(8, "")}}},
        {{"-", "in.s19"}, "in.s19", 1, banner + "Source and destination are the same file !\n", {}},
        {{"-", "./in.s19"}, "in.s19", 1, banner + "Source and destination are the same file !\n", {}},
        // "-" as the destination is refused: standard output carries the messages.
        {{"in.s19", "-"}, "", 1, banner + "Cannot open destination file - !\n", {}},
        {{"-", "-"}, "in.s19", 1, banner + "Cannot open destination file - !\n", {}},
        // --help adds the long options to the usage text; -h stays as it was.
        {{"--help"}, "", 0, banner + usage + long_options, {}},
        {{"-h"}, "", 0, banner + usage, {}},
        // An unknown long option names itself.
        {{"--verbose", "in.s19"}, "", 1, banner + "Unknown option --verbose\n -? for help\n", {}},
        {{"--quiet=yes"}, "", 1, banner + "Unknown option --quiet=yes\n -? for help\n", {}},
    };
    for (const Row& row : rows) {
        std::string trace;
        for (const auto& arg : row.args) {
            trace += "[" + arg + "] ";
        }
        SCOPED_TRACE(trace + "< " + row.standard_input.string());
        lay_out_folder();
        auto expected_files = snapshot(dir);
        for (const auto& [name, bytes] : row.written) {
            expected_files[name] = bytes;
        }
        const Result result = run_with_input(row.args, row.standard_input);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.out, row.out);
        EXPECT_TRUE(snapshot(dir) == expected_files) << "files created, changed or lost";
    }
}

// A name right in the root folder (`/hello.s19`) is that file when it
// exists; otherwise it is an option, as before (`/h...`: the usage text).
TEST_F(EndToEnd, NameInTheRootFolder)
{
    const std::string name = "/" + dir.filename().string() + ".s19";
    std::ofstream root_file(name, std::ios::binary);
    if (!(root_file << record_aa)) {
        GTEST_SKIP() << "the root folder is not writable here";
    }
    root_file.close();
    const Result existing = run({name, "out.sys"});
    fs::remove(name);
    EXPECT_EQ(existing.status, 0);
    EXPECT_EQ(existing.out, banner);
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, "\xAA")));

    fs::remove(dir / "out.sys");
    const Result absent = run({name, "out.sys"});
    EXPECT_EQ(absent.status, 0);
    EXPECT_EQ(absent.out, banner + usage);  // "/hexsys-e2e-...": the option h
    EXPECT_FALSE(fs::exists(dir / "out.sys"));
}

TEST_F(EndToEnd, MissingDefaultSourceCreatesNoDestination)
{
    expect_failure({}, "Cannot open source file aout.a10 !\n");
    EXPECT_FALSE(fs::exists(dir / "t8wsys.sys"));
}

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

// Every refusal of the record rules says where and why on standard error,
// in the form compilers use, one row for each cause; standard output, the
// status and the partial destination stay as they always were.
TEST_F(EndToEnd, MalformedSourcesSayWhereAndWhy)
{
    const std::string incorrect = "Incorrect format of source file!\n";
    const Refusal rows[] = {
        {"EmptyLine", record_aa + "S9030000FC\r\n\r\n", "3:1: error: empty line", "\xAA"},
        {"NoS", record_aa + " S1040000BB00\n", "2:1: error: line does not begin with S", "\xAA"},
        {"NotAHexDigit", "S1060000BBG0CC00\n", "1:11: error: 'G' is not a hex digit", ""},
        {"NoPrintableCharacter", std::string("S1060000BB\0CC00\n", 16), "1:11: error: '\\x00' is not a hex digit", ""},
        {"NoByteCount", record_aa + "S1\r\n", "2:3: error: line ends before its byte count", "\xAA"},
        {"DataPastLine", "S1130000" "0102030405060708090A0B\n",
         "1:31: error: byte count 13 asks for 16 data bytes, the line holds 11", ""},
        // Columns count the characters as they stand in the file.
        {"ColumnsCountCarriageReturns", "S1\r060000BB\rG0CC00\r\n", "1:13: error: 'G' is not a hex digit", ""},
        {"CutShortOnLastLine", record_aa + "S1050000BB", "2:11: error: byte count 05 asks for 2 data bytes, the line holds 1",
         "\xAA"},
        // A line of more than 78 characters must be exactly one record.
        {"LongLineNoRecordType", record_aa + "SX" + std::string(80, '0') + "\n", "2:2: error: 'X' is not a record type",
         "\xAA"},
        // The record types run from 0 to 9, and the count is looked at behind any of them.
        {"LongLineTypeNextToNine", record_aa + "S:" + std::string(80, '0') + "\n",
         "2:2: error: ':' is not a record type", "\xAA"},
        {"LongLineTypeZeroCountNotHex", record_aa + "S0Z" + std::string(80, '0') + "\n",
         "2:3: error: 'Z' is not a hex digit", "\xAA"},
        {"LongLineNotAHexDigit", record_aa + "S130" + std::string(88, '0') + "g\n", "2:93: error: 'g' is not a hex digit",
         "\xAA"},
        {"LongLineCutShort", record_aa + "S1FF" + std::string(100, '0') + "\r\n",
         "2:105: error: byte count FF needs 510 characters, the line has 100", "\xAA"},
        {"LongLineRunsOn", record_aa + "S128" + std::string(82, '0') + "\n",
         "2:85: error: byte count 28 needs 80 characters, the line has more", "\xAA"},
        // Two records that end in CR alone are one line of 100 characters.
        {"LinesEndingInCrAlone",
         record_aa + s1_record(0x10, std::string(20, '\x11')).replace(50, 1, "\r") + s1_record(0x24, std::string(20, '\x22')),
         "2:51: error: byte count 17 needs 46 characters, the line has more", "\xAA"},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        expect_refusal({}, row);
    }
    // Standard input is "-".
    write_file(dir / "in.s19", "S1\n");
    const Result piped = run_with_input({"--quiet", "-", "out.sys"}, "in.s19");
    EXPECT_EQ(piped.out, incorrect);
    EXPECT_EQ(piped.err, "-:1:3: error: line ends before its byte count\n");
}

// --strict checks every record in full and refuses at the first finding,
// one row for each, as a malformed record is refused: the same message,
// status and partial destination, and the place and cause on standard
// error. Without --strict each of these sources converts, as before.
TEST_F(EndToEnd, StrictChecksEveryRecord)
{
    const std::string s9 = "S9030000FC\n";
    const std::string data16(16, '\x5A');
    const std::string first = s1_record(0, data16);  // 0000 to 000F
    const Refusal rows[] = {
        {"Checksum", first + "S1060010010203F4\n" + s9, "2:15: error: checksum F4, expected E3", data16},
        {"ShortRecord", first + "S1060010010203\r\n" + s9,
         "2:15: error: byte count 06 needs 12 characters, the line has 10", data16},
        {"LongRecord", first + "S1060010010203F300\n" + s9,
         "2:17: error: byte count 06 needs 12 characters, the line has more", data16},
        {"AddressNotHex", first + "S10600G0010203F3\n" + s9, "2:7: error: 'G' is not a hex digit", data16},
        {"FieldQuirk", first + "S1060010-10203F3\n" + s9, "2:9: error: '-' is not a hex digit", data16},
        {"CountTooSmall", first + "S1020010ED\n" + s9,
         "2:3: error: byte count 02 is too small for S1, which needs 03 or more", data16},
        {"Gap", first + s1_record(0x14, "\x01") + s9,
         "2:5: error: gap: the record begins at 0014, the previous one ended at 0010", data16},
        {"Overlap", first + s1_record(0x08, "\x01") + s9,
         "2:5: error: overlap: the record begins at 0008, the previous one ended at 0010", data16},
        {"StepBack", s1_record(0x1000, data16) + s1_record(0, "\x01") + s9,
         "2:5: error: step back: the record begins at 0000, the previous one began at 1000", data16},
        {"DataInS2", first + "S2050100000AEF\n" + s9,
         "2:2: error: S2 record holds 1 data byte; the system file takes data from S1 records only", data16},
        {"DataInS3", "S307000000000102F5\n" + s9,
         "1:2: error: S3 record holds 2 data bytes; the system file takes data from S1 records only", ""},
        {"RecordTypeS4", first + "S4030000FC\n" + s9, "2:2: error: '4' is not a record type", data16},
        {"RecordCount", first + s1_record(0x10, data16) + "S5030001FB\n" + s9,
         "3:5: error: record count 1, but 2 data records precede it", data16 + data16},
        {"RecordBehindTermination", first + s9 + "S0030000FC\n", "3:1: error: record behind the termination record",
         data16},
        {"NoTermination", first + s1_record(0x10, "\x01"),
         "2:1: error: the file ends without a termination record (S7, S8 or S9)", data16 + "\x01"},
        {"EmptySource", "", "1:1: error: the file ends without a termination record (S7, S8 or S9)", ""},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        expect_refusal({"--strict"}, row);
        const Result lenient = run({"in.s19", "out.sys"});
        EXPECT_EQ(lenient.status, 0);
        EXPECT_EQ(lenient.out, banner);
    }
}

// What real toolchains write passes --strict, and converts as without it.
TEST_F(EndToEnd, ToolchainFilesPassStrictly)
{
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(FIXTURE_DIR)) {
        if (entry.path().extension() != ".s19") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        fs::copy_file(entry.path(), dir / "in.s19", fs::copy_options::overwrite_existing);
        ASSERT_EQ(run({"in.s19", "plain.sys"}).status, 0);
        const Result strict = run({"in.s19", "strict.sys", "--strict"});
        EXPECT_EQ(strict.status, 0);
        EXPECT_EQ(strict.out, banner);
        EXPECT_TRUE(read_file(dir / "strict.sys") == read_file(dir / "plain.sys"));
        ++files;
    }
    EXPECT_GE(files, 7) << "the fixtures are gone";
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
        faulty.wrapper = hexsys_test::fault_injection("read", dir / "in.s19", c.failing_read, why_not);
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
    faulty.wrapper = hexsys_test::fault_injection("close", dir / "out.sys", 1, why_not);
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

// Sources no converter should choke on. Where the rules make one valid (S
// records of other types are skipped whatever they hold, CRs vanish), the
// expected outcome is a conversion.
TEST_F(EndToEnd, BadInputGivesClearErrorAndKeepsWholeRecords)
{
    std::string junk(4096, '\0');
    std::uint32_t seed = 12345;
    for (char& c : junk) {
        seed = seed * 1103515245U + 12345U;
        c = static_cast<char>(seed >> 24U);
    }
    junk[0] = '\x7f';
    const std::string ten_megabytes(10 * 1024 * 1024, 'A');
    std::string million_empty_lines;
    for (int n = 0; n < 1000000; ++n) {
        million_empty_lines += "\r\n";
    }
    struct Case {
        const char* name;
        std::string source;
        bool valid;
        std::string data;  // in the file afterwards, behind the header
    };
    const Case cases[] = {
        {"BinaryJunk", junk, false, ""},
        {"JunkBehindRecord", record_aa + junk, false, "\xAA"},
        {"NulBytesOnly", std::string(1000, '\0'), false, ""},
        {"NulAsCount", record_aa + std::string("S1\0\0", 4) + "0000\n", false, "\xAA"},
        {"NulAsData", record_aa + std::string("S1050000BB\0\0\n", 13), false, "\xAA"},
        {"NulInSkippedRecord", std::string("S9\0\0\n", 5) + record_aa, true, "\xAA"},
        {"TenMegabyteLineNoLineFeed", "S1130000" + ten_megabytes, false, ""},
        {"TenMegabyteLineOfS", std::string(ten_megabytes.size(), 'S'), false, ""},
        {"MillionEmptyLines", record_aa + million_empty_lines, false, "\xAA"},
        {"MillionCarriageReturns", record_aa + std::string(1000000, '\r'), true, "\xAA"},
        {"OtherTypesWithMalformedFields",
         "S0ZZ\nS2GG\nS3\nS4-\nS5+1\nS6\nS7 \nS8\x80\nS9\xFF\nSS\nS\n" + record_aa, true, "\xAA"},
        {"CountNotHex", record_aa + "S1ZZ0000BB00\n", false, "\xAA"},
        {"CountSignOnly", record_aa + "S1+\n", false, "\xAA"},
        {"CountPastLine", record_aa + "S1FF0000BB00\n", false, "\xAA"},
        {"CountNegativeGivesNothing", record_aa + "S1-F0000BB00\n", true, "\xAA"},
        {"DataNotHex", record_aa + "S1060000BBGGCC00\n", false, "\xAA"},
        {"DataSignOnly", record_aa + "S1050000BB-\n", false, "\xAA"},
        {"TruncatedAfterType", record_aa + "S1", false, "\xAA"},
        {"TruncatedInCount", record_aa + "S10", true, "\xAA"},
        {"TruncatedInAddress", record_aa + "S10400", false, "\xAA"},
        {"TruncatedInData", record_aa + "S1050000BBC", false, "\xAA"},
        {"TruncatedBeforeChecksum", record_aa + "S1050000BBCC", true, "\xAA\xBB\xCC"},
        {"HighBytesOnly", "\xFF\xFE\x80\x81\n", false, ""},
        {"HighBytesAsData", record_aa + "S1050000\xC3\xA9\xC3\xA9\n", false, "\xAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in.s19", c.source);
        if (c.valid) {
            const Result result = run({"in.s19", "out.sys"});
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, banner);
            EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, c.data)));
        } else {
            expect_failure({"in.s19", "out.sys"}, "Incorrect format of source file!\n");
            EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(partial_file(8, c.data)));
        }
    }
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
    if (address_sanitizer || hexsys_test::runs_under_emulator()) {
        GTEST_SKIP() << "the limit would hold for the sanitizer's shadow memory or the emulator";
    }
    const std::string name(130000, 'n');  // near the system's limit for one argument
    const std::string cannot_open = banner + "Cannot open source file " + name + " !\n";
    bool out_of_memory_seen = false;
    for (std::uint64_t kib = 256;; kib += 16) {
        ASSERT_LT(kib, 64 * 1024U) << "never enough memory to report the name";
        RunOptions limited;
        limited.address_space_limit = kib * 1024;
        const Result result = hexsys_test::run_program(HEXSYS_BINARY, dir, {name}, limited);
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

// Names beyond ASCII are names like any other: converted, guarded against
// being one file, and shown in messages with the very bytes given (UTF-8).
TEST_F(EndToEnd, NamesBeyondAscii)
{
    const std::string source = record_aa + "S9030000FC\r\n";
    for (const std::string stem : {"Škoda", "αβγ", "прошивка"}) {
        SCOPED_TRACE(stem);
        const std::string name = stem + ".s19";
        write_file(dir / fs::u8path(name), source);
        const Result result = run({name, stem + ".sys"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner);
        EXPECT_EQ(hex(read_file(dir / fs::u8path(stem + ".sys"))), hex(system_file(8, "\xAA")));
        for (const std::string& destination : {name, "./" + name}) {
            expect_failure({name, destination}, "Source and destination are the same file !\n");
        }
        EXPECT_EQ(read_file(dir / fs::u8path(name)), source);
    }
    expect_failure({"ΩΩ.s19", "out.sys"}, "Cannot open source file ΩΩ.s19 !\n");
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
    if (hexsys_test::runs_under_emulator()) {
        return "strace cannot see the system calls of a program run by an emulator";
    }
    std::string why_not;
    scene.options.wrapper = hexsys_test::fault_injection(call, scene.dir / name, when, why_not);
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
    Result result = hexsys_test::run_program(HEXSYS_BINARY, dir, args, scene.options);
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

// 8: two runs writing one destination at once. The second waits for the
// first to close it, so both succeed and the file is the whole result of
// one of them, never one run's header over the other's data. Large
// sources make the runs overlap; their lengths differ, so that one run's
// truncation shows in the other's file.
TEST_F(EndToEnd, ConcurrentRunsOnOneDestination)
{
    std::string sources[2];
    std::string results[2];
    for (int which = 0; which < 2; ++which) {
        std::string data;
        for (int n = 0; n < 40000 / (which + 1); ++n) {
            const std::string bytes(32, static_cast<char>(which == 0 ? n : ~n));
            sources[which] += s1_record(0, bytes);
            data += bytes;
        }
        results[which] = system_file(8, data);
        write_file(dir / ("in" + std::to_string(which) + ".s19"), sources[which]);
    }
    // Either run may start first.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string first = "in" + std::to_string(round % 2) + ".s19";
        const std::string second = "in" + std::to_string(1 - round % 2) + ".s19";
        Result outcomes[2];
        std::thread beside([&] { outcomes[1] = hexsys_test::run_program(HEXSYS_BINARY, dir, {second, "out.sys"}); });
        outcomes[0] = hexsys_test::run_program(HEXSYS_BINARY, dir, {first, "out.sys"});
        beside.join();
        for (Result& outcome : outcomes) {
            check_output_form(outcome);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.out, banner);
        }
        const std::string written = read_file(dir / "out.sys");
        EXPECT_TRUE(written == results[0] || written == results[1])
            << "a file of " << written.size() << " bytes that is neither run's result";
    }
    EXPECT_EQ(read_file(dir / "in0.s19"), sources[0]);
    EXPECT_EQ(read_file(dir / "in1.s19"), sources[1]);
}

#ifdef _WIN32
// Names as Windows users give them (blanks are in the table of argument
// forms above): drive letters and backslashes, paths from the root of the
// drive, letters in either case for one file, and wildcards that no shell
// has expanded there.
TEST_F(EndToEnd, WindowsFileNames)
{
    const std::string source = record_aa + "S9030000FC\r\n";
    fs::create_directory(dir / "sub");
    write_file(dir / "in.s19", source);
    write_file(dir / "sub" / "in.s19", source);
    const std::string program = fs::path(fixture_program).make_preferred().string();
    const std::string absolute_out = (dir / "out.sys").make_preferred().string();
    ASSERT_EQ(program.substr(1, 2), ":\\") << program;

    struct Conversion {
        std::vector<std::string> args;
        fs::path written;
        std::string contents;
    };
    const Conversion conversions[] = {
        {{program, absolute_out}, "out.sys", system_file(8, read_file(fixture_program_bin))},
        {{"sub\\in.s19", "sub\\out.sys", "/s10"}, "sub/out.sys", system_file(0x10, "\xAA")},
        // From the root of the current drive.
        {{(dir / "in.s19").make_preferred().string().substr(2), "root.sys"}, "root.sys",
         system_file(8, "\xAA")},
    };
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.args[0]);
        const Result result = run(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner);
        EXPECT_EQ(hex(read_file(dir / c.written)), hex(c.contents));
    }

    for (const char* destination : {"IN.S19", "In.S19", ".\\in.s19", "sub\\..\\in.s19"}) {
        expect_failure({"in.s19", destination}, "Source and destination are the same file !\n");
        EXPECT_EQ(read_file(dir / "in.s19"), source) << destination;
    }
    expect_failure({"*.s19", "new.sys"}, "Cannot open source file *.s19 !\n");
    EXPECT_FALSE(fs::exists(dir / "new.sys"));
}
#endif

}  // namespace
