// SPDX-License-Identifier: MIT
// The whole program placing data by address (--by-address, --fill=HH):
// toolchain files against objcopy's placement, a table of small sources,
// a destination that cannot seek, and the option forms.
#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

// Each toolchain file that needs it (tests/fixtures/toolchain/make-fixtures.sh)
// converts to objcopy -I srec -O binary --gap-fill 0 (or 0xFF) behind the
// header: an alignment gap, a link at 80000000 in S3 records, one at 10000
// in S2 records, and srec_cat's records out of order, also read from
// standard input.
TEST_F(EndToEnd, PlacesToolchainFilesAsObjcopyDoes)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"gap.by-address", {"--by-address"}},
        {"gap.by-address-fill-ff", {"--by-address", "--fill=FF"}},
        {"naive-s3.by-address", {"--by-address"}},
        // Its S7 record's address is where the program starts, not a count.
        {"naive-s3.by-address", {"--by-address", "--strict"}},
        {"s2-10000.by-address", {"--by-address"}},
        {"srec_cat-shuffled.by-address", {"--by-address"}},
    };
    for (const auto& [expected, options] : rows) {
        SCOPED_TRACE(expected);
        const std::string fixture = std::string(FIXTURE_DIR) + "/toolchain/";
        fs::copy_file(fixture + expected.substr(0, expected.find('.')) + ".s19", dir / "in.s19",
                      fs::copy_options::overwrite_existing);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"in.s19", "out.sys"});
        const Result result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(read_file(fixture + expected + ".sys")));
    }
    const std::string shuffled = std::string(FIXTURE_DIR) + "/toolchain/srec_cat-shuffled";
    fs::copy_file(shuffled + ".s19", dir / "in.s19", fs::copy_options::overwrite_existing);
    const Result piped = run_with_input({"--quiet", "--by-address", "-", "out.sys"}, "in.s19");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(read_file(shuffled + ".by-address.sys")));
}

const std::string s9 = "S9030000FC\n";

// Sources placed by address, each with and without --strict where both
// hold; the bytes behind the header are checked by hand.
TEST_F(EndToEnd, PlacesSmallSourcesByAddress)
{
    std::string counting;
    for (int n = 1; n <= 0x21; ++n) {
        counting += static_cast<char>(n);
    }
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string source;
        std::string data;
    };
    const Row rows[] = {
        // Addresses run on past FFFF in S1 records too, where S2 data follows.
        {"S1AtFFF0RunsOnTo1000F", {"--strict"},
         data_record('1', 0xFFF0, counting.substr(0, 32)) + data_record('2', 0x10010, "\x21") + s9, counting},
        {"GapTakesTheFillByte", {"--fill=0xFF"}, data_record('1', 0x0, "\xAA") + data_record('1', 0x3, "\xBB") + s9,
         "\xAA\xFF\xFF\xBB"},
        {"StepBackIntoAGapUnderStrict", {"--strict"},
         data_record('1', 0x0, "\xAA") + data_record('1', 0x4, "\xDD") + data_record('1', 0x2, "\xCC") + s9,
         std::string("\xAA\0\xCC\0\xDD", 5)},
        {"RecordBelowTheFirst", {}, data_record('3', 0x80000010, "\xBB") + data_record('3', 0x8000000F, "\xAA") + s9,
         "\xAA\xBB"},
        {"RecordWithoutDataCountsForNothing", {}, data_record('1', 0x10, "\xAA") + data_record('1', 0x0, "") + s9,
         "\xAA"},
        // Records longer than 78 characters, whose data is read as any long
        // line's.
        {"LongS2AndS3Records", {},
         data_record('2', 0x10000, std::string(40, '\x5A')) + data_record('3', 0x10028, std::string(40, '\xA5')) + s9,
         std::string(40, '\x5A') + std::string(40, '\xA5')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(dir / "in.s19", row.source);
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"--by-address", "in.s19", "out.sys"});
        const Result result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, row.data)));
    }
}

