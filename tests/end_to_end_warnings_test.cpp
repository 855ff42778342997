// SPDX-License-Identifier: MIT
// The warnings and the causes that name the cure, as a user meets them:
// one table of sources and arguments, each row with the exact standard
// output, standard error and status of the built hexsys binary and the
// bytes it leaves in the destination.
#include <optional>

#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

// A source that converts under every rule: one S1 record of one byte, AA,
// and the termination record.
const std::string good_source = "S1040000AA51\nS9030000FC\n";
const std::string good_result = system_file(8, "\xAA");

struct WarningRow {
    const char* name;
    std::string source;  // written as in.s19
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // The destination afterwards; none: it must not exist.
    std::optional<std::string> written;
    std::string destination = "out.sys";
    std::string folder = "";  // made in the run's directory first
};

const WarningRow warning_rows[] = {
    // The command line.
    {"NamesBeyondTheSecondEachNamed", good_source, {"in.s19", "out.sys", "sine.s19"}, 0, banner,
     "hexsys: warning: sine.s19 is ignored: only a source and a destination are taken\n", good_result},
    {"ThreeNamesBeyondTheSecond", good_source, {"in.s19", "out.sys", "a.s19", "--", "-b", "c"}, 0, banner,
     "hexsys: warning: a.s19, -b and c are ignored: only a source and a destination are taken\n", good_result},
    {"LoneStartOptionBeforeAHexNumber", good_source, {"in.s19", "-s", "100"}, 0, banner,
     "hexsys: warning: -s has no value: 100 is taken as a file name; write -s100\n", good_result, "100"},
    {"LoneSlashStartOptionBeforeAHexNumberWithPrefix", good_source, {"in.s19", "/s", "0x1F", "out.sys"}, 0, banner,
     "hexsys: warning: -s has no value: 0x1F is taken as a file name; write -s0x1F\n"
     "hexsys: warning: out.sys is ignored: only a source and a destination are taken\n",
     good_result, "0x1F"},
    {"LoneStartOptionBeforeAName", good_source, {"-s", "in.s19", "out.sys"}, 0, banner,
     "hexsys: warning: -s has no value; the start address stays 8\n", good_result},
    {"LoneStartOptionLast", good_source, {"in.s19", "out.sys", "-s"}, 0, banner,
     "hexsys: warning: -s has no value; the start address stays 8\n", good_result},
    {"LoneStartOptionBeforeAnOption", good_source, {"in.s19", "-s", "--", "out.sys"}, 0, banner,
     "hexsys: warning: -s has no value; the start address stays 8\n", good_result},
    {"StartOptionWithoutHexValueShownWithItsDash", good_source, {"in.s19", "out.sys", "/s$100", "-sxyz"}, 0, banner,
     "hexsys: warning: -s$100 has no value; the start address stays 8\n", good_result},
    {"StartAddressTheRunWrites", good_source, {"in.s19", "out.sys", "-sxyz", "-s1F0"}, 0, banner,
     "hexsys: warning: -sxyz has no value; the start address stays 1F0\n", system_file(0x1F0, "\xAA")},
    {"LoneStartOptionKeepsAnEarlierValue", good_source, {"-s100", "in.s19", "-s", "add.s19"}, 0, banner,
     "hexsys: warning: -s has no value; the start address stays 100\n", system_file(0x100, "\xAA"), "add.s19"},
    {"QuietLeavesOutTheWarnings", good_source, {"--quiet", "in.s19", "out.sys", "-s", "x"}, 0, "", "",
     good_result},
    {"StrictGivesTheArgumentWarnings", good_source, {"--strict", "in.s19", "out.sys", "x"}, 0, banner,
     "hexsys: warning: x is ignored: only a source and a destination are taken\n", good_result},
    {"FailedRunGivesNoWarnings", "S1040000AA51\n\n", {"in.s19", "out.sys", "x", "-s"}, 1,
     banner + "Incorrect format of source file!\n", "in.s19:2:1: error: empty line\n", std::nullopt},
    {"HelpGivesNoWarnings", good_source, {"in.s19", "out.sys", "x", "-h"}, 0,
     banner
         + "\nUsage:\nhexsys [source file] [[dest. file]] [[[-options]]]\n"
           "Default source file is aout.a10, default dest. file is t8wsys.sys\n"
           "Option -sHHHH sets start address to HHHH (hex) relative to beginning of file\n"
           "Options -h, -H and -? displays this text.\n",
     "", std::nullopt},
    // The destination is a folder.
    {"FolderAsTheDestination", good_source, {"in.s19", "songs"}, 1,
     banner + "Cannot open destination file songs !\n",
     "hexsys: error: songs: the destination is a folder; name a file in it, such as songs/prog.sys\n", std::nullopt, "songs/prog.sys",
     "songs"},
    {"FolderWithItsSeparatorAsTheDestination", good_source, {"--quiet", "in.s19", "songs/"}, 1,
     "Cannot open destination file songs/ !\n",
     "hexsys: error: songs/: the destination is a folder; name a file in it, such as songs/prog.sys\n", std::nullopt,
     "songs/prog.sys", "songs"},
};

class WarningTable : public EndToEnd, public testing::WithParamInterface<WarningRow> {};

TEST_P(WarningTable, ExactStreamsStatusAndBytes)
{
    const WarningRow& row = GetParam();
    write_file(dir / "in.s19", row.source);
    if (!row.folder.empty()) {
        fs::create_directory(dir / row.folder);
    }
    const Result result = run_with_input(row.args, "");
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    if (row.written) {
        EXPECT_EQ(hex(read_file(dir / row.destination)), hex(*row.written));
    } else {
        EXPECT_FALSE(fs::exists(dir / row.destination)) << row.destination << " was written";
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, WarningTable, testing::ValuesIn(warning_rows),
                         [](const testing::TestParamInfo<WarningRow>& row) { return row.param.name; });

// `/tmp`, a folder right in the root folder, reads as the option t; named
// where the destination stands, it was meant as the destination.
TEST_F(EndToEnd, FolderInTheRootFolderReadAsAnOption)
{
#ifdef _WIN32
    GTEST_SKIP() << "a Windows path has no root folder of this form";
#else
    std::error_code error;
    if (!fs::is_directory("/tmp", error)) {
        GTEST_SKIP() << "/tmp is no folder here";
    }
    write_file(dir / "in.s19", good_source);
    expect_located_failure({"in.s19", "/tmp"}, "Unknown option -t\n -? for help\n",
                           "hexsys: error: /tmp: the destination is a folder; name a file in it, such as /tmp/prog.sys\n");
#endif
}

}  // namespace
}  // namespace hexsys_test
