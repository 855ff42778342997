// SPDX-License-Identifier: MIT
// The whole program on malformed sources and under --strict: each refusal
// with its place and cause on standard error, and what a converter must
// not choke on.
#include <set>

#include "support/end_to_end.hpp"

namespace hexsys_test {
namespace {

// Every refusal of the record rules says where and why on standard error,
// in the form compilers use, one row for each cause; standard output, the
// status and the partial destination stay as they always were.
TEST_F(EndToEnd, MalformedSourcesSayWhereAndWhy)
{
    const std::string incorrect = "Incorrect format of source file!\n";
    // A record of 16 bytes, 00 to 0F, at 0000; an S0 record of 74 data
    // bytes of 44, a line of 158 characters.
    const std::string record_r = "S1130000000102030405060708090A0B0C0D0E0F74";
    const std::string data_r("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16);
    const std::string s0_record_74 = "S04D0000" + std::string(148, '4') + "0A\n";
    const Refusal rows[] = {
        {"EmptyLine", record_aa + "S9030000FC\r\n\r\n", "3:1: error: empty line", "\xAA"},
        // Behind a record taken where the run goes on, with one character
        // behind its data.
        {"EmptyLineBehindARecordWithOneCharacterMore", record_aa + "S1040001BBX\n\nS9030000FC\n",
         "3:1: error: empty line", "\xAA\xBB"},
        {"LineBehindARecordWithNothingMore", record_aa + "S1040001BB\nX\nS9030000FC\n",
         "3:1: error: line does not begin with S", "\xAA\xBB"},
        // A line of 79 characters is long, and must be exactly one record,
        // whatever the line behind it holds.
        {"LineOfSeventyNineCharacters",
         record_aa + "S1050001BBCC00" + std::string(65, 'X') + "\nS1\r040003DD1F\nS9030000FC\n",
         "2:15: error: byte count 05 needs 10 characters, the line has more", "\xAA"},
        // The same with a character last that the fast path must not take
        // for the carriage return it looks for there.
        {"LineOfSeventyNineCharactersEndingInAControlCharacter",
         record_aa + "S1050001BBCC00" + std::string(64, 'X') + "\x0E\nS9030000FC\n",
         "2:79: error: the file is not text: it holds the control character '\\x0E'", "\xAA"},
        {"LineOfSeventyNineCharactersEndingInAFormFeed",
         record_aa + "S1050001BBCC00" + std::string(64, 'X') + "\f\nS9030000FC\n",
         "2:15: error: byte count 05 needs 10 characters, the line has more", "\xAA"},
        // Two characters behind the longest short record make a long line,
        // which must be exactly one record.
        {"LineOfEightyCharacters", record_aa + s1_record(0x0001, std::string(34, '\x11')).substr(0, 78) + "XY\nS9030000FC\n",
         "2:79: error: byte count 25 needs 74 characters, the line has more", "\xAA"},
        {"NoS", record_aa + " S1040000BB00\n", "2:1: error: line does not begin with S", "\xAA"},
        // The rest of the line is a record where the run goes on.
        {"AnotherLetterThanS", record_aa + "T1040001BB3F\n", "2:1: error: line does not begin with S", "\xAA"},
        {"AnotherLetterThanSBeforeALongRecord", record_aa + "T" + s1_record(0x0001, std::string(45, '\x11')).substr(1),
         "2:1: error: line does not begin with S", "\xAA"},
        {"NotAHexDigit", "S1060000BBG0CC00\n", "1:11: error: 'G' is not a hex digit", ""},
        {"NoPrintableCharacter", std::string("S1060000BB\0CC00\n", 16),
         "1:11: error: the file is not text: it holds the control character '\\x00'", ""},
        {"NoByteCount", record_aa + "S1\r\n", "2:3: error: line ends before its byte count", "\xAA"},
        {"DataPastLine", "S1130000" "0102030405060708090A0B\n",
         "1:31: error: byte count 13 needs 38 characters, the line has 26", ""},
        // Columns count the characters as they stand in the file.
        {"ColumnsCountCarriageReturns", "S1\r060000BB\rG0CC00\r\n", "1:13: error: 'G' is not a hex digit", ""},
        // Carriage returns in front of a line's S are no line end of the
        // line before: a line of the file may begin with them.
        {"CarriageReturnInFrontOfTheFirstS", "\rS1060000BBG0CC00\n", "1:12: error: 'G' is not a hex digit", ""},
        {"CutShortOnLastLine", record_aa + "S1050000BB", "2:11: error: byte count 05 needs 10 characters, the line has 6",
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
        // The checksum's two characters are hex digits too, its second one
        // the last character of the record.
        {"LongLineChecksumNotHex", record_aa + "S1280001" + std::string(74, '0') + "4G\n",
         "2:84: error: 'G' is not a hex digit", "\xAA"},
        {"LongLineRunsOnWhereTheRunGoesOn", record_aa + "S1280001" + std::string(76, '0') + "XY\n",
         "2:85: error: byte count 28 needs 80 characters, the line has more", "\xAA"},
        {"LongLineCutShort", record_aa + "S1FF" + std::string(100, '0') + "\r\n",
         "2:105: error: byte count FF needs 510 characters, the line has 100", "\xAA"},
        {"LongLineRunsOn", record_aa + "S128" + std::string(82, '0') + "\n",
         "2:85: error: byte count 28 needs 80 characters, the line has more", "\xAA"},
        // Two records that end in CR alone are one line of 100 characters.
        {"LineOfOneCharacterEndingInCrAlone", "X\rS9030000FC\n",
         "1:3: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends", ""},
        {"LinesEndingInCrAloneBehindALongestRecord", s0_record_74.substr(0, 158) + "\r" + record_r + "\n",
         "1:160: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends", ""},
        {"LinesEndingInCrAlone",
         record_aa + s1_record(0x10, std::string(20, '\x11')).replace(50, 1, "\r") + s1_record(0x24, std::string(20, '\x22')),
         "2:52: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends", "\xAA"},
        {"LeadingBlankOnFirstLine", " S9030000FC\n", "1:1: error: line does not begin with S", ""},
        {"EmptyLineBetweenRecords", record_r + "\n" + "\n" + "S9030000FC\n", "2:1: error: empty line", data_r},
        {"CountWithoutData", "S106\n", "1:5: error: byte count 06 needs 12 characters, the line has 0", ""},
        {"TypeOnly", "S1\n", "1:3: error: line ends before its byte count", ""},
        {"TypeOnlyNoLineFeed", "S1", "1:3: error: line ends before its byte count", ""},
        // A sign counts toward the count's two characters; the fault is behind it.
        {"CountMinusThenNotHex", "S1-Z0000BB\n", "1:4: error: 'Z' is not a hex digit", ""},
        {"CountPlusThenNotHex", "S1+Z0000BB\n", "1:4: error: 'Z' is not a hex digit", ""},
        {"CountFirstDigitNotHex", "S1Z00000BB00\n", "1:3: error: 'Z' is not a hex digit", ""},
        {"CountNotHex", "S1ZZ0000BB00\n", "1:3: error: 'Z' is not a hex digit", ""},
        {"LastDataFieldNotHex", "S1050000BBGC\n", "1:11: error: 'G' is not a hex digit", ""},
        {"LastDataFieldHalf", "S1050000AAB\n", "1:12: error: byte count 05 needs 10 characters, the line has 7", ""},
        // One character behind the count.
        {"OneCharacterBehindTheCount", "S1050\n", "1:6: error: byte count 05 needs 10 characters, the line has 1", ""},
        // Each data field is read as read_hex reads it: "A-" is the digit A,
        // the blank of " G" is skipped and the G is at fault, "-5" is a digit
        // and its sign.
        {"BlankBeforeNotHex", "S1060000A- GCC00\n", "1:12: error: 'G' is not a hex digit", ""},
        {"SignedFieldThenNotHex", "S1060000-5G0CC00\n", "1:11: error: 'G' is not a hex digit", ""},
        // Two blanks at the end of the file: the field is blank from its first character.
        {"BlankFieldAtEndOfFile", "S1050000BB  ", "1:11: error: ' ' is not a hex digit", ""},
        {"CarriageReturnsInsideLines", "S\r9\r0\r30000FC\n\rTXY\rZ\n", "2:2: error: line does not begin with S", ""},
        {"ManyCarriageReturnsBeforeFault", std::string(1100, '\r') + "X\n", "1:1101: error: line does not begin with S",
         ""},
        {"AfterLongestRecordLine", s0_record_74 + "S1\n", "2:3: error: line ends before its byte count", ""},
        {"CarriageReturnInFrontOfTheFirstS", "\rS1060000BBG0CC00\n", "1:12: error: 'G' is not a hex digit", ""},
        {"LineOfOneCharacterEndingInCrAlone", "X\rS9030000FC\n",
         "1:3: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends", ""},
        // The record behind one of 158 characters ended by a carriage return
        // alone begins a part of the line as the reader delivers it.
        {"LinesEndingInCrAloneBehindALongestRecord", s0_record_74.substr(0, 158) + "\r" + record_r + "\n",
         "1:160: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends", ""},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        expect_refusal({}, row);
    }
    // Sources refused in both modes: under --strict, the strict record rules
    // give the place and cause.
    const Refusal strict_rows[] = {
        {"LeadingBlankOnFirstLine", " S9030000FC\n", "1:1: error: line does not begin with S", ""},
        {"EmptyLineBetweenRecords", record_r + "\n" + "\n" + "S9030000FC\n", "2:1: error: empty line", data_r},
        {"CountWithoutData", "S106\n", "1:5: error: byte count 06 needs 12 characters, the line has 0", ""},
        {"TypeOnly", "S1\n", "1:3: error: line ends before its byte count", ""},
        {"TypeOnlyNoLineFeed", "S1", "1:3: error: line ends before its byte count", ""},
        {"CountMinusThenNotHex", "S1-Z0000BB\n", "1:3: error: '-' is not a hex digit", ""},
        {"CountPlusThenNotHex", "S1+Z0000BB\n", "1:3: error: '+' is not a hex digit", ""},
        {"CountFirstDigitNotHex", "S1Z00000BB00\n", "1:3: error: 'Z' is not a hex digit", ""},
        {"CountNotHex", "S1ZZ0000BB00\n", "1:3: error: 'Z' is not a hex digit", ""},
        {"LastDataFieldNotHex", "S1050000BBGC\n", "1:11: error: 'G' is not a hex digit", ""},
        {"LastDataFieldHalf", "S1050000AAB\n", "1:12: error: byte count 05 needs 10 characters, the line has 7", ""},
        {"BlankBeforeNotHex", "S1060000A- GCC00\n", "1:10: error: '-' is not a hex digit", ""},
        {"SignedFieldThenNotHex", "S1060000-5G0CC00\n", "1:9: error: '-' is not a hex digit", ""},
        {"BlankFieldAtEndOfFile", "S1050000BB  ", "1:11: error: ' ' is not a hex digit", ""},
        {"CarriageReturnsInsideLines", "S\r9\r0\r30000FC\n\rTXY\rZ\n", "2:2: error: line does not begin with S", ""},
        {"ManyCarriageReturnsBeforeFault", std::string(1100, '\r') + "X\n", "1:1101: error: line does not begin with S",
         ""},
        {"AfterLongestRecordLine", s0_record_74 + "S1\n", "2:3: error: line ends before its byte count", ""},
        {"CarriageReturnInFrontOfTheFirstS", "\rS1060000BBG0CC00\n", "1:12: error: 'G' is not a hex digit", ""},
        // The record behind one of 158 characters ended by a carriage return
        // alone begins a part of the line as the reader delivers it.
        {"LinesEndingInCrAloneBehindALongestRecord", s0_record_74.substr(0, 158) + "\r" + record_r + "\n",
         "1:160: error: the lines end in a carriage return alone; save the file with LF or CR LF line ends", ""},
    };
    for (const Refusal& row : strict_rows) {
        SCOPED_TRACE(row.name);
        expect_refusal({"--strict"}, row);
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
        {"RecordTypeNextToNine", first + "S:030000FC\n" + s9, "2:2: error: ':' is not a record type", data16},
        {"RecordCount", first + s1_record(0x10, data16) + "S5030001FB\n" + s9,
         "3:5: error: record count 1, but 2 data records precede it", data16 + data16},
        {"RecordCountOfOne", first + "S5030002FA\n" + s9, "2:5: error: record count 2, but 1 data record precedes it",
         data16},
        {"TerminationWithData", first + "S9050000AABB95\n",
         "2:2: error: S9 record holds 2 data bytes; a termination record holds none", data16},
        {"TerminationWithOneDataByte", first + "S9040000AA51\n",
         "2:2: error: S9 record holds 1 data byte; a termination record holds none", data16},
        {"RecordBehindTermination", first + s9 + "S0030000FC\n", "3:1: error: record behind the termination record",
         data16},
        {"NoTermination", first + s1_record(0x10, "\x01"),
         "2:1: error: the file ends without a termination record (S7, S8 or S9)", data16 + "\x01"},
        {"EmptySource", "", "1:1: error: the file ends without a termination record (S7, S8 or S9)", ""},
        // The column is the record's end, where the carriage return stands.
        {"LongRecordBehindCarriageReturn", first + "S1060010010203E3\r00\n" + s9,
         "2:17: error: byte count 06 needs 12 characters, the line has more", data16},
        {"CountCutShort", "S10\n", "1:4: error: line ends before its byte count", ""},
        {"OverlapByTheWholeRecord", s1_record(0x10, data16) + "S1040010AA41\n" + s9,
         "2:5: error: overlap: the record begins at 0010, the previous one ended at 0020", data16},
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
// The files made for placement by address hold what --strict reports in
// file order on purpose (S2 and S3 data, a gap, records out of order).
TEST_F(EndToEnd, ToolchainFilesPassStrictly)
{
    const std::set<std::string> placed_by_address = {"gap.s19", "naive-s3.s19", "s2-10000.s19",
                                                     "srec_cat-shuffled.s19"};
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(FIXTURE_DIR)) {
        if (entry.path().extension() != ".s19" || placed_by_address.count(entry.path().filename().string()) != 0) {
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
        std::string data;  // converted, behind the header (for a fault: the data before it)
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
            fs::remove(dir / "out.sys");
            expect_failure({"in.s19", "out.sys"}, "Incorrect format of source file!\n");
            EXPECT_FALSE(fs::exists(dir / "out.sys"));
#ifndef _WIN32
            // Written in place, the whole records before the fault go out.
            Result result;
            EXPECT_EQ(hex(received_through_fifo({"in.s19", "pipe"}, result)), hex(partial_file(8, c.data)));
            EXPECT_EQ(result.status, 1);
#endif
        }
    }
}

}  // namespace
}  // namespace hexsys_test
