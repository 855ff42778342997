// SPDX-License-Identifier: MIT
// The fixture of the end-to-end tests: runs the built hexsys binary in a
// scratch directory and checks its exit status, its exact standard output,
// an empty standard error (or one located diagnostic after an error in the
// source) and the exact bytes it leaves on disk.
#pragma once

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
#include <string>
#include <string_view>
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

namespace hexsys_test {

namespace fs = std::filesystem;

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
    "Option --by-address places the data of S1, S2 and S3 records at their addresses.\n"
    "Option --fill=HH sets the byte between placed records to HH (hex), 00 by default.\n"
    "Option -- ends the options: every later argument is a file name.\n"
    "Source file - reads the source from standard input.\n";

using Result = RunResult;

#ifndef _WIN32  // no file size limit for a process there
inline RunOptions file_size_limit(std::uint64_t bytes)
{
    RunOptions options;
    options.file_size_limit = bytes;
    return options;
}
#endif

inline std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifdef _WIN32
// `text` with every line feed as CR LF, as Windows writes text.
inline std::string windows_text(const std::string& text)
{
    std::string converted;
    for (const char c : text) {
        converted += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return converted;
}

// `text` with every CR LF as a line feed alone.
inline std::string unix_text(const std::string& text)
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

// The new files of runs (.hexsys-XXXXXX) anywhere under `root`.
inline std::vector<std::string> new_files_under(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().rfind(".hexsys-", 0) == 0) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// Whether `text` is lines that each end in a line feed and that `line_is`
// accepts (without the line feed): `count` of them, or any number.
template <typename LineCheck>
bool lines_are(std::string_view text, LineCheck line_is, std::optional<std::size_t> count = std::nullopt)
{
    std::size_t lines = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || !line_is(text.substr(0, end))) {
            return false;
        }
        text.remove_prefix(end + 1);
        ++lines;
    }
    return !count || lines == *count;
}

