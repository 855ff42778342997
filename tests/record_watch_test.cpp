// SPDX-License-Identifier: MIT
// The watch over the records for the warnings: which record sequences give
// which warning, where, and how many of the others it counts.
#include "core/record_watch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/messages.hpp"

namespace {

using hexsys::Location;
using hexsys::RecordWatch;

// One record of a sequence: S1 at an address, or another type, with its
// data bytes.
struct Record {
    char type;
    std::uint32_t address;
    std::size_t data_bytes;
};

// The warnings of `records`, one a line from line 1, as the program prints
// them for in.s19; `by_address` as --by-address sets it.
std::string warnings_of(const std::vector<Record>& records, bool by_address = false)
{
    hexsys::Warnings warnings;
    RecordWatch watch(warnings, by_address);
    std::uint64_t line = 0;
    for (const Record& record : records) {
        ++line;
        if (record.type == '1') {
            watch.take_s1(record.address, record.data_bytes, [line] { return Location{line, 5}; });
        } else if (record.type == '2' || record.type == '3') {
            watch.take_unconverted(record.type, Location{line, 2}, record.data_bytes);
        } else if (record.type >= '7' && record.type <= '9') {
            watch.take_termination(line);
        }
    }
    std::string text;
    watch.end(line);
    for (const auto& warning : warnings.in_order()) {
        text += hexsys::messages::warning_of(warning, "in.s19");
    }
    return text;
}

TEST(RecordWatch, EachKindAtItsFirstPlaceWithTheOthersCounted)
{
    struct Row {
        const char* name;
        std::vector<Record> records;
        std::string warnings;
    };
    const Row rows[] = {
        {"FollowingOnAndTerminated", {{'0', 0, 3}, {'1', 0x100, 16}, {'1', 0x110, 16}, {'1', 0x120, 1}, {'9', 0, 0}},
         ""},
        // A record without data plays no part in the run of addresses.
        {"RecordWithoutDataLeftOut", {{'1', 0x100, 16}, {'1', 0x500, 0}, {'1', 0x110, 2}, {'9', 0, 0}}, ""},
        {"AddressesWrapAtFFFF", {{'1', 0xFFF0, 16}, {'1', 0x0000, 16}, {'9', 0, 0}}, ""},
        {"Gap", {{'1', 0x100, 32}, {'1', 0x400, 16}, {'9', 0, 0}},
         "in.s19:2:5: warning: gap: the record begins at 0400, the previous one ended at 0120; "
         "the data is packed in file order\n"},
        {"GapsCounted",
         {{'1', 0x100, 32}, {'1', 0x400, 16}, {'1', 0x420, 16}, {'1', 0x440, 16}, {'1', 0x450, 1}, {'9', 0, 0}},
         "in.s19:2:5: warning: gap: the record begins at 0400, the previous one ended at 0120; "
         "the data is packed in file order (and 2 more)\n"},
        {"OverlapAndStepBackEachOnce",
         {{'1', 0x400, 32}, {'1', 0x410, 16}, {'1', 0x100, 16}, {'1', 0x000, 16}, {'9', 0, 0}},
         "in.s19:2:5: warning: overlap: the record begins at 0410, the previous one ended at 0420; "
         "the data is packed in file order\n"
         "in.s19:3:5: warning: step back: the record begins at 0100, the previous one began at 0410; "
         "the data is packed in file order (and 1 more)\n"},
        {"DataInS3", {{'0', 0, 3}, {'3', 0, 16}, {'3', 0, 16}, {'3', 0, 0}, {'7', 0, 0}},
         "in.s19:2:2: warning: 2 S3 data records are not converted; only S1 data is (--by-address places them)\n"},
        {"DataInS2AndS3", {{'2', 0, 1}, {'1', 0, 1}, {'3', 0, 4}, {'8', 0, 0}},
         "in.s19:1:2: warning: 2 S2 and S3 data records are not converted; only S1 data is (--by-address places them)\n"},
        {"OneS2DataRecord", {{'2', 0, 1}, {'8', 0, 0}},
         "in.s19:1:2: warning: 1 S2 data record is not converted; only S1 data is (--by-address places them)\n"},
        {"NoTermination", {{'1', 0, 16}, {'1', 0x10, 16}},
         "in.s19:2:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n"},
        {"RecordBehindTheTermination", {{'1', 0, 16}, {'9', 0, 0}, {'5', 1, 0}},
         "in.s19:3:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n"},
        {"EmptyText", {}, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(warnings_of(row.records), row.warnings) << row.name;
    }
}

// Placing by address converts S2 and S3 data and keeps the order of the
// addresses itself: only the end of the text is watched.
TEST(RecordWatch, PlacingByAddressWatchesTheEndAlone)
{
    const std::vector<Record> records{{'1', 0x100, 32}, {'1', 0x400, 16}, {'1', 0x100, 16}, {'3', 0, 16}};
    EXPECT_EQ(warnings_of(records, true),
              "in.s19:4:1: warning: the file ends without a termination record (S7, S8 or S9); it may be cut short\n");
}

// Four characters give the address they spell where each is a hex digit,
// in either case; any other byte, in any of the four places, gives 10000
// or more, which no run of S1 addresses reaches.
TEST(AddressOfDigits, HexDigitsGiveTheirAddressAndAnyOtherByteNone)
{
    EXPECT_EQ(hexsys::address_of_digits("12aF"), 0x12AFU);
    for (int c = 0; c < 256; ++c) {
        const std::string digits = "0123456789abcdef";
        const auto lower = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        const std::size_t value = digits.find(lower);
        for (unsigned place = 0; place < 4; ++place) {
            std::string text = "0000";
            text[place] = static_cast<char>(c);
            const std::uint32_t address = hexsys::address_of_digits(text.data());
            if (value == std::string::npos) {
                EXPECT_GE(address, 0x10000U) << "byte " << c << " at " << place;
            } else {
                EXPECT_EQ(address, value << (4 * (3 - place))) << "byte " << c << " at " << place;
            }
        }
    }
}

}  // namespace
