// SPDX-License-Identifier: MIT
// The collection of a run's warnings: one of each kind, the first kept and
// the later ones counted, given back unlocated ones first and the rest in
// the order of the source.
#include "core/warnings.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hexsys::Location;
using hexsys::Warning;
using hexsys::WarningKind;

TEST(Warnings, FirstOfEachKindIsKeptAndTheLaterOnesCounted)
{
    hexsys::Warnings warnings;
    EXPECT_TRUE(warnings.empty());
    warnings.note(Warning{WarningKind::address_gap, Location{3, 5}, {0x400, 0x120}});
    warnings.note(Warning{WarningKind::address_gap, Location{9, 5}, {0x900, 0x500}});
    // A later one that stands for several counts them all.
    warnings.note(Warning{WarningKind::address_gap, Location{12, 5}, {0xA00, 0x980}, "", 2});
    ASSERT_FALSE(warnings.empty());
    const std::vector<Warning> kept = warnings.in_order();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].location.line, 3U);
    EXPECT_EQ(kept[0].values[0], 0x400U);
    EXPECT_EQ(kept[0].more, 4U);
}

TEST(Warnings, UnlocatedFirstThenInTheOrderOfTheSource)
{
    hexsys::Warnings warnings;
    warnings.note(Warning{WarningKind::names_ignored, {}, {}, std::string("x\0", 2)});
    warnings.note(Warning{WarningKind::no_termination, Location{7, 1}});
    warnings.note(Warning{WarningKind::address_step_back, Location{4, 5}});
    warnings.note(Warning{WarningKind::start_without_value, {}, {8}, "-s"});
    warnings.note(Warning{WarningKind::data_not_converted, Location{4, 2}});
    // A later line comes later, whatever the columns.
    warnings.note(Warning{WarningKind::address_gap, Location{3, 1}});
    warnings.note(Warning{WarningKind::address_overlap, Location{2, 9}});
    std::vector<WarningKind> kinds;
    for (const Warning& warning : warnings.in_order()) {
        kinds.push_back(warning.kind);
    }
    EXPECT_EQ(kinds, (std::vector<WarningKind>{WarningKind::start_without_value, WarningKind::names_ignored,
                                               WarningKind::address_overlap, WarningKind::address_gap,
                                               WarningKind::data_not_converted, WarningKind::address_step_back,
                                               WarningKind::no_termination}));
}

}  // namespace