// Whether `digits` is a number counted from 1: digits, the first not 0.
inline bool is_count(std::string_view digits)
{
    return !digits.empty() && digits[0] != '0'
           && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `line` is a located cause of `kind` (error, warning):
// NAME:LINE:COLUMN: KIND: TEXT, with some text.
inline bool is_located(std::string_view line, std::string_view kind)
{
    const std::string marker = ": " + std::string(kind) + ": ";
    for (std::size_t at = line.find(marker); at != std::string_view::npos; at = line.find(marker, at + 1)) {
        const std::string_view place = line.substr(0, at);
        const std::size_t column = place.rfind(':');
        const std::size_t row = column == std::string_view::npos || column == 0 ? std::string_view::npos
                                                                                : place.rfind(':', column - 1);
        if (row != std::string_view::npos && is_count(place.substr(column + 1))
            && is_count(place.substr(row + 1, column - row - 1)) && line.size() > at + marker.size()) {
            return true;
        }
    }
    return false;
}

// Whether `line` is a cause of the program's own: hexsys: KIND: TEXT.
inline bool is_own_cause(std::string_view line, std::string_view kind)
{
    const std::string start = "hexsys: " + std::string(kind) + ": ";
    return line.size() > start.size() && line.substr(0, start.size()) == start;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        dir = make_scratch_directory();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto entry = fs::recursive_directory_iterator(dir, ignored); entry != fs::recursive_directory_iterator();
             entry.increment(ignored)) {
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
                fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(dir, ignored);
    }

    // Runs hexsys with `args`, standard input reading `standard_input`
    // (nothing if empty), and checks the form of what it printed.
    Result run_with_input(const std::vector<std::string>& args, const fs::path& standard_input)
    {
        RunOptions options;
        options.standard_input = standard_input;
        const auto option_names = absent_names_in_root(args);
        Result result = run_program(HEXSYS_BINARY, dir, args, options);
        expect_still_absent(option_names);
        check_output_form(result);
        return result;
    }

    // The same for a run that prints the banner first.
    Result run(const std::vector<std::string>& args, const RunOptions& options = {})
    {
        const auto option_names = absent_names_in_root(args);
        Result result = run_program(HEXSYS_BINARY, dir, args, options);
        expect_still_absent(option_names);
        check_output_form(result);
        EXPECT_EQ(result.out.substr(0, banner.size()), banner) << "the banner comes first";
        return result;
    }

    // A '/' and no further one, as `/h` and `/s100` are: an option unless
    // it names a file right in the root folder.
    static bool has_slash_option_form(const std::string& arg)
    {
        return arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos;
    }

    // The arguments that name no file right in the root folder (/h, /s100):
    // options, which a run must not take for names and create.
    static std::vector<fs::path> absent_names_in_root(const std::vector<std::string>& args)
    {
        std::vector<fs::path> names;
        for (const std::string& arg : args) {
            if (has_slash_option_form(arg) && !fs::exists(arg)) {
                names.emplace_back(arg);
            }
        }
        return names;
    }

    // Whether a row meant to pass `/h` or `/s100` as options can run here:
    // a file of that name in this machine's root folder, which a test may
    // not remove, makes it a name. Such a row is left out, its reason kept
    // for skip_if_rows_left_out.
    bool options_free_in_root(const std::vector<std::string>& args)
    {
        for (const std::string& arg : args) {
            std::error_code ignored;
            const fs::file_status status = fs::status(arg, ignored);
            if (has_slash_option_form(arg) && fs::exists(status) && !fs::is_directory(status)) {
                rows_left_out += " " + arg;
                return false;
            }
        }
        return true;
    }

    // Ends a test that left rows out as skipped, naming the files that
    // stood in the way, once every other row has run and been checked.
    void skip_if_rows_left_out()
    {
        if (!rows_left_out.empty()) {
            GTEST_SKIP() << "rows left out, as the root folder holds a file of the option's name:" << rows_left_out;
        }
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
        // An unknown option such as /tmp may be a folder meant as the
        // destination.
        const bool destination_refused =
            result.out.find("Cannot open destination file ") != std::string::npos
            || result.out.find("Source and destination are the same file !\n") != std::string::npos
            || result.out.find("Unknown option -") != std::string::npos;
        const auto located_error = [](std::string_view line) { return is_located(line, "error"); };
        const auto own_error = [](std::string_view line) { return is_own_cause(line, "error"); };
        const auto warning = [](std::string_view line) {
            return is_located(line, "warning") || is_own_cause(line, "warning");
        };
        const std::string moved_message = "Source and destination are the same file !\n";
        if (source_error) {
            EXPECT_TRUE(lines_are(result.err, located_error, 1)) << "not one diagnostic: " << result.err;
        } else if (result.status == 0) {
            EXPECT_TRUE(lines_are(result.err, warning)) << "not warnings alone: " << result.err;
        } else if (result.err.rfind(moved_message, 0) == 0) {
            // Standard output is the source: the message and its cause go
            // to standard error instead.
            EXPECT_TRUE(lines_are(std::string_view(result.err).substr(moved_message.size()), own_error, 1))
                << "not the message and its cause: " << result.err;
        } else if (destination_refused && !result.err.empty()) {
            // A refused destination may say why, with no place in the source.
            EXPECT_TRUE(lines_are(result.err, own_error, 1)) << "not one cause: " << result.err;
        } else {
            EXPECT_EQ(result.err, "") << "nothing else goes to standard error";
        }
    }

    // Two runs at once, one writing `first_name`, the other `second_name`,
    // two names of the file `written`, ten rounds with either run first:
    // both succeed, and the file holds the whole result of one of them.
    // Large sources make the runs overlap; their lengths differ, so that
    // one run's truncation would show in the other's file.
    void expect_whole_results_of_concurrent_runs(const std::string& first_name, const std::string& second_name,
                                                 const fs::path& written)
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
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::string first = "in" + std::to_string(round % 2) + ".s19";
            const std::string second = "in" + std::to_string(1 - round % 2) + ".s19";
            Result outcomes[2];
            std::thread beside([&] { outcomes[1] = run_program(HEXSYS_BINARY, dir, {second, second_name}); });
            outcomes[0] = run_program(HEXSYS_BINARY, dir, {first, first_name});
            beside.join();
            for (Result& outcome : outcomes) {
                check_output_form(outcome);
                EXPECT_EQ(outcome.status, 0);
                EXPECT_EQ(outcome.out, banner);
            }
            const std::string bytes = read_file(dir / written);
            EXPECT_TRUE(bytes == results[0] || bytes == results[1])
                << "a file of " << bytes.size() << " bytes that is neither run's result";
        }
        EXPECT_EQ(read_file(dir / "in0.s19"), sources[0]);
        EXPECT_EQ(read_file(dir / "in1.s19"), sources[1]);
        EXPECT_EQ(new_files_left(), std::vector<std::string>{});
    }

    // The new files a run left behind anywhere under the scratch folder: a
    // run removes its own whenever it fails.
    std::vector<std::string> new_files_left() const { return new_files_under(dir); }

