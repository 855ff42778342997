// SPDX-License-Identifier: MIT
// The warnings and the causes that name the cure, as a user meets them:
// one table of sources and arguments, each row with the exact standard
// output, standard error and status of the built hexsys binary and the
// bytes it leaves in the destination.
#include <algorithm>
#include <cstdint>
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

// A toolchain fixture (tests/fixtures/toolchain/make-fixtures.sh): its
// source, or its system file, objcopy's reading of the source packed in
// file order.
std::string toolchain_source(const std::string& name)
{
    return read_file(std::string(FIXTURE_DIR) + "/toolchain/" + name + ".s19");
}
std::string toolchain_result(const std::string& name)
{
    return read_file(std::string(FIXTURE_DIR) + "/toolchain/" + name + ".sys");
}

// The bytes 00, 01, ... up to `count` - 1.
std::string bytes_from_0(std::size_t count)
{
    std::string bytes;
    for (std::size_t n = 0; n < count; ++n) {
        bytes += static_cast<char>(n);
    }
    return bytes;
}

// An S`type` record with a 16-bit address, 0000, holding `data`.
std::string sixteen_bit_record(char type, const std::string& data)
{
    std::string line;
    append_record(line, type, 0, reinterpret_cast<const unsigned char*>(data.data()), data.size(), "\n");
    return line;
}

// S1 records that do not follow on: a gap twice, an overlap, a step back.
const std::string steps_source = s1_record(0x100, "\x01\x02") + s1_record(0x400, "\x03") + s1_record(0x410, "\x04")
                                 + s1_record(0x410, "\x05") + s1_record(0, "\x06") + "S9030000FC\n";

