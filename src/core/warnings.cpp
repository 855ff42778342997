// SPDX-License-Identifier: MIT
// The collection of one run's warnings: the first of each kind, counted.
#include "warnings.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace hexsys {

void Warnings::note(Warning warning)
{
    auto& kept = by_kind_.at(static_cast<std::size_t>(warning.kind));
    if (kept) {
        kept->more += 1 + warning.more;
    } else {
        kept = std::move(warning);
    }
}

void Warnings::add(const Warnings& other)
{
    for (const auto& warning : other.by_kind_) {
        if (warning) {
            note(*warning);
        }
    }
}

bool Warnings::empty() const
{
    return std::none_of(by_kind_.begin(), by_kind_.end(), [](const auto& warning) { return warning.has_value(); });
}

std::vector<Warning> Warnings::in_order() const
{
    std::vector<Warning> warnings;
    for (const auto& warning : by_kind_) {
        if (warning) {
            warnings.push_back(*warning);
        }
    }
    // A stable sort keeps the order of the kinds among equal places, and
    // line 0, no place, comes first.
    std::stable_sort(warnings.begin(), warnings.end(), [](const Warning& first, const Warning& second) {
        return std::tie(first.location.line, first.location.column)
               < std::tie(second.location.line, second.location.column);
    });
    return warnings;
}

}  // namespace hexsys