#ifndef _WIN32
    // Runs `args`, whose destination is the FIFO `pipe` (made here), with a
    // reader that takes all it is sent: a destination that is no regular
    // file is written in place, so a failed run's data so far show there.
    std::string received_through_fifo(const std::vector<std::string>& args, Result& result)
    {
        fs::remove(dir / "pipe");
        if (mkfifo((dir / "pipe").c_str(), 0600) != 0) {
            ADD_FAILURE() << "cannot make a FIFO";
            return "";
        }
        const pid_t reader = fork();
        if (reader == 0) {
            alarm(hang_limit_seconds);
            std::ifstream pipe(dir / "pipe", std::ios::binary);
            std::ofstream(dir / "received", std::ios::binary) << pipe.rdbuf();
            _exit(0);
        }
        result = run(args);
        waitpid(reader, nullptr, 0);
        std::string received = read_file(dir / "received");
        fs::remove(dir / "received");
        fs::remove(dir / "pipe");
        return received;
    }
#endif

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
    // reports, and the data that came before the refusal behind the header
    // (what a destination written in place, a FIFO, receives).
    struct Refusal {
        const char* name;
        std::string source;
        std::string diagnostic;  // on standard error, behind "in.s19:"
        std::string data;
    };

    // Runs `options` on the refusal's source as in.s19 into out.sys, which
    // stays as it was with no new file left beside it, and (POSIX) into a
    // FIFO, which receives the data so far.
    void expect_refusal(const std::vector<std::string>& options, const Refusal& refusal)
    {
        const std::string old_destination = system_file(8, "old");
        write_file(dir / "in.s19", refusal.source);
        write_file(dir / "out.sys", old_destination);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"in.s19", "out.sys"});
        const std::string message = "Incorrect format of source file!\n";
        const std::string diagnostic = "in.s19:" + refusal.diagnostic + "\n";
        expect_located_failure(args, message, diagnostic);
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(old_destination));
        EXPECT_EQ(new_files_left(), std::vector<std::string>{});
#ifndef _WIN32
        args.back() = "pipe";
        Result result;
        const std::string received = received_through_fifo(args, result);
        EXPECT_EQ(result.out, banner + message);
        EXPECT_EQ(result.err, diagnostic);
        EXPECT_EQ(hex(received), hex(partial_file(8, refusal.data)));
#endif
    }

    fs::path dir;
    std::string rows_left_out;  // the root folder's files that kept rows from running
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
inline std::string records_of(std::size_t data_bytes, char value)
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

// Every file under `root` with its bytes, every directory (as "<dir>") and
// symbolic link (as "<link to TARGET>"), by its path relative to `root`.
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink()) {
            files[name] = "<link to " + fs::read_symlink(entry.path()).generic_string() + ">";
        } else {
            // A FIFO or a device is never read: it could block or never end.
            files[name] = entry.is_directory()                                   ? "<dir>"
                          : entry.is_fifo()                                      ? "<fifo>"
                          : entry.is_character_file() || entry.is_block_file() ? "<device>"
                                                                                 : read_file(entry.path());
        }
    }
    return files;
}

}  // namespace hexsys_test
