// SPDX-License-Identifier: MIT
// The whole program run on its arguments: the conversions as peers read
// the sources, the defaults, the options, the names shells and build
// systems pass, and the messages each gives.
#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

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
// Each converts to the system file made from objcopy's reading of it: the
// data of its S1 records packed in file order. That packing leaves out the
// alignment gap of the gap program (its .data moves down against .text) and
// all of the naive link's S3 data (the header alone).
TEST_F(EndToEnd, ConvertsToolchainOutputAsObjcopyReadsIt)
{
    for (const char* name : {"objcopy-16", "objcopy-64", "objcopy-252", "srec_cat-64", "srec_cat-252",
                             "long-header-crlf", "gap", "naive-s3"}) {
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
    const std::vector<std::string> slash_start = {"in.s19", "/s0x20", "out.sys", "ignored"};
    if (options_free_in_root(slash_start)) {
        const Result third_name = run(slash_start);
        ASSERT_EQ(third_name.status, 0);
        EXPECT_EQ(third_name.err,
                  "hexsys: warning: ignored is ignored: only a source and a destination are taken\n"
                  "in.s19:1:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut "
                  "short\n");
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(0x20, "\xBB\xCC")));
    }
    skip_if_rows_left_out();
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
        if (!options_free_in_root(args)) {
            continue;
        }
        const Result result = run(args);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.out, banner + usage) << args[0];
    }
    EXPECT_FALSE(fs::exists(dir / "t8wsys.sys"));
    EXPECT_FALSE(fs::exists(dir / "out"));
    skip_if_rows_left_out();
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

// An option that begins with '/' where the destination stands says no more
// than any unknown option unless it names a folder in the root folder.
TEST_F(EndToEnd, SlashOptionWhereTheDestinationStandsIsNoFolder)
{
    if (fs::exists("/q")) {
        GTEST_SKIP() << "the root folder holds /q, which would be a name here";
    }
    write_file(dir / "aout.a10", record_aa);
    const Result result = run({"aout.a10", "/q"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner + "Unknown option -q\n -? for help\n");
    EXPECT_EQ(result.err, "");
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
        if (!options_free_in_root(row.args)) {
            continue;
        }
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
    skip_if_rows_left_out();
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
        if (!options_free_in_root(c.args)) {
            continue;
        }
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
    skip_if_rows_left_out();
}
#endif

}  // namespace
}  // namespace hexsys_test
