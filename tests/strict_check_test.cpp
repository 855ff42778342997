// SPDX-License-Identifier: MIT
// The checks of --strict across records, through the library: the finding
// each check returns in full (cause, both values, place), and that a record
// refused changes nothing for those behind it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record_rules.hpp"
#include "core/strict_check.hpp"

namespace {

using hexsys::Reason;

// The finding of the checks on `lines` (each a sound record, no line feed),
// taken in turn, stopping at the first one found, with the index of its
// line; or, with none, the cause at the end.
struct Checked {
    std::optional<hexsys::Finding> finding;
    std::size_t line = 0;
    std::optional<hexsys::Cause> at_end;
};

Checked check_all(const std::vector<std::string>& lines)
{
    hexsys::StrictChecks checks;
    std::array<unsigned char, 252> data{};
    Checked checked;
    for (const std::string& line : lines) {
        hexsys::RecordScanner record(hexsys::Rules::strict, data.data());
        EXPECT_FALSE(record.take(line.data(), line.size())) << line;
        EXPECT_FALSE(record.end()) << line;
        checked.finding = checks.take_record(record);
        if (checked.finding) {
            return checked;
        }
        ++checked.line;
    }
    checked.at_end = checks.end();
    return checked;
}

const std::string s1_at_0010 = "S1050010AABB85";   // 2 bytes, ends at 0012
const std::string s1_at_0012 = "S1050012CCDD3F";   // right behind it
const std::string s1_at_0020 = "S1050020CCDD31";   // a gap
const std::string s1_at_0011 = "S1050011CCDD40";   // an overlap
const std::string s1_at_0000 = "S1050000CCDD51";   // a step back
const std::string s1_at_fffe = "S105FFFEAABB98";   // ends at 0000 (16 bits)
const std::string s9 = "S9030000FC";

TEST(StrictChecks, FindEachFaultAcrossRecordsInFull)
{
    struct CheckCase {
        const char* name;
        std::vector<std::string> lines;
        std::optional<hexsys::Cause> finding;  // empty: none, and `terminated` tells the end
        std::size_t line;
        std::size_t position;
    };
    const CheckCase cases[] = {
        {"InOneRun", {s1_at_0010, s1_at_0012, "S5030002FA", s9}, std::nullopt, 0, 0},
        {"WrapsAtFFFF", {s1_at_fffe, "S1050000CCDD51", s9}, std::nullopt, 0, 0},
        {"Gap", {s1_at_0010, s1_at_0020}, hexsys::Cause{Reason::address_gap, {0x20, 0x12}}, 1, 4},
        {"Overlap", {s1_at_0010, s1_at_0011}, hexsys::Cause{Reason::address_overlap, {0x11, 0x12}}, 1, 4},
        {"SameAddressAgain", {s1_at_0010, s1_at_0010}, hexsys::Cause{Reason::address_overlap, {0x10, 0x12}}, 1, 4},
        {"StepBack", {s1_at_0010, s1_at_0000}, hexsys::Cause{Reason::address_step_back, {0x00, 0x10}}, 1, 4},
        {"S1AfterTermination", {s9, s1_at_0010}, hexsys::Cause{Reason::after_termination, {0, 0}}, 1, 0},
        {"S5AfterTermination", {s9, "S5030000FC"}, hexsys::Cause{Reason::after_termination, {0, 0}}, 1, 0},
        {"S2Data", {"S2060100001122C5"}, hexsys::Cause{Reason::data_not_converted, {'2', 2}}, 0, 1},
        {"WrongCount", {s1_at_0010, "S5030002FA"}, hexsys::Cause{Reason::record_count, {2, 1}}, 1, 4},
    };
    for (const CheckCase& c : cases) {
        const Checked checked = check_all(c.lines);
        if (!c.finding) {
            EXPECT_FALSE(checked.finding) << c.name;
            EXPECT_FALSE(checked.at_end) << c.name;
            continue;
        }
        ASSERT_TRUE(checked.finding) << c.name;
        EXPECT_EQ(checked.line, c.line) << c.name;
        EXPECT_EQ(checked.finding->cause.reason, c.finding->reason) << c.name;
        EXPECT_EQ(checked.finding->cause.values, c.finding->values) << c.name;
        EXPECT_EQ(checked.finding->position, c.position) << c.name;
        EXPECT_FALSE(checked.finding->at_line_end) << c.name;
    }
}

TEST(StrictChecks, WithoutATerminationRecordTheEndIsAFinding)
{
    const Checked checked = check_all({s1_at_0010});
    ASSERT_TRUE(checked.at_end);
    EXPECT_EQ(checked.at_end->reason, Reason::no_termination);
    EXPECT_EQ(checked.at_end->values, (std::array<std::uint64_t, 2>{0, 0}));
}

// A record refused by take_s1 leaves the checks as they were: the fast path
// asks first and hands a refused record to the general path, which asks again.
TEST(StrictChecks, ARefusedRecordChangesNothing)
{
    hexsys::StrictChecks checks;
    ASSERT_FALSE(checks.take_s1(0x10, 2));
    ASSERT_TRUE(checks.take_s1(0x20, 2));
    const auto again = checks.take_s1(0x20, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cause.values, (std::array<std::uint64_t, 2>{0x20, 0x12}));
    EXPECT_FALSE(checks.take_s1(0x12, 2));
    EXPECT_FALSE(checks.take_s1(0x99, 0));  // no data: no address to check
}

}  // namespace