// Four records of 16 bytes whose lines end in a carriage return alone.
std::string cr_only_source()
{
    std::string text;
    for (std::uint16_t address = 0; address < 0x40; address += 0x10) {
        text += s1_record(address, std::string(16, '\x11'));
    }
    text += "S9030000FC\n";
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// `text` as UTF-16 little-endian with its byte-order mark, as PowerShell
// 5.1's ">" writes it.
std::string utf16le(const std::string& text)
{
    std::string wide = "\xFF\xFE";
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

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
    {"LoneStartOptionKeepsAnEarlierZero", good_source, {"-s0", "in.s19", "out.sys", "-s"}, 0, banner,
     "hexsys: warning: -s has no value; the start address stays 0\n", system_file(0, "\xAA")},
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
    // The records: data that plays no part, S1 records that do not follow
    // on, no termination record. The toolchain fixtures' system files are
    // objcopy's reading of them, packed in file order.
    {"NaiveLinkAtS3Addresses", toolchain_source("naive-s3"), {"in.s19", "out.sys"}, 0, banner,
     "in.s19:2:2: warning: 38 S3 data records are not converted; only S1 data is (--by-address places them)\n", toolchain_result("naive-s3")},
    {"NaiveLinkStrictly", toolchain_source("naive-s3"), {"--strict", "in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:2:2: error: S3 record holds 16 data bytes; the system file takes data from S1 records only\n",
     std::nullopt},
    // Fields that are not hex digits, which the lenient rules let pass: an
    // S1 address places its record nowhere, so the steps are told between
    // the records around it, and an S2 count asks for no data.
    {"AddressNotHexPassedOverByTheSteps", "S1040000AA51\nS104ZZZZBB00\nS1040002CC32\nS9030000FC\n",
     {"in.s19", "out.sys"}, 0, banner,
     "in.s19:3:5: warning: gap: the record begins at 0002, the previous one ended at 0001; the data is packed in "
     "file order\n",
     system_file(8, "\xAA\xBB\xCC")},
    {"CountNotHexOfAnS2Record", "S1040000AA51\nS2ZZ000000BB\nS9030000FC\n", {"in.s19", "out.sys"}, 0, banner, "",
     good_result},
    // An S2 record without data is none to convert; a long S3 record with
    // data is one, and a long S1 record that does not follow on is a gap,
    // placed at its address as a short one is.
    {"S2RecordWithoutData", "S1040000AA51\nS204000000FB\nS9030000FC\n", {"in.s19", "out.sys"}, 0, banner, "",
     good_result},
    {"LongS3Record", "S1040000AA51\n" + data_record('3', 0x10, bytes_from_0(43)) + "S9030000FC\n",
     {"in.s19", "out.sys"}, 0, banner,
     "in.s19:2:2: warning: 1 S3 data record is not converted; only S1 data is (--by-address places them)\n",
     good_result},
    {"GapBeforeALongRecord", "S1040000AA51\n" + s1_record(0x10, bytes_from_0(45)) + "S9030000FC\n",
     {"in.s19", "out.sys"}, 0, banner,
     "in.s19:2:5: warning: gap: the record begins at 0010, the previous one ended at 0001; the data is packed in "
     "file order\n",
     system_file(8, "\xAA" + bytes_from_0(45))},
    // A header record (S0) ends nothing, long or short; a long termination
    // record ends the file as a short one does.
    {"HeaderRecordLast", "S1040000AA51\nS0030000FC\n", {"in.s19", "out.sys"}, 0, banner,
     "in.s19:2:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n",
     good_result},
    // The lenient rules let a record of a type next to 9 pass, and one of
    // the reserved type S4 hold data: the one ends nothing, the other holds
    // no data to speak of.
    {"TypeNextToNineLast", "S1040000AA51\nS:030000FC\n", {"in.s19", "out.sys"}, 0, banner,
     "in.s19:2:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n",
     good_result},
    {"ReservedTypeWithData", "S1040000AA51\nS4050000AABB95\nS9030000FC\n", {"in.s19", "out.sys"}, 0, banner, "",
     good_result},
    {"LongHeaderRecordLast", "S1040000AA51\n" + sixteen_bit_record('0', bytes_from_0(45)), {"in.s19", "out.sys"}, 0,
     banner, "in.s19:2:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n",
     good_result},
    {"LongTerminationRecord", "S1040000AA51\n" + sixteen_bit_record('9', bytes_from_0(45)), {"in.s19", "out.sys"}, 0,
     banner, "", good_result},
    {"GapProgram", toolchain_source("gap"), {"in.s19", "out.sys"}, 0, banner,
     "in.s19:7:5: warning: gap: the record begins at 1100, the previous one ended at 104C; the data is packed in "
     "file order\n",
     toolchain_result("gap")},
    {"GapProgramStrictly", toolchain_source("gap"), {"--strict", "in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:7:5: error: gap: the record begins at 1100, the previous one ended at 104C\n",
     std::nullopt},
    {"GapProgramQuietly", toolchain_source("gap"), {"--quiet", "in.s19", "out.sys"}, 0, "", "",
     toolchain_result("gap")},
    {"EachStepOnceWithTheOthersCounted", steps_source, {"in.s19", "out.sys"}, 0, banner,
     "in.s19:2:5: warning: gap: the record begins at 0400, the previous one ended at 0102; the data is packed in "
     "file order (and 1 more)\n"
     "in.s19:4:5: warning: overlap: the record begins at 0410, the previous one ended at 0411; the data is "
     "packed in file order\n"
     "in.s19:5:5: warning: step back: the record begins at 0000, the previous one began at 0410; the data is "
     "packed in file order\n",
     system_file(8, "\x01\x02\x03\x04\x05\x06")},
    {"StepsStrictly", steps_source, {"--strict", "in.s19", "out.sys"}, 1, banner + "Incorrect format of source file!\n",
     "in.s19:2:5: error: gap: the record begins at 0400, the previous one ended at 0102\n",
     std::nullopt},
    {"DataInS2AndS3", "S2050100000AEF\n" + s1_record(0, "\xAA") + "S306000200000BEC\nS804000000FB\n",
     {"in.s19", "out.sys"}, 0, banner,
     "in.s19:1:2: warning: 2 S2 and S3 data records are not converted; only S1 data is (--by-address places them)\n", system_file(8, "\xAA")},
    {"CutShort", s1_record(0, "\xAA") + "S1040001BB", {"in.s19", "out.sys", "x"}, 0, banner,
     "hexsys: warning: x is ignored: only a source and a destination are taken\n"
     "in.s19:2:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n",
     system_file(8, "\xAA\xBB")},
    {"CutShortStrictly", s1_record(0, "\xAA") + "S1040001BB", {"--strict", "in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n", "in.s19:2:11: error: byte count 04 needs 8 characters, the line has 6\n",
     std::nullopt},
    {"EmptySourceGivesNone", "", {"in.s19", "out.sys"}, 0, banner, "", system_file(8, "")},
    // A record without data plays no part in the run of addresses, also
    // where it stands where the run goes on: the step back is from the
    // record before it.
    {"RecordWithoutDataThenAStepBack",
     s1_record(0x10, std::string(16, '\x11')) + "S1030020DC\n" + s1_record(0x05, "\x22") + "S9030000FC\n",
     {"in.s19", "out.sys"}, 0, banner,
     "in.s19:3:5: warning: step back: the record begins at 0005, the previous one began at 0010; the data is packed "
     "in file order\n",
     system_file(8, std::string(16, '\x11') + "\x22")},
    // A tab or a vertical tab behind the data is no line end.
    {"TabsBehindTheData", s1_record(0, "\xAA") + "S1040001BB\t\nS1040002CC\v\nS9030000FC\n", {"in.s19", "out.sys"}, 0,
     banner, "", system_file(8, "\xAA\xBB\xCC")},
    // Records that follow on give none, long ones among them.
    {"LongRecordsThenAShortOne",
     s1_record(0x0, std::string(40, '\x11')) + s1_record(0x28, std::string(40, '\x22')) + s1_record(0x50, "\x33")
         + "S9030000FC\n",
     {"in.s19", "out.sys"}, 0, banner, "", system_file(8, std::string(40, '\x11') + std::string(40, '\x22') + "\x33")},
    // Causes that tell what the file is.
    {"Utf8MarkSkipped", "\xEF\xBB\xBF" + good_source, {"--strict", "in.s19", "out.sys"}, 0, banner, "",
     good_result},
    {"Utf8MarkNotCountedInColumns", "\xEF\xBB\xBFS1040000GA51\n", {"in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n", "in.s19:1:9: error: 'G' is not a hex digit\n",
     std::nullopt},
    {"Utf16Text", utf16le(good_source), {"in.s19", "out.sys"}, 1, banner + "Incorrect format of source file!\n",
     "in.s19:1:1: error: the file is UTF-16 (little-endian) text; save it as plain text, ASCII or UTF-8 "
     "(PowerShell: Out-File -Encoding ascii)\n",
     std::nullopt},
    {"Utf32BigEndianTextStrictly", std::string("\0\0\xFE\xFF\0\0\0S", 8), {"--strict", "in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:1:1: error: the file is UTF-32 (big-endian) text; save it as plain text, ASCII or UTF-8 "
     "(PowerShell: Out-File -Encoding ascii)\n",
     std::nullopt},
    {"LinesEndInCarriageReturns", cr_only_source(), {"in.s19", "out.sys"}, 1, banner + "Incorrect format of source file!\n",
     "in.s19:1:44: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends\n",
     std::nullopt},
    // A carriage return inside the first record is dropped too; the one in
    // front of the next "S" tells.
    {"LinesEndInCarriageReturnsOneInside", "S1\r" + cr_only_source().substr(2), {"in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:1:45: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends\n",
     std::nullopt},
    {"LinesEndInCarriageReturnsStrictly", cr_only_source(), {"--strict", "in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:1:44: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends\n",
     std::nullopt},
    {"NulInARecord", std::string("S1\0\x01\x02\n", 6), {"in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:1:3: error: the file is not text: it holds the control character '\\x00'\n", std::nullopt},
    {"BinaryFile", std::string("\x7F" "ELF\x02\x01\x01\0\0\n", 10), {"in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n",
     "in.s19:1:1: error: the file is not text: it holds the control character '\\x7F'\n", std::nullopt},
    // One fault, one wording, whatever the rules.
    {"RecordCutOff", "S1130000" "0102030405060708090A0B\n", {"in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n", "in.s19:1:31: error: byte count 13 needs 38 characters, the line has 26\n",
     std::nullopt},
    {"RecordCutOffStrictly", "S1130000" "0102030405060708090A0B\n", {"--strict", "in.s19", "out.sys"}, 1,
     banner + "Incorrect format of source file!\n", "in.s19:1:31: error: byte count 13 needs 38 characters, the line has 26\n",
     std::nullopt},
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
#ifndef _WIN32
    // Both streams into one file, as `>> log 2>&1` and a terminal show them:
    // what standard error says comes behind the run's messages.
    std::error_code ignored;
    fs::remove(dir / row.destination, ignored);
    RunOptions both_in_one;
    both_in_one.standard_output = both_in_one.standard_error = "streams.txt";
    both_in_one.append_output = true;
    EXPECT_EQ(run_program(HEXSYS_BINARY, dir, row.args, both_in_one).status, row.status);
    EXPECT_EQ(read_file(dir / "streams.txt"), row.out + row.err);
#endif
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
