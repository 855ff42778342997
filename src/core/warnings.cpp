// SPDX-License-Identifier: MIT
// The collection of one run's warnings: the first of each kind, counted.
#include "warnings.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace hexsys {

void Warnings::note(Warning warning)
{
    const auto kept = std::find_if(noted_.begin(), noted_.end(),
                                   [&warning](const Warning& noted) { return noted.kind == warning.kind; });
    if (kept != noted_.end()) {
        kept->more += 1 + warning.more;
    } else {
        noted_.push_back(std::move(warning));
    }
}

bool Warnings::empty() const
{
    return noted_.empty();
}

std::vector<Warning> Warnings::in_order() const
{
    std::vector<Warning> warnings = noted_;
    // Line 0, no place, comes first; among equal places, the order of the
    // kinds.
    std::sort(warnings.begin(), warnings.end(), [](const Warning& first, const Warning& second) {
        return std::tie(first.location.line, first.location.column, first.kind)
               < std::tie(second.location.line, second.location.column, second.kind);
    });
    return warnings;
}

}  // namespace hexsys