// What placement refuses, with both lines of an overlap named; --strict
// changes none of it.
TEST_F(EndToEnd, RefusesOverlapsSpansAndAddressesThatAreNotHex)
{
    const Refusal rows[] = {
        {"Overlap", data_record('1', 0x10, "\xAA\xBB") + data_record('1', 0x11, "\xCC"),
         "2:5: error: overlap: the record writes 0011 to 0011, as line 1 did", ""},
        // An address where the last record of a run begins is that record's.
        {"OverlapWhereTheLastRecordBegins",
         data_record('1', 0x10, "\x01\x02") + data_record('1', 0x12, "\x03\x04") + data_record('1', 0x12, "\xEE"),
         "3:5: error: overlap: the record writes 0012 to 0012, as line 2 did", ""},
        // A record without data where a run goes on is none of its records.
        {"OverlapBehindARecordWithoutData",
         data_record('1', 0x10, "\x01\x02") + data_record('1', 0x12, "") + data_record('1', 0x11, "\xEE"),
         "3:5: error: overlap: the record writes 0011 to 0011, as line 1 did", ""},
        // Nor where records have gone on from the run's first: the last
        // record with data is the run's last.
        {"OverlapBehindARecordWithoutDataThatEndsARun",
         data_record('1', 0x10, "\x01\x02") + data_record('1', 0x12, "\x03\x04") + data_record('1', 0x14, "")
             + data_record('1', 0x13, "\xEE"),
         "4:5: error: overlap: the record writes 0013 to 0013, as line 2 did", ""},
        // Inside a run, past its first record and before its last, only the
        // range of the run's lines is known: where the second record begins
        // is not the first one's.
        {"OverlapWhereAMiddleRecordBegins",
         data_record('1', 0x10, "\x01\x02") + data_record('1', 0x12, "\x03\x04") + data_record('1', 0x14, "\x05\x06")
             + data_record('1', 0x12, "\xEE"),
         "4:5: error: overlap: the record writes 0012 to 0012, as records of lines 1 to 3 did", ""},
        // A record that closes the gap between two runs makes one run of
        // them, whose lines reach down to those of the run above.
        {"OverlapInARunJoinedFromTwo",
         data_record('1', 0x20, "\x07") + data_record('1', 0x10, "\x01")
             + data_record('1', 0x11, std::string(15, '\x02')) + data_record('1', 0x15, "\xEE"),
         "4:5: error: overlap: the record writes 0015 to 0015, as records of lines 1 to 3 did", ""},
        {"SpanOver16MiB", data_record('3', 0x0, "\xAA") + data_record('3', 0x1000000, "\xBB"),
         "2:5: error: span: the data would reach from 0000 to 1000000, more than 16 MiB", ""},
        // A record that goes on where the data ends and passes the span's
        // end, close above the lowest address's 16 MiB.
        {"SpanPassedByARecordThatGoesOn",
         data_record('3', 0x0, "\xAA") + data_record('3', 0xFFFF00, std::string(250, '\xBB'))
             + data_record('3', 0xFFFFFA, std::string(250, '\xCC')),
         "3:5: error: span: the data would reach from 0000 to 10000F3, more than 16 MiB", ""},
        {"AddressNotHex", data_record('1', 0x10, "\xAA") + "S1040G00AA00\n", "2:6: error: 'G' is not a hex digit", ""},
    };
    for (const auto& options : {std::vector<std::string>{"--by-address"}, {"--by-address", "--strict"}}) {
        for (const Refusal& row : rows) {
            SCOPED_TRACE(row.name);
            write_file(dir / "in.s19", row.source);
            std::vector<std::string> args = options;
            args.insert(args.end(), {"in.s19", "out.sys"});
            expect_located_failure(args, "Incorrect format of source file!\n", "in.s19:" + row.diagnostic + "\n");
        }
    }
}

// A FIFO takes the records in ascending order only: one below an earlier
// one is refused with its cause, and the FIFO has had the data before it,
// as a destination written in place keeps it.
TEST_F(EndToEnd, DestinationThatCannotSeekRefusesAStepBack)
{
#ifdef _WIN32
    GTEST_SKIP() << "no FIFOs on Windows";
#else
    write_file(dir / "in.s19", data_record('1', 0x10, "\xAA") + data_record('1', 0x0, "\xBB"));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        alarm(hang_limit_seconds);
        std::ifstream pipe(dir / "pipe", std::ios::binary);
        write_file(dir / "received", {std::istreambuf_iterator<char>(pipe), {}});
        _exit(0);
    }
    expect_located_failure({"--by-address", "in.s19", "pipe"}, "Incorrect format of source file!\n",
                           "in.s19:2:5: error: step back: the record begins at 0000, below the data written up to "
                           "0010, and the destination cannot seek\n");
    waitpid(reader, nullptr, 0);
    EXPECT_EQ(hex(read_file(dir / "received")), hex(partial_file(8, "\xAA")));
#endif
}

// --fill takes its value behind "=" only; any other form is an unknown
// option with the rule on standard error, and its would-be value is no
// name. Without --by-address the fill byte has no use, which a warning says.
TEST_F(EndToEnd, FillOptionFormsAndWarning)
{
    write_file(dir / "in.s19", record_aa + "S9030000FC\n");
    const std::string cause = "hexsys: error: --fill takes one or two hex digits behind '=', as in --fill=FF\n";
    for (const std::string fill : {"--fill", "--fill=G", "--fill=100", "--fill=0x"}) {
        SCOPED_TRACE(fill);
        const Result result = run({"in.s19", fill, "FF"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner + "Unknown option " + fill + "\n -? for help\n");
        EXPECT_EQ(result.err, cause);
        EXPECT_FALSE(fs::exists(dir / "FF"));
        EXPECT_FALSE(fs::exists(dir / "t8wsys.sys"));
    }
    const Result result = run({"in.s19", "out.sys", "--fill=0xFF"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "hexsys: warning: --fill has no effect without --by-address\n");
    EXPECT_EQ(hex(read_file(dir / "out.sys")), hex(system_file(8, "\xAA")));
}

}  // namespace
}  // namespace hexsys_test
